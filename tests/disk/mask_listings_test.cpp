// Mask listings: the listing lines with the header values in their columns,
// the field rows, the listing on the screen, the report-printer streams of
// a listing and of DIR.TMP, the label-printer refusals, and the mask's own
// files deleted after the question.

#include "disk/mask_listings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "disk/field_rows.h"
#include "platform/dir_listing.h"
#include "support/mask_fields.h"
#include "support/shell_fixture.h"

namespace kro::test {
namespace {

// Records what a listing sends to a report printer. It accepts each write and always reports
// itself available, so a refusal in these tests comes from the printer choice and not from the
// stream. finished counts the calls that end a printout.
struct CaptureStream : ReportStream {
  std::string text;
  int finished = 0;
  bool write(const std::string& t) override {
    text += t;
    return true;
  }
  bool available() const override { return true; }
  void finish() override { ++finished; }
};

MaskField field(int n, const char* type, const char* caption, const char* font) {
  return make_field(n, type, caption, font, 8);
}

// listings takes mask, queues, selected and the two streams, so those members stand above it and
// are built first. The question callback reads answer when a question comes, which lets a test
// change it between calls. prn serves prot_port 0 and aux prot_port 1; -1 means no report printer.
struct Listings : ::testing::Test, ShellFixture {
  Mask mask;
  PrintQueues queues{shell, mask};
  int16_t selected = 0;
  char answer = 'Y';  // the answer to every question
  CaptureStream prn, aux;
  std::ostringstream shown;
  MaskListings listings{shell, mask, queues, selected, ReportPrinters{&prn, &aux}};

