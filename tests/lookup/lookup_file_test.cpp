// Look-up files: the record layout and header bytes, the key search over a
// sorted part with deleted records and an unsorted tail, storing, deleting,
// the listing steps with their ranges and warnings, and the suffixes.
#include "lookup/lookup_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "lookup_rig.h"

namespace kro {
namespace {

using test::header_bytes;
using test::LookupRig;
using test::record_bytes;

// --- layout and header ---

TEST(LookupLayoutBytes, IdFieldAloneGetsA22ByteHeader) {
  LookupRig rig;
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  ASSERT_EQ(rig.lookup.files.open_lookup_file(id), 0);
  rig.lookup.files.close_lookup_file();
  EXPECT_EQ(rig.disk("LABEL1.001"), std::string("\x01"
                                                "0") +
                                        std::string(18, ' ') + "\r\n");
  EXPECT_EQ(rig.lookup.files.record_length(), 22);
  EXPECT_EQ(rig.lookup.files.sorted_count(), 0);
  EXPECT_EQ(rig.lookup.files.last_record(), 0);
}

TEST(LookupLayoutBytes, RecordLengthCountsEachDependent) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int16_t>> fields;  // after the ID field
    int32_t expected;
  };
  const Case cases[] = {
      {"AN and IF by length", {{"AN", 8}, {"IF", 5}}, 20 + 8 + 5 + 2},
      // 65 / (4 + 1) = 13 values, capped at 12
      {"MFV of 4 holds 12 values", {{"MFV", 4}}, 20 + 12 * 4 + 2},
      // 65 / (9 + 1) = 6 values; the MFH takes the MFV's count
      {"MFV of 9 and MFH of 3", {{"MFV", 9}, {"MFH", 3}}, 20 + 6 * 9 + 6 * 3 + 2},
      {"a text field is no column", {{"FT", 10}, {"AN", 3}}, 20 + 3 + 2},
  };
  for (const Case& c : cases) {
    LookupRig rig;
    int16_t id = rig.add("ID", "ART", 20);
    for (auto& [type, length] : c.fields) rig.add(type, "X", length);
    rig.add("ID", "NEXT", 20);  // ends the group
    rig.add("AN", "Y", 30);
    rig.prepare();
    EXPECT_EQ(rig.lookup.state.record_length(rig.mask, id), c.expected) << c.what;
  }
}

TEST(LookupLayoutBytes, StoredRecordHoldsEveryColumnInEntryOrder) {
  LookupRig rig;
  rig.batch();
  int16_t id = rig.add("ID", "ART", 20);
  int16_t an = rig.add("AN", "NAME", 8);
  int16_t nf = rig.add("IF", "COUNT", 5);
  rig.add("MFV", "SIZE", 9);  // 6 values
  rig.add("MFH", "COLOUR", 3);
  rig.prepare();
  rig.field(id).data = "k1";  // the screens upper-case; the file keeps what it gets
  rig.field(an).data = "ABC";
  rig.field(nf).data = "00012";
  for (int v = 0; v < 6; ++v) {
    rig.lookup.state.mfv_values[v] = std::string(9, static_cast<char>('a' + v));
    rig.lookup.state.mfh_values[v] = "R" + std::to_string(v);
  }
  ASSERT_EQ(rig.lookup.files.store_record(id), 0);
  std::string columns = std::string("ABC") + std::string(5, '\0') + "00012";
  for (int v = 0; v < 6; ++v) columns += std::string(9, static_cast<char>('a' + v));
  for (int v = 0; v < 6; ++v) columns += "R" + std::to_string(v) + '\0';
  int rl = 20 + 8 + 5 + 54 + 18 + 2;
  EXPECT_EQ(rig.disk("LABEL1.001"), header_bytes(rl, 0) + record_bytes("k1", columns));

  // And back: every value into its field and slot.
  rig.field(an).data.clear();
  rig.lookup.state.clear_value_slots();
  rig.field(id).data = "k1";
  EXPECT_EQ(rig.lookup.files.look_up_record(id), 1);
  EXPECT_EQ(rig.field(id).data.view(), "k1                  ");
  EXPECT_EQ(rig.field(an).data.view(), "ABC");
  EXPECT_EQ(rig.field(nf).data.view(), "00012");
  EXPECT_EQ(rig.lookup.state.mfv_values[5].view(), "fffffffff");
  EXPECT_EQ(rig.lookup.state.mfh_values[2].view(), "R2");
}

