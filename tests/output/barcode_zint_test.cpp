// The pattern-form encoders against an independent drawing: for many values
// of EAN-8, EAN-13, UPC-A, Code 39 and Interleaved 2 of 5, the pattern bytes
// are decoded by the unit rule back into modules and compared with the row
// that zint encodes for the same value. What is compared, exactly:
//   - EAN-8, EAN-13, UPC-A: the modules from the first bar to the last (our
//     blank lead and tail bytes and zint's quiet zones are left out; the
//     longer guard bars are a matter of drawing and in neither row), and the
//     digits of our human-readable line with zint's text (our UPC-A line
//     carries digits 1 to 11, not the check digit);
//   - the UPC-A long-bar pattern: zint's row turned into units by the rule,
//     with the units of digits 2 to 11 left blank;
//   - Code 39 and Interleaved 2 of 5: the sequence of narrow and wide bars
//     and spaces, gaps between characters included, since the widths differ
//     by design (ours are 3:1, zint draws Code 39 at 2:1); our Code 39 value
//     is first mapped as our encoder maps it (a-z upper-cased, characters
//     without a Code 39 form as blanks), and an odd Interleaved 2 of 5 value
//     is compared without its last digit, which our encoder leaves out where
//     zint would put a 0 in front.
// Without zint installed the test skips.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "output/barcode_patterns.h"
#include "pattern_units.h"

#ifdef KRO_HAVE_ZINT
#include <zint.h>
#endif

namespace kro {
namespace {

using test::modules_of;
using test::units_of;

#ifdef KRO_HAVE_ZINT

// Rows of up to 1,152 modules, eight to a byte, least significant first: the
// layout zint's own module test reads.
static_assert(sizeof(zint_symbol::encoded_data[0]) == 144, "zint row layout");

struct ZintDrawing {
  int status = -1;
  std::string modules;  // first bar to last bar
  std::string text;     // zint's human-readable text
  std::string error;
};

ZintDrawing zint_draw(int symbology, std::string_view value) {
  ZintDrawing d;
  zint_symbol* s = ZBarcode_Create();
  if (!s) return d;
  s->symbology = symbology;
  d.status = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(value.data()),
                             static_cast<int>(value.size()));
  d.error = s->errtxt;
  d.text = reinterpret_cast<const char*>(s->text);
  if (d.status < ZINT_ERROR && s->rows >= 1 && s->width <= 1152) {
    auto row = [s](int y) {
      std::string r;
      for (int x = 0; x < s->width; ++x)
        r += (s->encoded_data[y][x >> 3] >> (x & 7)) & 1 ? '1' : '0';
      return r;
    };
    std::string first = row(0);
    for (int y = 1; y < s->rows; ++y)
      if (row(y) != first) d.error = "rows differ";
    size_t a = first.find('1'), b = first.rfind('1');
    if (a != std::string::npos) d.modules = first.substr(a, b - a + 1);
  }
  ZBarcode_Delete(s);
  return d;
}

// The units of a module sequence by the rule, each unit tagged with the
// module it belongs to (the extra "0" of a space run with the run's last).
std::string units_by_rule(std::string_view modules, std::vector<size_t>* owner) {
  std::string u;
  for (size_t i = 0; i < modules.size(); ++i) {
    size_t n = modules[i] == '1' ? 2 : (i + 1 == modules.size() || modules[i + 1] == '1') ? 3 : 2;
    u += modules[i] == '1' ? "10" : n == 3 ? "000" : "00";
    owner->insert(owner->end(), n, i);
  }
  return u;
}

// Narrow ("n") and wide ("w") elements of a two-width symbol; fails when it
// has other widths. wide_ratio receives wide / narrow.
std::string element_widths(std::string_view modules, int* wide_ratio) {
  std::vector<int> runs;
  for (size_t i = 0; i < modules.size();) {
    size_t j = i;
    while (j < modules.size() && modules[j] == modules[i]) ++j;
    runs.push_back(static_cast<int>(j - i));
    i = j;
  }
  int narrow = *std::min_element(runs.begin(), runs.end());
  int wide = *std::max_element(runs.begin(), runs.end());
  *wide_ratio = wide / narrow;
  std::string s;
  for (int r : runs) {
    EXPECT_TRUE(r == narrow || r == wide) << "element of " << r << " modules";
    s += r == narrow ? 'n' : 'w';
  }
  return s;
}

// The digits of our human-readable line (a digit d is written as d + 32).
std::string human_digits(std::string_view line) {
  std::string d;
  for (char c : line)
    if (c >= 'P' && c <= 'Y') d += static_cast<char>(c - 32);
  return d;
}

std::string random_digits(std::mt19937& rng, size_t n) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + digit(rng));
  return s;
}

// Fixed edge values first, then random ones from a fixed seed.
std::vector<std::string> digit_values(size_t n, unsigned seed, int count = 300) {
  std::vector<std::string> v = {std::string(n, '0'), std::string(n, '9'),
                                std::string("01234567890123456789").substr(0, n)};
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) v.push_back(random_digits(rng, n));
  return v;
}

void expect_same_ean(int symbology, std::string_view value, const std::string& ours_pattern,
                     const std::string& ours_human, size_t human_digit_count) {
  ZintDrawing z = zint_draw(symbology, value);
  ASSERT_LT(z.status, ZINT_ERROR) << value << ": " << z.error;
  ASSERT_EQ(z.error, "") << value;
  EXPECT_EQ(modules_of(units_of(ours_pattern)), z.modules) << value;
  EXPECT_EQ(human_digits(ours_human), z.text.substr(0, human_digit_count)) << value;
}

