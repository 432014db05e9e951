// The field editor's loop on the headless screen: an empty mask gets its
// first field, each column is typed in turn, and F10 leaves.
#include <gtest/gtest.h>

#include "field_editor_rig.h"

namespace kro {
namespace {

using test::FieldEditorRig;

TEST(EditFields, AnEmptyMaskIsDesignedFieldByField) {
  FieldEditorRig rig;
  rig.mask.modified = false;
  // Field 1, a date: type, length 8, font A with pitch 0, rotation, entry
  // mode, x and y. Then F1 on the last field appends field 2, an AN
  // field named PART of 6 in bar code 39 (Down is F1 in this editor).
  rig.fx.type("PU{Enter}8{Enter}A{Enter}0{Enter}{Enter}12.5{Enter}10{Enter}");
  rig.fx.type("{Down}Y");
  rig.fx.type("AN{Enter}PART{Enter}6{Enter}39{Enter}{Enter}20{Enter}15{Enter}");
  rig.fx.type("{F10}");
  rig.editor.edit_fields();

  EXPECT_EQ(rig.fx.keys.remaining(), 0u);
  ASSERT_EQ(rig.mask.field_count, 2);
  const MaskField& pu = rig.mask.fields[0];
  EXPECT_EQ(pu.number, 1);
  EXPECT_EQ(pu.type.view(), "PU");
  EXPECT_EQ(pu.length, 8);
  EXPECT_EQ(pu.font.view(), "A0");
  EXPECT_EQ(pu.x, 12.5f);
  EXPECT_NE(pu.y, -1.0f);
  const MaskField& part = rig.mask.fields[1];
  EXPECT_EQ(part.type.view(), "AN");
  EXPECT_EQ(part.caption.view(), "PART");
  EXPECT_EQ(part.font.view(), "39");
  EXPECT_EQ(part.mag, 10);
  EXPECT_EQ(part.height, 5);
  EXPECT_EQ(part.x, 20.0f);
  EXPECT_TRUE(rig.mask.modified);
  EXPECT_EQ(rig.fx.menus.current_menu(), 3);
  EXPECT_EQ(rig.fx.display.row_bytes(1).substr(7, 6), "LABEL1");
  std::string row7 = rig.fx.display.row_bytes(7);
  EXPECT_EQ(row7.substr(1, 2), " 1");
  EXPECT_EQ(row7.substr(5, 2), "PU");
  EXPECT_EQ(rig.fx.display.row_bytes(8).substr(5, 2), "AN");
  // The editor remembers its column for the next time.
  EXPECT_EQ(rig.editor.remembered_column, 11);
  EXPECT_EQ(rig.fx.editor.arrows_as_function_keys, 0);
}

TEST(EditFields, OrmLineLengthOnItsSecondRow) {
  FieldEditorRig rig(model::kOrm);
  // LI: caption, length and font kept as they come; rotation, entry mode,
  // x and y; Enter at y goes on to the line length.
  rig.fx.type("LI{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}10{Enter}10{Enter}{Enter}25{Enter}");
  rig.fx.type("{F10}");
  rig.editor.edit_fields();
  EXPECT_EQ(rig.fx.keys.remaining(), 0u);
  ASSERT_EQ(rig.mask.field_count, 1);
  const MaskField& li = rig.mask.fields[0];
  EXPECT_EQ(li.type.view(), "LI");
  EXPECT_EQ(li.font.view(), "-");
  EXPECT_EQ(li.value.as_float(), 25.0f);
  EXPECT_EQ(li.x, 10.0f);
}

TEST(EditFields, LowSpaceWithIdFieldsIsSaidOnEntry) {
  for (uint32_t free : {60000u, 70000u}) {
    SCOPED_TRACE(free);
    FieldEditorRig rig;
    rig.batch();
    rig.add("ID", "KEY", 20, "39");
    rig.fx.dos.set_free_space_override(free);
    rig.fx.type("{F10}");
    rig.editor.edit_fields();
    EXPECT_EQ(rig.said_text(131), free < 65000);
  }
}

}  // namespace
}  // namespace kro
