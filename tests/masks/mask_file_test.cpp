// Mask files: the exact text written, every generation read back, the
// derivation of old files, bad input, and saving that never loses the file.
#include "masks/mask_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "support/mask_fields.h"
#include "support/shell_fixture.h"

namespace kro {
namespace {

using test::ShellFixture;

// Each value carries its own trailing blank, so the result can be joined directly to more values
// or to a line end. Most texts here use zeros(70) for the copy_source block between the header and
// the first record.
std::string zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0 ";
  return s;
}

// A shell whose printer table is the one the sample masks were made for
// (tests/data/masks/system.kro): an ELK with text fonts A1 (ESCE 1) and B2
// (ESCE 2), graphic GR and every bar code; an ORM with A1 and F6 (ESCE 2);
// an ELK520 with D4 (ESCE 1) and A1 (ESCE 2).
class MaskFileTest : public ::testing::Test {
 protected:
  // Loads the printer table first, since both writing and reading a mask need it to tell text,
  // graphic and bar code fonts apart. A constructor cannot use ASSERT macros, because they return
  // from the function, so a missing table is reported with EXPECT and the body carries on without
  // it.
  MaskFileTest() {
    auto cfg = test::read_source_file("tests/data/masks/system.kro");
    EXPECT_TRUE(cfg.has_value());
    if (cfg) {
      EXPECT_EQ(shell.load_system_config(*cfg), 0);
    }
    // The menus get the address of the field, not its value, so a mask loaded later changes the
    // printer line without another call. The address stays good because mask is a member of the
    // fixture and is assigned to, not replaced.
    shell.menus.set_printer_type_source(&mask.printer_type);
    // These texts are the expected output of later tests. 0 and 1 form the save question and 2
    // holds its answer letters, yes first. 110 is followed by 22, and 132 by 67. Changing a text
    // here means changing the strings compared in those tests.
    shell.set_info_text(0, "Save mask %s ?");
    shell.set_info_text(1, "Yes or No");
    shell.set_info_text(2, "YN");
    shell.set_info_text(22, "Press a key");
    shell.set_info_text(67, "Press any key");
    shell.set_info_text(110, "Mask %s has no fields");
    shell.set_info_text(132, "Disk full");
  }

  // Messages go to a stream instead of waiting for keys.
  std::ostringstream& batch() {
    shell.messages.set_batch(&batch_out);
    return batch_out;
  }

  std::string text_of(const Mask& m) { return write_mask_text(shell.printers, m); }
  std::string disk(std::string_view name) { return shell.data_dir.read(name).value_or("<none>"); }

