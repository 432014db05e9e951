// The printer configuration reader.
#include "shell/system_config.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

// These tests hand configuration texts to the reader and check its status and the printer table it
// fills. Status 0 means the text was accepted; for a faulty line it is the negated line number,
// where comment lines count and blank lines do not. The keywords are expected in a fixed order, so
// many cases start from this smallest complete text and replace, insert or append lines. Changing
// its lines moves the line numbers that the error cases expect.
const char* const kMinimal =
    "PROT = LPT1\n"
    "PRINTERS = 1\n"
    "PRINTER = 1\n"
    "TYPE = ELK\n"
    "PORT = COM2\n"
    "LF = 1.0\n"
    "MS = 2.0\n"
    "FONTS = 0\n";

SystemConfigResult read(const std::string& text, PrinterTable& t) {
  return read_system_config(&text, t);
}

TEST(SystemConfig, MinimalFile) {
  PrinterTable t;
  SystemConfigResult r = read(kMinimal, t);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(t.printer_count, 1);
  EXPECT_EQ(t.slots[0].type, model::kElk);
  // COM2 becomes serial 1 with port number 1, since ports count from 0 within their kind. LPT3
  // likewise gives 2.
  EXPECT_EQ(t.slots[0].serial, 1);
  EXPECT_EQ(t.slots[0].port_number, 1);
  EXPECT_EQ(t.slots[0].prio, 0);
  EXPECT_FLOAT_EQ(t.slots[0].lf, 1.0f);
  EXPECT_FLOAT_EQ(t.slots[0].ms, 2.0f);
  EXPECT_EQ(t.printer_label[0], "ELK -> COM2");
  // Labels 0 to 2 belong to the printer slots; index 3 holds the port of the PROT line, with a
  // blank in front.
  EXPECT_EQ(t.printer_label[3], " LPT1");
  EXPECT_EQ(t.printer_summary, "     1 = ELK,");
  EXPECT_EQ(t.prot_port, 0);
  EXPECT_EQ(t.model_variety, 0);
}

TEST(SystemConfig, PrioLineAndLowerCaseKeywords) {
  PrinterTable t;
  std::string s = kMinimal;
  // Replacing zero characters inserts the line. PRIO is optional and stands between PORT and LF;
  // without it the priority is 0, as in the minimal file.
  s.replace(s.find("LF ="), 0, "PRIO = 3\n");
  ASSERT_EQ(read(s, t).status, 0);
  EXPECT_EQ(t.slots[0].prio, 3);

  // The equals sign may be left out when a blank separates keyword and value. PRINTER 2 fills
  // slots[1] although it is the only printer: the number picks the slot, not the order in the
  // file.
  PrinterTable t2;
  ASSERT_EQ(
      read("prot = com1\nprinters 1\nprinter 2\ntype elk520\nport lpt3\nlf 2.5\nms 1\nfonts 0\n",
           t2)
          .status,
      0);
  EXPECT_EQ(t2.prot_port, 1);
  EXPECT_EQ(t2.slots[1].type, model::kElk520);
  EXPECT_EQ(t2.slots[1].port_number, 2);
  EXPECT_EQ(t2.printer_label[1], "520 -> LPT3");
  EXPECT_EQ(t2.printer_label[3], " COM1");
}

TEST(SystemConfig, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    int status;
  } cases[] = {
      {"PROT = LPT1\nPRINTERS=1\n", -2},                         // a keyword against '=' is not one
      {"; comment counts\nPROT = LPT1\n\n\nPRINTER = 1\n", -3},  // blank lines do not count
      {"PROT = LPT1\nPRINTERS = \n", -2},                        // keyword without a value
      {"PROT = LPT1\nPRINTERS = 4\n", -2},                       // more printers than slots
      {"PROT = LPT1\nPRINTERS = 1\nPRINTER = 4\n", -3},          // no such slot
      {"PROT = LPT1\nPRINTERS = x\n", -2},                       // not a number
      {std::string(kMinimal).replace(std::string(kMinimal).find("FONTS = 0"), 9, "FONTS = 68"), -8},
      {std::string(kMinimal) + "", 0},
  };
  for (const Case& c : cases) {
    PrinterTable t;
    EXPECT_EQ(read(c.text, t).status, c.status) << c.text;
  }
  PrinterTable t;
  EXPECT_EQ(read_system_config(nullptr, t).status, -1);
}

// Numbers end where the examined line does (120 characters) and at a NUL,
// whatever follows on the line or in the file.
TEST(SystemConfig, NumbersEndWithTheExaminedLine) {
  struct Case {
    const char* name;
    // "PRIO = " has 7 characters. With 111 blanks the digits start in column 119, so just "12"
    // lies within the 120; with 113 blanks they start in column 121 and no number is left. The NUL
    // case passes the length 10, because a plain C string would end at the NUL.
    std::string prio_line;
    int16_t prio;
  } cases[] = {
      {"digits across column 120", "PRIO = " + std::string(111, ' ') + "12345", 12},
      {"digits from column 121 on", "PRIO = " + std::string(113, ' ') + "45", -1},
      {"a NUL in the number",
       std::string("PRIO = 7\0"
                   "8",
                   10),
       7},
  };
  for (const Case& c : cases) {
    std::string s = kMinimal;
    s.replace(s.find("LF ="), 0, c.prio_line + "\n");
    PrinterTable t;
    SystemConfigResult r = read(s, t);
    if (c.prio < 0) {
      // The inserted PRIO line is the sixth, after PROT, PRINTERS, PRINTER, TYPE and PORT.
      EXPECT_EQ(r.status, -6) << c.name;
    } else {
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(t.slots[0].prio, c.prio) << c.name;
    }
  }
}

