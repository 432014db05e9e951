// The ELK520 generator: magnification fields, font letters by size, the bar
// commands with their element widths and human-readable lines (the golden
// files of both languages are in golden_files_test).
#include <gtest/gtest.h>

#include <string>

#include "output/generator_fixture.h"
#include "output/generators.h"
#include "support/elk_stream_check.h"

namespace kro {
namespace {

using test::add_field;
using test::barcode;
using test::generate;
using test::small_mask;
using test::visible;

// The ELK520 head of small_mask: "#N" directly followed by "D".
const std::string kHead = "\n\n\r(#RF9950#ND04RTK1#P\n\r";

void expect_stream(const std::string& actual, const std::string& expected) {
  EXPECT_EQ(visible(actual), visible(expected));
  EXPECT_EQ(test::check_elk_stream(actual, true), "");
}

TEST(Elk520Generator, HeadHasNoBandList) {
  Mask m = small_mask();
  barcode(m, "EK", 10, 20, "1234567", 10, 25, 0, false);  // the ELK would list a band here
  auto g = generate(m, true, 3);
  EXPECT_EQ(g.data.substr(0, kHead.size()), kHead);
  EXPECT_EQ(g.data.substr(g.data.size() - 10), "#T0003T#M)");
}

TEST(Elk520Generator, Ean8WithHumanReadableLine) {
  Mask m = small_mask();
  barcode(m, "EK", 10, 20, "1234567", 20, 25, 0, true).length = 7;
  expect_stream(generate(m, true).data, kHead +
                                            "5\n\r"
                                            "#S301002000#]4400025004#P12345670"
                                            "#Q014043S#]22#P1234  5670\n\r"
                                            "#T0001T#M)");
}

TEST(Elk520Generator, TextSizeLetters) {
  struct Case {
    const char* font;
    int16_t mag;
    int16_t height;
    char letter;
    const char* mags;
  };
  // "A1": pitch "0" (2.0 mm); "A2" the same with ESCE "2...": half the size.
  const Case cases[] = {{"A1", 1, 1, '0', "11"},    // no magnification: the ESCS letter
                        {"A1", 2, 4, 'K', "42"},    // 2 x 2.0 x 8 = 32 dots
                        {"A2", 2, 1, '0', "12"},    // 16 dots
                        {"A1", 16, 8, 'q', "8G"},   // 256 dots
                        {"H2", 4, 16, 'S', "G4"}};  // 4 x 4.0 x 8 = 128, halved: 64
  for (const auto& c : cases) {
    Mask m = small_mask();
    MaskField& f = add_field(m, "AN", c.font, 10, 5, "x", 1);
    f.mag = c.mag;
    f.height = c.height;
    std::string d = generate(m, true).data;
    EXPECT_EQ(d[kHead.size()], c.letter) << c.font << " " << c.mag;
    EXPECT_NE(
        d.find(std::string("#Q010005") + (c.font[0] == 'H' ? 'B' : 'A') + "#]" + c.mags + "#PX"),
        std::string::npos)
        << visible(d);
  }
}

TEST(Elk520Generator, Code39ElementWidths) {
  Mask m = small_mask();
  barcode(m, "39", 5, 6, "ab", 15, 12, 0, false).length = 2;
  std::string d = generate(m, true).data;
  // mag 15: narrow 3 dots, wide 8 (15 / 2 rounded up).
  EXPECT_NE(d.find("#SA005006"
                   "00#]3388012000#P*AB*"),
            std::string::npos)
      << visible(d);
}

TEST(Elk520Generator, AddOnWithoutLineWritesOnlyItsBars) {
  Mask m = small_mask();
  barcode(m, "E5", 10, 30, "52495", 10, 15, 0, false);
  expect_stream(generate(m, true).data, kHead +
                                            "\n\r#SF010030"
                                            "00#]2200015000#P52495\n\r#T0001T#M)");
}

TEST(Elk520Generator, ValuesBeyondThePrinterCodes) {
  Mask m = small_mask();
  barcode(m, "39", 5, 6, "A", 200, 12, 0, false);                  // 40 and 100 dots: beyond "Z"
  barcode(m, "EK", 5, 40, "1234567", 40, 12, 0, true).length = 7;  // no font letter for mag 40
  auto g = generate(m, true);
  EXPECT_EQ(test::check_elk_stream(g.data, true), "") << visible(g.data);
  EXPECT_NE(g.data.find("#]ZZZZ"), std::string::npos) << visible(g.data);
  EXPECT_GE(g.report.values_clipped, 4);
}

}  // namespace
}  // namespace kro