TEST(LookupLayoutBytes, HeaderNumberIsReadAsFormattedInputDoes) {
  EXPECT_EQ(parse_sorted_count("\x01"
                               "121               \r\n"),
            121);
  EXPECT_EQ(parse_sorted_count("\x01"
                               "  7   \r\n"),
            7);
  EXPECT_EQ(parse_sorted_count("\x01"
                               "-3 \r\n"),
            -3);
  EXPECT_EQ(parse_sorted_count("\x01"
                               "   \r\n"),
            0);
  EXPECT_EQ(parse_sorted_count("\x01"
                               "99999999999999999999"),
            INT32_MAX);
}

// --- the key search ---

// A file of an ID field with a 4-byte AN column: the header, then records
// of the keys given; '-' in front of a key marks the record deleted.
struct SearchFile {
  explicit SearchFile(LookupRig& rig) : rig(rig) {
    rig.batch();
    id = rig.add("ID", "ART", 20);
    rig.add("AN", "V", 4);
    rig.prepare();
  }
  void write(long sorted_count, const std::vector<std::string>& keys) {
    std::string bytes = header_bytes(26, sorted_count);
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string r = record_bytes(keys[i][0] == '-' ? keys[i].substr(1) : keys[i],
                                   "v" + std::to_string(i % 1000).substr(0, 3));
      r.resize(26 - 2, ' ');
      r += "\r\n";
      if (keys[i][0] == '-') r[0] = static_cast<char>(0xFE);
      bytes += r;
    }
    rig.put("LABEL1.001", bytes);
  }
  // The record number found, or -1.
  int32_t find(std::string_view key) {
    LookupFile& f = rig.lookup.files;
    f.set_search_key(key);
    EXPECT_EQ(f.open_lookup_file(id), 0);
    int32_t r = f.find_key() == 0 ? f.position() / f.record_length() : -1;
    f.close_lookup_file();
    return r;
  }
  LookupRig& rig;
  int16_t id;
};

TEST(LookupSearch, FindsInSortedPartAndTailSkippingDeleted) {
  LookupRig rig;
  SearchFile file(rig);
  // records 1-6 sorted (sorted_count 7 counts the header), 7-9 the tail
  file.write(7, {"A", "-B", "C", "-D", "-E", "F", "Q", "-K", "M"});
  struct Case {
    const char* key;
    int32_t record;
  };
  const Case cases[] = {
      {"A", 1},  {"C", 3},  {"F", 6},   // sorted part, around deleted records
      {"Q", 7},  {"M", 9},              // tail
      {"B", -1}, {"D", -1}, {"K", -1},  // deleted ones are not found
      {"Z", -1}, {"0", -1}, {"", -1},   // never stored
  };
  for (const Case& c : cases) EXPECT_EQ(file.find(c.key), c.record) << c.key;
}

TEST(LookupSearch, FirstTailRecordTakesNoPartInTheHalving) {
  // sorted_count 4: records 1-3 are in order, record 4 is the tail. Had the
  // halving taken record 4 in (up to sorted_count), stepping over the two
  // deleted records would land on the tail's "0", compare "A" as greater and
  // give up on a stored key.
  LookupRig rig;
  SearchFile file(rig);
  file.write(4, {"A", "-B", "-C", "0"});
  EXPECT_EQ(file.find("A"), 1);
  EXPECT_EQ(file.find("0"), 4);
}

TEST(LookupSearch, EveryRecordDeletedFindsNothing) {
  LookupRig rig;
  SearchFile file(rig);
  file.write(4, {"-A", "-B", "-C", "-D", "-E"});
  for (const char* key : {"A", "B", "C", "D", "E"}) EXPECT_EQ(file.find(key), -1) << key;
}

TEST(LookupSearch, KeysCompareAsUnsignedBytes) {
  LookupRig rig;
  SearchFile file(rig);
  // 0xC4 sorts after every ASCII letter when bytes are unsigned.
  file.write(4, {"A", "Z", "\xC4"});
  EXPECT_EQ(file.find("\xC4"), 3);
  EXPECT_EQ(file.find("Z"), 2);
}

