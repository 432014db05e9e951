// The millimetre parser of the mask editor.
#include "editor/millimetres.h"

#include <gtest/gtest.h>

#include <string>

namespace kro {
namespace {

// Feeds typed text to the millimetre parser and compares the number it returns. The cases fix how
// blanks, extra digits, misplaced points and trailing text are treated.
struct Case {
  const char* name;
  const char* typed;
  // -1 means that no number was found, which keeps empty input apart from a typed 0. Digits are
  // cut, not rounded: 12.55 gives 12.5, and 1234.5 gives 123 because its point comes too late to
  // count.
  float expected;
};

const Case kCases[] = {
    {"second_decimal_dropped_not_rounded", "12.55", 12.5f},
    {"four_digits_cut_to_three", "1234", 123.0f},
    {"three_digits_and_a_decimal", "123.4", 123.4f},
    {"point_first", ".5", 0.5f},
    {"whole_number", "50", 50.0f},
    {"leading_blanks_skipped", "   7.5", 7.5f},
    {"text_after_the_number_ignored", "12mm", 12.0f},
    {"point_beyond_fourth_place_cuts", "12345.6", 123.0f},
    {"point_in_fifth_place_cuts", "1234.5", 123.0f},
    {"point_in_fourth_place_kept", "999.9", 999.9f},
    {"only_the_first_point_counts", "1.2.3", 1.2f},
    {"digit_must_follow_the_point", "12..5", 12.0f},
    {"bare_point_is_zero", ".", 0.0f},
    {"zero", "0", 0.0f},
    {"empty", "", -1.0f},
    {"blanks_only", "     ", -1.0f},
    {"no_digits", "AB", -1.0f},
    {"sign_is_not_a_number", "-5", -1.0f},
    {"blank_inside_ends_the_run", "1 5", 1.0f},
};

class ParseMillimetres : public testing::TestWithParam<Case> {};

TEST_P(ParseMillimetres, Value) {
  const Case& c = GetParam();
  // The typed text is added to a failure in quotes, so that leading blanks can be seen.
  EXPECT_FLOAT_EQ(parse_millimetres(c.typed), c.expected) << "typed \"" << c.typed << "\"";
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseMillimetres, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace kro
