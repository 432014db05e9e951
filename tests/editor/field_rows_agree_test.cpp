// The mask listing prints the field rows the field table shows: the two
// builders of those rows agree on every kind of field.
#include <gtest/gtest.h>

#include "disk/field_rows.h"
#include "editor/field_table.h"
#include "editor_rig.h"

namespace kro {
namespace {

TEST(FieldRows, TheListingRowsAreTheTableRows) {
  test::EditorRig r;
  r.mask.printer_type = model::kElk;
  test::fill_every_kind(r.mask);
  EditorState state;
  FieldTable table{r.shell, r.mask, state};
  ASSERT_GT(r.mask.field_count, 20);
  for (int n = 1; n <= r.mask.field_count; ++n) {
    const MaskField* f = r.mask.field_by_number(n);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(has_second_row(*f, r.printers), table.has_second_line(*f)) << "field " << n;
    table.draw_field_line(7, n, 0);
    EXPECT_EQ(field_list_row(*f, 1, r.printers, r.messages), r.display.row_bytes(7))
        << "field " << n;
    if (!table.has_second_line(*f)) continue;
    table.draw_field_line(8, n, 1);
    EXPECT_EQ(field_list_row(*f, 2, r.printers, r.messages), r.display.row_bytes(8))
        << "field " << n << " second row";
  }
}

}  // namespace
}  // namespace kro