TEST(LookupSearch, AgreesWithAScanOnRandomFiles) {
  // Deleted records at every place the halving can meet them.
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    LookupRig rig;
    SearchFile file(rig);
    int sorted = static_cast<int>(random() % 12);
    int tail = static_cast<int>(random() % 4);
    std::vector<std::string> keys;
    std::set<std::string> live;
    for (int i = 0; i < sorted + tail; ++i) {
      // Sorted part: even numbers in order; tail: odd ones.
      int n = i < sorted ? 2 * i + 10 : 2 * static_cast<int>(random() % 20) + 11;
      std::string key = "K" + std::to_string(n);
      bool dead = random() % 3 == 0;
      if (!dead) live.insert(key);
      keys.push_back(dead ? "-" + key : key);
    }
    if (keys.empty()) continue;
    file.write(sorted + 1, keys);
    for (int n = 8; n < 52; ++n) {
      std::string key = "K" + std::to_string(n);
      EXPECT_EQ(file.find(key) >= 0, live.count(key) == 1) << "trial " << trial << " " << key;
    }
  }
}

TEST(LookupSearch, LongKeysDifferingOnlyLateAreTold) {
  // Keys of 20 bytes with long common beginnings, parted at every byte
  // from the 7th to the 20th, with bytes above 0x7F among them.
  std::mt19937 random(11);
  const std::string common = "ART000000000000000ZZ";
  std::set<std::string, bool (*)(const std::string&, const std::string&)> keys(
      [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
      });
  for (size_t at = 6; at < 20; ++at)
    for (int i = 0; i < 6; ++i) {
      std::string k = common;
      k[at] = static_cast<char>(0x21 + random() % 0xDE);
      keys.insert(k);
    }
  std::vector<std::string> stored, missing;
  for (const std::string& k : keys)
    (stored.size() <= missing.size() ? stored : missing).push_back(k);
  LookupRig rig;
  SearchFile file(rig);
  file.write(static_cast<long>(stored.size()) + 1, stored);
  for (size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(file.find(stored[i]), static_cast<int32_t>(i) + 1) << stored[i];
  for (const std::string& k : missing) EXPECT_EQ(file.find(k), -1) << k;
}

// --- store and delete ---

TEST(LookupStore, SecondStoreOfOneKeyAsksToOverwrite) {
  LookupRig rig;
  int16_t id = rig.add("ID", "ART", 20);
  int16_t an = rig.add("AN", "NAME", 4);
  rig.prepare();
  rig.batch('N');
  rig.field(id).data = "P1";
  rig.field(an).data = "ONE";
  ASSERT_EQ(rig.lookup.files.store_record(id), 0);
  std::string once = rig.disk("LABEL1.001");
  EXPECT_EQ(rig.said.str(), "");  // a new key asks nothing

  // The first copy is still in the tail: the second store finds it.
  rig.field(an).data = "TWO";
  EXPECT_EQ(rig.lookup.files.store_record(id), 1);
  EXPECT_NE(rig.said.str().find(rig.fx.messages.get_info_text(80)), std::string::npos);
  EXPECT_EQ(rig.disk("LABEL1.001"), once);

  rig.batch('Y');
  EXPECT_EQ(rig.lookup.files.store_record(id), 0);
  EXPECT_EQ(rig.disk("LABEL1.001"),
            header_bytes(26, 0) + record_bytes("P1", std::string("TWO") + '\0'));
}

TEST(LookupStore, FullDiskRefusesAndChangesNothing) {
  LookupRig rig;
  rig.batch();
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  rig.field(id).data = "P1";
  rig.fx.dos.set_free_space_override(21);  // one byte short of a record
  EXPECT_EQ(rig.lookup.files.store_record(id), 1);
  EXPECT_NE(rig.said.str().find(rig.fx.messages.get_info_text(132)), std::string::npos);
  EXPECT_EQ(rig.disk("LABEL1.001"), header_bytes(22, 0));
}

TEST(LookupStore, FailedAppendLeavesNoPartRecord) {
  LookupRig rig;
  rig.batch();
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  rig.field(id).data = "P1";
  ASSERT_EQ(rig.lookup.files.store_record(id), 0);
  std::string before = rig.disk("LABEL1.001");
  rig.field(id).data = "P2";
  rig.fx.dos.faults().fail_write_at(1, EIO);
  EXPECT_EQ(rig.lookup.files.store_record(id), -1);
  EXPECT_EQ(rig.disk("LABEL1.001"), before);
}

TEST(LookupStore, DeleteMarksTheRecordAndSearchesSkipIt) {
  LookupRig rig;
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  rig.batch();
  for (const char* key : {"A1", "B2", "C3"}) {
    rig.field(id).data = key;
    ASSERT_EQ(rig.lookup.files.store_record(id), 0);
  }
  rig.field(id).data = "B2";
  EXPECT_EQ(rig.lookup.files.delete_record(id), 0);
  std::string bytes = rig.disk("LABEL1.001");
  ASSERT_EQ(bytes.size(), 4u * 22);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2 * 22]), 0xFE);
  EXPECT_EQ(bytes.substr(2 * 22 + 1, 21), std::string("2") + std::string(18, ' ') + "\r\n");

  rig.said.str("");
  EXPECT_EQ(rig.lookup.files.look_up_record(id), 0);
  // The three stored records are all tail: the open says so first.
  EXPECT_EQ(rig.said.str(), rig.fx.messages.get_info_text(79) + "\n" +
                                rig.fx.messages.format_info_text(78, "B2") + "\n" +
                                rig.fx.messages.get_info_text(67) + "\n");
  rig.said.str("");
  EXPECT_EQ(rig.lookup.files.delete_record(id), 1);  // not found again
  EXPECT_NE(rig.said.str().find(rig.fx.messages.format_info_text(78, "B2")), std::string::npos);
}

