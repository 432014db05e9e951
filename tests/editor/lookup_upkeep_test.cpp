// The look-up files follow the field editor's changes on the disk: a new AN
// field, a length change, a deletion and a new ID field in the middle, with
// a write failure that must leave the old file whole and the field as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "field_editor_rig.h"

namespace kro {
namespace {

using test::FieldEditorRig;

// LABEL1: 1 ID (file .001), 2 AN of 4, 3 AN of 3; records of 20 + 4 + 3 + 2.
class LookupUpkeep : public ::testing::Test {
 protected:
  LookupUpkeep() {
    rig.batch('Y');
    rig.add("ID", "ART", 20, "39");
    rig.add("AN", "NAME", 4);
    rig.add("AN", "CODE", 3);
    std::string header =
        "\x01"
        "4";
    header.resize(27, ' ');
    lines = {header, key("K1") + "ABCD123", key("K2") + "EFGH456", key("K3") + "IJKL789"};
    rig.put("LABEL1.001", file_of(lines));
    rig.table.draw_table(7, 1);
  }
  static std::string key(const char* k) {
    std::string s = k;
    s.resize(20, ' ');
    return s;
  }
  static std::string file_of(const std::vector<std::string>& ls) {
    std::string out;
    for (const std::string& l : ls) out += l + "\r\n";
    return out;
  }
  std::string expected(const std::function<void(std::string&)>& edit) const {
    std::vector<std::string> ls = lines;
    for (std::string& l : ls) edit(l);
    return file_of(ls);
  }
  // Types keys at the cursor's column and hands the key to the key handler.
  void column(const char* keys) {
    rig.fx.type(keys);
    rig.editor.run_column();
    rig.editor.handle_field_key(rig.cursor.last_key);
  }
  std::string file() const { return rig.disk("LABEL1.001"); }

  FieldEditorRig rig;
  std::vector<std::string> lines;
};

TEST_F(LookupUpkeep, NewAnFieldResizeDeleteAndANewIdField) {
  // A new AN field after the last: its six characters join every record.
  rig.editor.next_field();
  rig.editor.next_field();
  rig.editor.handle_field_key(fkey::kF1);
  ASSERT_EQ(rig.mask.field_count, 4);
  column("AN{Enter}");
  EXPECT_EQ(file(), file_of(lines));  // no length yet: nothing to add
  column("COLOUR{Enter}");
  column("6{Enter}");
  for (std::string& l : lines) l += "      ";
  EXPECT_EQ(file(), file_of(lines));
  rig.cursor.new_field = false;  // as when the cursor has passed column 11

  // NAME from 4 to 2 characters.
  rig.editor.previous_field();
  rig.editor.previous_field();
  rig.cursor.current_column = 3;
  column(" 2");
  EXPECT_EQ(rig.field(2).length, 2);
  for (std::string& l : lines) l.erase(22, 2);
  EXPECT_EQ(file(), file_of(lines));
  EXPECT_EQ(lines[1], key("K1") + "AB123      ");

  // The AN field of 6 deleted again.
  rig.editor.next_field();
  rig.editor.next_field();
  rig.editor.handle_field_key(fkey::kF6);
  EXPECT_EQ(rig.mask.field_count, 3);
  for (std::string& l : lines) l.erase(25, 6);
  EXPECT_EQ(file(), file_of(lines));

  // A new ID field before CODE: CODE's column leaves .001 for the new file.
  rig.table.draw_table(7, 3);
  rig.editor.handle_field_key(fkey::kF5);
  ASSERT_TRUE(rig.cursor.new_field);
  column("ID{Enter}");
  EXPECT_TRUE(rig.field(3).type_is("ID"));
  EXPECT_EQ(rig.field(3).value.as_text(), "002");
  EXPECT_TRUE(rig.said_text(119));
  for (std::string& l : lines) l.resize(22);
  EXPECT_EQ(file(), file_of(lines));  // every record kept, key only
  EXPECT_FALSE(rig.fx.data_dir.exists("LABEL1.002"));
  ASSERT_EQ(rig.mask.id_field_count, 2);
  EXPECT_EQ(rig.mask.id_fields[1], 3);
}

TEST_F(LookupUpkeep, AFailedRewriteKeepsTheFileAndTheField) {
  // Some 90 KB: the rewrite writes it in several blocks and fails in between.
  for (int i = 4; i < 3000; ++i)
    lines.push_back(key(("K" + std::to_string(i)).c_str()) + "NAMECOD");
  rig.put("LABEL1.001", file_of(lines));
  std::string before = file();
  rig.editor.next_field();
  rig.cursor.current_column = 3;
  rig.fx.dos.faults().fail_write_at(3, EIO);
  column(" 9");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(rig.field(2).length, 4);
  EXPECT_TRUE(rig.said_text(84));
  EXPECT_FALSE(rig.fx.data_dir.exists("id.tmp"));
  // Deleting the field while the disk fails keeps it as well.
  rig.fx.dos.faults().fail_write_at(2, ENOSPC);
  rig.editor.handle_field_key(fkey::kF6);
  EXPECT_EQ(rig.mask.field_count, 3);
  EXPECT_EQ(file(), before);
  // With the disk well again the change goes through.
  rig.fx.dos.faults().reset();
  rig.cursor.current_column = 3;
  column(" 5");
  EXPECT_EQ(rig.field(2).length, 5);
  EXPECT_EQ(file(), expected([](std::string& l) { l.insert(24, " "); }));
}

TEST_F(LookupUpkeep, TooLittleSpaceRefusesANewIdFieldInTheMiddle) {
  std::string before = file();
  rig.editor.next_field();
  rig.editor.next_field();
  rig.editor.handle_field_key(fkey::kF5);
  rig.fx.dos.set_free_space_override(65000);
  rig.fx.type("ID{Enter}");
  EXPECT_THROW(rig.editor.run_column(), ScriptKeySource::Exhausted);  // asked again
  EXPECT_TRUE(rig.said_text(131));
  EXPECT_TRUE(rig.field(3).type.empty());
  EXPECT_EQ(rig.mask.id_field_count, 1);
  EXPECT_EQ(file(), before);
}

}  // namespace
}  // namespace kro
