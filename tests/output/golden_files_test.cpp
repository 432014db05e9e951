// The golden jobs: every case of golden_masks in both printer languages,
// byte for byte as reviewed (KRO_UPDATE_GOLDEN=1 writes them anew).
#include <gtest/gtest.h>

#include "generator_fixture.h"
#include "golden_masks.h"
#include "support/elk_stream_check.h"

namespace kro {
namespace {

TEST(GeneratorGoldenFiles, EveryCaseInBothLanguages) {
  for (bool elk520 : {false, true}) {
    for (const test::GoldenCase& c : test::golden_cases()) {
      SCOPED_TRACE(c.name + (elk520 ? " on the ELK520" : " on the ELK"));
      Mask m = c.build();
      MultiValueMatrix mx;
      if (c.matrix) mx = c.matrix();
      auto g = test::generate(m, elk520, c.copies, &mx, c.across_remainder);
      EXPECT_EQ(test::check_elk_stream(g.data, elk520), "");
      EXPECT_EQ(g.job.data_length, static_cast<int16_t>(g.data.size()));
      test::expect_golden(std::string(elk520 ? "elk520/" : "elk/") + c.name + ".prn", g.data);
    }
  }
}

}  // namespace
}  // namespace kro