TEST(LookupStore, DeleteAnsweredNoKeepsTheRecord) {
  LookupRig rig;
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  rig.batch('N');
  rig.field(id).data = "A1";
  ASSERT_EQ(rig.lookup.files.store_record(id), 0);
  std::string before = rig.disk("LABEL1.001");
  EXPECT_EQ(rig.lookup.files.delete_record(id), 1);
  EXPECT_EQ(rig.disk("LABEL1.001"), before);
}

TEST(LookupStore, TailCountIsReadBeforeTheStoreAddsItsRecord) {
  LookupRig rig;
  rig.batch();
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  for (int i = 0; i < 3; ++i) {
    rig.field(id).data = "K" + std::to_string(i);
    rig.lookup.files.store_record(id);
    // A new file: the header is tail too (sorted_count 0).
    EXPECT_EQ(rig.lookup.files.tail_count(), i + 1);
  }
}

TEST(LookupOpen, FileThatCanBeNeitherOpenedNorCreatedIsReported) {
  LookupRig rig;
  rig.batch();
  int16_t id = rig.add("ID", "ART", 20);
  rig.prepare();
  rig.fx.data_dir.make_dir("LABEL1.001");  // a directory where the file should be
  rig.field(id).data = "A1";
  EXPECT_EQ(rig.lookup.files.look_up_record(id), -1);
  EXPECT_EQ(rig.said.str(),
            rig.fx.messages.get_info_text(84) + "\n" + rig.fx.messages.get_info_text(67) + "\n");
  EXPECT_TRUE(rig.fx.data_dir.exists("LABEL1.001"));
}

TEST(LookupOpen, UnsortedRecordsAreNoticed) {
  LookupRig rig;
  SearchFile file(rig);
  file.write(2, {"A", "C", "B"});  // sorted_count 2 below N = 3
  file.find("A");
  EXPECT_EQ(rig.said.str(), rig.fx.messages.get_info_text(79) + "\n");
  rig.said.str("");
  file.write(4, {"A", "B", "C"});
  file.find("A");
  EXPECT_EQ(rig.said.str(), "");
  // One tail record is unsorted as well (the count includes the header).
  file.write(3, {"A", "C", "B"});
  file.find("A");
  EXPECT_EQ(rig.said.str(), rig.fx.messages.get_info_text(79) + "\n");
  // A new file has the header alone: nothing to notice.
  rig.said.str("");
  file.write(0, {});
  file.find("A");
  EXPECT_EQ(rig.said.str().find(rig.fx.messages.get_info_text(79)), std::string::npos);
}

// --- listing steps ---

struct Step {
  std::string key;  // "" when nothing was loaded
  int32_t result;
};

std::vector<Step> run_listing(LookupRig& rig, int16_t id, int16_t mode, std::string_view from,
                              std::string_view to) {
  std::vector<Step> steps;
  for (int guard = 0; guard < 50; ++guard) {
    bool loaded = false;
    int32_t r = rig.lookup.files.next_record(id, guard == 0 ? static_cast<int16_t>(-mode) : mode,
                                             from, to, &loaded);
    std::string key = loaded ? rig.field(id).data.str() : "";
    while (!key.empty() && key.back() == ' ') key.pop_back();
    steps.push_back({key, r});
    if (r < 0) break;
  }
  return steps;
}

std::vector<std::string> keys_of(const std::vector<Step>& steps) {
  std::vector<std::string> k;
  for (const Step& s : steps)
    if (!s.key.empty()) k.push_back(s.key);
  return k;
}