  Listings() {
    load_shipped_texts();
    load_system_config(source_text("data/system/system.kro"));
    messages.set_batch(&shown, [this](std::string_view, std::string_view) { return answer; });
    mask.name = "LABEL1";
    mask.label_width = 50.5f;
    mask.label_length = 30.0f;
    mask.labels_across = 2;
    mask.label_gap = 2.5f;
    mask.param_k = 12;
    mask.param_o = 7;
  }
  void add(MaskField f) {
    append_field(mask, f);
    mask.rebuild_row_index();
  }
  // Fields 1..n, every third an FT with a second row.
  void add_fields(int n) {
    // The FT text, such as TEXT OF FIELD 3 ON TWO ROWS, has 27 characters and runs past the 20 of
    // the first row. So n fields give n + n / 3 rows: 9 give 12.
    for (int i = 1; i <= n; ++i) {
      MaskField f = i % 3 == 0 ? field(i, "FT", "-", "A0") : field(i, "AN", "NAME", "A0");
      if (i % 3 == 0) f.data = "TEXT OF FIELD " + std::to_string(i) + " ON TWO ROWS";
      add(f);
    }
  }
};

TEST_F(Listings, HeaderLinesCarryTheirValuesAtTheirColumns) {
  // Numbers are right-aligned in their places: 50.5 takes five from column 20 with one blank in
  // front, and 7 takes two from column 21.
  struct Case {
    int line;
    size_t column;
    const char* value;
  } cases[] = {
      {7, 20, " 50.5"}, {8, 20, " 30.0"}, {9, 22, "2"},  {10, 20, "  2.5"},
      {11, 22, "0"},    {12, 21, "12"},   {13, 22, "0"}, {14, 22, "0"},
      {15, 22, "1"},    {16, 21, " 7"},   {17, 22, "2"},
  };
  for (const Case& c : cases) {
    std::string line = listings.listing_line(c.line);
    EXPECT_EQ(line.substr(c.column, std::string(c.value).size()), c.value) << "line " << c.line;
  }
  // The label before the value is the header screen's own.
  EXPECT_EQ(listings.listing_line(7).substr(0, 20), menus.line(7, 1).substr(0, 20));
  // The value covers columns 20 to 24, so the menu line has to reappear unchanged from column 25.
  EXPECT_EQ(listings.listing_line(7).substr(25), menus.line(7, 1).substr(25));
  EXPECT_EQ(listings.listing_line(4), messages.format_info_text(28, "LABEL1"));
  EXPECT_EQ(listings.listing_line(5), "");
  EXPECT_EQ(listings.listing_line(19), "");
  EXPECT_EQ(listings.listing_line(6), menus.line(7, 3));
  EXPECT_EQ(listings.listing_line(21), menus.line(10, 1));
  EXPECT_EQ(listings.listing_line(23), menus.line(10, 3));
}

TEST_F(Listings, FieldRowsShowEachTypeInItsColumns) {
  MaskField ft = field(1, "FT", "-", "A0");
  ft.data = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  ft.x = 12.5f;
  MaskField inc = field(2, "IF", "COUNT", "A4");
  inc.value.set_int32(-25);
  MaskField bar = field(3, "AN", "EAN", "EL10");
  // extra_a holds a 16-bit yes or no for the bar code but a float height for the LG graphic below,
  // so it must be set in the form the font calls for.
  bar.extra_a.set_int16(kYes);
  // Kept in tenths: 25 is shown as 2.5.
  bar.mag = 25;
  bar.height = 120;
  // The 3 in the type moves to a column of its own as the reference, and the value 4 is shown as
  // the first character.
  MaskField dw = field(4, "DW3", "-", "A0");
  dw.value.set_int16(4);
  MaskField li = field(5, "LI", "-", "-");
  li.value.set_float(40.0f);
  MaskField rf = field(6, "RF", "1+2", "A0");
  // Length 6 and value 2 share one column and come out as 6.2.
  rf.length = 6;
  rf.value.set_int16(2);
  MaskField logo = field(7, "AN", "LOGO", "LG");
  logo.extra_b = 20.0f;
  logo.extra_a.set_float(10.5f);
  const std::string entry_mode = messages.get_info_text(10);
  struct Case {
    const char* label;
    MaskField f;
    int which;
    size_t column;
    const char* text;
  } cases[] = {
      {"FT text", ft, 1, 12, "ABCDEFGHIJKLMNOPQRST"},
      {"FT rest", ft, 2, 12, "UVWXY   "},
      {"FT x", ft, 1, 67, " 12.5"},
      {"FT y not placed", ft, 1, 74, "-----"},
      {"IF step", inc, 2, 21, "-25"},
      {"bar-code font", bar, 1, 37, "EL"},
      {"bar-code variant", bar, 1, 40, "0"},
      {"human-readable line", bar, 1, 44, "Y"},
      {"bar-code mag", bar, 1, 48, "2.5"},
      {"bar-code height", bar, 1, 52, "120"},
      {"DW type", dw, 1, 5, "DW  "},
      {"DW reference", dw, 1, 9, " 3"},
      {"DW caption dashes", dw, 1, 13, "------------------"},
      {"DW first character", dw, 1, 62, " 4"},
      {"LI length column", li, 1, 33, "--"},
      {"LI font column", li, 1, 36, "--"},
      {"LI length", li, 2, 73, " 40.0"},
      {"RF digits", rf, 1, 33, "6.2"},
      {"text font letter", rf, 1, 37, "A"},
      {"text pitch", rf, 1, 44, "0"},
      {"entry mode", rf, 1, 63, entry_mode.c_str()},
      {"graphic width", logo, 2, 65, " 20.0"},
      {"graphic height", logo, 2, 73, " 10.5"},
      {"graphic alignment", logo, 1, 63, "-"},
  };
  for (const Case& c : cases) {
    std::string row = field_list_row(c.f, c.which, printers, messages);
    // The size is asserted first because the checks below read fixed columns up to 79, where the
    // frame byte must stand as it does at column 0.
    ASSERT_EQ(row.size(), 80u) << c.label;
    EXPECT_EQ(row.substr(c.column, std::string(c.text).size()), c.text) << c.label;
    EXPECT_EQ(row[0], '\xba') << c.label;
    EXPECT_EQ(row[79], '\xba') << c.label;
  }
  // The logo and the bar code are both of type AN, so the second row depends on the font and not
  // on the type alone.
  EXPECT_TRUE(has_second_row(logo, printers));
  EXPECT_FALSE(has_second_row(bar, printers));
  EXPECT_FALSE(has_second_row(rf, printers));
}

TEST_F(Listings, TheScreenListingScrollsTheFieldsInAtRow21) {
  add_fields(9);  // 12 field rows: three FT fields with two
  EXPECT_EQ(listings.list_to_screen(), 0);
  std::vector<std::string> rows = listings.field_rows();
  ASSERT_EQ(rows.size(), 12u);
  // Row 21 holds the last row; the 18 rows of the window end with the fields.
  EXPECT_EQ(display.row_bytes(21), rows[11]);
  EXPECT_EQ(display.row_bytes(20), rows[10]);
  // The first of 12 rows lands on row 21 - 11 = 10. Above it stay the last six of the 20 header
  // lines, from 18 on row 4 to 23 on row 9.
  EXPECT_EQ(display.row_bytes(10), rows[0]);
  EXPECT_EQ(display.row_bytes(9).substr(0, 10), listings.listing_line(23).substr(0, 10));
  EXPECT_EQ(display.row_bytes(4).substr(0, 20), listings.listing_line(18).substr(0, 20));
}

// The result is 0 when the listing ran to its end, otherwise the code of the key that ended it: 61
// for F3, 68 for F10. F9 pauses, and F2 is swallowed during the pause.
TEST_F(Listings, KeysDuringTheScreenListing) {
  add_fields(30);
  type("{F3}");
  EXPECT_EQ(listings.list_to_screen(), 61) << "F3 ends it and is handed back";
  type("{F9}{F1}");
  EXPECT_EQ(listings.list_to_screen(), 0) << "F1 ends the pause, the listing goes on";
  type("{F9}{F2}{F10}");
  EXPECT_EQ(listings.list_to_screen(), 68) << "F2 does not end a pause; F10 does";
}

TEST_F(Listings, TheReportPrinterGetsEveryLineThenAFormFeed) {
  add_fields(4);
  printers.prot_port = 1;
  EXPECT_EQ(listings.list_to_report_printer(), 0);
  std::string want;
  for (int n = 4; n <= 23; ++n) want += listings.listing_line(n) + "\n";
  for (const std::string& r : listings.field_rows()) want += r + "\n";
  EXPECT_EQ(aux.text, want + "\f");
  EXPECT_EQ(prn.text, "");
  EXPECT_EQ(aux.finished, 1);
}

TEST_F(Listings, NoReportPrinterIsRefused) {
  printers.prot_port = -1;
  // -2 means that the printer was refused, while a missing list file gives -1.
  EXPECT_EQ(listings.list_to_report_printer(), -2);
  EXPECT_NE(shown.str().find(messages.get_info_text(127)), std::string::npos);
}

TEST_F(Listings, TheDirectoryPrintoutIsDoubleSpacedAndEndsWithAFormFeed) {
  data_dir.write("A.MSK", "x");
  data_dir.write("B.MSK", "x");
  ASSERT_EQ(run_dir_command(dos, "*.MSK", "DIR.TMP"), 0);
  printers.prot_port = 0;
  EXPECT_EQ(listings.print_list_file("DIR.TMP"), 0);
  std::string t = prn.text;
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '\f');
  EXPECT_EQ(t.find('\r'), std::string::npos) << "read as a text file";
  // Every line longer than 5 characters keeps its line end and gets one more.
  EXPECT_NE(t.find(" Volume in drive C has no label\n\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nA        MSK "), std::string::npos) << t;
  EXPECT_EQ(t.find("\n\n\n"), std::string::npos) << "short lines are left out";
}

TEST_F(Listings, AMissingListFileSaysSo) {
  printers.prot_port = 0;
  EXPECT_EQ(listings.print_list_file("DIR.TMP"), -1);
  EXPECT_NE(shown.str().find("ListFile not Found!"), std::string::npos);
}

TEST_F(Listings, LongLinesArePrintedInPiecesOf80) {
  // A read holds the line end: "abcd" and its end are 5 characters, "short" 6.
  data_dir.write("DIR.TMP", std::string(100, 'x') + "\r\nabcd\r\nshort\r\n");
  printers.prot_port = 0;
  EXPECT_EQ(listings.print_list_file("DIR.TMP"), 0);
  // The first 80 x get one line end. The other 20 keep their own and get one more, abcd is dropped
  // at 5 characters, and short passes at 6.
  EXPECT_EQ(prn.text, std::string(80, 'x') + "\n" + std::string(20, 'x') + "\n\n" + "short\n\n\f");
}

TEST_F(Listings, ALabelPrinterOfAnotherModelIsRefused) {
  add_fields(3);
  answer = '1';  // printer 1 is an ELK
  EXPECT_EQ(listings.list_to_label_printer(), -2);
  EXPECT_NE(shown.str().find(messages.get_info_text(126)), std::string::npos) << shown.str();
  EXPECT_EQ(queues.queue(0).job_count, 0);
}

TEST_F(Listings, WithOnePrinterThePrintMenusPrinterIsTakenWithoutAQuestion) {
  add_fields(3);
  printers.printer_count = 1;
  printers.slots[0].type = model::kOrm;
  // The printer table was changed after queues was built, so the queues are set up again before
  // the listing uses them.
  ASSERT_EQ(queues.init_queues(), 0);
  selected = 0;
  answer = '9';  // a question would pick no printer
  EXPECT_EQ(listings.list_to_label_printer(), 0);
  EXPECT_EQ(shown.str().find(messages.get_info_text(99)), std::string::npos);
  EXPECT_EQ(queues.printing_active[0], 1);
  // 20 header lines and 4 field rows, each framed as ESC a ... ESC a LF LF.
  const PrintJob& job = queues.head(0);
  EXPECT_EQ(job.copies, 1);
  EXPECT_EQ(job.mask_name.view(), "LABEL1");
  std::string data(reinterpret_cast<const char*>(queues.queue(0).data_of(job)),
                   static_cast<size_t>(job.data_length));
  size_t frames = 0;
  // The literal is split because the letter a is a hex digit: written in one piece, it would be
  // read as part of the escape before it. ESC a LF LF closes a frame, so counting it counts the
  // frames.
  for (size_t at = data.find("\x1b"
                             "a\n\n");
       at != std::string::npos; at = data.find("\x1b"
                                               "a\n\n",
                                               at + 1))
    ++frames;
  EXPECT_EQ(frames, 24u);
  // The searched frame is 28 bytes long and ends the data, so the heading, the first listing line,
  // comes last in the job. Its blanks are sent as @.
  EXPECT_EQ(data.rfind("\x1b"
                       "aListing@of@mask@LABEL1\x1b"
                       "a\n\n"),
            data.size() - 28);
}

TEST_F(Listings, TheMasksFilesAreListedAndDeletedOnYes) {
  data_dir.write("LABEL1.MSK", "m");
  data_dir.write("label1.bak", "b");
  data_dir.write("LABEL1.001", "r");
  data_dir.write("LABEL10.MSK", "other");
  answer = 'N';
  listings.delete_mask_files();
  EXPECT_EQ(data_dir.names().size(), 4u) << "no: nothing goes";
  // Three names of 16 columns each, shown in upper case even for label1.bak. LABEL10 shares the
  // prefix but is not among them.
  EXPECT_EQ(row(5).substr(0, 48), "LABEL1.001      LABEL1.BAK      LABEL1.MSK      ");
  EXPECT_NE(shown.str().find(messages.get_info_text(26)), std::string::npos);
  answer = 'Y';
  listings.delete_mask_files();
  // The backup goes too, unlike with delete_mask_set, which keeps it.
  EXPECT_EQ(data_dir.names(), std::vector<std::string>{"LABEL10.MSK"});
}

TEST_F(Listings, NoFilesOfTheMaskSaySo) {
  listings.delete_mask_files();
  EXPECT_NE(shown.str().find(messages.get_info_text(27)), std::string::npos);
}

}  // namespace
}  // namespace kro::test
