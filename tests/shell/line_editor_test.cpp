// The line editor: typing, cursor keys, function keys and the spooler hook.
#include "shell/line_editor.h"

#include <gtest/gtest.h>

#include "headless.h"

namespace kro::test {
namespace {

struct Edit {
  const char* name;  // the case's name in the test's name
  int width;
  std::string before;
  std::string keys;
  bool arrows_as_f;
  int16_t result;
  std::string after;
};

void PrintTo(const Edit& e, std::ostream* os) {
  *os << e.name << ": width " << e.width << ", keys " << e.keys;
}

class LineEditorTable : public ::testing::TestWithParam<Edit> {};

TEST_P(LineEditorTable, ResultAndBuffer) {
  const Edit& e = GetParam();
  HeadlessPc pc;
  pc.type(e.keys);
  pc.editor.arrows_as_function_keys = e.arrows_as_f ? 1 : 0;
  pc.screen.set_cursor(10, 5);
  std::string buffer = e.before;
  EXPECT_EQ(pc.editor.edit_line(static_cast<int16_t>(e.width), buffer), e.result);
  EXPECT_EQ(buffer, e.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorTable,
    ::testing::Values(
        // a full field ends the input without Enter
        Edit{"FullFieldEndsWithoutEnter", 8, "", "ABCDEFGH", false, 8, "ABCDEFGH"},
        // moving right keeps the old characters; Enter cuts at the cursor
        Edit{"RightKeepsOldEnterCuts", 8, "ABCDEF", "{Right}{Right}{Right}{Enter}", false, 3,
             "ABC"},
        // Enter at once: empty, whatever the old contents
        Edit{"EnterAtOnceEmpties", 8, "OLD", "{Enter}", false, 0, ""},
        // typing overwrites from the first character
        Edit{"TypingOverwrites", 8, "LABEL1", "XY{Enter}", false, 2, "XY"},
        // backspace and left at position 0 do nothing
        Edit{"BackspaceAndLeftAtStart", 8, "", "{Backspace}{Left}AB{Enter}", false, 2, "AB"},
        Edit{"BackspaceTakesOneBack", 4, "", "ABC{Backspace}D{Enter}", false, 3, "ABD"},
        Edit{"LeftThenType", 8, "ABCDEF", "{Right}{Right}{Left}X{Enter}", false, 2, "AX"},
        // F5 after typing returns 63 and keeps the text
        Edit{"FunctionKeyKeepsText", 8, "", "AB{F5}", false, 63, "AB"},
        // arrows as function keys: Up returns 60 at once, even mid-text
        Edit{"UpAsF2", 8, "", "AB{Up}", true, 60, "AB"},
        Edit{"DownAsF1", 8, "", "{Down}", true, 59, ""},
        Edit{"LeftAsF3", 8, "", "{Left}", true, 61, ""},
        Edit{"RightAsF4", 8, "", "{Right}", true, 62, ""},
        // Right at the end of the field fills it and ends the input; the
        // text ends at its first NUL, so Right past the old contents adds
        // nothing to it
        Edit{"RightFillsTheField", 2, "", "{Right}{Right}", false, 2, ""},
        Edit{"RightPastOldTextAddsNothing", 8, "PARTS",
             "{Right}{Right}{Right}{Right}{Right}{Right}{Enter}", false, 6, "PARTS"},
        // umlauts only from their own keys; sharp s refused
        Edit{"AeFromItsKeyOnly", 4, "", "{132,40}{132,0}{225,12}{Enter}", false, 1, "\x84"},
        Edit{"UmlautsFromTheirKeys", 4, "", "{129,26}{154,26}{148,39}{153,39}", false, 4,
             "\x81\x9a\x94\x99"},
        // each of the others refused from another key (o-umlaut from the
        // a-umlaut's key too)
        Edit{"UmlautsFromOtherKeysRefused", 4, "", "{148,40}{153,0}{129,39}{154,0}{142,26}A{Enter}",
             false, 1, "A"},
        // control characters (Ctrl-C, Ctrl-Z) and Del are ignored
        Edit{"ControlCharactersIgnored", 4, "", "{3,46}{26,44}{Del}A{Enter}", false, 1, "A"},
        // width 0 is a single poll
        Edit{"WidthZeroPolls", 0, "X", "", false, 0, ""},
        Edit{"WidthZeroReturnsAFunctionKey", 0, "", "{F3}", false, 61, ""}),
    [](const ::testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

TEST(LineEditor, ScrollingInputTakesMoreThanItsWindow) {
  std::string right_22;
  for (int i = 0; i < 22; ++i) right_22 += "{Right}";
  struct Case {
    const char* what;
    std::string before, keys;
    int16_t result;
    std::string after, window;
  } cases[] = {
      {"a path longer than the window, typed", "", "/home/ann/labels/2026/december{Enter}", 30,
       "/home/ann/labels/2026/december", "abels/2026/december "},
      {"pre-filled, Right to its end keeps it whole", "/srv/kro/data/labels-1",
       right_22 + "{Enter}", 22, "/srv/kro/data/labels-1", "v/kro/data/labels-1 "},
      {"Right stops at the end of the text", "/srv", "{Right}{Right}{Right}{Right}{Right}{Enter}",
       4, "/srv", "/srv                "},
      {"a full window does not end the input", "", "abcdefghijklmnopqrstuvwxyz{F6}", 64,
       "abcdefghijklmnopqrstuvwxyz", "hijklmnopqrstuvwxyz "},
      {"at most the maximum length", "", std::string(130, 'x') + "{Enter}", 127,
       std::string(127, 'x'), std::string(19, 'x') + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPc pc;
    pc.type(c.keys);
    pc.screen.set_cursor(60, 0);
    std::string buffer = c.before;
    EXPECT_EQ(pc.editor.edit_line_scrolling(20, 127, buffer), c.result);
    EXPECT_EQ(buffer, c.after);
    EXPECT_EQ(pc.text(60, 0, 20), c.window);
  }
}

TEST(LineEditor, EchoesWithTheFieldColourAndMovesTheCursor) {
  HeadlessPc pc;
  pc.screen.set_attributes(7, 1, 0x70, 8);
  pc.screen.set_cursor(7, 1);
  pc.type("AB{Backspace}C{Enter}");
  std::string buffer;
  pc.editor.edit_line(8, buffer);
  EXPECT_EQ(pc.text(7, 1, 3), "AC ");
  EXPECT_EQ(pc.attr(7, 1), 0x70);
  EXPECT_EQ(pc.display.cursor_col(), 9);
}

TEST(LineEditor, RunsOneHundredTicksBeforeEveryKeyboardLook) {
  HeadlessPc pc;
  CountingHook hook;
  pc.editor.set_tick_hook(&hook);
  pc.type("ABC{Enter}");
  std::string buffer;
  pc.editor.edit_line(8, buffer);
  EXPECT_EQ(hook.cycles, 4);  // one cycle per key: A, B, C, Enter
  EXPECT_EQ(hook.ticks, 400);

  hook = CountingHook{};
  pc.editor.set_tick_hook(&hook);
  pc.editor.edit_line(0, buffer);  // a poll: one cycle
  EXPECT_EQ(hook.ticks, 100);
}

TEST(LineEditor, WaitsInsteadOfSpinningWhenNothingHappens) {
  HeadlessPc pc;
  pc.keys.set_when_done(ScriptKeySource::WhenDone::kThrow);
  std::string buffer;
  EXPECT_THROW(pc.editor.edit_line(8, buffer), ScriptKeySource::Exhausted);
  EXPECT_EQ(pc.console.idle_waits(), 1);
}

}  // namespace
}  // namespace kro::test