TEST(LookupListing, StepsSkipDeletedAndEndOnTheLastRecord) {
  LookupRig rig;
  SearchFile file(rig);
  file.write(5, {"A", "-B", "C", "D", "E", "-F"});
  auto steps = run_listing(rig, file.id, 1, "", "");
  EXPECT_EQ(keys_of(steps), (std::vector<std::string>{"A", "C", "D", "E"}));
  // The last live record is followed by a deleted one: one more step finds none.
  EXPECT_EQ(steps.back().result, -1);
  EXPECT_EQ(steps.back().key, "");

  file.write(6, {"A", "C", "D", "E", "F"});
  steps = run_listing(rig, file.id, 1, "", "");
  EXPECT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps.back().key, "F");
  EXPECT_EQ(steps.back().result, -1);
}

TEST(LookupListing, AllDeletedShowsNothing) {
  LookupRig rig;
  SearchFile file(rig);
  file.write(3, {"-A", "-B"});
  auto steps = run_listing(rig, file.id, 1, "", "");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].key, "");
  EXPECT_EQ(steps[0].result, -1);
}

TEST(LookupListing, RangeStartsAtTheStartKeyAndEndsOnTheFirstKeyNotBelowTheEnd) {
  LookupRig rig;
  SearchFile file(rig);
  file.write(7, {"A", "C", "E", "G", "J", "L"});
  // The record at or after the end key is loaded and ends the listing.
  EXPECT_EQ(keys_of(run_listing(rig, file.id, 4, "C", "F")),
            (std::vector<std::string>{"C", "E", "G"}));
  EXPECT_EQ(keys_of(run_listing(rig, file.id, 6, "E", "G")), (std::vector<std::string>{"E", "G"}));
  EXPECT_EQ(rig.said.str(), "");
  // Whole records are read: the AN column came with the key.
  EXPECT_FALSE(rig.mask.fields[1].data.empty());
}

TEST(LookupListing, WarningsOfAFullListing) {
  LookupRig rig;
  SearchFile file(rig);
  Messages& m = rig.fx.messages;
  file.write(2, {"A", "C", "B"});  // records 2 and 3 unsorted
  // Without a start key: 171 (not in key order), then every record.
  EXPECT_EQ(keys_of(run_listing(rig, file.id, 4, "", "")),
            (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(rig.said.str(), m.get_info_text(171) + "\n" + m.get_info_text(67) + "\n");
  // A start key that is not there: 175 with the key, then from record 1.
  rig.said.str("");
  EXPECT_EQ(keys_of(run_listing(rig, file.id, 4, "X", "")),
            (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(rig.said.str(), m.format_info_text(175, "X") + "\n" + m.get_info_text(67) + "\n");
  // Key-only listings warn about nothing.
  rig.said.str("");
  run_listing(rig, file.id, 1, "", "");
  EXPECT_EQ(rig.said.str(), "");
  // A single unsorted tail record is warned about too.
  file.write(3, {"A", "C", "B"});
  rig.said.str("");
  run_listing(rig, file.id, 4, "", "");
  EXPECT_EQ(rig.said.str(), m.get_info_text(171) + "\n" + m.get_info_text(67) + "\n");
}

// --- suffixes ---

TEST(LookupSuffix, NextSuffixCountsInDigitsThenLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"000", "001"}, {"009", "00A"}, {"00Z", "010"}, {"0ZZ", "100"},
      {"9ZZ", "A00"}, {"00y", "00Z"}, {"ZZZ", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(next_lookup_suffix(in), out) << in;
}

TEST(LookupSuffix, NewIdFieldGetsOneMoreThanTheHighest) {
  struct Case {
    std::vector<const char*> others;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "001"},
      {{"001", "009"}, "00A"},
      {{"00Z"}, "010"},
      {{"0ZZ", "002"}, "100"},
      {{"00b", "00A"}, "00C"},  // lower case compares as upper case
      {{"ZZZ", "001"}, "002"},  // past the last: the lowest free one
  };
  for (const Case& c : cases) {
    LookupRig rig;
    for (const char* s : c.others) {
      int16_t slot = rig.add("ID", "X", 20);
      rig.field(slot).value.set_text(s);
      rig.add("AN", "Y", 2);
    }
    int16_t fresh = rig.add("AN", "NEW", 20);
    rig.field(fresh).type = "ID";
    ASSERT_EQ(rig.lookup.layout.assign_lookup_suffix(rig.field(fresh)), 0);
    EXPECT_EQ(rig.field(fresh).value.as_text(), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace kro
