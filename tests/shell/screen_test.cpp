// Text screen operations and the colour schemes.
#include "shell/screen.h"

#include <gtest/gtest.h>

#include "headless.h"

namespace kro::test {
namespace {

// These tests check the attribute table of the colour schemes and then the drawing calls of the 80
// by 25 text screen. They write through the screen object and read the result back from the
// display's cells, so characters and attributes are checked separately. Coordinates are given
// column first and count from 0. Many tests put known text or colours down beforehand, because
// only then does it show which neighbouring cells a call left alone.
TEST(SelectScheme, TableOfSchemes) {
  struct Case {
    const char* value;
    uint16_t normal, inverse, mark, bright, emphasis, select;
    const char* name;
  } cases[] = {
      {"MONO", 0x07, 0x70, 0x01, 0x0F, 0x09, 0x70, "MONO"},
      {"color", 0x03, 0x3F, 0x0F, 0x0B, 0x0E, 0x3F, "color"},  // case kept in the name
      {"LCD", 0x04, 0x70, 0x0F, 0x0F, 0x0F, 0x70, "LCD"},
      {"Plasma", 0x0F, 0x70, 0x07, 0x07, 0x07, 0x70, "Plasma"},
      {"VGA", 0x07, 0x70, 0x0F, 0x0F, 0x0F, 0x70, "B&W"},
      {nullptr, 0x07, 0x70, 0x0F, 0x0F, 0x0F, 0x70, "B&W"},
  };
  // Case does not matter for finding a scheme. An unknown value such as "VGA" gets the same
  // attributes and the same name "B&W" as an unset one.
  for (const Case& c : cases) {
    ScreenScheme s = select_scheme(c.value);
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Attribute 0 is reserved in these schemes to mean "leave the colour as it is", so the drawing
    // calls can take it as a marker.
    EXPECT_EQ(s.keep_attribute, 0);
    EXPECT_EQ(s.normal_attribute, c.normal);
    EXPECT_EQ(s.inverse_attribute, c.inverse);
    EXPECT_EQ(s.mark_attribute, c.mark);
    EXPECT_EQ(s.bright_attribute, c.bright);
    EXPECT_EQ(s.emphasis_attribute, c.emphasis);
    EXPECT_EQ(s.select_attribute, c.select);
    EXPECT_EQ(s.scheme_name, c.name);
  }
}

TEST(Screen, InitFillsWithNormalBlanks) {
  HeadlessPc pc("COLOR");
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them.
      ASSERT_EQ(pc.display.cell(c, r).ch, ' ');
      ASSERT_EQ(pc.display.cell(c, r).attr, 0x03);
    }
}

TEST(Screen, PutTextPlacesAndClips) {
  HeadlessPc pc;
  std::string t79(79, 'x');
  pc.screen.put_text(-1, 0, 0x07, t79);  // centred: (80-79)/2 = 0
  EXPECT_EQ(pc.display.cell(0, 0).ch, 'x');
  EXPECT_EQ(pc.display.cell(79, 0).ch, ' ');

  // Column -2 asks for right alignment: 80 - 3 = 77 is where "END" starts.
  pc.screen.put_text(-2, 1, 0x07, "END");  // ends at column 79
  EXPECT_EQ(pc.text(77, 1, 3), "END");

  pc.screen.put_text(78, 2, 0x07, "ABCD");  // no wrapping past column 79
  EXPECT_EQ(pc.text(78, 2, 2), "AB");
  // The cell after column 79 in a row-by-row buffer is column 0 of the next row, so an unclipped
  // "C" would land here.
  EXPECT_EQ(pc.display.cell(0, 3).ch, ' ');
}

TEST(Screen, KeepAttributeChangesCharactersOnly) {
  HeadlessPc pc;
  pc.screen.set_attributes(10, 5, 0x4E, 5);
  pc.screen.put_text(10, 5, pc.screen.scheme().keep_attribute, "hi");
  EXPECT_EQ(pc.text(10, 5, 2), "hi");
  // Had 0 been written as a colour, the 0x4E set beforehand would be gone.
  EXPECT_EQ(pc.attr(10, 5), 0x4E);
  EXPECT_EQ(pc.attr(11, 5), 0x4E);
}

TEST(Screen, PutFieldCutsAndPads) {
  HeadlessPc pc;
  pc.screen.put_field(0, 0, 0x70, "ABCDEFGHIJ", 4);
  EXPECT_EQ(pc.text(0, 0, 5), "ABCD ");
  pc.screen.put_text(10, 1, 0x07, "XXXXXX");
  // An empty text still fills the whole width with blanks, which is how a field is erased.
  pc.screen.put_field(10, 1, 0x70, "", 6);
  EXPECT_EQ(pc.text(10, 1, 6), "      ");
  EXPECT_EQ(pc.attr(15, 1), 0x70);
  // keep_attribute: the padding blanks keep the attributes too
  pc.screen.set_attributes(20, 2, 0x1F, 4);
  pc.screen.put_field(20, 2, 0, "A", 4);
  EXPECT_EQ(pc.attr(23, 2), 0x1F);
}

TEST(Screen, PutTextRightEndsAtColumnAndZeroesNext) {
  HeadlessPc pc;
  pc.screen.put_text(0, 0, 0x07, std::string(20, '*'));
  // The given column is that of the last character, so "ABC" starts at 5 - 3 + 1 = 3. The star at
  // column 6 is replaced by a zero character, the one at column 2 stays.
  pc.screen.put_text_right(5, 0, 0x07, "ABC");
  EXPECT_EQ(pc.text(3, 0, 3), "ABC");
  EXPECT_EQ(pc.display.cell(6, 0).ch, 0);
  EXPECT_EQ(pc.display.cell(2, 0).ch, '*');
  // The text would start at 1 - 4 + 1 = -2, so "W" and "X" are dropped and "Y" lands in column 0.
  pc.screen.put_text_right(1, 1, 0x07, "WXYZ");  // left of column 0 is not written
  EXPECT_EQ(pc.text(0, 1, 2), "YZ");
}

TEST(Screen, SetCursorClampsToScreen) {
  HeadlessPc pc;
  pc.screen.set_cursor(100, 30);
  int c, r, s, e;
  pc.screen.get_cursor(c, r, s, e);
  EXPECT_EQ(c, 79);
  EXPECT_EQ(r, 24);
}

TEST(Screen, ClearWindowAlwaysUsesAttributeSeven) {
  HeadlessPc pc("COLOR");
  pc.screen.put_text(0, 3, pc.screen.bright(), "text");
  pc.screen.clear_window(0, 0, 79, 24);
  EXPECT_EQ(pc.display.cell(0, 3).ch, ' ');
  // The COLOR scheme's normal attribute is 0x03, so 0x07 here shows that the clearing ignores the
  // scheme.
  EXPECT_EQ(pc.attr(0, 3), 0x07);
}

TEST(Screen, ScrollWindowUpAndDownWriteTheFreedLine) {
  HeadlessPc pc;
  for (int r = 4; r <= 6; ++r)
    pc.screen.put_text(0, r, 0x07, std::string(1, static_cast<char>('0' + r)));
  // Direction 0 moves the rows up: "4" is lost, "5" and "6" move to rows 4 and 5, and row 6 takes
  // the text. Columns 0 to 9 leave room for ten characters.
  pc.screen.scroll_window(0, 4, 9, 6, 0, 0, "new bottom line too long");
  EXPECT_EQ(pc.text(0, 4, 1), "5");
  EXPECT_EQ(pc.text(0, 5, 1), "6");
  EXPECT_EQ(pc.text(0, 6, 10), "new bottom");  // cut to the width
  EXPECT_EQ(pc.display.cell(10, 6).ch, ' ');
  EXPECT_EQ(pc.attr(0, 6), pc.screen.normal());  // keep_attribute means normal here
  // Direction 1 moves the rows down, so the freed line is the top one and the "5" goes from row 4
  // back to row 5.
  pc.screen.scroll_window(0, 4, 9, 6, 0x70, 1, "top");
  EXPECT_EQ(pc.text(0, 4, 3), "top");
  EXPECT_EQ(pc.attr(0, 4), 0x70);
  EXPECT_EQ(pc.text(0, 5, 1), "5");
}

}  // namespace
}  // namespace kro::test
