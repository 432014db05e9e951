// The message catalogue reader, safe formatting and the message box modes.
#include "shell/messages.h"

#include <gtest/gtest.h>

#include "headless.h"
#include "shell/text_format.h"

namespace kro::test {
namespace {

// These tests load small catalogues from strings, format messages with typed arguments and drive
// the message box on a headless PC. Loading returns 0 once a usable entry was found and 1
// otherwise, and a number without a text reads back as the empty string. The box tests queue their
// keys with type() before the call that waits for them, then compare screen cells, colours and
// cursor with what stood there before. In batch mode the same calls write to a stream instead and
// need no key.
TEST(InfoTexts, ReaderRules) {
  HeadlessPc pc;
  std::string file =
      "12:Printer busy\n"
      "300:out of range\n"
      "13 no colon here\n"
      "  \t 14:text 'comment after apostrophe\n"
      "\n"
      "15:first\n"
      "15:second wins\n"
      "16:\n"
      "17:dos line\r\n"
      "18:x'19:read after the apostrophe\n";
  ASSERT_EQ(pc.messages.load_info_texts(&file), 0);
  EXPECT_EQ(pc.messages.get_info_text(12), "Printer busy");
  // Without a colon the line makes no entry. The caller gets the same empty string as for entry
  // 16, whose text is empty, so the two cases cannot be told apart.
  EXPECT_EQ(pc.messages.get_info_text(13), "");
  // The apostrophe ends the text but the blank before it stays. What follows is read like a new
  // line, which is why 19 is found behind "18:x'".
  EXPECT_EQ(pc.messages.get_info_text(14), "text ");
  EXPECT_EQ(pc.messages.get_info_text(15), "second wins");
  EXPECT_EQ(pc.messages.get_info_text(16), "");
  EXPECT_EQ(pc.messages.get_info_text(17), "dos line");
  EXPECT_EQ(pc.messages.get_info_text(19), "read after the apostrophe");
  EXPECT_EQ(pc.messages.get_info_text(260), "");
  EXPECT_EQ(pc.messages.get_info_text(-1), "");
}

TEST(InfoTexts, FailsWithoutAUsableLine) {
  HeadlessPc pc;
  // An entry whose number is out of range does not count as usable, so this file fails just as a
  // null pointer does.
  std::string comments = "; a comment\nno numbers here\n300:too big\n";
  EXPECT_EQ(pc.messages.load_info_texts(&comments), 1);
  EXPECT_EQ(pc.messages.load_info_texts(nullptr), 1);
}

TEST(InfoTexts, LongTextsAreCutAndUtf8BecomesCp437) {
  HeadlessPc pc;
  std::string file = "1:" + std::string(100, 'a') + "\n2:Größe\n3:\x84\x94\x81\n";
  ASSERT_EQ(pc.messages.load_info_texts(&file), 0);
  EXPECT_EQ(pc.messages.get_info_text(1).size(), 80u);
  // The literal is split because a hex escape takes in the hex digits after it: \xE1e would be
  // read as one number too large for a char.
  EXPECT_EQ(pc.messages.get_info_text(2),
            "Gr\x94\xE1"
            "e");
  EXPECT_EQ(pc.messages.get_info_text(3), "\x84\x94\x81");  // not UTF-8: already CP437

  // Each character has three bytes in UTF-8 and one in CP437. A cut to 80 bytes before the
  // conversion would leave 26 whole characters instead of 80.
  std::string rule = "4:";
  for (int i = 0; i < 90; ++i) rule += "\xE2\x95\x90";
  rule += "\n5:after\n";
  ASSERT_EQ(pc.messages.load_info_texts(&rule), 0);
  EXPECT_EQ(pc.messages.get_info_text(4), std::string(80, '\xCD'));  // cut once converted
  EXPECT_EQ(pc.messages.get_info_text(5), "after");
}

TEST(InfoTexts, AnotherFileReplacesEveryEntry) {
  HeadlessPc pc;
  std::string first = "1:one\n2:two\n";
  ASSERT_EQ(pc.messages.load_info_texts(&first), 0);
  pc.messages.set_info_text(3, "set");
  pc.messages.set_info_text(1, "changed");
  EXPECT_EQ(pc.messages.get_info_text(1), "changed");
  EXPECT_EQ(pc.messages.get_info_text(2), "two");
  EXPECT_EQ(pc.messages.format_info_text(3, "x"), "set");
  std::string second = "2:zwei\n";
  // Entry 1 came from the first file and entry 3 was set by hand. Both must go, or texts of the
  // old language would show up among the new ones.
  ASSERT_EQ(pc.messages.load_info_texts(&second), 0);
  EXPECT_EQ(pc.messages.get_info_text(1), "");
  EXPECT_EQ(pc.messages.get_info_text(2), "zwei");
  EXPECT_EQ(pc.messages.get_info_text(3), "");
}

TEST(FormatMessage, ConversionsMustMatchTheArguments) {
  struct Case {
    const char* fmt;
    std::vector<MessageArg> args;
    // A conversion that finds no fitting argument comes back as typed. With the single argument 5,
    // %3d gives "  5" and uses it up, so %-4d and %02d stay in the text.
    const char* expected;
  } cases[] = {
      {"Printer %d started", {MessageArg{2L}}, "Printer 2 started"},
      {"Mask %s?", {MessageArg{std::string_view("LABEL1")}}, "Mask LABEL1?"},
      {"%3d|%-4d|%02d", {MessageArg{5L}}, "  5|%-4d|%02d"},
      {"Mask %s?", {MessageArg{7L}}, "Mask %s?"},  // a string conversion, an int given
      {"Status %d", {MessageArg{std::string_view("x")}}, "Status %d"},
      {"%d %d", {MessageArg{1L}}, "1 %d"},         // nothing read past the arguments
      {"%*d wide", {MessageArg{3L}}, "%*d wide"},  // no '*' widths from a file
      {"100%% done", {}, "100% done"},
      {"%ld long", {MessageArg{123456L}}, "123456 long"},
      {"trailing %", {}, "trailing %"},
      {"%n", {MessageArg{1L}}, "%n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_message(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(MessageBox, LineModeStaysInTheBoxColour) {
  HeadlessPc pc;
  pc.messages.line("Hello");
  EXPECT_EQ(pc.text(37, 22, 5), "Hello");  // (80 - 5) / 2
  EXPECT_EQ(pc.attr(0, 22), 0x70);
  EXPECT_EQ(pc.attr(37, 22), 0x70);
  pc.messages.line("Bye");
  // "Bye" starts at (80 - 3) / 2 = 38. The blanks at 37 and 41 show that the "H" and "o" of the
  // longer text were wiped.
  EXPECT_EQ(pc.text(37, 22, 5), " Bye ");
}

TEST(MessageBox, MessageRestoresRowsAndReturnsTheKey) {
  HeadlessPc pc;
  // Rows 22 and 23 are the ones the box covers, so they get known texts and colours first, and the
  // cursor a known place.
  pc.screen.put_text(0, 22, 0x07, "row twenty-two");
  pc.screen.put_text(0, 23, 0x1E, "legend");
  pc.screen.set_cursor(3, 4);
  pc.type("{Enter}");
  EXPECT_EQ(pc.messages.message("Line one", "Line two"), 0);
  EXPECT_EQ(pc.text(0, 22, 14), "row twenty-two");
  EXPECT_EQ(pc.attr(0, 23), 0x1E);
  EXPECT_EQ(pc.display.cursor_col(), 3);
  EXPECT_EQ(pc.display.cursor_row(), 4);

  // A letter comes back in upper case, while Enter and a function key both give 0.
  pc.type("x");
  EXPECT_EQ(pc.messages.message("a", "b"), 'X');
  pc.type("{F4}");
  EXPECT_EQ(pc.messages.message("a", "b"), 0);
}

TEST(MessageBox, QuestionAsksUntilAnAllowedLetter) {
  HeadlessPc pc;
  pc.type("x{Enter}{F1}j");
  EXPECT_EQ(pc.messages.ask("Leave?", "J/N", "JN"), 'J');
  // Nothing left in the queue proves that the three refused keys were consumed and not left for
  // the next prompt.
  EXPECT_EQ(pc.keys.remaining(), 0u);
}

TEST(MessageBox, ShowModeLeavesTheBoxWithoutWaiting) {
  HeadlessPc pc;
  pc.screen.set_cursor(5, 5);
  EXPECT_EQ(pc.messages.message_box(box::kShow, 0, "first", "second"), 0);
  EXPECT_EQ(pc.text(37, 23, 6), "second");
  EXPECT_EQ(pc.display.cursor_col(), 5);
}

TEST(MessageBox, BatchModeWritesTheTextsAndAnswersYes) {
  HeadlessPc pc;
  std::ostringstream out;
  pc.messages.set_batch(&out);
  // No key is queued, so the answer cannot come from the keyboard. The blanks around the question
  // are dropped in the output.
  EXPECT_EQ(pc.messages.ask("  Overwrite?  ", "Y/N", "YN"), 'Y');
  pc.messages.line("Run Entered in Queue");
  EXPECT_EQ(out.str(), "Overwrite?\nY/N\nRun Entered in Queue\n");
}

}  // namespace
}  // namespace kro::test
