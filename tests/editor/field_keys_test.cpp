// The key handler of the field editor: column moves, moves between fields
// with scrolling, insertion, deletion with the dependants, and leaving.
#include <gtest/gtest.h>

#include "editor/field_list.h"
#include "field_editor_rig.h"

namespace kro {
namespace {

using test::FieldEditorRig;

std::string row_number(const FieldEditorRig& rig, int row) {
  return rig.fx.display.row_bytes(row).substr(1, 2);
}

TEST(FieldKeys, ANewFieldTakesNoFunctionKeyButMovesOn) {
  FieldEditorRig rig;
  rig.batch();
  rig.add("AN");
  rig.at(1, 4, true);
  // Each refused key returns 0, so the editor stays open, F10 included, and the column stays at 4.
  for (int16_t key :
       {fkey::kF1, fkey::kF2, fkey::kF3, fkey::kF5, fkey::kF6, fkey::kF9, fkey::kF10}) {
    EXPECT_EQ(rig.editor.handle_field_key(key), 0);
    EXPECT_EQ(rig.cursor.current_column, 4);
  }
  // The collected text covers the whole loop, so this shows that both messages came up, not which
  // key caused which.
  EXPECT_TRUE(rig.said_text(18));
  EXPECT_TRUE(rig.said_text(19));
  rig.editor.handle_field_key(fkey::kF4);
  EXPECT_EQ(rig.cursor.current_column, 5);
  rig.editor.handle_field_key(13);
  EXPECT_EQ(rig.cursor.current_column, 6);
}

TEST(FieldKeys, ColumnMoves) {
  FieldEditorRig rig;
  rig.add("IF", "COUNT", 4);
  rig.add("ID", "KEY", 20, "39");
  rig.add("LI", "-", 0, "-");
  rig.add("AN", "LOGO", 4, "LG");
  rig.table.draw_table(7, 1);
  // IF: column 2 goes to the increment row, then to column 3 of the first.
  rig.cursor.current_column = 2;
  rig.editor.handle_field_key(fkey::kF4);
  EXPECT_EQ(rig.cursor.sub_row, 2);
  EXPECT_EQ(rig.cursor.current_line, 8);
  EXPECT_EQ(rig.cursor.current_column, 2);
  rig.editor.handle_field_key(fkey::kF4);
  EXPECT_EQ(rig.cursor.sub_row, 1);
  EXPECT_EQ(rig.cursor.current_line, 7);
  EXPECT_EQ(rig.cursor.current_column, 3);
  // F3 never goes below column 2.
  rig.cursor.current_column = 2;
  rig.editor.handle_field_key(fkey::kF3);
  EXPECT_EQ(rig.cursor.current_column, 2);
  // Column 3 on an ID field becomes 2; 9 on a bar code 8.
  rig.cursor.current_column = 3;
  rig.editor.handle_field_key(fkey::kF1);
  EXPECT_EQ(rig.cursor.current_field, 2);
  EXPECT_EQ(rig.cursor.current_line, 9);
  EXPECT_EQ(rig.cursor.current_column, 2);
  rig.cursor.current_column = 9;
  // Column 9 was set by hand, so the cursor leaves field 2 and comes back to have it adjusted on
  // arrival.
  rig.editor.handle_field_key(fkey::kF2);
  rig.editor.handle_field_key(fkey::kF1);
  EXPECT_EQ(rig.cursor.current_column, 8);
  // Columns 6 and 7 become 5 for fonts that are no bar codes; column 5
  // then passes on back to the font.
  rig.cursor.current_column = 6;
  rig.cursor.last_key = fkey::kF1;  // as the loop passes it on
  rig.editor.handle_field_key(rig.cursor.last_key);
  EXPECT_EQ(rig.cursor.current_field, 3);
  EXPECT_EQ(rig.cursor.current_column, 5);
  // Column 5 asks for nothing here: no key is scripted, and run_column answers with a key for the
  // loop to pass on. Having arrived with F1 it gives F3, which leads back to column 4.
  rig.editor.run_column();
  EXPECT_EQ(rig.cursor.last_key, fkey::kF3);
  rig.editor.handle_field_key(rig.cursor.last_key);
  EXPECT_EQ(rig.cursor.current_column, 4);
  // Moving on from the font, column 5 passes forward.
  rig.cursor.last_key = 13;
  // Enter moves from column 4 to 5, and with Enter as the last key run_column gives F4 instead of
  // F3.
  rig.editor.handle_field_key(rig.cursor.last_key);
  rig.editor.run_column();
  EXPECT_EQ(rig.cursor.last_key, fkey::kF4);
  // The LI length is reached from y with Enter, and left with F3.
  rig.cursor.current_column = 11;
  rig.editor.handle_field_key(13);
  EXPECT_EQ(rig.cursor.sub_row, 2);
  EXPECT_EQ(rig.cursor.current_column, 11);
  EXPECT_EQ(rig.cursor.current_line, 11);
  rig.editor.handle_field_key(fkey::kF3);
  EXPECT_EQ(rig.cursor.sub_row, 1);
  EXPECT_EQ(rig.cursor.current_column, 11);
  // A graphic's second row starts at its width.
  rig.editor.handle_field_key(fkey::kF1);
  EXPECT_EQ(rig.cursor.current_field, 4);
  // The cursor came from the LI field in column 11, yet entering the second row sets it back to
  // 10, the width; the next Enter reaches the height in 11.
  rig.editor.handle_field_key(13);
  EXPECT_EQ(rig.cursor.current_column, 10);
  EXPECT_EQ(rig.cursor.sub_row, 2);
  rig.editor.handle_field_key(13);
  EXPECT_EQ(rig.cursor.current_column, 11);
  rig.editor.handle_field_key(fkey::kF3);
  EXPECT_EQ(rig.cursor.current_column, 10);
}

TEST(FieldKeys, MovingPastTheWindowScrollsTheTable) {
  FieldEditorRig rig;
  for (int i = 0; i < 20; ++i) rig.add("AN");
  rig.add("FT", "-", 3);
  rig.add("AN");
  rig.table.draw_table(7, 1);
  for (int i = 0; i < 14; ++i) rig.editor.next_field();
  EXPECT_EQ(rig.cursor.current_line, 21);
  EXPECT_EQ(row_number(rig, 7), " 1");
  rig.editor.next_field();
  EXPECT_EQ(rig.cursor.current_field, 16);
  EXPECT_EQ(rig.cursor.current_line, 21);
  EXPECT_EQ(row_number(rig, 21), "16");
  EXPECT_EQ(row_number(rig, 7), " 2");
  for (int i = 0; i < 5; ++i) rig.editor.next_field();
  EXPECT_EQ(rig.cursor.current_field, 21);  // the FT field, its first row on 21
  rig.editor.next_field();                  // its second row scrolls in, then field 22
  EXPECT_EQ(rig.cursor.current_field, 22);
  EXPECT_EQ(row_number(rig, 21), "22");
  EXPECT_EQ(row_number(rig, 19), "21");
  rig.editor.next_field();  // nothing after the last
  EXPECT_EQ(rig.cursor.current_field, 22);
  rig.editor.previous_field();
  EXPECT_EQ(rig.cursor.current_field, 21);
  EXPECT_EQ(rig.cursor.current_line, 19);
  EXPECT_EQ(rig.cursor.sub_row, 1);
  for (int i = 0; i < 14; ++i) rig.editor.previous_field();
  EXPECT_EQ(rig.cursor.current_field, 7);
  EXPECT_EQ(rig.cursor.current_line, 7);
  EXPECT_EQ(row_number(rig, 7), " 7");
  // Six moves reach field 1, and the other four change nothing.
  for (int i = 0; i < 10; ++i) rig.editor.previous_field();
  EXPECT_EQ(rig.cursor.current_field, 1);
  EXPECT_EQ(row_number(rig, 7), " 1");
}

TEST(FieldKeys, InsertAndAppendAfterTheirQuestions) {
  FieldEditorRig rig;
  rig.add("AN", "ONE");
  rig.add("AN", "TWO");
  rig.table.draw_table(7, 1);
  // A refused question must leave the mask at two fields.
  rig.batch('N');
  rig.editor.handle_field_key(fkey::kF5);
  EXPECT_TRUE(rig.said_text(104));
  EXPECT_EQ(rig.mask.field_count, 2);
  rig.batch('Y');
  rig.editor.handle_field_key(fkey::kF1);  // to field 2
  // The new field goes in front of the current one: it becomes number 2, and TWO moves up to 3.
  rig.editor.handle_field_key(fkey::kF5);
  EXPECT_EQ(rig.mask.field_count, 3);
  EXPECT_TRUE(rig.field(2).type.empty());
  EXPECT_EQ(rig.field(3).caption.view(), "TWO");
  EXPECT_EQ(rig.cursor.current_field, 2);
  EXPECT_EQ(rig.cursor.current_column, 1);
  EXPECT_TRUE(rig.cursor.new_field);
  EXPECT_FALSE(rig.said_text(225));
  // F1 on the last field appends after its own question.
  rig.cursor.new_field = false;
  rig.editor.handle_field_key(fkey::kF1);
  rig.editor.handle_field_key(fkey::kF1);
  EXPECT_TRUE(rig.said_text(225));
  EXPECT_EQ(rig.mask.field_count, 4);
  EXPECT_EQ(rig.cursor.current_field, 4);
  EXPECT_TRUE(rig.field(4).type.empty());
  EXPECT_TRUE(rig.cursor.new_field);
}

TEST(FieldKeys, SeventyFieldsRefuseAnInsert) {
  FieldEditorRig rig;
  rig.batch();
  for (int i = 0; i < Mask::kSlots; ++i) rig.add("AN");
  rig.table.draw_table(7, 1);
  // The mask is full, so the refusal comes before question 104 is asked.
  rig.editor.handle_field_key(fkey::kF5);
  EXPECT_EQ(rig.mask.field_count, 70);
  EXPECT_NE(rig.said.str().find(rig.fx.messages.format_info_text(103, 70)), std::string::npos);
  EXPECT_FALSE(rig.said_text(104));
}

// 1 AN, 2 AN, 3 DW1, 4 RF 1+2, 5 SUM, 6 TZ1, 7 TZ2, 8 RF 6+7, 9 FT.
struct Dependants {
  // The order of the calls gives the numbers that the DW, TZ and RF fields refer to, so adding a
  // field in between breaks the references. Questions are answered with Y from here on.
  explicit Dependants(FieldEditorRig& rig) {
    rig.add("AN", "A");
    rig.add("AN", "B");
    rig.add("DW1", "-");
    rig.add("RF", "1+2", 2);
    rig.add("SUM", "-", 3);
    rig.add("TZ1", "-");
    rig.add("TZ2", "-");
    rig.add("RF", "6+7", 2);
    rig.add("FT", "-", 2);
    rig.batch('Y');
  }
};

TEST(FieldKeys, DeletingAFieldTakesItsDependants) {
  FieldEditorRig rig;
  Dependants d(rig);
  rig.table.draw_table(7, 1);
  // Deleting field 1 also takes DW1, RF 1+2 and TZ1, which refer to it, and then RF 6+7, because
  // field 6 was TZ1. Five of nine go; B, SUM, TZ2 and FT close up to 1 to 4, and TZ2 becomes TZ1
  // because B is now field 1.
  rig.editor.handle_field_key(fkey::kF6);
  EXPECT_TRUE(rig.said_text(226));
  ASSERT_EQ(rig.mask.field_count, 4);
  EXPECT_EQ(rig.field(1).caption.view(), "B");
  EXPECT_TRUE(rig.field(2).type_is("SUM"));
  EXPECT_EQ(rig.field(3).type.view(), "TZ1");
  EXPECT_TRUE(rig.field(4).type_is("FT"));
  EXPECT_EQ(rig.mask.sum_number, 2);
  EXPECT_EQ(rig.mask.tz_count, 1);
  EXPECT_EQ(rig.mask.an_count, 1);
  EXPECT_TRUE(rig.mask.modified);
  EXPECT_EQ(rig.cursor.current_field, 1);
}

TEST(FieldKeys, DeletingTheSumFieldTakesSectionTwo) {
  FieldEditorRig rig;
  Dependants d(rig);
  rig.table.draw_table(7, 1);
  for (int i = 0; i < 4; ++i) rig.editor.next_field();
  ASSERT_EQ(rig.cursor.current_field, 5);
  rig.editor.handle_field_key(fkey::kF6);
  // Everything from the SUM field on goes, even the FT field, which refers to nothing.
  EXPECT_EQ(rig.mask.field_count, 4);
  EXPECT_EQ(rig.mask.sum_number, Mask::kNoSum);
  EXPECT_EQ(rig.mask.tz_count, 0);
  EXPECT_EQ(rig.field(4).caption.view(), "1+2");
  EXPECT_EQ(rig.cursor.current_field, 4);  // the same number, now the last
}

TEST(FieldKeys, LeavingChecksPairsAndPrintModeThenOrdersTheSlots) {
  struct Case {
    const char* name;
    std::vector<const char*> types;
    int16_t print_mode;
    // Zero stands for a mask that may be left; otherwise it is the message that must appear.
    int message;
  };
  for (const Case& c : {Case{"MFH alone", {"AN", "MFH"}, 0, 31}, Case{"MFV alone", {"MFV"}, 0, 32},
                        Case{"print mode 3 without SUM", {"AN"}, 3, 100},
                        Case{"a sound mask", {"AN", "MFH", "MFV", "SUM"}, 3, 0}}) {
    SCOPED_TRACE(c.name);
    FieldEditorRig rig;
    rig.batch();
    for (const char* t : c.types) rig.add(t);
    rig.mask.print_mode = c.print_mode;
    rig.mask.modified = true;
    // No case has more than four fields, so slot 5 is free: field 1 moves there and slot 0 becomes
    // empty. The row index must be rebuilt after such a swap by hand.
    std::swap(rig.mask.fields[0], rig.mask.fields[5]);
    rig.mask.rebuild_row_index();
    rig.table.draw_table(7, 1);
    // A return of 1 leaves the editor, 0 stays in it.
    EXPECT_EQ(rig.editor.handle_field_key(fkey::kF10), c.message == 0 ? 1 : 0);
    if (c.message) {
      EXPECT_TRUE(rig.said_text(c.message));
      // A refused exit must not sort the slots, so slot 0 is still empty.
      EXPECT_EQ(rig.mask.fields[0].number, 0);
    } else {
      for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(rig.mask.fields[i].number, i + 1);
    }
  }
  // Low space: the order stays as it is and the changes are forgotten.
  FieldEditorRig rig;
  rig.batch();
  rig.add("AN");
  rig.add("PU");
  std::swap(rig.mask.fields[0], rig.mask.fields[1]);
  rig.mask.rebuild_row_index();
  // Set beforehand so that the false expected below is a real change.
  rig.mask.modified = true;
  rig.fx.dos.set_free_space_override(4000);
  EXPECT_EQ(rig.editor.handle_field_key(fkey::kF10), 1);
  EXPECT_TRUE(rig.said_text(131));
  EXPECT_FALSE(rig.mask.modified);
  EXPECT_EQ(rig.mask.fields[0].number, 2);
}

}  // namespace
}  // namespace kro

namespace kro {
namespace {

TEST(FieldKeys, ATypeWithASecondRowMakesRoomForIt) {
  test::FieldEditorRig rig;
  rig.add("AN", "ONE");
  rig.add("AN", "TWO");
  insert_field(rig.mask, 2);
  rig.table.draw_table(7, 1);
  rig.editor.next_field();
  // The key handler did not make this field, so its state is set by hand: new, with the cursor on
  // the type column.
  rig.cursor.new_field = true;
  rig.cursor.current_column = 1;
  rig.fx.type("IF{Enter}");
  rig.editor.run_column();
  EXPECT_EQ(rig.cursor.sub_row, 1);
  EXPECT_EQ(rig.fx.display.row_bytes(9).substr(1, 2), "  ");  // the step row
  EXPECT_EQ(rig.fx.display.row_bytes(10).substr(1, 2), " 3");
  // The first Enter goes from the type to column 2, the second from there down to the increment
  // row, still in column 2.
  rig.editor.handle_field_key(13);
  rig.editor.handle_field_key(13);
  EXPECT_EQ(rig.cursor.current_column, 2);
  EXPECT_EQ(rig.cursor.sub_row, 2);  // the increment
}

}  // namespace
}  // namespace kro
