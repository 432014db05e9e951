// The field table: field lines of every type, highlight, scrolling and the
// print-area indicator.
#include "editor/field_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "editor_rig.h"

namespace kro {
namespace {

using test::EditorRig;

struct TableRig : EditorRig {
  EditorState state;
  FieldTable table{shell, mask, state};
  explicit TableRig(int16_t printer_type = model::kElk) {
    mask.printer_type = printer_type;
    test::fill_every_kind(mask);
  }
  std::vector<std::string> table_rows() const {
    std::vector<std::string> rows;
    for (int l = 7; l <= 21; ++l) rows.push_back(row(l));
    return rows;
  }
};

// The table from field 1, then from field 10 and from field 18 (the last
// screen ends in bare frame lines).
const std::vector<std::string> kFromField1 = {
    "║ 1 │FT    │WELCOME TO THE SHOP │30 │A    │ 0 │ 1  │  1 │  0 │ L │  10.0│   5.0║",
    "║   │      │AND ALL OF          │   │     │   │    │    │    │   │      │      ║",
    "║ 2 │AN    │ARTICLE_NAME        │12 │B    │ H │ 1  │  1 │ 90 │ C │   1.5│  20.0║",
    "║ 3 │ID    │CUSTOMER            │20 │39   │ N │ 2.0│ 10 │  0 │ L │   0.0│  30.0║",
    "║ 4 │IF    │COUNTER             │ 6 │A    │ 4 │ 1  │  1 │  0 │ R │  50.0│  40.0║",
    "║   │      │Step by: -25        │   │     │   │    │    │    │   │      │      ║",
    "║ 5 │PU    │ ------------------ │10 │A    │ 8 │ 1  │  1 │  0 │ L │  60.0│  45.5║",
    "║ 6 │DW   3│ ------------------ │20 │25   │ Y │ 1.5│  8 │  0 │ 5 │   5.0│  50.0║",
    "║ 7 │MFH   │SIZE                │ 4 │A    │ 0 │ 1  │  1 │  0 │ L │  70.0│  55.0║",
    "║ 8 │MFV   │COLOUR              │ 6 │A    │ 0 │ 1  │  1 │  0 │ L │  80.0│  55.0║",
    "║ 9 │RF    │2*M                 │5.2│C    │ Q │ 1  │  1 │  0 │ L │  90.0│  60.0║",
    "║10 │AN    │CODE_EL10           │12 │EL 0 │ Y │ 1.0│ 25 │  0 │ L │  10.0│  20.0║",
    "║11 │AN    │CODE_UP13           │12 │UP   │ Y │ 1.0│ 25 │  0 │ L │  11.0│  22.0║",
    "║12 │AN    │CODE_EK12           │12 │EK 2 │ N │ 1.0│ 25 │  0 │ L │  12.0│  24.0║",
    "║13 │AN    │CODE_E510           │12 │E5 0 │ Y │ 1.0│ 25 │  0 │ L │  13.0│  26.0║",
};
const std::vector<std::string> kFromField10 = {
    "║10 │AN    │CODE_EL10           │12 │EL 0 │ Y │ 1.0│ 25 │  0 │ L │  10.0│  20.0║",
    "║11 │AN    │CODE_UP13           │12 │UP   │ Y │ 1.0│ 25 │  0 │ L │  11.0│  22.0║",
    "║12 │AN    │CODE_EK12           │12 │EK 2 │ N │ 1.0│ 25 │  0 │ L │  12.0│  24.0║",
    "║13 │AN    │CODE_E510           │12 │E5 0 │ Y │ 1.0│ 25 │  0 │ L │  13.0│  26.0║",
    "║14 │AN    │CODE_E210           │12 │E2 0 │ N │ 1.0│ 25 │  0 │ L │  14.0│  28.0║",
    "║15 │AN    │CODE_93             │12 │93   │ N │ 1.0│ 25 │  0 │ L │  15.0│  30.0║",
    "║16 │AN    │CODE_28             │12 │28   │ Y │ 1.0│ 25 │  0 │ L │  16.0│  32.0║",
    "║17 │AN    │CODE_EA15           │12 │EA 5 │ Y │ 1.0│ 25 │  0 │ L │  17.0│  34.0║",
    "║18 │AN    │LOGO                │ 8 │L    │ G │ 1  │  1 │  0 │ - │ 100.0│   1.0║",
    "║   │      │                    │   │     │   │  Width/height mm  20.0  │ 15.5 ║",
    "║19 │LI    │ ------------------ │-- --    │   │ 1  │  1 │  0 │ - │   3.0│  70.0║",
    "║   │      │                    │   │     │   │    │    │    │    Length│ 35.5 ║",
    "║20 │NR    │OLD_NUMBER          │ 4 │A    │ 0 │ 1  │  1 │  0 │ L │   4.0│  71.0║",
    "║21 │SUM   │TOTAL               │ 5 │B    │   │ 1  │  1 │  0 │ L │   5.0│  80.0║",
    "║   │      │                    │   │     │   │    │    │    │   │      │      ║",
};
const std::string kBare =
    "║   │      │                    │   │     │   │    │    │    │   │      │      ║";
const std::vector<std::string> kFromField22 = {
    "║22 │TZ   2│ ------------------ │12 │A    │ 0 │ 1  │  1 │  0 │ L │   6.0│  90.0║",
    "║23 │RF    │22+K1               │   │A    │ 0 │ 1  │  1 │  0 │ L │ -----│ -----║",
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
    kBare,
};

// Every type, every bar code and both kinds of second line, on the printer
// models that generate labels: the table does not depend on the model.
TEST(FieldTable, EveryKindOfFieldOnBothModels) {
  for (int16_t type : {model::kElk, model::kElk520}) {
    SCOPED_TRACE(type == model::kElk ? "ELK" : "ELK520");
    TableRig r(type);
    r.table.draw_table(7, 1);
    EXPECT_EQ(r.table_rows(), kFromField1);
    EXPECT_EQ(r.state.current_field, 1);
    EXPECT_EQ(r.state.current_line, 7);
    EXPECT_EQ(r.state.sub_row, 1);  // FT has two lines
    r.table.draw_table(7, 10);
    EXPECT_EQ(r.table_rows(), kFromField10);
    EXPECT_EQ(r.state.sub_row, 0);
    r.table.draw_table(7, 22);
    EXPECT_EQ(r.table_rows(), kFromField22);
  }
}

TEST(FieldTable, FixedTextOfTwentyCharactersLeavesTheSecondLineEmpty) {
  TableRig r;
  MaskField* ft = r.mask.field_by_number(1);
  ft->data = "EXACTLY TWENTY CHARS";
  r.table.draw_field_line(8, 1, 1);
  EXPECT_EQ(r.row(8), kBare);
  ft->data = "EXACTLY TWENTY CHARS+FIVE";
  r.table.draw_field_line(8, 1, 1);
  EXPECT_EQ(r.row(8).rfind("║   │      │+FIVE    ", 0), 0u) << r.row(8);
}

TEST(FieldTable, HighlightCoversBothLinesOfTheCurrentField) {
  const std::string lit =
      "NIIINIIIIIINIIIIIIIIIIIIIIIIIIIINIIINIIIIINIIINIIIINIIIINIIIINIIINIIIIIINIIIIIIN";
  const std::string plain(80, 'N');
  struct Case {
    const char* name;
    int line;
    int16_t sub_row;
    std::vector<int> lit_lines;
  };
  const Case cases[] = {
      {"one_line_field", 9, 0, {9}},
      {"first_of_two_lines", 11, 1, {11, 12}},
      {"second_of_two_lines", 12, 2, {11, 12}},
      {"two_lines_at_the_bottom", 21, 1, {21}},
      {"two_lines_at_the_top", 7, 2, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableRig r;
    r.table.draw_table(7, 1);
    r.table.highlight_current(9);  // an earlier highlight is reset
    r.state.sub_row = c.sub_row;
    r.table.highlight_current(c.line);
    for (int l = 7; l <= 21; ++l) {
      bool on = std::find(c.lit_lines.begin(), c.lit_lines.end(), l) != c.lit_lines.end();
      EXPECT_EQ(test::attribute_row(r, l), on ? lit : plain) << "line " << l;
    }
    // Redrawing a field keeps its highlight.
    r.table.draw_field_line(c.line, 2, 0);
    EXPECT_EQ(test::attribute_row(r, c.line), lit);
  }
}

TEST(FieldTable, LayoutRowHighlight) {
  TableRig r;
  r.table.highlight_layout_row(15);
  r.table.highlight_layout_row(8);
  std::string expected =
      "N" + std::string(17, 'I') + "N" + std::string(7, 'I') + "N" + std::string(52, 'I') + "N";
  EXPECT_EQ(test::attribute_row(r, 8), expected);
  for (int l = 4; l <= 21; ++l)
    if (l != 8) {
      EXPECT_EQ(test::attribute_row(r, l), std::string(80, 'N')) << "line " << l;
    }
}

const char kScrUpText[] =
    "|    This is a subliminal error message.|    Function: scr_up();               |";
const char kScrDownText[] =
    "|    This is a subliminal error message.|    Function: scr_down();             |";

TEST(FieldTable, ScrollingThroughTheWindow) {
  TableRig r;
  r.table.draw_table(7, 1);
  std::vector<std::string> before = r.table_rows();
  r.table.scr_up(21);
  for (int l = 7; l <= 20; ++l) EXPECT_EQ(r.row(l), before[static_cast<size_t>(l - 6)]);
  EXPECT_EQ(r.row(21), std::string(kScrUpText));  // seen only when nobody redraws
  std::string header = r.row(6);
  r.table.scr_down(7);
  for (int l = 8; l <= 21; ++l) EXPECT_EQ(r.row(l), before[static_cast<size_t>(l - 7)]);
  EXPECT_EQ(r.row(7), std::string(kScrDownText));
  EXPECT_EQ(r.row(6), header);  // the window ends at the table

  // A part window: only lines 7 to 12 move.
  r.table.draw_table(7, 1);
  r.table.scr_up(12);
  EXPECT_EQ(r.row(11), before[5]);
  EXPECT_EQ(r.row(12), std::string(kScrUpText));
  EXPECT_EQ(r.row(13), before[6]);

  // Outside the table nothing scrolls; the text lands on the edge line.
  r.table.draw_table(7, 1);
  r.table.scr_up(7);
  EXPECT_EQ(r.row(7), kScrUpText);
  EXPECT_EQ(r.row(8), before[1]);
  r.table.draw_table(7, 1);
  r.table.scr_down(21);
  EXPECT_EQ(r.row(21), kScrDownText);
  EXPECT_EQ(r.row(20), before[13]);
}

// Moving the window a line at a time past line 21 and back past line 7,
// drawing each freed line as the field editor does, gives the same screen as
// drawing the table from the field that comes to stand on line 7; the
// fields on the way take two lines.
TEST(FieldTable, ScrolledTableMatchesTheTableDrawnFromThere) {
  TableRig r;
  // The lines of the whole table in order: (field, which line of it).
  std::vector<std::pair<int, int>> lines;
  for (int n = 1; n <= r.mask.field_count; ++n) {
    lines.emplace_back(n, 0);
    if (r.table.has_second_line(*r.mask.field_by_number(n))) lines.emplace_back(n, 1);
  }
  r.table.draw_table(7, 1);
  size_t top = 0;
  // Field 4 (IF, two lines) starts on the fifth table line: four scrolls.
  for (int i = 0; i < 4; ++i) {
    r.table.scr_up(21);
    ++top;
    r.table.draw_field_line(21, lines[top + 14].first, lines[top + 14].second);
  }
  std::vector<std::string> scrolled = r.table_rows();
  r.table.draw_table(7, 4);
  EXPECT_EQ(scrolled, r.table_rows());
  // On until field 10 stands on line 7: the graphic, LI and SUM fields
  // come in at the bottom with both their lines.
  while (lines[top].first != 10) {
    r.table.scr_up(21);
    ++top;
    r.table.draw_field_line(21, lines[top + 14].first, lines[top + 14].second);
  }
  EXPECT_EQ(r.table_rows(), kFromField10);
  // And back down to field 1 on line 7.
  while (top > 0) {
    r.table.scr_down(7);
    --top;
    r.table.draw_field_line(7, lines[top].first, lines[top].second);
  }
  EXPECT_EQ(r.table_rows(), kFromField1);
}

// A small ELK installation whose line pitch is 2.5 mm.
const char kPitchConfig[] =
    "PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = ELK\nPORT = LPT1\nLF = 2.5\nMS = 1.0\n"
    "FONTS = 2\n"
    "FONT = A0\nWIDTH = 20\nHEIGTH = 2.5\nPASS = 1\nESCS = A0\nESCE = 1\n"
    "FONT = 39\nWIDTH = 3\nHEIGTH = 10.0\nPASS = 0\nESCS = C\nESCE = 1\n";

struct AreaRig : EditorRig {
  EditorState state;
  FieldTable table{shell, mask, state};
  AreaRig(int16_t printer_type, std::string_view font, float y, int height = 1) {
    EXPECT_EQ(load_system_config(kPitchConfig), 0);
    mask.printer_type = printer_type;
    mask.label_width = 100.0f;
    mask.label_length = 80.0f;
    MaskField f = test::make_field(1, "AN", "NAME", font, 10, 5.0f, y);
    f.height = static_cast<int16_t>(height);
    test::add_field(mask, f);
    state.current_field = 1;
    state.current_line = 7;
  }
};

TEST(PrintArea, SnapsYToTheLinePitch) {
  struct Case {
    const char* name;
    int16_t printer_type;
    float y, expected;
  };
  const Case cases[] = {
      {"up_to_the_next_line", model::kElk, 12.3f, 12.5f},
      {"down_to_the_line_below", model::kElk, 11.1f, 10.0f},
      {"half_a_pitch_goes_up", model::kElk, 11.25f, 12.5f},
      {"on_a_line_stays", model::kElk, 10.0f, 10.0f},
      {"not_placed_stays", model::kElk, -1.0f, -1.0f},
      {"orm_masks_too", model::kOrm, 12.3f, 12.5f},
      {"not_on_elk520", model::kElk520, 12.3f, 12.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaRig r(c.printer_type, "A0", c.y);
    r.table.show_print_area();
    EXPECT_FLOAT_EQ(r.mask.field_by_number(1)->y, c.expected);
  }
}

TEST(PrintArea, PercentageOfTheLabelInUse) {
  struct Case {
    const char* name;
    const char* font;
    int height;
    const char* shown;
  };
  const Case cases[] = {
      // A font the printer does not know marks nothing.
      {"nothing_marked", "ZZ", 1, "    Print Area Used: 0%"},
      // Rows 0 and 9 to 12 of a 100 mm label: 500 of 3980.
      {"part_of_the_area", "A0", 1, "    Print Area Used: 12%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaRig r(model::kElk, c.font, 10.0f, c.height);
    r.table.show_print_area();
    std::string row2 = r.row(2);
    EXPECT_EQ(row2.substr(80 - std::string(c.shown).size()), c.shown);
    EXPECT_EQ(test::attribute_row(r, 2).substr(76), "IIII");
  }
  // Not shown on other models, nor while the current field is not placed.
  for (int16_t type : {model::kOrm, model::kElk520}) {
    AreaRig r(type, "A0", 10.0f);
    r.table.show_print_area();
    EXPECT_EQ(r.row(2).find("Print Area"), std::string::npos);
  }
  AreaRig unplaced(model::kElk, "A0", 10.0f);
  unplaced.mask.field_by_number(1)->x = -1.0f;
  unplaced.table.show_print_area();
  EXPECT_EQ(unplaced.row(2).find("Print Area"), std::string::npos);
}

TEST(PrintArea, MoreThanTheWholeAreaWarnsAndShowsAbove100) {
  // A bar code 50 mm high from y 10: rows 0 and 9 to 62, 5500 of 3980.
  AreaRig r(model::kElk, "39", 10.0f, 50);
  // The warning waits for a key: with none left the script ends there.
  EXPECT_THROW(r.table.show_print_area(), ScriptKeySource::Exhausted);
  EXPECT_NE(r.row(22).find(r.messages.get_info_text(240)), std::string::npos);
  r.screen.clear_row(22, r.screen.inverse());
  r.type("{Enter}");
  r.table.show_print_area();
  EXPECT_EQ(r.row(2).substr(55), "    Print Area Used: 138%");
  EXPECT_EQ(r.row(22).find(r.messages.get_info_text(240)), std::string::npos);
}

}  // namespace
}  // namespace kro