  ShellFixture shell;
  Mask mask;
  // Must stay below shell and mask: members are initialised in the order of declaration, and file
  // is built from both. It works on the fixture's mask, so a test sees the outcome of load_mask
  // and save_mask directly in that member.
  MaskFile file{shell.shell, mask};
  std::ostringstream batch_out;
};

// The file's order of the members: place, then length and font.
MaskField field_at(int16_t n, std::string_view type, std::string_view caption, float x, float y,
                   int16_t length, std::string_view font, std::string_view data = "") {
  // make_field wants font and length before the place, so the arguments change position here.
  return test::make_field(n, type, caption, font, length, x, y, data);
}

void add(Mask& m, MaskField f) {
  test::append_field(m, f);
}

// Every type, every font kind and every way line 2 is written.
Mask full_mask(int16_t printer_type) {
  // Builds 24 fields whose positions other tests rely on: slot 0 is a fixed text, 1 the AN, 2 the
  // ID, 3 the first IF and 6 the LI, while SUM is third from the end and a fixed text is last. A
  // new field belongs between slot 6 and SUM, or those indexes must follow.
  Mask m;
  m.name = "FULL";
  m.printer_type = printer_type;
  m.label_length = 310.0f;
  m.label_width = 104.0f;
  m.param_o = 7;
  m.label_gap = 1.5f;
  m.labels_across = 3;
  // High and low byte in one word: 12 * 256 + 34 is 3106, and the file carries that single number.
  m.param_hi = 12 * 256 + 34;
  m.param_k = 5;
  m.param21 = 1;
  m.print_mode = 3;
  m.param_rt = 2;
  m.param_d = 9;
  // The block is written in rows of 26, 26 and 18 values. The slots set here are the first and
  // last of row one, the first of row two and the very last, so a row broken at the wrong place or
  // a lost end value shows up.
  m.copy_source[0] = 1;
  m.copy_source[25] = -2;
  m.copy_source[26] = 3;
  m.copy_source[69] = 70;
  int16_t n = 1;
  auto next = [&] { return n++; };
  add(m, field_at(next(), "FT", "-", 1.0f, 2.0f, 9, "A1", "  LEADING"));
  MaskField an = field_at(next(), "AN", "NAME", 3.5f, 4.25f, 20, "B2", "RUN TIME");
  an.entry_mode = 2;
  an.rotation = 270;
  an.mag = 4;
  an.height = 8;
  add(m, an);
  MaskField id = field_at(next(), "ID", "KEY", 5.0f, 6.0f, 20, "A1");
  id.value.set_text("00A");
  add(m, id);
  MaskField iff = field_at(next(), "IF", "COUNTER", 7.0f, 8.0f, 6, "A1", "000123");
  // The smallest 32-bit value. It is written as a subtraction because 2147483648 does not fit an
  // int, so the plain negative literal would have a wider type.
  iff.value.set_int32(-2147483647 - 1);
  add(m, iff);
  MaskField ifb = field_at(next(), "IF", "BIG", 9.0f, 10.0f, 8, "39");
  // 100000 does not fit 16 bits, so this value survives only if the IF counter is kept as 32 bits
  // on the way out and back.
  ifb.value.set_int32(100000);
  ifb.extra_a.set_int16(kYes);
  ifb.mag = 20;
  ifb.height = 12;
  add(m, ifb);
  add(m, field_at(next(), "PU", "-", 11.0f, 12.0f, 10, "A1"));
  MaskField li = field_at(next(), "LI", "-", 13.0f, 14.0f, 0, "-");
  // 42.7 has no exact float. It is written as 42.700001, and since neighbouring floats are about
  // 0.0000038 apart here, that text still reads back as the same float.
  li.value.set_float(42.7f);
  add(m, li);
  MaskField dw = field_at(next(), "DW2", "-", 15.0f, 16.0f, 5, "A1");
  dw.value.set_int16(3);
  add(m, dw);
  MaskField rf = field_at(next(), "RF", "2+K1", 17.0f, 18.0f, 4, "A1");
  rf.value.set_int16(2);
  add(m, rf);
  add(m, field_at(next(), "MFH", "ACROSS", 19.0f, 20.0f, 4, "A1"));
  add(m, field_at(next(), "MFV", "DOWN", 21.0f, 22.0f, 4, "A1"));
  add(m, field_at(next(), "NR", "OLD", 23.0f, 24.0f, 3, "A1"));
  MaskField gr = field_at(next(), "FT", "-", 25.0f, 26.0f, 1, "GR", "G");
  gr.extra_a.set_float(20.5f);
  gr.extra_b = 30.25f;
  add(m, gr);
  const char* codes[] = {"UP20", "EL13", "EK11", "E510", "E210", "25", "93", "28"};
  for (const char* code : codes) {
    MaskField bc = field_at(next(), "AN", "CODE", 27.0f, 28.0f, 10, code);
    // The flag is set against what old files would derive: UP20 gets kNo here, while the
    // derivation for ELKA files yields kYes. A reader that derived the flag although the file
    // states it would fail the round trip.
    bc.extra_a.set_int16(code[0] == 'E' ? kYes : kNo);
    bc.mag = 15;
    bc.height = 25;
    bc.rotation = 180;
    add(m, bc);
  }
  add(m, field_at(next(), "SUM", "-", -1.0f, -1.0f, 5, "A1", "TOTAL"));
  add(m, field_at(next(), "TZ2", "-", 29.0f, 30.0f, 8, "D4"));
  add(m, field_at(next(), "FT", "-", 31.0f, 32.0f, 20, "A1", "  AB   CD        EF  "));
  return m;
}

// Clears data except for FT and SUM, the two types whose text is read back. Without this step a
// written mask and its reloaded copy would differ in their text, since the writer also puts out
// run-time values that the reader skips.
void drop_run_time_values(Mask& m) {
  for (MaskField& f : m.fields)
    if (!f.type_is("FT") && !f.type_is("SUM")) f.data.clear();
}

// --- the text written ---

TEST_F(MaskFileTest, WritesTheExactText) {
  Mask m;
  m.printer_type = model::kElk;
  m.label_length = 50.0f;
  m.label_width = 100.5f;
  m.label_gap = 2.5f;
  m.labels_across = 2;
  m.param_hi = 3 * 256 + 5;  // I 3, H 5: the whole word
  m.param_d = 4;
  m.copy_source[27] = 5;
  add(m, field_at(1, "FT", "-", 10.0f, 20.0f, 5, "A1", "HELLO"));
  MaskField f = field_at(2, "IF", "COUNT", 30.5f, -1.0f, 4, "UP20");
  f.entry_mode = 1;
  f.rotation = 90;
  f.extra_a.set_int16(kYes);
  f.value.set_int32(-5);
  f.mag = 15;
  f.height = 13;
  add(m, f);

  // Slot 27 of copy_source is the second value of the second row, hence "0 5 " after the 26 zeros
  // of row one; 26 + 26 + 18 makes the 70 values. The 773 in the header is 3 * 256 + 5, and 89 on
  // the last line is kYes written as a number.
  std::string expected = "ELKC 50.000000 100.500000 1 2.500000 2 773 1 2 0 1 4 2\r\n" + zeros(26) +
                         "\r\n" + "0 5 " + zeros(24) + "\r\n" + zeros(18) + "\r\n" +
                         "1 FT - 10.000000 20.000000 0 0 5 A1 HELLO\r\n"
                         "1 1 \r\n"
                         "2 IF COUNT 30.500000 -1.000000 1 90 4 UP20 \r\n"
                         "89 -5 15 13 \r\n";
  EXPECT_EQ(text_of(m), expected);
}

TEST_F(MaskFileTest, FloatsAreWrittenAsPrintfWithSixDecimalsWhateverTheLocale) {
  // Compared with the C library's own "%f"; the decimal point stays a point
  // even when the terminal side has switched to a locale with a comma.
  const float values[] = {0.0f, -1.0f, 0.0078125f, 12.55f, 109.9f, 1e-7f, 3.4e38f, -0.5f};
  // The list holds the awkward cases: 1e-7 shrinks to 0.000000 at six decimals, and 3.4e38 needs
  // 39 digits before the point, so the writer's buffer must hold 46 characters for it.
  for (float v : values) {
    char expected[128];
    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(v));
    // A default mask has no printer and so no model word, which makes the label length the first
    // word of the text.
    Mask m;
    m.label_length = v;
    std::string text = text_of(m);
    EXPECT_EQ(text.substr(0, text.find(' ')), expected) << v;
  }
  // setlocale returns null where this locale is not installed, and the check is then skipped. The
  // check inside is an EXPECT, not an ASSERT, so the locale is put back even after a failure and
  // cannot leak into later tests.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    Mask m;
    m.label_width = 12.5f;
    EXPECT_NE(text_of(m).find(" 12.500000 "), std::string::npos);
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST_F(MaskFileTest, ModelWordPerPrinterType) {
  struct Case {
    int16_t printer_type;
    std::string_view word;
    int16_t read_type, read_version;
  } cases[] = {
      {model::kElk, "ELKC ", model::kElk, 2}, {model::kElk520, "ELKB ", model::kElk520, 2},
      {model::kOrm, "ORM ", model::kOrm, 2},  {model::kNone, "", model::kNone, 0},
      {model::kFen, "", model::kNone, 0},  // FEN has no word: it reads back without printer
  };
  for (const Case& c : cases) {
    Mask m;
    m.printer_type = c.printer_type;
    add(m, field_at(1, "FT", "-", 1.0f, 1.0f, 1, "A1", "X"));
    std::string text = text_of(m);
    EXPECT_EQ(text.substr(0, c.word.size()), c.word);
    if (c.word.empty()) {
      // Without a model word the text starts at once with the label length, which is 0 in this
      // mask.
      EXPECT_EQ(text.substr(0, 9), "0.000000 ");
    }
    Mask back;
    ASSERT_EQ(read_mask_text(text, shell.printers, back), 0);
    EXPECT_EQ(back.printer_type, c.read_type);
    EXPECT_EQ(back.file_version, c.read_version);
  }
}

// --- round trips ---

TEST_F(MaskFileTest, RoundTripIsByteEqualForEveryTypeAndFontKind) {
  for (int16_t type : {model::kElk, model::kElk520, model::kOrm, model::kNone, model::kFen}) {
    Mask m = full_mask(type);
    drop_run_time_values(m);  // as after a load: they are written but never read
    std::string first = text_of(m);
    Mask back;
    ASSERT_EQ(read_mask_text(first, shell.printers, back), 0) << type;
    // Equal text alone would miss a value that writer and reader both leave out or both mix up, so
    // the members are compared one by one below as well.
    EXPECT_EQ(text_of(back), first) << type;
    EXPECT_EQ(back.printer_type, type == model::kFen ? model::kNone : type);

    ASSERT_EQ(back.field_count, m.field_count);
    EXPECT_EQ(back.copy_source, m.copy_source);
    for (int i = 0; i < m.field_count; ++i) {
      const MaskField& a = m.fields[i];
      const MaskField& b = back.fields[i];
      SCOPED_TRACE(a.type.str() + " " + a.font.str());
      EXPECT_EQ(b.number, a.number);
      EXPECT_EQ(b.type.view(), a.type.view());
      EXPECT_EQ(b.caption.view(), a.caption.view());
      EXPECT_EQ(b.x, a.x);
      EXPECT_EQ(b.y, a.y);
      EXPECT_EQ(b.entry_mode, a.entry_mode);
      EXPECT_EQ(b.rotation, a.rotation);
      EXPECT_EQ(b.length, a.length);
      EXPECT_EQ(b.font.view(), a.font.view());
      EXPECT_EQ(b.mag, a.mag);
      EXPECT_EQ(b.height, a.height);
      bool keeps = a.type_is("FT") || a.type_is("SUM");
      EXPECT_EQ(b.data.view(), keeps ? a.data.view() : "");
      FontKind kind = font_kind(shell.printers, a.font.view());
      // For a text font extra_a does not stand in the file, so there is nothing to compare. Bar
      // codes store a flag in it and graphics a float, and extra_b is stored for graphics alone.
      if (kind != FontKind::kText) {
        EXPECT_EQ(b.extra_a, a.extra_a);
      }
      if (kind == FontKind::kGraphic) {
        EXPECT_EQ(b.extra_b, a.extra_b);
      }
      if (!a.type_is("FT") && !a.type_is("AN") && !a.type_is("PU") && !a.type_starts("M") &&
          !a.type_is("NR") && !a.type_is("SUM") && !a.type_starts("TZ")) {
        EXPECT_EQ(b.value, a.value);
      }
    }
    const MaskField& li = back.fields[6];
    EXPECT_FLOAT_EQ(li.value.as_float(), 42.7f);
    EXPECT_EQ(back.fields[3].value.as_int32(), -2147483647 - 1);
    EXPECT_EQ(back.fields[2].value.as_text(), "00A");
  }
}

TEST_F(MaskFileTest, FixedTextsKeepTheirBlanksAndRunTimeValuesAreDropped) {
  // The run-time values are left in on purpose: the text contains "RUN TIME" and "000123", and the
  // empty data below shows that the reader dropped them.
  Mask m = full_mask(model::kElk);
  Mask back;
  ASSERT_EQ(read_mask_text(text_of(m), shell.printers, back), 0);
  EXPECT_EQ(back.fields[0].data.view(), "  LEADING");
  EXPECT_EQ(back.fields[m.field_count - 1].data.view(), "  AB   CD        EF  ");
  EXPECT_EQ(back.fields[m.field_count - 3].data.view(), "TOTAL");  // SUM keeps its text
  EXPECT_EQ(back.fields[1].data.view(), "");                       // AN
  EXPECT_EQ(back.fields[3].data.view(), "");                       // IF
}

TEST_F(MaskFileTest, WordsThatWouldShiftTheValuesAreWrittenReadable) {
  // An empty caption or suffix, or one with a blank, would move every later
  // value of the record; a line break in a text would start a new record.
  Mask m;
  m.printer_type = model::kElk;
  add(m, field_at(1, "AN", "", 1.0f, 1.0f, 3, "A1"));
  add(m, field_at(2, "ID", "MY KEY", 1.0f, 1.0f, 20, "A1"));
  add(m, field_at(3, "FT", "-", 1.0f, 1.0f, 5, "A1", "AB\r\nC"));
  Mask back;
  ASSERT_EQ(read_mask_text(text_of(m), shell.printers, back), 0);
  // An empty caption becomes "-" in the file and stays "-" after reading, so the two cannot be
  // told apart afterwards. The same goes for the missing suffix of the ID field below.
  EXPECT_EQ(back.fields[0].caption.view(), "-");
  EXPECT_EQ(back.fields[1].caption.view(), "MY_KEY");
  EXPECT_EQ(back.fields[1].value.as_text(), "-");
  EXPECT_EQ(back.fields[2].data.view(), "AB  C");
  EXPECT_EQ(back.fields[2].mag, 1);
}

// --- reading ---

TEST_F(MaskFileTest, ReaderTakesAnyWhiteSpaceLfAloneAndAnyDecimals) {
  std::string text = "elkc\t50.5   100 1 2.25\n2 0 1 2 0 1 4 1\n" + zeros(70) + "\n" +
                     "1\tAN  NAME 1.23456789 7 0 0 5 A1 ignored\n"
                     "\n  3\n   4   \n";
  Mask m;
  ASSERT_EQ(read_mask_text(text, shell.printers, m), 0);
  EXPECT_EQ(m.printer_type, model::kElk);
  EXPECT_EQ(m.label_length, 50.5f);
  EXPECT_EQ(m.label_width, 100.0f);
  EXPECT_EQ(m.label_gap, 2.25f);
  EXPECT_EQ(m.field_count, 1);
  EXPECT_FLOAT_EQ(m.fields[0].x, 1.23456789f);
  EXPECT_EQ(m.fields[0].mag, 3);
  EXPECT_EQ(m.fields[0].height, 4);
}

// A float in the text is the nearest float to its decimal value; what is not
// decimal notation, and what lies beyond a float's range, is no float. The
// reference is the standard library's from_chars, with a plus sign allowed.
TEST(MaskTextReaderFloats, NearestFloatOfDecimalNotationOnly) {
  struct Case {
    const char* name;
    const char* text;
    bool taken;
    // The case just above a tie lies 1e-29 past the middle between 1 and the next float. Reading
    // it as a double first would round that excess away, leave an exact tie and then give 1, so
    // the text must be converted to float in one step.
    float value;
    const char* rest;  // the next word after the float
  } cases[] = {
      {"plain", "12.5 x", true, 12.5f, "x"},
      {"plus sign", "+2.25 x", true, 2.25f, "x"},
      {"negative zero", "-0 x", true, -0.0f, "x"},
      {"point first", "-.5 x", true, -0.5f, "x"},
      {"point last", "5. x", true, 5.0f, "x"},
      {"exponent", "1.5E3 x", true, 1500.0f, "x"},
      {"exponent without digits", "1e x", true, 1.0f, "e"},
      {"signed exponent without digits", "7e+ x", true, 7.0f, "e+"},
      {"hexadecimal reads its zero", "0x1p3", true, 0.0f, "x1p3"},
      {"just above a tie rounds up", "1.00000005960464477539062500001", true, 1.00000012f, ""},
      {"a tie goes to even", "1.000000059604644775390625", true, 1.0f, ""},
      {"smallest denormal", "1.4e-45", true, std::numeric_limits<float>::denorm_min(), ""},
      {"largest", "3.4028234e38", true, std::numeric_limits<float>::max(), ""},
      {"too large", "3.5e38", false, 0, nullptr},
      {"too small", "1e-50", false, 0, nullptr},
      {"infinity", "inf", false, 0, nullptr},
      {"not a number", "nan", false, 0, nullptr},
      {"only a point", ". 1", false, 0, nullptr},
      {"two signs", "+-5", true, -5.0f, ""},
      {"two plus signs", "++5", false, 0, nullptr},
      {"sign alone", "- 5", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    MaskTextReader in(c.text);
    float v = 99.0f;
    ASSERT_EQ(in.read_float(v), c.taken) << c.name;
    // For a refused text neither the value nor the reading position is specified here. The null
    // rest of those cases must not reach the comparison below.
    if (!c.taken) continue;
    // Compares the bytes, because -0 and 0 are equal with == and a lost sign would go unnoticed.
    EXPECT_EQ(std::memcmp(&v, &c.value, sizeof v), 0) << c.name << ": " << v;
    EXPECT_EQ(in.peek_word(), c.rest) << c.name;
  }

  // The decimal point stays a point when the terminal side has switched to a
  // locale with a comma.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    MaskTextReader in("12.5 x");
    float v = 0;
    EXPECT_TRUE(in.read_float(v));
    EXPECT_EQ(v, 12.5f);
    EXPECT_EQ(in.peek_word(), "x");
    std::setlocale(LC_NUMERIC, "C");
  }

  // Texts built from the pieces that matter, against from_chars.
  const char* pieces[] = {"0",
                          "1",
                          "9",
                          ".",
                          "e",
                          "E",
                          "-",
                          "+",
                          "x",
                          "00000000000000000000",
                          "99999999999999999999",
                          "e-46",
                          "e-38",
                          "e39",
                          "7.006492e-46",
                          " "};
  // A fixed seed gives the same 20000 texts on each run, so a failure can be repeated. Among the
  // pieces, 7.006492e-46 is about half the smallest denormal, the point where rounding changes
  // from zero to a denormal.
  std::mt19937 rng(11);
  int wrong = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Joins one to six pieces. The 16 is the number of entries in pieces and must grow with the
    // list, or new entries are not drawn.
    for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) text += pieces[rng() % 16];
    const size_t start = text.find_first_not_of(' ');
    bool want = false;
    float expected = 0;
    size_t used = 0;
    if (start != std::string::npos) {
      // from_chars skips no white space and accepts no plus sign, so the reference starts at the
      // first non-blank and steps over one plus. For "+-5" it then sees "-5", while for "++5" it
      // meets the second plus and fails, as the reader must.
      size_t p = start + (text[start] == '+' ? 1 : 0);
      auto r = std::from_chars(text.data() + p, text.data() + text.size(), expected);
      want = r.ec == std::errc() && std::isfinite(expected) && p < text.size() &&
             (text[p] != '-' || (p + 1 < text.size() && text[p + 1] != '-'));
      // The number of characters the reference used up. What follows must be the next word for the
      // reader too, so for "1e" both take 1 and leave "e".
      used = static_cast<size_t>(r.ptr - text.data());
    }
    MaskTextReader in(text);
    float v = 0;
    bool got = in.read_float(v);
    auto next_word = [](std::string_view t) {
      size_t a = t.find_first_not_of(' ');
      if (a == std::string_view::npos) return std::string_view();
      // When no blank follows, find returns npos, and the huge count that results is cut by substr
      // to the end of the text.
      return t.substr(a, t.find(' ', a) - a);
    };
    bool same = got == want && (!got || (std::memcmp(&v, &expected, sizeof v) == 0 &&
                                         in.peek_word() == next_word(text.substr(used))));
    // Each mismatch is counted, but only the first five are printed, so a broken reader does not
    // flood the output.
    if (!same && ++wrong <= 5) ADD_FAILURE() << "[" << text << "]";
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(MaskFileTest, DataIsEverythingAfterTheSingleBlankAfterTheFont) {
  struct Case {
    std::string_view line_end;  // of line 1, after the font
    std::string_view data;
  } cases[] = {
      {" \r\n", ""}, {"\r\n", ""}, {"\n", ""}, {"  X  \r\n", " X  "}, {" A B\n", "A B"},
  };
  for (const Case& c : cases) {
    std::string text = "ORM 1 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) + "\r\n1 FT - 1 1 0 0 3 A1" +
                       std::string(c.line_end) + "1 1 \r\n";
    Mask m;
    ASSERT_EQ(read_mask_text(text, shell.printers, m), 0) << c.line_end;
    EXPECT_EQ(m.fields[0].data.view(), c.data);
  }
}

TEST_F(MaskFileTest, OverLongValuesAreCutToTheirFields) {
  std::string text = "ELKC 1 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) + "\r\n" +
                     "1 IDTOOLONG CAPTIONISWAYTOOLONG 1 1 0 0 20 A1FONT " + std::string(200, 'D') +
                     "\r\n1 1 \r\n";
  Mask m;
  ASSERT_EQ(read_mask_text(text, shell.printers, m), 0);
  const MaskField& f = m.fields[0];
  EXPECT_EQ(f.type.view(), "IDTOO");
  EXPECT_EQ(f.caption.view(), "CAPTIONISWAYT");
  EXPECT_EQ(f.font.view(), "A1FO");
  EXPECT_EQ(f.data.view(), "");  // not FT: dropped anyway
  EXPECT_EQ(f.mag, 1);

  std::string ft = "ELKC 1 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) + "\r\n" +
                   "1 FT - 1 1 0 0 20 A1 " + std::string(200, 'D') + "\r\n1 1 \r\n";
  ASSERT_EQ(read_mask_text(ft, shell.printers, m), 0);
  EXPECT_EQ(m.fields[0].data.view(), std::string(56, 'D'));

  std::string id = "ELKC 1 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) + "\r\n" +
                   "1 ID KEY 1 1 0 0 20 A1 \r\nSUFFIX 1 1 \r\n";
  ASSERT_EQ(read_mask_text(id, shell.printers, m), 0);
  EXPECT_EQ(m.fields[0].value.as_text(), "SUF");
}

TEST_F(MaskFileTest, FirstWordDecidesTheGeneration) {
  struct Case {
    std::string_view first;
    int16_t result, printer_type, version;
  } cases[] = {
      {"ELKC", 0, model::kElk, 2},
      {"elkb", 0, model::kElk520, 2},
      {"Orm", 0, model::kOrm, 2},
      {"ELKA", 0, model::kElk, 1},
      {"ELKCX", 0, model::kElk, 2},  // first four characters
      {"ORMX", 1, 0, 0},
      {"ELK", 1, 0, 0},
      {"FEN", 1, 0, 0},
      {"XYZ", 1, 0, 0},
      {"#1", 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The same header follows each word, so the word alone decides the result. ELKCX passes
    // because its first four characters are ELKC, while ORMX fails because its fourth character
    // still counts.
    std::string text = std::string(c.first) + " 1 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) +
                       "\r\n1 FT - 1 1 0 0 1 A1 X\r\n1 1 \r\n";
    Mask m;
    EXPECT_EQ(read_mask_text(text, shell.printers, m), c.result) << c.first;
    if (c.result == 0) {
      EXPECT_EQ(m.printer_type, c.printer_type) << c.first;
      EXPECT_EQ(m.file_version, c.version) << c.first;
    }
  }
  // A first word that is a number starts the header of a generation-0 file.
  for (std::string_view number : {"12.5", "0", ".5", "-1.0"}) {
    std::string text = std::string(number) + " 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) +
                       "\r\n1 FT - 1 1 0 0 1 A1 X\r\n\r\n";
    Mask m;
    EXPECT_EQ(read_mask_text(text, shell.printers, m), 0) << number;
    EXPECT_EQ(m.file_version, 0);
    EXPECT_EQ(m.printer_type, model::kNone);
  }
}

// --- old generations ---

TEST_F(MaskFileTest, ElkaBarCodeTakesHeightCodeAndVariant) {
  // (font, height code k) -> (height, mag, extra_a)
  struct Case {
    std::string_view font;
    int16_t code, height, mag, extra_a;
  } cases[] = {
      {"UP20", 4, 13, 15, kYes},  // the worked example
      {"UP10", 0, 2, 10, kYes},  {"EL12", 1, 5, 10, kYes}, {"EK40", 2, 8, 15, kNo},
      {"E530", 3, 10, 10, kNo},  {"E2", 4, 13, 10, kYes},  // no variant character
      {"3910", 9, 27, 10, kNo},  {"2511", 0, 2, 10, kNo},  {"28", 2, 8, 10, kNo},
  };
  // In the table the third character of a font that starts with a letter sets mag and flag: 1
  // gives 10 and yes, 2 gives 15 and yes, 3 gives 10 and no, 4 gives 15 and no, and a missing one
  // counts like 1. Fonts of digits give 10 and no. The heights agree with 2.7 * (code + 1) cut to
  // a whole number: code 4 makes 13.5, so 13.
  for (const Case& c : cases) {
    std::string text = "ELKA 40 100 1 3 2 0 1 2 1 1 4 1\r\n" + zeros(70) +
                       "\r\n1 AN X 1 1 0 0 10 " + std::string(c.font) + " \r\n" +
                       std::to_string(c.code) + " \r\n";
    Mask m;
    ASSERT_EQ(read_mask_text(text, shell.printers, m), 0) << c.font;
    const MaskField& f = m.fields[0];
    EXPECT_EQ(f.height, c.height) << c.font;
    EXPECT_EQ(f.mag, c.mag) << c.font;
    EXPECT_EQ(f.extra_a.as_int16(), c.extra_a) << c.font;
  }
}

TEST_F(MaskFileTest, OldTextFontMagComesFromThePrinterSlotsEndSequence) {
  // (model word, font) -> mag. ELKA looks in the first ELK slot only; a file
  // without model word takes the first slot that knows the font.
  struct Case {
    std::string_view word, font;
    int16_t mag;
  } cases[] = {
      {"ELKA", "A1", 1},                 // ELK slot: ESCE "1"
      {"ELKA", "B2", 2},                 // ESCE "2"
      {"ELKA", "GR", 2},                 // a graphic is "any other font" too
      {"ELKA", "F6", 1},                 // only the ORM slot has it: not found, no magnification
      {"ELKA", "ZZ", 1},                 // nobody has it
      {"", "A1", 1},     {"", "F6", 2},  // generation 0: the ORM slot is the first with F6
      {"", "D4", 1},     {"", "ZZ", 1},
  };
  for (const Case& c : cases) {
    bool graphic = c.font == "GR";
    std::string text = std::string(c.word) + (c.word.empty() ? "" : " ") +
                       "40 100 1 3 2 0 1 2 1 1 4 1\r\n" + zeros(70) + "\r\n1 FT - 1 1 0 0 1 " +
                       std::string(c.font) + " X\r\n" + (graphic ? "5.5 6.5 " : "") + "\r\n";
    Mask m;
    ASSERT_EQ(read_mask_text(text, shell.printers, m), 0) << c.word << c.font;
    EXPECT_EQ(m.fields[0].mag, c.mag) << c.word << " " << c.font;
    EXPECT_EQ(m.fields[0].height, 1);
    if (graphic) {
      EXPECT_EQ(m.fields[0].extra_a.as_float(), 5.5f);
      EXPECT_EQ(m.fields[0].extra_b, 6.5f);
    }
  }
}

TEST_F(MaskFileTest, SampleFilesOfEveryGenerationRead) {
  // Copies a sample into the shell's data directory and loads it by its base name, since load_mask
  // takes a name without extension. It fills the fixture's mask, so each call replaces what the
  // checks before it looked at.
  auto load_sample = [&](std::string_view name) {
    auto bytes = test::read_source_file("tests/data/masks/" + std::string(name));
    EXPECT_TRUE(bytes.has_value()) << name;
    shell.data_dir.write(name, bytes.value_or(""));
    std::string base(name.substr(0, name.find('.')));
    return file.load_mask(base);
  };

  ASSERT_EQ(load_sample("GEN0.MSK"), 0);
  EXPECT_EQ(mask.file_version, 0);
  EXPECT_EQ(mask.printer_type, model::kNone);
  EXPECT_EQ(mask.field_count, 4);
  EXPECT_EQ(mask.fields[0].data.view(), "GEN ZERO");
  EXPECT_EQ(mask.fields[0].mag, 1);
  EXPECT_EQ(mask.fields[1].mag, 2);  // F6, from the ORM slot
  EXPECT_EQ(mask.fields[1].data.view(), "");
  EXPECT_EQ(mask.fields[2].height, 8);
  EXPECT_EQ(mask.fields[2].mag, 10);
  EXPECT_EQ(mask.fields[2].extra_a.as_int16(), kNo);
  EXPECT_EQ(mask.fields[3].value.as_int32(), 1);
  EXPECT_EQ(mask.fields[3].height, 2);
  EXPECT_EQ(mask.fields[3].rotation, 180);

  ASSERT_EQ(load_sample("GEN1.MSK"), 0);
  EXPECT_EQ(mask.file_version, 1);
  EXPECT_EQ(mask.printer_type, model::kElk);
  EXPECT_EQ(mask.fields[0].height, 13);
  EXPECT_EQ(mask.fields[0].mag, 15);
  EXPECT_EQ(mask.fields[0].extra_a.as_int16(), kYes);
  EXPECT_EQ(mask.fields[1].mag, 2);
  EXPECT_EQ(mask.fields[2].mag, 1);
  EXPECT_EQ(mask.fields[3].extra_a.as_float(), 12.5f);
  EXPECT_EQ(mask.fields[3].extra_b, 20.0f);

  // The current generation is written back exactly as it was read.
  ASSERT_EQ(load_sample("GEN2.MSK"), 0);
  EXPECT_EQ(mask.file_version, 2);
  EXPECT_EQ(mask.fields[0].data.view(), " TWO  WORDS");
  EXPECT_EQ(mask.fields[1].value.as_text(), "001");
  EXPECT_EQ(mask.fields[3].value.as_int32(), -10);
  EXPECT_EQ(mask.fields[4].value.as_int16(), 3);
  EXPECT_EQ(mask.copy_source[27], 5);
  // Equality of the whole text also covers the values not checked one by one above, including
  // blanks and line ends.
  EXPECT_EQ(text_of(mask), *test::read_source_file("tests/data/masks/GEN2.MSK"));

  // Old generations are written with their derived mag and height and read
  // back as written; the ELKA mask now says "ELKC", the mask without printer
  // still has no model word.
  for (std::string_view old : {"GEN0.MSK", "GEN1.MSK"}) {
    ASSERT_EQ(load_sample(old), 0);
    std::string once = text_of(mask);
    Mask again;
    ASSERT_EQ(read_mask_text(once, shell.printers, again), 0);
    // GEN0 has no printer, is written without a model word and so reads as generation 0 again.
    // GEN1 is an ELK mask, gets the word ELKC and comes back as generation 2.
    EXPECT_EQ(again.file_version, old == "GEN0.MSK" ? 0 : 2);
    EXPECT_EQ(text_of(again), once) << old;
    for (int i = 0; i < mask.field_count; ++i) {
      EXPECT_EQ(again.fields[i].mag, mask.fields[i].mag) << old << i;
      EXPECT_EQ(again.fields[i].height, mask.fields[i].height) << old << i;
    }
  }
}

// --- bad files ---

TEST_F(MaskFileTest, FieldCountOutsideOneToSeventyIsANewEmptyMask) {
  // The values just outside both ends of the valid range, and a negative one.
  for (int count : {0, 71, -1}) {
    // A value that differs from the 7 in the file, so the check below can tell a param_d taken
    // from the header from one that was left untouched.
    mask.param_d = 3;
    shell.data_dir.write("BAD.MSK", "ELKC 50 60 1 2 2 0 1 2 0 1 7 " + std::to_string(count) +
                                        "\r\n" + zeros(70) +
                                        "\r\n1 FT - 1 1 0 0 1 A1 X\r\n1 1 \r\n");
    EXPECT_EQ(file.load_mask("bad"), 1) << count;
    EXPECT_EQ(mask.name.view(), "BAD");
    EXPECT_EQ(mask.field_count, 0);
    EXPECT_EQ(mask.printer_type, model::kNone);
    EXPECT_EQ(mask.label_length, 0.0f);
    EXPECT_EQ(mask.param_d, 7);  // kept: as the header left it
    for (int16_t slot : mask.row_index) EXPECT_EQ(slot, -1);
  }
}

TEST_F(MaskFileTest, TruncatedFilesAreNewEmptyMasks) {
  std::string full = text_of(full_mask(model::kElk));
  // Finds the last digit of the text and then the start of its number, the height of the last
  // record. The loop stops there because a cut inside or after that number may leave a text that
  // reads as complete.
  size_t last_value = full.find_last_not_of(" \r\n");
  last_value = full.find_last_of(' ', last_value) + 1;  // start of the last height
  for (size_t cut = 0; cut < last_value; ++cut) {
    // A fresh mask for each cut, so nothing read from a longer or shorter piece can hide a missing
    // value.
    Mask m;
    ASSERT_EQ(read_mask_text(full.substr(0, cut), shell.printers, m), 1) << cut;
  }
  mask.param_d = 5;
  shell.data_dir.write("CUT.MSK", full.substr(0, full.size() / 2));
  EXPECT_EQ(file.load_mask("CUT"), 1);
  EXPECT_EQ(mask.field_count, 0);
  EXPECT_EQ(mask.printer_type, model::kNone);
  EXPECT_EQ(mask.param_d, 9);  // read from the header before the cut
  EXPECT_EQ(mask.fields[0].number, 0);
}

TEST_F(MaskFileTest, RecordNumbersOutOfRangeOrRepeatedAreErrors) {
  // Writes two records under a header that announces two. The valid numbers are then 1 and 2: a 3
  // is refused although a mask could hold 70 fields, because the limit is the count in the file.
  auto with_numbers = [&](int a, int b) {
    return "ELKC 1 1 1 1 1 0 1 2 0 1 0 2\r\n" + zeros(70) + "\r\n" + std::to_string(a) +
           " FT - 1 1 0 0 1 A1 X\r\n1 1 \r\n" + std::to_string(b) +
           " FT - 1 1 0 0 1 A1 Y\r\n1 1 \r\n";
  };
  Mask m;
  EXPECT_EQ(read_mask_text(with_numbers(2, 1), shell.printers, m), 0);  // slot order is free
  EXPECT_EQ(m.fields[0].number, 2);
  EXPECT_EQ(read_mask_text(with_numbers(1, 3), shell.printers, m), 1);
  EXPECT_EQ(read_mask_text(with_numbers(0, 1), shell.printers, m), 1);
  EXPECT_EQ(read_mask_text(with_numbers(1, 1), shell.printers, m), 1);
  EXPECT_EQ(read_mask_text(with_numbers(1, 70000), shell.printers, m), 1);
}

TEST_F(MaskFileTest, JunkValuesAreErrors) {
  // 40000 is too large for a 16-bit value and 1e99 for a float. With the empty header the zeros
  // are read as a generation-0 header, whose field count is then 0 and so refused. The last entry
  // gives its length of 32, because the string starts with a zero byte that would otherwise end
  // it.
  const std::string bad_headers[] = {
      "ELKC inf 1 1 1 1 0 1 2 0 1 0 1",
      "ELKC nan 1 1 1 1 0 1 2 0 1 0 1",
      "ELKC 1 1 1 1 1 0 1 2 0 1 0 x1",
      "ELKC 1e99 1 1 1 1 0 1 2 0 1 0 1",
      "ELKC 1 1 40000 1 1 0 1 2 0 1 0 1",
      "",
      std::string("\0\x01\xff ELKC 1 1 1 1 1 0 1 2 0 1 0 1", 32),
  };
  for (const std::string& header : bad_headers) {
    std::string text = header + "\r\n" + zeros(70) + "\r\n1 FT - 1 1 0 0 1 A1 X\r\n1 1 \r\n";
    Mask m;
    EXPECT_EQ(read_mask_text(text, shell.printers, m), 1) << header;
  }
  // 2147483648 is one more than a 32-bit counter can hold; it must be refused and not wrap round
  // to a negative value.
  std::string bad_if = "ELKC 1 1 1 1 1 0 1 2 0 1 0 1\r\n" + zeros(70) +
                       "\r\n1 IF N 1 1 0 0 1 A1 \r\n2147483648 1 1 \r\n";
  Mask m;
  EXPECT_EQ(read_mask_text(bad_if, shell.printers, m), 1);
}

// --- load_mask ---

TEST_F(MaskFileTest, InvalidNamesSelectNoMaskAndTouchNothing) {
  mask.name = "OLD";
  add(mask, field_at(1, "FT", "-", 1.0f, 1.0f, 1, "A1", "X"));
  for (std::string_view bad : {"ABCDEFGHI", "A.B", "A*", "", "AB CD", "ÄB"}) {
    // Set again in each round, because the refused load before it has emptied the name.
    mask.name = "OLD";
    EXPECT_EQ(file.load_mask(bad), 2) << bad;
    EXPECT_TRUE(mask.name.empty());
    EXPECT_EQ(mask.field_count, 1);  // the fields stay in memory
  }
  // A refused name must not leave a file behind, neither under that name nor under OLD.
  EXPECT_TRUE(shell.data_dir.names().empty());
}

TEST_F(MaskFileTest, NamesAreUpperCasedAndFilesFoundInAnyCase) {
  shell.data_dir.write("label1.msk", text_of(full_mask(model::kElk520)));
  shell.menus.draw_menu(1);  // a screen with a printer line
  EXPECT_EQ(file.load_mask("Label1"), 0);
  EXPECT_EQ(mask.name.view(), "LABEL1");
  EXPECT_EQ(mask.printer_type, model::kElk520);
  EXPECT_EQ(mask.field_count, full_mask(model::kElk).field_count);
  EXPECT_FALSE(mask.modified);
  EXPECT_EQ(mask.field_by_number(3)->type.view(), "ID");
  EXPECT_EQ(shell.row(2).substr(0, 14), "Printer:ELK520");
  shell.menus.draw_menu(10);  // the look-up menu keeps its row-2 labels
  shell.screen.put_text(0, 2, shell.screen.normal(), "ID field:");
  EXPECT_EQ(file.load_mask("label1"), 0);
  EXPECT_EQ(shell.row(2).substr(0, 9), "ID field:");

  // Every character of the name set is accepted.
  shell.menus.draw_menu(1);
  // Both names are exactly eight characters, the longest length accepted. The result 1 means the
  // name is valid but has no file, in contrast to 2 for a refused name.
  EXPECT_EQ(file.load_mask("$&#%'()-"), 1);
  EXPECT_EQ(file.load_mask("@^{}!az9"), 1);
  EXPECT_EQ(mask.name.view(), "@^{}!AZ9");
  EXPECT_EQ(shell.row(2).substr(0, 19), std::string(19, ' '));  // a new mask has no printer
}

TEST_F(MaskFileTest, LoadingClearsEntryFlagsAndFreesStaleSlots) {
  mask.entry_asked.fill(1);
  // Leftovers of a mask with more fields: slot 5 lies behind the single field of the file loaded
  // below, so only a load that clears unused slots gets rid of it.
  mask.fields[5] = field_at(6, "AN", "STALE", 1.0f, 1.0f, 1, "A1");
  mask.fields[0].extra_a.set_int16(7);
  Mask two;
  add(two, field_at(1, "FT", "-", 1.0f, 1.0f, 1, "A1", "X"));
  shell.data_dir.write("TWO.MSK", text_of(two));
  ASSERT_EQ(file.load_mask("TWO"), 0);
  for (int16_t f : mask.entry_asked) EXPECT_EQ(f, 0);
  EXPECT_EQ(mask.fields[5].number, 0);
  EXPECT_TRUE(mask.fields[5].caption.empty());
  EXPECT_EQ(mask.fields[0].extra_a.as_int16(), 0);  // not in the file: not the old mask's
  // row_index goes from a field's number to its slot: number 1 sits in slot 0, and number 2 has no
  // field, which is marked with -1.
  EXPECT_EQ(mask.row_index[1], 0);
  EXPECT_EQ(mask.row_index[2], -1);
}

TEST_F(MaskFileTest, ModifiedMaskIsOfferedForSavingBeforeLoading) {
  mask = full_mask(model::kElk);
  mask.name = "FIRST";
  mask.modified = true;
  // The answer is queued before the call, because load_mask asks about the changed mask before it
  // turns to the new name. The result 1 belongs to SECOND, which has no file and starts as a new
  // mask.
  shell.type("Y");
  EXPECT_EQ(file.load_mask("SECOND"), 1);
  EXPECT_TRUE(shell.data_dir.exists("FIRST.MSK"));
  EXPECT_EQ(mask.name.view(), "SECOND");
  EXPECT_FALSE(mask.modified);

  mask = full_mask(model::kElk);
  mask.name = "THIRD";
  mask.modified = true;
  shell.type("N");
  // FIRST was written by the Y answer in the first half, so this load finds a file. The two halves
  // must keep this order.
  EXPECT_EQ(file.load_mask("FIRST"), 0);
  EXPECT_FALSE(shell.data_dir.exists("THIRD.MSK"));
}

TEST_F(MaskFileTest, MainScreenLoadTellsWhenTheNameHasNoMask) {
  shell.set_info_text(69, "No mask %s");
  shell.data_dir.write("HERE.MSK", text_of(full_mask(model::kElk)));
  std::ostringstream& out = batch();
  EXPECT_EQ(file.load_from_main_screen("here"), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(shell.row(1).substr(7, 8), "HERE    ");
  EXPECT_EQ(file.load_from_main_screen("gone"), 1);
  EXPECT_EQ(file.load_from_main_screen("a.b"), 2);
  // The messages show the name as typed, not in upper case. Unlike load_mask, which starts an
  // empty mask for an unknown name, this way in leaves the current mask alone.
  EXPECT_EQ(out.str(), "No mask gone\nPress any key\nNo mask a.b\nPress any key\n");
  // The mask that was current stays current, with its fields.
  EXPECT_EQ(shell.row(1).substr(7, 8), "HERE    ");
  EXPECT_EQ(mask.name, "HERE");
  EXPECT_EQ(mask.field_count, full_mask(model::kElk).field_count);
  EXPECT_EQ(shell.row(22), std::string(80, ' '));
}

// --- ask_save_mask ---

TEST_F(MaskFileTest, SaveQuestionYesSavesNoForgetsTheChange) {
  mask = full_mask(model::kElk);
  mask.modified = true;
  shell.type("x");  // not an answer letter: asked again
  shell.type("y");
  EXPECT_EQ(file.ask_save_mask(false), 1);
  EXPECT_TRUE(shell.data_dir.exists("FULL.MSK"));
  EXPECT_FALSE(mask.modified);
  // Not leaving: menu 0 and the name line are shown again.
  EXPECT_EQ(shell.menus.current_menu(), 0);
  EXPECT_EQ(shell.row(1).substr(7, 8), "FULL    ");
  // Both keys were used, so the x was read and rejected and did not stay in the queue for the next
  // question.
  EXPECT_EQ(shell.keys.remaining(), 0u);

  mask.modified = true;
  mask.label_gap = 9.0f;
  shell.type("N");
  shell.menus.draw_menu(1);
  EXPECT_EQ(file.ask_save_mask(true), 0);
  EXPECT_FALSE(mask.modified);
  // Answering N clears the modified flag without undoing the edit, so memory holds 9.0 while the
  // file still has 1.5. A later load would drop the change without asking.
  EXPECT_EQ(mask.label_gap, 9.0f);  // the change stays in memory
  EXPECT_EQ(shell.menus.current_menu(), 1);
  Mask on_disk;
  ASSERT_EQ(read_mask_text(disk("FULL.MSK"), shell.printers, on_disk), 0);
  EXPECT_EQ(on_disk.label_gap, 1.5f);
}

TEST_F(MaskFileTest, SaveQuestionShowsTheMaskName) {
  mask = full_mask(model::kElk);
  mask.modified = true;
  std::ostringstream& out = batch();
  // Replaces the setup made by batch() with the same stream plus an answer function, since the
  // question needs a reply and no key has been queued.
  shell.messages.set_batch(&out, [](std::string_view, std::string_view) { return 'N'; });
  file.ask_save_mask(true);
  EXPECT_EQ(out.str(), "Save mask FULL ?\nYes or No\n");
}

// --- save_mask ---

TEST_F(MaskFileTest, SaveWritesTheFileAndKeepsThePreviousVersionAsBak) {
  mask = full_mask(model::kOrm);
  mask.name = "LABEL";
  mask.modified = true;
  // An old generation number on purpose: saving writes the current format, so the version must be
  // 2 afterwards.
  mask.file_version = 0;
  ASSERT_EQ(file.save_mask(), save_result::kSaved);
  EXPECT_FALSE(mask.modified);
  EXPECT_EQ(mask.file_version, 2);
  std::string v1 = disk("LABEL.MSK");
  EXPECT_EQ(v1.substr(0, 4), "ORM ");
  EXPECT_EQ(v1, text_of(mask));
  EXPECT_FALSE(shell.data_dir.exists("LABEL.BAK"));
  EXPECT_EQ(shell.menus.current_menu(), 6);
  EXPECT_EQ(shell.row(1).substr(7, 5), "LABEL");

  mask.label_width = 55.0f;
  ASSERT_EQ(file.save_mask(), save_result::kSaved);
  std::string v2 = disk("LABEL.MSK");
  EXPECT_EQ(disk("LABEL.BAK"), v1);

  mask.label_width = 66.0f;
  ASSERT_EQ(file.save_mask(), save_result::kSaved);
  EXPECT_EQ(disk("LABEL.BAK"), v2);  // only the version before the last save remains
  EXPECT_NE(disk("LABEL.MSK"), v2);
  // Three saves leave two files, which also shows that no work file stays in the directory.
  EXPECT_EQ(shell.data_dir.names(), (std::vector<std::string>{"LABEL.BAK", "LABEL.MSK"}));
}

TEST_F(MaskFileTest, SaveReplacesAFileSpelledInLowerCase) {
  shell.data_dir.write("label.msk", text_of(full_mask(model::kElk)));
  ASSERT_EQ(file.load_mask("LABEL"), 0);
  std::string before = disk("label.msk");
  mask.label_gap = 4.0f;
  ASSERT_EQ(file.save_mask(), save_result::kSaved);
  // The mask keeps the spelling its file had on disk, and only the backup gets an upper-case name.
  // Writing LABEL.MSK beside label.msk would leave two files for one mask.
  EXPECT_EQ(shell.data_dir.names(), (std::vector<std::string>{"LABEL.BAK", "label.msk"}));
  EXPECT_EQ(disk("LABEL.BAK"), before);
  EXPECT_NE(disk("label.msk").find(" 4.000000 "), std::string::npos);
}

TEST_F(MaskFileTest, SaveWithoutFieldsWritesNothing) {
  mask.name = "EMPTY";
  mask.modified = true;
  std::ostringstream& out = batch();
  // An existing file under the same name shows that the check for fields comes before anything on
  // disk is touched.
  shell.data_dir.write("EMPTY.MSK", "old");
  EXPECT_EQ(file.save_mask(), save_result::kNoFields);
  EXPECT_EQ(out.str(), "Mask EMPTY has no fields\nPress a key\n");
  EXPECT_EQ(disk("EMPTY.MSK"), "old");
  EXPECT_TRUE(mask.modified);
  EXPECT_EQ(shell.data_dir.names(), std::vector<std::string>{"EMPTY.MSK"});
}

TEST_F(MaskFileTest, SaveOnAFullDiskChangesNothing) {
  mask = full_mask(model::kElk);
  mask.name = "LABEL";
  shell.data_dir.write("LABEL.MSK", "previous");
  shell.data_dir.write("LABEL.BAK", "older");
  mask.modified = true;
  std::ostringstream& out = batch();
  // One byte below the 4096 that a save asks for. The refusal must come before the backup is
  // renewed, so both files and the modified flag stay as they were.
  shell.dos.set_free_space_override(4095);
  EXPECT_EQ(file.save_mask(), save_result::kDiskFull);
  EXPECT_EQ(out.str(), "Disk full\nPress any key\n");
  EXPECT_EQ(disk("LABEL.MSK"), "previous");
  EXPECT_EQ(disk("LABEL.BAK"), "older");
  EXPECT_TRUE(mask.modified);
  EXPECT_EQ(shell.data_dir.names(), (std::vector<std::string>{"LABEL.BAK", "LABEL.MSK"}));

  shell.dos.set_free_space_override(4096);  // exactly enough
  EXPECT_EQ(file.save_mask(), save_result::kSaved);
  EXPECT_EQ(disk("LABEL.BAK"), "previous");
}

TEST_F(MaskFileTest, AFailingWriteAnywhereInASaveLeavesTheOldFiles) {
  mask = full_mask(model::kElk);
  mask.name = "LABEL";
  const std::string old_msk = text_of(full_mask(model::kOrm));
  const std::string old_bak = "the version before";
  // Brings back the same starting state before each attempt. The faults are reset last, after the
  // two writes made here, so that counting starts with the save itself.
  auto restore = [&] {
    shell.data_dir.write("LABEL.MSK", old_msk);
    shell.data_dir.write("LABEL.BAK", old_bak);
    mask.modified = true;
    shell.dos.faults().reset();
  };

  std::ostringstream& said = batch();
  restore();
  ASSERT_EQ(file.save_mask(), save_result::kSaved);
  EXPECT_EQ(said.str(), "");
  // A save without faults tells how many writes there are, so the loop below can fail each of them
  // in turn and adapts when the writer changes.
  const int writes = shell.dos.faults().writes_seen();
  ASSERT_GT(writes, 4);  // the work file line by line and the ".BAK" copy

  for (int at = 1; at <= writes; ++at) {
    // With false a single write fails and later ones work again; with true the disk stays full, so
    // clearing up after the failure has to manage without a successful write.
    for (bool from_then_on : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(at) + (from_then_on ? " and after" : ""));
      restore();
      shell.dos.faults().fail_write_at(at, ENOSPC, from_then_on);
      // The stream is shared by the whole loop and is emptied here, so the message found below
      // comes from this attempt.
      said.str("");
      EXPECT_EQ(file.save_mask(), save_result::kNotWritten);
      EXPECT_NE(said.str().find("LABEL.MSK was not saved: No space left on device"),
                std::string::npos)
          << said.str();
      EXPECT_EQ(disk("LABEL.MSK"), old_msk);
      EXPECT_EQ(disk("LABEL.BAK"), old_bak);
      EXPECT_TRUE(mask.modified);
      // The list must hold exactly these two names: an abandoned save also has to remove its work
      // file.
      EXPECT_EQ(shell.data_dir.names(), (std::vector<std::string>{"LABEL.BAK", "LABEL.MSK"}));
    }
  }
  restore();
  EXPECT_EQ(file.save_mask(), save_result::kSaved);
  EXPECT_EQ(disk("LABEL.BAK"), old_msk);
}

TEST_F(MaskFileTest, SavedMaskLoadsBackTheSame) {
  mask = full_mask(model::kElk520);
  mask.name = "ROUND";
  ASSERT_EQ(file.save_mask(), save_result::kSaved);
  EXPECT_EQ(disk("ROUND.MSK"), text_of(mask));  // with the output order recomputed
  Mask other;
  MaskFile loader(shell.shell, other);
  ASSERT_EQ(loader.load_mask("round"), 0);
  // Only after the comparison with the file, which does contain the run-time values. The loaded
  // mask has none, so they must go before the two masks can be equal.
  drop_run_time_values(mask);
  EXPECT_EQ(text_of(other), text_of(mask));
}

}  // namespace
}  // namespace kro
