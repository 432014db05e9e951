// The demo data directory: each mask with ID fields loads, and each of its
// look-up files matches the mask's record layout, is sorted as its header
// says, and finds every key it lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "lookup_rig.h"

namespace kro {
namespace {

using test::LookupRig;

TEST(DemoData, LookUpFilesMatchTheirMasks) {
  struct Expect {
    const char* mask;
    int id_fields;
    int records;  // of the first ID field's file
  };
  const Expect masks[] = {{"PARTS", 1, 300}, {"SHIRTS", 1, 200}, {"SHIPPING", 2, 250}};
  for (const Expect& e : masks) {
    LookupRig rig;
    std::string demo = std::string(KRO_SOURCE_DIR) + "/data/demo";
    for (const auto& entry : std::filesystem::directory_iterator(demo)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(e.mask, 0) == 0)
        rig.put(name, test::read_source_file("data/demo/" + name).value());
    }
    ASSERT_EQ(rig.mask_file.load_mask(e.mask), load_result::kLoaded) << e.mask;
    rig.batch();
    rig.prepare();
    int seen = 0;
    for (int16_t slot = 0; slot < rig.mask.field_count; ++slot) {
      if (!rig.field(slot).type_is("ID")) continue;
      LookupFile& f = rig.lookup.files;
      ASSERT_EQ(f.open_lookup_file(slot), 0);
      f.close_lookup_file();
      EXPECT_EQ(f.file_length() % f.record_length(), 0) << f.path();
      EXPECT_EQ(f.sorted_count(), f.last_record() + 1) << f.path();
      if (seen == 0) {
        EXPECT_EQ(f.last_record(), e.records) << f.path();
      }
      // Every listed key is found by the search.
      std::vector<std::string> keys;
      for (int16_t mode = -1;; mode = 1) {
        bool loaded = false;
        int32_t r = f.next_record(slot, mode, "", "", &loaded);
        if (loaded) keys.push_back(rig.field(slot).data.str());
        if (r < 0) break;
      }
      EXPECT_EQ(static_cast<int32_t>(keys.size()), f.last_record()) << f.path();
      for (const std::string& k : keys) {
        rig.field(slot).data = k;
        EXPECT_EQ(f.look_up_record(slot), 1) << f.path() << " " << k;
      }
      ++seen;
    }
    EXPECT_EQ(seen, e.id_fields) << e.mask;
    EXPECT_EQ(rig.said.str(), "") << e.mask;
  }
}

}  // namespace
}  // namespace kro
