// Layout upkeep on real look-up files: the bytes each rewrite leaves, the
// free-space refusal, and a write failure in the middle of a rewrite, which
// must leave the old file whole.
#include "lookup/field_changes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "lookup_rig.h"

namespace kro {
namespace {

using test::LookupRig;

// Mask LABEL1: 1 ID (file .001), 2 IF of 5, 3 AN of 8, 4 AN of 3; records of
// 20 + 5 + 8 + 3 + 2 = 38 bytes, each column's bytes telling which it is.
class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() {
    rig.batch();
    rig.add("ID", "ART", 20);
    rig.add("IF", "COUNT", 5);
    rig.add("AN", "NAME", 8);
    rig.add("AN", "CODE", 3);
    rig.prepare();
  }
  static std::string record(int i) {
    std::string key = "KEY" + std::to_string(i);
    key.resize(20, ' ');
    return key + "0000" + std::to_string(i % 10) + "NNNNNNN" + static_cast<char>('a' + i % 26) +
           "CC" + static_cast<char>('0' + i % 10) + "\r\n";
  }
  void write_file(int records) {
    original = "\x01" + std::to_string(records + 1);
    original.resize(36, ' ');
    original += "\r\n";
    for (int i = 1; i <= records; ++i) original += record(i);
    rig.put("LABEL1.001", original);
  }
  // Every line of the file as it was, through an edit.
  std::string expected(const std::function<void(std::string&)>& edit) const {
    std::string out;
    for (size_t at = 0; at < original.size(); at += 38) {
      std::string line = original.substr(at, 38);
      edit(line);
      out += line;
    }
    return out;
  }
  LookupLayout& layout() { return rig.lookup.layout; }
  std::string file() const { return rig.disk("LABEL1.001"); }

