// The quantity matrix screen on the demo matrix masks: what a typed number
// does with each key that ends it, what the screen shows, and what a newly
// loaded mask starts with.
#include <gtest/gtest.h>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "program_fixture.h"
#include "queue/print_menu.h"
#include "queue/quantity_entry.h"
#include "support/temp_dir.h"

namespace kro::test {
namespace {

struct MatrixFixture : ProgramFixture {
  MatrixFixture() {
    copy_source_files(data, "data/demo", {"MATRXELK.MSK", "SHIRTS.MSK", "PARTS.MSK"});
  }
  void load(const char* name) {
    ASSERT_EQ(program->mask_file->load_mask(name), 0);
    program->lookup->entry.prepare_entry();
    for (int i = 0; i < 3; ++i) {
      program->lookup->state.mfv_values[static_cast<size_t>(i)] = "V" + std::to_string(i + 1);
      program->lookup->state.mfh_values[static_cast<size_t>(i)] = "H" + std::to_string(i + 1);
    }
    program->lookup->state.multi_count = 3;
  }
  QuantityEntry& matrix() { return *program->quantities; }
  int16_t cell(int r, int c) const {
    return program->quantities->quantity_matrix[static_cast<size_t>(r)][static_cast<size_t>(c)];
  }
};

TEST(QuantityMatrix, ATypedNumberIsStoredWhateverKeyEndsIt) {
  struct Case {
    const char* what;
    const char* keys;
    int16_t first, second;  // cells (0,0) and (0,1)
    int16_t total;
  } cases[] = {
      {"Enter", "5{Enter}{F10}", 5, 0, 5},
      {"F4 moves on like Enter", "5{F4}7{Enter}{F10}", 5, 7, 12},
      {"F1 and F2 move rows", "5{F1}{F2}{F4}{F10}", 5, 0, 5},
      {"F3 goes back a cell", "5{Enter}7{F3}9{F10}", 9, 7, 16},
      {"F6 clears the cell it ends in", "5{F6}{F10}", 0, 0, 0},
      {"F9 clears all", "5{Enter}7{F9}{F10}", 0, 0, 0},
      {"F10 stores and returns", "5{F10}", 5, 0, 5},
      // A full cell (four digits) moves on by itself: four cells of 8,000.
      {"a total of 32,000 is taken", "8000800080008000{F10}", 8000, 8000, 32000},
      {"a number that takes the total beyond 32,000 is refused", "8000800080008001{F10}", 8000,
       8000, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatrixFixture t;
    ASSERT_TRUE(t.start());
    t.load("MATRXELK");
    t.type(c.keys);
    int16_t total = t.matrix().quantity_entry(-1);
    EXPECT_EQ(t.cell(0, 0), c.first);
    EXPECT_EQ(t.cell(0, 1), c.second);
    EXPECT_EQ(total, c.total);
  }
}

TEST(QuantityMatrix, TheCellShowsItsNewValueAtOnce) {
  MatrixFixture t;
  ASSERT_TRUE(t.start());
  t.load("MATRXELK");
  t.type("3{Enter}");
  EXPECT_THROW(t.matrix().quantity_entry(-1), ScriptKeySource::Exhausted);
  // The first cell, no longer current, shows 3; the total agrees.
  std::string row = t.row(7);
  EXPECT_NE(row.substr(14, 10).find('3'), std::string::npos) << row;
  EXPECT_NE(t.screen().find("    3"), std::string::npos);
}

TEST(QuantityMatrix, AnIdFieldInSlotZeroIsShown) {
  MatrixFixture t;
  ASSERT_TRUE(t.start());
  t.load("SHIRTS");  // its ID field STYLE is field 1
  ASSERT_TRUE(t.program->mask.fields[0].type_is("ID"));
  t.program->mask.fields[0].data = "TS-0106";
  t.type("{F10}");
  t.matrix().quantity_entry(0);
  EXPECT_EQ(t.row(2).substr(18, 5), "STYLE");
  EXPECT_EQ(t.row(2).substr(41, 7), "TS-0106");
}

TEST(QuantityMatrix, ANewMaskStartsWithAnEmptyMatrixAndNoLabels) {
  MatrixFixture t;
  ASSERT_TRUE(t.start());
  t.load("MATRXELK");
  t.program->print_menu->prepare_current_mask();
  t.type("4{Enter}{F10}");
  t.program->print_menu->copies_wanted = t.matrix().quantity_entry(-1);
  ASSERT_EQ(t.cell(0, 0), 4);
  // The same mask again in the print menu keeps them.
  t.program->print_menu->prepare_current_mask();
  EXPECT_EQ(t.cell(0, 0), 4);
  EXPECT_EQ(t.program->print_menu->copies_wanted, 4);
  // Another mask, then this one again: nothing carried over.
  t.load("PARTS");
  t.program->print_menu->prepare_current_mask();
  EXPECT_EQ(t.cell(0, 0), 0);
  EXPECT_EQ(t.program->print_menu->copies_wanted, 0);
}

}  // namespace
}  // namespace kro::test