TEST(PatternsAgainstZint, Ean8) {
  for (const std::string& v : digit_values(7, 8)) {
    std::string human, pattern;
    encode_ean8(v, human, pattern);
    expect_same_ean(BARCODE_EANX, v, pattern, human, 8);
  }
}

TEST(PatternsAgainstZint, Ean13) {
  for (const std::string& v : digit_values(12, 13)) {
    std::string human, pattern;
    encode_ean13(v, human, pattern);
    expect_same_ean(BARCODE_EANX, v, pattern, human, 13);
  }
}

TEST(PatternsAgainstZint, UpcAFullAndLongBarPatterns) {
  for (const std::string& v : digit_values(11, 12)) {
    std::string human, long_bars, full;
    encode_upc_a(v, human, long_bars, full);
    expect_same_ean(BARCODE_UPCA, v, full, human, 11);

    // Guards 3 modules, digits 7 each, centre guard 5: digits 2-6 are
    // modules 10-44, digits 7-11 modules 50-84.
    ZintDrawing z = zint_draw(BARCODE_UPCA, v);
    ASSERT_EQ(z.modules.size(), 95u) << v;
    std::vector<size_t> owner;
    std::string expected = units_by_rule(z.modules, &owner);
    for (size_t i = 0; i < expected.size(); ++i)
      if ((owner[i] >= 10 && owner[i] <= 44) || (owner[i] >= 50 && owner[i] <= 84))
        expected[i] = '0';
    std::string ours = units_of(long_bars);
    size_t a = ours.find('1'), b = ours.rfind('1');
    ASSERT_NE(a, std::string::npos) << v;
    EXPECT_EQ(ours.substr(a, b - a + 1), expected.substr(0, expected.rfind('1') + 1)) << v;
  }
}

// Our Code 39 character mapping: what zint is given for the same symbol.
std::string code39_as_drawn(std::string_view value) {
  static constexpr std::string_view kKept = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%";
  std::string s;
  for (char c : value) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    s += kKept.find(c) == std::string_view::npos ? ' ' : c;
  }
  return s;
}

TEST(PatternsAgainstZint, Code39) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcxyz#@&!*";
  std::vector<std::string> values = {
      "0", "A", " ", "-", "%", "CODE 39", "a-1", "A#B", "@@", std::string(kAlphabet.substr(0, 43))};
  std::mt19937 rng(39);
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1), len(1, 40);
  for (int i = 0; i < 300; ++i) {
    std::string v;
    for (size_t n = len(rng); n > 0; --n) v += kAlphabet[pick(rng)];
    values.push_back(v);
  }
  for (const std::string& v : values) {
    std::string pattern;
    encode_code39(v, pattern);
    std::string drawn = code39_as_drawn(v);
    ZintDrawing z = zint_draw(BARCODE_CODE39, drawn);
    ASSERT_LT(z.status, ZINT_ERROR) << "[" << drawn << "]: " << z.error;
    EXPECT_EQ(z.text, "*" + drawn + "*");
    int ours_ratio = 0, zint_ratio = 0;
    std::string ours = element_widths(modules_of(units_of(pattern)), &ours_ratio);
    std::string theirs = element_widths(z.modules, &zint_ratio);
    EXPECT_EQ(ours, theirs) << "[" << v << "]";
    EXPECT_EQ(ours_ratio, 3) << "[" << v << "]";
    // Start, one nine-element group and a gap per character, stop.
    EXPECT_EQ(ours.size(), 10 * (drawn.size() + 2) - 1) << "[" << v << "]";
  }
}

TEST(PatternsAgainstZint, InterleavedTwoOfFive) {
  std::vector<std::string> values = {"00", "99", "0123456789", "12345"};
  std::mt19937 rng(25);
  std::uniform_int_distribution<size_t> len(1, 40);
  for (int i = 0; i < 300; ++i) values.push_back(random_digits(rng, len(rng)));
  for (const std::string& v : values) {
    std::string pattern;
    encode_itf(v, pattern);
    std::string pairs = v.substr(0, v.size() / 2 * 2);
    std::string ours_modules = modules_of(units_of(pattern));
    if (pairs.empty()) {
      // Start and stop alone.
      EXPECT_EQ(ours_modules, "101011101") << v;
      continue;
    }
    ZintDrawing z = zint_draw(BARCODE_C25INTER, pairs);
    ASSERT_LT(z.status, ZINT_ERROR) << pairs << ": " << z.error;
    int ours_ratio = 0, zint_ratio = 0;
    EXPECT_EQ(element_widths(ours_modules, &ours_ratio), element_widths(z.modules, &zint_ratio))
        << v;
    EXPECT_EQ(ours_ratio, 3) << v;
    // zint draws Interleaved 2 of 5 at 3:1 as well: the very modules agree.
    if (zint_ratio == 3) {
      EXPECT_EQ(ours_modules, z.modules) << v;
    }
  }
}

#else

TEST(PatternsAgainstZint, NeedsZint) {
  GTEST_SKIP() << "zint (libzint-dev) is not installed";
}

#endif

}  // namespace
}  // namespace kro