  LookupRig rig;
  std::string original;
};

TEST_F(LayoutTest, DeletingAnAnFieldCutsBytes25To32OfEveryLine) {
  write_file(3);
  EXPECT_EQ(layout().remove_columns(8, 3), layout_status::kDone);
  EXPECT_EQ(file(), expected([](std::string& l) { l.erase(25, 8); }));
  EXPECT_EQ(file().substr(0, 2),
            "\x01"
            "4");  // the header is cut like every line
  EXPECT_FALSE(rig.fx.data_dir.exists("id.tmp"));
  EXPECT_EQ(rig.said.str(), rig.fx.messages.get_info_text(119) + "\n");
}

TEST_F(LayoutTest, EachOperationsBytes) {
  struct Case {
    const char* what;
    std::function<int16_t(LookupLayout&)> run;
    std::function<void(std::string&)> edit;
  };
  const Case cases[] = {
      {"insert 4 at field 3", [](LookupLayout& l) { return l.insert_columns(4, 3); },
       [](std::string& s) { s.insert(25, 4, ' '); }},
      {"insert at field 5 (the end)", [](LookupLayout& l) { return l.insert_columns(2, 5); },
       [](std::string& s) { s.insert(36, 2, ' '); }},
      {"AN grows 8 to 10", [](LookupLayout& l) { return l.resize_column(3, 8, 10); },
       [](std::string& s) { s.insert(33, 2, ' '); }},
      {"AN shrinks 8 to 6", [](LookupLayout& l) { return l.resize_column(3, 8, 6); },
       [](std::string& s) { s.erase(31, 2); }},
      {"IF shrinks 5 to 1", [](LookupLayout& l) { return l.resize_column(2, 5, 1); },
       [](std::string& s) { s.erase(21, 4); }},
      {"same length: nothing", [](LookupLayout& l) { return l.resize_column(3, 8, 8); },
       [](std::string&) {}},
  };
  for (const Case& c : cases) {
    write_file(3);
    EXPECT_EQ(c.run(layout()), layout_status::kDone) << c.what;
    EXPECT_EQ(file(), expected(c.edit)) << c.what;
  }
}

TEST_F(LayoutTest, NewIdFieldCutsThePreviousRecordsAtItsColumn) {
  write_file(2);
  rig.field(2).type = "ID";  // field 3 becomes an ID field
  EXPECT_EQ(layout().truncate_at_id_field(3), layout_status::kDone);
  EXPECT_EQ(file(), expected([](std::string& s) { s = s.substr(0, 25) + "\r\n"; }));
  EXPECT_EQ(rig.field(2).value.as_text(), "002");
  ASSERT_EQ(rig.mask.id_field_count, 2);
  EXPECT_EQ(rig.mask.id_fields[1], 3);
  EXPECT_FALSE(rig.fx.data_dir.exists("LABEL1.002"));  // its file starts empty
}

TEST_F(LayoutTest, DroppedIdFieldHandsItsColumnsToThePreviousOne) {
  // Field 3 becomes ID .002 with its own file; field 4 (AN of 3) is its column.
  rig.field(2).type = "ID";
  rig.field(2).value.set_text("002");
  rig.mask.rebuild_bookkeeping();
  // .001 now holds the key and the IF: 20 + 5 + 2 = 27 bytes a record.
  std::string first = test::header_bytes(27, 2) + test::record_bytes("K1", "00001");
  rig.put("LABEL1.001", first);
  rig.put("LABEL1.002", "whatever");
  EXPECT_EQ(layout().drop_id_field_file(3), layout_status::kDone);
  EXPECT_FALSE(rig.fx.data_dir.exists("LABEL1.002"));
  std::string widened = first.substr(0, 25) + "   \r\n" + first.substr(27, 25) + "   \r\n";
  EXPECT_EQ(rig.disk("LABEL1.001"), widened);
  EXPECT_EQ(rig.mask.id_field_count, 1);
}

TEST_F(LayoutTest, TooLittleSpaceRefusesAndLeavesTheFile) {
  write_file(3);
  rig.mask.modified = true;
  rig.fx.dos.set_free_space_override(64999);
  EXPECT_EQ(layout().remove_columns(8, 3), layout_status::kRefused);
  EXPECT_EQ(file(), original);
  EXPECT_FALSE(rig.mask.modified);
  EXPECT_EQ(rig.said.str(),
            rig.fx.messages.get_info_text(131) + "\n" + rig.fx.messages.get_info_text(67) + "\n");
  // 65,000 bytes are enough for a rewrite; a new ID field wants more.
  rig.fx.dos.set_free_space_override(65000);
  EXPECT_EQ(layout().resize_column(4, 3, 4), layout_status::kDone);
  std::string resized = file();
  rig.field(2).type = "ID";
  EXPECT_EQ(layout().truncate_at_id_field(3), layout_status::kRefused);
  EXPECT_EQ(file(), resized);
}

TEST_F(LayoutTest, WriteFailureMidRewriteLeavesTheOldFileWhole) {
  write_file(3000);  // some 114 KB: the rewrite writes it in several blocks
  struct Case {
    int err;
    int text;
  };
  for (Case c : {Case{ENOSPC, 131}, Case{EIO, 84}}) {
    rig.said.str("");
    rig.fx.dos.faults().reset();
    rig.fx.dos.faults().fail_write_at(3, c.err);
    EXPECT_EQ(layout().remove_columns(8, 3), layout_status::kFailed);
    EXPECT_EQ(file(), original);
    EXPECT_FALSE(rig.fx.data_dir.exists("id.tmp"));
    EXPECT_NE(rig.said.str().find(rig.fx.messages.get_info_text(c.text)), std::string::npos)
        << c.err;
  }
  // With the disk well again the same rewrite goes through.
  EXPECT_EQ(layout().remove_columns(8, 3), layout_status::kDone);
  EXPECT_EQ(file(), expected([](std::string& l) { l.erase(25, 8); }));
}

TEST_F(LayoutTest, NoOwnerOrNoFileChangesNothing) {
  // No file yet: nothing to rewrite, nothing created.
  EXPECT_EQ(layout().remove_columns(8, 3), layout_status::kDone);
  EXPECT_FALSE(rig.fx.data_dir.exists("LABEL1.001"));
  // A field before every ID field has no owner.
  EXPECT_EQ(layout().owner_of(1), nullptr);
}

// Multi-value fields: ID, MFV of 4 (12 values), MFH of 9 in one file.
class MultiLayoutTest : public ::testing::Test {
 protected:
  MultiLayoutTest() {
    rig.batch();
    rig.add("ID", "ART", 20);
    rig.add("MFV", "SIZE", 4);
    rig.add("MFH", "COLOUR", 9);
    rig.prepare();
    std::string line = std::string("K1") + std::string(18, ' ') + std::string(48, 'v') +
                       std::string(108, 'h') + "\r\n";
    rig.put("LABEL1.001", line + line);
  }
  std::string expected(int mfv_bytes, int mfh_bytes) const {
    std::string line = std::string("K1") + std::string(18, ' ') + std::string(mfv_bytes, ' ') +
                       std::string(mfh_bytes, ' ') + "\r\n";
    return line + line;
  }
  LookupRig rig;
};

TEST_F(MultiLayoutTest, MfhResizeBlanksItsColumnAtTheNewWidth) {
  EXPECT_EQ(rig.lookup.layout.resize_multi_columns(3, 5), layout_status::kDone);
  std::string line = std::string("K1") + std::string(18, ' ') + std::string(48, 'v') +
                     std::string(60, ' ') + "\r\n";
  EXPECT_EQ(rig.disk("LABEL1.001"), line + line);
}

TEST_F(MultiLayoutTest, MfvResizeChangingTheCountCutsTheMfhToo) {
  // 65 / (5 + 1) = 10 values: MFV 48 -> 50 bytes, MFH 108 -> 90 bytes.
  EXPECT_EQ(rig.lookup.layout.resize_multi_columns(2, 5), layout_status::kDone);
  EXPECT_EQ(rig.disk("LABEL1.001"), expected(50, 90));
}

TEST_F(MultiLayoutTest, DeletedMfvGivesTheMfhTwelveValues) {
  // The MFV field had 10 values and is gone from the mask.
  std::string line = std::string("K1") + std::string(18, ' ') + std::string(90, 'h') + "\r\n";
  rig.put("LABEL1.001", line);
  rig.field(1).type = "AN";
  rig.field(1).length = 0;
  EXPECT_EQ(rig.lookup.layout.reset_multi_columns(10), layout_status::kDone);
  EXPECT_EQ(rig.disk("LABEL1.001"), std::string("K1") + std::string(18 + 108, ' ') + "\r\n");
  EXPECT_EQ(rig.lookup.layout.reset_multi_columns(12), layout_status::kDone);  // nothing to do
}

}  // namespace
}  // namespace kro
