// The layout editor: rows by printer type, ranges, moves, the F9 checks and
// the printer choice, on the headless display with a scripted keyboard.
#include "editor/layout_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor_rig.h"

// The cases name only the members they expect.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kro {
namespace {

// Drives the label layout form through scripted keystrokes and checks what is left in the mask and
// on the screen. The table-driven test copies a starting mask into a fresh rig, plays its keys and
// compares the outcome with the stated expectations. Running out of keys is the normal end of a
// script: the exception stops the form where it stands, so the highlighted row and the message
// line can still be read. The separate tests cover the ways the form returns by itself, the menu
// lines shown per printer type and the printer question asked before the form opens.
struct LayoutRig : test::EditorRig {
  // Members are built in the order they are declared, and the table takes a reference to this
  // state while the editor takes one to the table, so the three must stay in this order.
  EditorState state;
  FieldTable table{shell, mask, state};
  LayoutEditor layout{shell, mask, table};
  bool left = false;  // edit_layout returned (rather than running out of keys)

  LayoutRig() { mask.name = "LABEL"; }
  // The keys have to be queued before the form starts, because edit_layout reads them until it
  // returns or the queue is empty. Only a normal return sets left; an exhausted script leaves it
  // false.
  void run(const std::string& keys) {
    type(keys);
    try {
      layout.edit_layout();
      left = true;
    } catch (const ScriptKeySource::Exhausted&) {
    }
  }
  // The row the highlight stands on, or 0.
  int current_row() const {
    // A row counts as current when its cell in column 1 has the inverse attribute. The scan stops
    // at the first match, so a second highlighted row further down would go unnoticed.
    for (int r = 4; r <= 21; ++r)
      if (display.cell(1, r).attr == screen.inverse()) return r;
    return 0;
  }
  // Columns count from 0, and the seven characters include the padding, so a width of 104 reads as
  // " 104.0 " with a blank on both sides.
  std::string cell(int row) const { return display.row_bytes(row).substr(19, 7); }
};

struct Start {
  int16_t printer_type = model::kElk;
  // Zero stands for a size not yet entered. The F9 cases rely on it: with no width the form goes
  // back to row 4, with a width but no length it goes to row 5.
  float width = 0.0f, length = 0.0f;
  int16_t across = 1;
  float gap = 0.0f;
  std::vector<float> field_x;  // fields placed at these x (y 5.0)
};

struct Expect {
  // An optional left empty is not compared at all, so a case that expects an unchanged value has
  // to name the old value.
  std::optional<float> width, length, gap;
  // param_hi packs two inputs into one number, the second in the high byte. Typing 51234 on the
  // ELK row gives 5 for param_d, then 12 and 34, stored as 34 * 256 + 12 = 8716.
  std::optional<int> across, param_k, param_d, param_hi, print_mode, param_rt, param_o;
  std::optional<bool> modified;
  // An x of -1 marks a field that has lost its place. Narrowing the label to 50 does this to
  // fields at 50.0 and 70.0, while 10.0 and 49.9 stay, so a field exactly on the new edge is
  // already outside.
  std::vector<float> field_x;
  std::vector<std::pair<int, std::string>> cells;  // row, columns 19-25
  // Compared in every case, unlike the optionals. A case that leaves out the row expects no
  // highlight and fails once the form is open.
  int row = 0;                                     // the row the keys end on
  int message = -1;                                // InfoText on line 22
};

struct Case {
  const char* name;
  Start start;
  // Names in braces are special keys, other characters are typed as they stand. On an ELK520,
  // three Enters go from row 4 over 7 and 8 to 11; there 7 is refused, 3 is taken, and the cursor
  // moves on to row 13 without another Enter.
  const char* keys;
  Expect expect;
};

// Rows in order: ELK 4 5 7 8 13 15 17 19 21; ELK520 4 7 8 11 13 15 17 19 21;
// ORM 4 5 7 8 10 11 13 15 17 19 21.
const Case kCases[] = {
    {"new_elk520_gets_its_fixed_size_and_defaults",
     {model::kElk520},
     "",
     {.width = 104.0f,
      .length = 310.0f,
      .param_d = 4,
      .param_hi = 0,
      .cells = {{4, " 104.0 "}, {5, " 310.0 "}, {15, "4  0  0"}},
      .row = 4}},
    {"elk520_never_offers_the_length", {model::kElk520}, "{Enter}", {.row = 7}},
    {"elk_skips_rows_10_and_11",
     {model::kElk, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}",
     {.modified = false, .row = 13}},
    {"zero_labels_across_keeps_the_old_value",
     {model::kElk, 50.0f, 30.0f, 3},
     "{Enter}{Enter}0",
     {.across = 3, .modified = false, .cells = {{7, "   3   "}}, .row = 8}},
    {"gap_of_12_keeps_the_old_gap",
     {model::kElk, 50.0f, 30.0f, 2, 2.0f},
     "{Enter}{Enter}{Enter}12{Enter}",
     {.gap = 2.0f, .cells = {{8, "   2.0 "}}, .row = 13}},
    {"gap_of_10_is_taken",
     {model::kElk, 50.0f, 30.0f, 2, 2.0f},
     "{Enter}{Enter}{Enter}10{Enter}",
     {.gap = 10.0f, .modified = true, .cells = {{8, "  10.0 "}}, .row = 13}},
    {"width_of_110_is_ignored",
     {model::kElk, 100.0f, 30.0f},
     "110{Enter}",
     {.width = 100.0f, .modified = false, .cells = {{4, " 100.0 "}}, .row = 5}},
    {"cancelling_key_drops_the_input",
     {model::kElk, 100.0f, 30.0f},
     "60{F5}",
     {.width = 100.0f, .modified = false, .row = 5}},
    // The reset is told once, whatever the number of fields (a second box
    // would find no key left, and the cursor would not reach row 5).
    {"narrower_label_unplaces_fields_beyond_it_once",
     {model::kElk, 100.0f, 30.0f, 1, 0.0f, {10.0f, 50.0f, 70.0f, 49.9f}},
     "50{Enter}{Enter}",
     {.width = 50.0f,
      .modified = true,
      .field_x = {10.0f, -1.0f, -1.0f, 49.9f},
      .cells = {{4, "  50.0 "}},
      .row = 5}},
    {"wider_label_keeps_every_field",
     {model::kElk, 50.0f, 30.0f, 1, 0.0f, {10.0f, 49.0f}},
     "80{Enter}",
     {.width = 80.0f, .field_x = {10.0f, 49.0f}, .row = 5}},
    {"f2_from_row_13_on_elk",
     {model::kElk, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{F2}",
     {.row = 8}},
    {"f2_from_row_13_on_elk520",
     {model::kElk520, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{F2}",
     {.row = 11}},
    {"f2_from_row_13_on_orm",
     {model::kOrm, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{F2}",
     {.row = 11}},
    {"f2_on_row_4_stays", {model::kElk, 50.0f, 30.0f}, "{F2}", {.row = 4}},
    {"up_arrow_is_f2", {model::kElk, 50.0f, 30.0f}, "{Enter}{Enter}{Up}", {.row = 5}},
    {"f1_from_row_13_on_elk",
     {model::kElk, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{F1}",
     {.row = 15}},
    {"f1_from_row_13_on_orm_passes_row_15",
     {model::kOrm, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{F1}",
     {.row = 17}},
    {"last_row_stays_on_enter",
     {model::kElk, 50.0f, 30.0f},
     "{F1}{F1}{F1}{F1}{F1}{F1}{F1}{F1}{F1}{Enter}",
     {.row = 21}},
    {"elk520_k_asked_again_until_0_to_5",
     {model::kElk520, 104.0f, 310.0f},
     "{Enter}{Enter}{Enter}73",
     {.param_k = 3, .modified = true, .cells = {{11, "   3   "}}, .row = 13}},
    {"orm_k_up_to_99",
     {model::kOrm, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{Enter}99",
     {.param_k = 99, .cells = {{11, "  99   "}}, .row = 13}},
    {"elk_d_then_h_and_i",
     {model::kElk, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{Enter}51234",
     {.param_d = 5, .param_hi = 34 * 256 + 12, .cells = {{15, "5 12 34"}}, .row = 17}},
    {"elk_h_i_out_of_range_kept",
     {model::kElk, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}-15{Enter}",
     {.param_d = 0, .param_hi = 5 * 256, .cells = {{15, "0  0  5"}}, .row = 17}},
    {"f2_after_d_skips_h_and_i",
     {model::kElk, 50.0f, 30.0f},
     "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{F2}",
     {.row = 13}},
    {"orm_d_is_0_or_1",
     {model::kOrm, 50.0f, 30.0f},
     "{F1}{F1}{F1}{F1}{F1}{F1}{Enter}2",
     {.param_d = 0, .cells = {{15, "   0   "}}, .row = 17}},
    {"elk_rt_first_character_counts",
     {model::kElk, 50.0f, 30.0f},
     "{F1}{F1}{F1}{F1}{F1}{F1}29",
     {.param_rt = 2, .row = 19}},
    {"row_19_marks_the_mask_modified_without_a_change",
     {model::kElk, 50.0f, 30.0f},
     "{F1}{F1}{F1}{F1}{F1}{F1}{F1}{Enter}",
     {.param_o = 1, .modified = true, .row = 21}},
    {"print_mode_4_ignored",
     {model::kElk, 50.0f, 30.0f},
     "{F1}{F1}{F1}{F1}4",
     {.print_mode = 0, .modified = false, .row = 15}},
    {"f9_without_width", {model::kElk}, "{Enter}{F9}", {.row = 4, .message = 4}},
    {"f9_without_length", {model::kElk, 50.0f}, "{F9}", {.row = 5, .message = 5}},
    {"f9_before_the_field_editor_is_there",
     {model::kElk, 50.0f, 30.0f},
     "{F9}",
     {.row = 4, .message = 89}},
};

class LayoutEditorCase : public testing::TestWithParam<Case> {};

TEST_P(LayoutEditorCase, Keys) {
  const Case& c = GetParam();
  LayoutRig r;
  r.mask.printer_type = c.start.printer_type;
  r.mask.label_width = c.start.width;
  r.mask.label_length = c.start.length;
  r.mask.labels_across = c.start.across;
  r.mask.label_gap = c.start.gap;
  // Field numbers start at 1 and follow the order of the x values, so entry i of the expected list
  // belongs to fields[i] below.
  int n = 1;
  for (float x : c.start.field_x)
    test::add_field(r.mask, test::make_field(n++, "AN", "F", "A0", 5, x, 5.0f));
  r.run(c.keys);
  const Expect& e = c.expect;
  // A case must end inside the form. This also shows that a refused F9 keeps the form open.
  EXPECT_FALSE(r.left);
  // Generic because the optionals hold floats, ints and a bool. Floats are compared exactly here,
  // which works for values such as 104 or 2 that a float holds without rounding.
  auto check = [](const char* what, const auto& expected, auto actual) {
    if (expected) {
      EXPECT_EQ(actual, *expected) << what;
    }
  };
  check("width", e.width, r.mask.label_width);
  check("length", e.length, r.mask.label_length);
  check("gap", e.gap, r.mask.label_gap);
  check("labels_across", e.across, r.mask.labels_across);
  check("param_k", e.param_k, r.mask.param_k);
  check("param_d", e.param_d, r.mask.param_d);
  check("param_hi", e.param_hi, r.mask.param_hi);
  check("print_mode", e.print_mode, r.mask.print_mode);
  check("param_rt", e.param_rt, r.mask.param_rt);
  check("param_o", e.param_o, r.mask.param_o);
  check("modified", e.modified, r.mask.modified);
  for (size_t i = 0; i < e.field_x.size(); ++i)
    EXPECT_FLOAT_EQ(r.mask.fields[i].x, e.field_x[i]) << "field " << i + 1;
  for (const auto& [row, text] : e.cells) EXPECT_EQ(r.cell(row), text) << "row " << row;
  EXPECT_EQ(r.current_row(), e.row);
  if (e.message >= 0) {
    // The text is fetched by number from the same message source as the form's, so rewording a
    // message does not break the case.
    std::string text = r.messages.get_info_text(e.message);
    EXPECT_NE(r.row(22).find(text), std::string::npos) << r.row(22);
  }
  // The arrows are function keys while the form is open.
  EXPECT_EQ(r.editor.arrows_as_function_keys, 1);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutEditorCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(LayoutEditor, F10LeavesAndClearsTheMaskEditingFlag) {
  LayoutRig r;
  r.mask.printer_type = model::kElk;
  // No Enter follows the 40, so the value can only arrive through F10. F5 in the table above drops
  // its input instead.
  r.run("40{F10}");
  EXPECT_TRUE(r.left);
  EXPECT_FLOAT_EQ(r.mask.label_width, 40.0f);  // F10 takes the typed value
  EXPECT_EQ(r.editor.arrows_as_function_keys, 0);
}

TEST(LayoutEditor, F9OpensTheFieldEditorAndLeavesWithIt) {
  LayoutRig r;
  r.mask.printer_type = model::kElk;
  r.mask.label_width = 50.0f;
  r.mask.label_length = 30.0f;
  int calls = 0;
  // The hook stands in for the field editor. It runs while the form is still open, hence the flag
  // is 1 inside it and 0 only after edit_layout has returned.
  r.layout.edit_fields = [&] {
    ++calls;
    EXPECT_EQ(r.editor.arrows_as_function_keys, 1);
  };
  r.run("{Enter}{F9}");
  EXPECT_TRUE(r.left);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.editor.arrows_as_function_keys, 0);
}

// Brings a menu line to the full 80 columns, so that it can be compared with a screen row and cut
// at column 27 even when the text is shorter.
std::string padded(std::string_view text) {
  std::string line(text);
  line.resize(80, ' ');
  return line;
}

TEST(LayoutEditor, OrmMasksShowTheirOwnLabelLines) {
  LayoutRig r;
  r.mask.printer_type = model::kOrm;
  r.run("");
  // Beyond the value cells (columns 19-25) the rows are the label lines.
  for (int k = 1; k <= 9; ++k)
    EXPECT_EQ(r.display.row_bytes(8 + k).substr(27), padded(r.menus.line(55, k)).substr(27))
        << "row " << 8 + k;
  // Row 10 is not an input row on ELK, so no value cell covers the menu text and the whole line
  // can be compared.
  LayoutRig elk;
  elk.mask.printer_type = model::kElk;
  elk.run("");
  EXPECT_EQ(elk.display.row_bytes(10), padded(elk.menus.line(7, 7)));
}

TEST(LayoutEditor, PrinterChoiceForAMaskWithoutPrinter) {
  // The shipped printers: ELK, ELK520 and ORM.
  EXPECT_EQ(LayoutEditor::printer_choice_text(LayoutRig().printers), "0=ELK, 1=520, 2=ORM :2");
  struct Case {
    const char* name;
    const char* keys;
    int16_t chosen;
  };
  const Case cases[] = {
      {"digit_of_a_slot", "1", model::kElk520},
      {"orm_is_not_taken_here", "29{Enter}", model::kElk},  // 9 is no slot: asked again
      {"empty_takes_slot_0", "{Enter}", model::kElk},
      {"f10_takes_slot_0", "{F10}", model::kElk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRig r;
    r.mask.printer_type = model::kNone;
    r.run(c.keys);
    EXPECT_EQ(r.mask.printer_type, c.chosen);
    // The highlight on row 4 proves that the question was answered and the form opened before the
    // keys ran out.
    EXPECT_EQ(r.current_row(), 4);
    EXPECT_NE(r.row(2).find("Printer:"), std::string::npos);
  }
  // One model on every printer: no question.
  LayoutRig one;
  ASSERT_EQ(one.load_system_config(
                "PROT = LPT1\nPRINTERS = 2\nPRINTER = 1\nTYPE = ORM\nPORT = LPT1\nLF = 1.0\n"
                "MS = 1.0\nFONTS = 0\nPRINTER = 2\nTYPE = ORM\nPORT = LPT2\nLF = 1.0\n"
                "MS = 1.0\nFONTS = 0\n"),
            0);
  EXPECT_EQ(LayoutEditor::printer_choice_text(one.printers), "");
  one.mask.printer_type = model::kNone;
  // With no keys scripted, the type cannot come from an answer; it has to be taken from the
  // configured printers.
  one.run("");
  EXPECT_EQ(one.mask.printer_type, model::kOrm);
}

}  // namespace
}  // namespace kro
