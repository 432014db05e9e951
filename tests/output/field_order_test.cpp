// The left-to-right order of the fields, section by section.
#include "masks/field_order.h"

#include <gtest/gtest.h>

#include <vector>

#include "output/generator_fixture.h"

namespace kro {
namespace {

std::vector<int16_t> order(const Mask& m) {
  return std::vector<int16_t>(m.copy_source.begin(), m.copy_source.begin() + m.field_count);
}

TEST(FieldOrder, SortsEachSectionByX) {
  Mask m = test::small_mask();
  for (float x : {30.0f, 10.0f, 20.0f}) test::add_field(m, "AN", "A1", x, 1, "A");
  test::add_field(m, "SUM", "A1", 40.0f, 1, "S");
  for (float x : {5.0f, -1.0f, 50.0f}) test::add_field(m, "FT", "A1", x, 1, "F");
  m.copy_source.fill(0);
  sort_fields_by_x(m);
  // The SUM field's section starts with it, whatever its x.
  EXPECT_EQ(order(m), (std::vector<int16_t>{1, 2, 0, 5, 4, 3, 6}));
}

TEST(FieldOrder, WithoutSumOneSection) {
  Mask m = test::small_mask();
  for (float x : {3.0f, 1.0f, 2.0f, 1.0f}) test::add_field(m, "AN", "A1", x, 1, "A");
  sort_fields_by_x(m);
  EXPECT_EQ(order(m), (std::vector<int16_t>{1, 3, 2, 0}));
  Mask empty;
  sort_fields_by_x(empty);
  EXPECT_EQ(empty.copy_source[0], 0);
}

}  // namespace
}  // namespace kro