TEST(SystemConfig, EndOfFileAnywhereIsNotAnError) {
  PrinterTable t;
  EXPECT_EQ(read("", t).status, 0);
  EXPECT_EQ(t.printer_count, 0);
  // Two printers are announced and the one given stops after its type. What was read up to the end
  // stays in the table.
  EXPECT_EQ(read("PROT = LPT1\nPRINTERS = 2\nPRINTER = 1\nTYPE = ORM\n", t).status, 0);
  EXPECT_EQ(t.slots[0].type, model::kOrm);
}

TEST(SystemConfig, FontBlocks) {
  PrinterTable t;
  // The 9 is the length of "FONTS = 0". The count must agree with the two blocks appended below.
  std::string s =
      std::string(kMinimal).replace(std::string(kMinimal).find("FONTS = 0"), 9, "FONTS = 2");
  s += "FONT = A0LONGNAME ; comment\nWIDTH = 2\nHEIGTH = 2.5\nPASS = 1\nESCS = A0\nESCE = 1X\n"
       "FONT = 39;x\nWIDTH = 0\nHEIGTH = 0\nPASS = 0\nESCS = C*\nESCE = 12345678901\n";
  ASSERT_EQ(read(s, t).status, 0);
  const PrinterSlot& p = t.slots[0];
  ASSERT_EQ(p.font_count, 2);
  // The name keeps five characters and ESCE, further down, seven. A semicolon ends the value even
  // without a blank before it, so "39;x" gives "39".
  EXPECT_EQ(p.fonts[0].name, "A0LON");  // cut to the field
  EXPECT_EQ(p.fonts[0].width, 2);
  EXPECT_FLOAT_EQ(p.fonts[0].height, 2.5f);
  EXPECT_EQ(p.fonts[0].pass, 1);
  EXPECT_EQ(p.fonts[0].esc_start, "A0");
  EXPECT_EQ(p.fonts[1].name, "39");
  EXPECT_EQ(p.fonts[1].esc_end, "1234567");
}

TEST(SystemConfig, AKeywordWithoutValueEndsTheFontListEarly) {
  PrinterTable t;
  std::string s =
      "PROT = NONE\nPRINTERS = 2\n"
      "PRINTER = 1\nTYPE = ELK\nPORT = LPT1\nLF = 1\nMS = 1\nFONTS = 3\n"
      "FONT = A0\nWIDTH = 1\nHEIGTH = 1\nPASS = 1\nESCS = A0\nESCE = 1\n"
      "FONT\n"
      "PRINTER = 2\nTYPE = ORM\nPORT = COM1\nLF = 1\nMS = 1\nFONTS = 0\n";
  ASSERT_EQ(read(s, t).status, 0);
  // Three fonts were announced but the bare FONT line ends the list after one. Reading then goes
  // on with the second printer instead of failing.
  EXPECT_EQ(t.slots[0].font_count, 1);
  EXPECT_EQ(t.slots[1].type, model::kOrm);
  EXPECT_EQ(t.prot_port, -1);
  EXPECT_EQ(t.printer_label[3], " NONE");
  EXPECT_EQ(t.model_variety, 1);
}

TEST(SystemConfig, UnknownModelAndPortAndFen) {
  PrinterTable t;
  ASSERT_EQ(read("PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = XYZ\nPORT = COM1\nLF = 1\nMS = "
                 "1\nFONTS = 0\n",
                 t)
                .status,
            0);
  EXPECT_EQ(t.slots[0].type, model::kNone);
  // An unknown model is no error: the slot gets kNone, and the label joins name and port without
  // the arrow. An unknown port, below, leaves the part after the arrow empty.
  EXPECT_EQ(t.printer_label[0], "NONECOM1");
  EXPECT_EQ(t.printer_summary, "     1 = NONE,");
  PrinterTable t2;
  ASSERT_EQ(
      read("PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = ELK\nPORT = USB9\nLF = 1\n", t2).status,
      0);
  EXPECT_EQ(t2.printer_label[0], "ELK -> ");
  // Port number 2 with serial set is the third serial port, which does not count as usable.
  EXPECT_FALSE(port_usable(PrinterSlot{.port_number = 2, .serial = 1}));
  PrinterTable t3;
  EXPECT_TRUE(read("PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = fen\n", t3).fen_refused);
}

TEST(SystemConfig, ModelVariety) {
  auto variety = [](const char* a, const char* b, const char* c, int count) {
    std::string s = "PROT = LPT1\nPRINTERS = " + std::to_string(count) + "\n";
    const char* types[] = {a, b, c};
    for (int i = 0; i < count; ++i)
      s += "PRINTER = " + std::to_string(i + 1) + "\nTYPE = " + types[i] +
           "\nPORT = LPT1\nLF = 1\nMS = 1\nFONTS = 0\n";
    PrinterTable t;
    // This has to be EXPECT, since a failing ASSERT returns without a value and the lambda returns
    // an int.
    EXPECT_EQ(read(s, t).status, 0);
    return t.model_variety;
  };
  EXPECT_EQ(variety("ELK", "ELK", "ELK", 2), 0);
  EXPECT_EQ(variety("ELK", "ORM", "ELK", 2), 1);
  // The result is one less than the number of different models: three models give 2, while two
  // alike and one other give 1 in either order.
  EXPECT_EQ(variety("ELK", "ORM", "ELK520", 3), 2);
  EXPECT_EQ(variety("ELK", "ELK", "ORM", 3), 1);
  EXPECT_EQ(variety("ELK", "ORM", "ORM", 3), 1);
}

}  // namespace
}  // namespace kro
