// insert_field and delete_field keep every reference between fields right,
// and leaving the editor puts the slots into number order through fi.tmp.
#include "editor/field_list.h"

#include <gtest/gtest.h>

#include "field_editor_rig.h"

namespace kro {
namespace {

using test::FieldEditorRig;

// Fields 1-8: AN, AN, AN, ID, AN, IF, DW3, RF 3+5; SUM at 9, TZ5 and
// RF "10+M" after it.
struct ReferenceMask {
  explicit ReferenceMask(FieldEditorRig& rig) {
    for (const char* t : {"AN", "AN", "AN", "ID", "AN", "IF"}) rig.add(t);
    rig.add("DW3", "-", 5);
    rig.add("RF", "3+5", 2);
    rig.add("SUM", "-", 0);
    rig.add("TZ5", "-", 5);
    rig.add("RF", "10*K2", 2);
  }
};

TEST(FieldList, InsertBeforeField3RaisesEveryReference) {
  FieldEditorRig rig;
  ReferenceMask m(rig);
  ASSERT_EQ(insert_field(rig.mask, 3), 0);
  EXPECT_EQ(rig.mask.field_count, 12);
  const MaskField& fresh = rig.field(3);
  EXPECT_TRUE(fresh.type.empty());
  EXPECT_EQ(fresh.x, -1.0f);
  EXPECT_EQ(fresh.mag, 1);
  EXPECT_EQ(rig.field(8).type.view(), "DW4");
  EXPECT_EQ(rig.field(9).caption.view(), "4+6");
  EXPECT_EQ(rig.mask.sum_number, 10);
  EXPECT_EQ(rig.field(11).type.view(), "TZ6");
  EXPECT_EQ(rig.field(12).caption.view(), "11*K2");  // K2 is no field
  ASSERT_EQ(rig.mask.id_field_count, 1);
  EXPECT_EQ(rig.mask.id_fields[0], 5);
  EXPECT_TRUE(rig.field(5).type_is("ID"));
}

TEST(FieldList, DeleteIsTheMirrorOfInsert) {
  FieldEditorRig rig;
  ReferenceMask m(rig);
  Mask before = rig.mask;
  ASSERT_EQ(insert_field(rig.mask, 3), 0);
  int16_t cursor = 7;
  ASSERT_EQ(delete_field(rig.mask, 3, &cursor), 0);
  EXPECT_EQ(cursor, 6);
  for (int n = 1; n <= before.field_count; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rig.field(n).type.view(), before.field_by_number(n)->type.view());
    EXPECT_EQ(rig.field(n).caption.view(), before.field_by_number(n)->caption.view());
  }
  EXPECT_EQ(rig.mask.sum_number, 9);
  EXPECT_EQ(rig.mask.id_fields[0], 4);
  EXPECT_EQ(rig.mask.row_index[12], -1);
  // Deleting the SUM field itself leaves no SUM field.
  ASSERT_EQ(delete_field(rig.mask, 9), 0);
  EXPECT_EQ(rig.mask.sum_number, Mask::kNoSum);
  EXPECT_EQ(delete_field(rig.mask, 30), -1);
}

TEST(FieldList, SeventyFieldsTakeNoMore) {
  FieldEditorRig rig;
  for (int i = 0; i < Mask::kSlots; ++i) rig.add("AN");
  EXPECT_EQ(insert_field(rig.mask, 1), -1);
  EXPECT_EQ(rig.mask.field_count, 70);
  EXPECT_EQ(rig.field(1).caption.view(), "NAME");
}

TEST(FieldList, RfExpressions) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (Case c : {Case{"3+5", true},
                 {"12*M", true},
                 {"1/K9", true},
                 {"1-10", true},
                 {"3+", false},
                 {"+5", false},
                 {"3+K", false},
                 {"3+K12", false},
                 {"123+4", false},
                 {"3%4", false},
                 {"3+M1", false},
                 {"3+5 ", false}}) {
    SCOPED_TRACE(c.text);
    auto e = parse_rf_expression(c.text);
    EXPECT_EQ(e.has_value(), c.valid);
    if (e) {
      EXPECT_EQ(e->text(), c.text);
    }
  }
}

// Fields in scrambled slots: after normalising, slot i holds field i + 1,
// FT text stays and values are gone, and the saved file loads back the same.
TEST(FieldList, NormalisingPutsSlotsInNumberOrder) {
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "work file fails" : "work file");
    FieldEditorRig rig;
    rig.add("FT", "-", 9);
    rig.field(1).data = "  TWO  UP";
    rig.add("AN", "NAME", 8);
    rig.field(2).data = "VALUE";
    rig.add("ID", "KEY", 20, "39");
    rig.add("IF", "COUNT", 4);
    rig.field(4).value.set_int32(-3);
    std::swap(rig.mask.fields[0], rig.mask.fields[3]);
    std::swap(rig.mask.fields[1], rig.mask.fields[2]);
    std::swap(rig.mask.fields[2], rig.mask.fields[9]);  // a free slot among them
    rig.mask.rebuild_row_index();
    if (broken) rig.fx.dos.faults().fail_write_at(1, EIO);

    EXPECT_EQ(normalise_field_slots(rig.mask, rig.fx.printers, rig.fx.dos), broken ? 1 : 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.mask.fields[i].number, i + 1);
    for (int i = 4; i < Mask::kSlots; ++i) EXPECT_EQ(rig.mask.fields[i].number, 0);
    EXPECT_EQ(rig.field(1).data.view(), "  TWO  UP");
    EXPECT_TRUE(rig.field(2).data.empty());
    EXPECT_EQ(rig.field(3).value.as_text(), "001");
    EXPECT_EQ(rig.field(4).value.as_int32(), -3);
    EXPECT_FALSE(rig.fx.data_dir.exists("fi.tmp"));

    std::string text = write_mask_text(rig.fx.printers, rig.mask);
    Mask back;
    ASSERT_EQ(read_mask_text(text, rig.fx.printers, back), 0);
    EXPECT_EQ(write_mask_text(rig.fx.printers, back), text);
  }
}

}  // namespace
}  // namespace kro
