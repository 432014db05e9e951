// The menu line file reader and the menu screens.
#include "shell/menus.h"

#include <gtest/gtest.h>

#include "headless.h"

namespace kro::test {
namespace {

// 225 lines "Bb.k" (block b, line k), each ended by a line break.
std::string menu_file(const std::string& separator = "\n", bool last_break = true) {
  std::string s;
  for (int b = 1; b <= MenuTexts::kBlocks; ++b)
    for (int k = 1; k <= menu_block_size(b); ++k) {
      s += "B" + std::to_string(b) + "." + std::to_string(k);
      s += separator;
    }
  // Drops one character, so the whole separator goes only when it is a single character such as
  // "\n".
  if (!last_break) s.pop_back();
  return s;
}

// The menus keep a pointer to this object's own printer_type, so a test can change the field
// between two draws without registering it again. Copying the object would leave the copy's menus
// pointing at the original's field.
struct MenuPc : HeadlessPc {
  int16_t printer_type = -1;
  explicit MenuPc(const char* scheme = nullptr) : HeadlessPc(scheme) {
    menus.set_printer_type_source(&printer_type);
  }
};

TEST(MenuTexts, ReadsBlocksInOrderWhateverTheLineEnds) {
  for (std::string sep :
       std::vector<std::string>{"\n", "\r\n", "\n\n\n", std::string("\0", 1), "\x1a"}) {
    MenuPc pc;
    std::string file = menu_file(sep);
    ASSERT_EQ(pc.menus.load_menu_texts(&file), 0);
    EXPECT_EQ(pc.menus.line(1, 1), "B1.1");
    EXPECT_EQ(pc.menus.line(41, 18), "B41.18");
    EXPECT_EQ(pc.menus.line(55, 9), "B55.9");
  }
}

TEST(MenuTexts, FailsWhenShortOrTheLastLineHasNoBreak) {
  MenuPc pc;
  std::string no_break = menu_file("\n", false);
  EXPECT_EQ(pc.menus.load_menu_texts(&no_break), 1);
  EXPECT_EQ(pc.menus.line(55, 8), "B55.8");  // what was read stays
  std::string short_file = menu_file().substr(0, 100);
  EXPECT_EQ(pc.menus.load_menu_texts(&short_file), 1);
  EXPECT_EQ(pc.menus.load_menu_texts(nullptr), 1);
}

TEST(MenuTexts, LongLinesAreCutTo80AndUtf8BecomesCp437) {
  MenuPc pc;
  // substr(5) cuts off "B1.1" and its break, so the long line takes its place and every later line
  // keeps its number.
  std::string file = std::string(100, 'L') + "\n" + menu_file().substr(5);
  // The lone \x84 is no valid UTF-8, so this line must keep its bytes, while the next line of the
  // same file is still converted.
  file.replace(file.find("B1.3"), 4, "\xE2\x95\x94\xE2\x95\x90 B1.3 \x84");  // not UTF-8 as a whole
  std::string rule;
  // 90 characters of 3 bytes make 270 bytes. Cutting at 80 bytes first would leave 26 whole
  // characters and a broken one instead of 80.
  for (int i = 0; i < 90; ++i) rule += "\xE2\x95\x90";
  file.replace(file.find("B1.4"), 4, rule);  // cut after its conversion
  ASSERT_EQ(pc.menus.load_menu_texts(&file), 0);
  EXPECT_EQ(pc.menus.line(1, 1), std::string(80, 'L'));
  EXPECT_EQ(pc.menus.line(1, 2), "B1.2");
  EXPECT_EQ(pc.menus.line(1, 3), "\xE2\x95\x94\xE2\x95\x90 B1.3 \x84");
  EXPECT_EQ(pc.menus.line(1, 4), std::string(80, '\xCD'));
  EXPECT_EQ(pc.menus.line(2, 1), "B2.1");
}

TEST(MenuTexts, AnotherFileReplacesEveryLineAndOutsideLinesAreEmpty) {
  MenuPc pc;
  std::string utf8 = menu_file();
  utf8.replace(utf8.find("B55.9"), 5, "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x9D");
  ASSERT_EQ(pc.menus.load_menu_texts(&utf8), 0);
  EXPECT_EQ(pc.menus.line(55, 9), "\xC8\xCD\xBC");
  std::string short_file = "X1\nX2\n";
  // The load reports failure, yet its two lines replace the old ones and the rest become empty, so
  // nothing of the first file shows through.
  EXPECT_EQ(pc.menus.load_menu_texts(&short_file), 1);
  EXPECT_EQ(pc.menus.line(1, 2), "X2");
  EXPECT_EQ(pc.menus.line(1, 3), "");
  EXPECT_EQ(pc.menus.line(55, 9), "");
  for (auto [block, k] : {std::pair{0, 1}, {56, 1}, {1, 0}, {1, 5}, {-1, -1}})
    EXPECT_EQ(pc.menus.line(block, k), "") << block << "." << k;
}

TEST(DrawMenu, MainMenuWithBodyLabelsAndScheme) {
  MenuPc pc;
  std::string file = menu_file();
  ASSERT_EQ(pc.menus.load_menu_texts(&file), 0);
  pc.printers.printer_label[0] = "ELK -> LPT1";
  pc.menus.draw_menu(0);
  EXPECT_EQ(pc.menus.current_menu(), 0);
  EXPECT_EQ(pc.text(0, 0, 4), "B1.1");
  EXPECT_EQ(pc.text(0, 3, 4), "B1.4");
  EXPECT_EQ(pc.text(0, 4, 4), "B2.1");
  EXPECT_EQ(pc.text(0, 21, 5), "B2.18");
  EXPECT_EQ(pc.text(0, 23, 4), "B3.1");
  EXPECT_EQ(pc.text(0, 24, 4), "B3.2");
  EXPECT_EQ(pc.text(40, 13, 11), "ELK -> LPT1");
  EXPECT_EQ(pc.attr(40, 13), pc.screen.bright());
  EXPECT_EQ(pc.text(41, 17, 3), "B&W");
  EXPECT_EQ(pc.attr(0, 22), pc.screen.inverse());
  EXPECT_EQ(pc.text(0, 2, 19), std::string(19, ' '));  // no mask printer
}

TEST(DrawMenu, PrinterModelOnTheFirstFiveScreens) {
  MenuPc pc;
  std::string file = menu_file();
  ASSERT_EQ(pc.menus.load_menu_texts(&file), 0);
  pc.printer_type = model::kElk520;
  pc.menus.draw_menu(1);
  EXPECT_EQ(pc.text(0, 2, 14), "Printer:ELK520");
  // "Printer:" fills columns 0 to 7, so the model name starts at column 8.
  EXPECT_EQ(pc.attr(8, 2), pc.screen.bright());
  pc.printer_type = 7;
  pc.menus.draw_menu(4);
  EXPECT_EQ(pc.text(8, 2, 3), "???");
  pc.menus.draw_menu(5);  // no printer line on menu 5
  EXPECT_EQ(pc.text(0, 2, 4), "B14.");
}

TEST(DrawMenu, HeaderOnlyScreensAndOddNumbers) {
  MenuPc pc("COLOR");
  std::string file = menu_file();
  ASSERT_EQ(pc.menus.load_menu_texts(&file), 0);
  pc.menus.draw_menu(24);  // menu 24: block 26 header, block 54 legend
  EXPECT_EQ(pc.text(0, 0, 5), "B26.1");
  EXPECT_EQ(pc.text(0, 23, 5), "B54.1");
  EXPECT_EQ(pc.attr(0, 0), pc.screen.normal());
  EXPECT_EQ(pc.attr(50, 10), 0x07);  // cells left empty keep the BIOS clear attribute
  pc.menus.draw_menu(20);            // two header lines only
  EXPECT_EQ(pc.text(0, 1, 5), "B45.2");
  EXPECT_EQ(pc.text(0, 2, 5), "     ");
  // A number without a screen still becomes the current menu. Menu 20 has just been drawn, so a
  // blank row 0 shows that its header was cleared.
  pc.menus.draw_menu(30);
  EXPECT_EQ(pc.menus.current_menu(), 30);
  EXPECT_EQ(pc.text(0, 0, 5), "     ");
}

}  // namespace
}  // namespace kro::test
