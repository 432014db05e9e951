// The print menu's job preparation: printer question, matrix checks, labels,
// dates, totals and arithmetic fields, and the printer keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "platform/clock.h"
#include "program_fixture.h"
#include "queue/arithmetic.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"
#include "shell/text_format.h"
#include "support/mask_fields.h"

namespace kro::test {
namespace {

MaskField field(int16_t n, const char* type, const char* caption, int16_t length,
                const char* font = "A0", float x = 5, float y = 5) {
  return make_field(n, type, caption, font, length, x, y);
}

struct PrintFixture : ProgramFixture {
  // A mask written into the data directory and loaded.
  void use_mask(const char* name, std::vector<MaskField> fields, int16_t type = model::kElk) {
    Mask m;
    m.name = name;
    m.printer_type = type;
    m.label_width = 60;
    m.label_length = 40;
    m.field_count = static_cast<int16_t>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) m.fields[i] = fields[i];
    m.rebuild_row_index();
    data.write(std::string(name) + ".MSK", write_mask_text(program->printers, m));
    ASSERT_EQ(program->mask_file->load_mask(name), 0);
    program->lookup->entry.prepare_entry();
  }
  MaskField& f(int n) { return *program->mask.field_by_number(n); }
  PrintMenu& menu() { return *program->print_menu; }
};

std::string one_printer() {
  return "PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = ELK\nPORT = LPT1\nLF = 1\nMS = 1\n"
         "FONTS = 1\nFONT = A0\nWIDTH = 1\nHEIGTH = 2\nPASS = 1\nESCS = A0\nESCE = 1\n";
}

TEST(PrepareJob, WithoutAMask) {
  PrintFixture t;
  ASSERT_TRUE(t.start());
  t.menu().menu_field = 2;
  EXPECT_EQ(t.menu().prepare_job(), 1);
  EXPECT_EQ(t.menu().menu_field, 0);
  EXPECT_NE(t.row(22).find(t.program->messages.get_info_text(75)), std::string::npos);
}

TEST(PrepareJob, NoLabelsMovesToTheLabelsField) {
  PrintFixture t;
  ASSERT_TRUE(t.start());
  t.use_mask("PLAIN", {field(1, "AN", "NAME", 5)});
  t.type("1");  // three printers: the question is asked
  EXPECT_EQ(t.menu().prepare_job(), 3);
  EXPECT_EQ(t.menu().menu_field, 3);
  EXPECT_NE(t.row(22).find(t.program->messages.get_info_text(133)), std::string::npos);
}

TEST(PrepareJob, PrinterQuestion) {
  PrintFixture t;
  ASSERT_TRUE(t.start());
  t.use_mask("PLAIN", {field(1, "AN", "NAME", 5)});
  t.menu().copies_wanted = 3;
  t.type("x2");  // not an answer letter, then printer 2
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.menu().chosen_printer, 1);
  EXPECT_EQ(t.menu().selected_printer, 1);
  EXPECT_EQ(t.menu().job.copies, 3);
  EXPECT_EQ(t.menu().job.mask_name, "PLAIN");
  EXPECT_EQ(t.program->printers.last_label_settings[1].label_width, 60.0f);
}

TEST(PrepareJob, UnusablePrinterAnswerKeepsTheSelectedOne) {
  PrintFixture t;
  // Two printers: slot 3 has no printer, so the answer 3 is not usable.
  std::string cfg = *t.system.read("system.kro");
  cfg.replace(cfg.find("PRINTERS = 3"), 12, "PRINTERS = 2");
  t.system.write("system.kro", cfg);
  ASSERT_TRUE(t.start());
  t.use_mask("PLAIN", {field(1, "AN", "NAME", 5)});
  t.menu().copies_wanted = 1;
  t.type("3");
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.menu().chosen_printer, 2);
  EXPECT_EQ(t.menu().selected_printer, 0);
  EXPECT_NE(t.row(22).find(t.program->messages.format_info_text(94, 3L)), std::string::npos);
}

TEST(PrepareJob, OnePrinterAsksNothingAndF2StartsIt) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.use_mask("PLAIN", {field(1, "AN", "NAME", 5)});
  // Through the menu: Enter on field 0 then the labels field, F2, F10.
  t.type("{F5}7{F2}{F10}");
  t.menu().print_menu();
  EXPECT_EQ(t.menu().copies_wanted, 7);
  // The printer was started and, on a file port, has printed the job while
  // the menu waited for the next key.
  auto printed = t.data.read("lpt1.prn");
  ASSERT_TRUE(printed.has_value());
  EXPECT_NE(printed->find("#T0007T#M)"), std::string::npos);
  EXPECT_EQ(t.program->queues->queue(0).label_count, 0);
}

TEST(PrepareJob, MatrixAlreadyQueued) {
  PrintFixture t;
  ASSERT_TRUE(t.start());
  t.use_mask("MX", {field(1, "MFV", "SIZE", 4), field(2, "MFH", "COLOUR", 6)});
  t.menu().copies_wanted = 2;
  t.program->queues->queue(0).matrix_jobs = 1;
  t.type("1");
  EXPECT_EQ(t.menu().prepare_job(), 4);
  EXPECT_NE(t.row(22).find(t.program->messages.get_info_text(139)), std::string::npos);
}

TEST(PrepareJob, MatrixWithoutQuantitiesOpensTheMatrix) {
  PrintFixture t;
  ASSERT_TRUE(t.start());
  t.use_mask("MX", {field(1, "MFV", "SIZE", 4), field(2, "MFH", "COLOUR", 6)});
  t.program->lookup->state.mfv_values[0] = "S   ";
  t.program->lookup->state.mfh_values[0] = "RED   ";
  t.type("1");
  t.type("2{Enter}0{Enter}1{Enter}{F10}");  // the first row: 2, 0, 1
  EXPECT_EQ(t.menu().prepare_job(), 2);
  EXPECT_EQ(t.menu().copies_wanted, 3);
  // The values went into the queue of the printer asked for.
  const MultiValueMatrix& mx = t.program->queues->queue(0).matrix;
  EXPECT_EQ(mx.mfv_values[0], "S   ");
  EXPECT_EQ(mx.mfh_values[0], "RED   ");
}

TEST(PrepareJob, TotalsAddTheQuantityTimesTheValue) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.use_mask("TOTAL",
             {field(1, "AN", "QTY", 5), field(2, "SUM", "-", 1), field(3, "TZ1", "-", 10)});
  t.f(1).data = "2.5";
  t.menu().copies_wanted = 4;
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(3).data, " 10.000000");
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(3).data, " 20.000000");
}

TEST(Arithmetic, ExamplesAndErrors) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  MaskField times_m = field(3, "RF", "1*M", 6);
  times_m.value.set_int16(2);
  MaskField divide = field(4, "RF", "1/2", 6);
  divide.value.set_int16(2);
  MaskField bad = field(5, "RF", "1+X", 4);
  MaskField negative = field(6, "RF", "7-1", 4);
  MaskField overflow = field(7, "RF", "1*M", 3);
  overflow.value.set_int16(2);
  t.use_mask("CALC", {field(1, "AN", "A", 5), field(2, "AN", "B", 5), times_m, divide, bad,
                      negative, field(8, "AN", "C", 5), overflow});
  t.f(1).data = "2.5";
  t.f(2).data = "0";
  // Field 7 is not an AN value: a field without digits is below 0.
  t.menu().copies_wanted = 4;
  t.type("{Enter}");  // the overlong result's message
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(3).data, " 10.00");
  EXPECT_EQ(t.f(4).data, "  0.00");  // division by zero gives 0
  EXPECT_EQ(t.f(5).data, "");        // X is no operand: error 1 empties the field
  EXPECT_EQ(t.f(5).length, 4);       // the mask keeps its length
  EXPECT_EQ(t.f(6).data, "");        // field 7 holds no number yet: error 2
  EXPECT_EQ(t.f(6).length, 4);
  EXPECT_EQ(t.f(7).data, "10.");  // cut to its length after InfoText 141
}

TEST(Arithmetic, ConstantAskedOncePerMask) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  MaskField plus_k = field(2, "RF", "1+K3", 6);
  plus_k.value.set_int16(1);
  t.use_mask("KONST", {field(1, "AN", "A", 5), plus_k});
  t.f(1).data = "1";
  t.menu().copies_wanted = 1;
  t.type("{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}4.5{Enter}");
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(2).data, "   5.5");
  EXPECT_EQ(t.keys.remaining(), 0u);
  // The second job of the same mask uses the stored constant: no key needed.
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(2).data, "   5.5");
  // Loading the mask again asks again.
  ASSERT_EQ(t.program->mask_file->load_mask("KONST"), 0);
  t.f(1).data = "1";
  t.type("{Enter}");  // keep the offered value
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(2).data, "   5.5");
}

TEST(PrepareJob, DateFieldsGetTodayCutToTheirLength) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.use_mask("DATED", {field(1, "PU", "-", 8), field(2, "PU", "-", 10)});
  t.menu().copies_wanted = 1;
  // The first date is typed over, the second kept.
  t.type("31-12-99{Enter}");
  ASSERT_EQ(t.menu().prepare_job(), 0);
  LocalTime now = local_now();
  std::string today = strf("%02d-%02d-%04d", now.day, now.month, now.year);
  if (const char* expected = std::getenv("KRO_TEST_TODAY")) {
    EXPECT_EQ(today, expected);
  }
  EXPECT_EQ(t.f(1).data, "31-12-99");
  EXPECT_EQ(t.f(2).data, today);
  // Kept: the date cut to the field's length.
  t.type("{Enter}{Enter}");
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.f(1).data, today.substr(0, 8));
}

TEST(PrepareJob, JobHeaderSettings) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.use_mask("HDR", {field(1, "AN", "A", 5)});
  t.program->mask.param_o = 3;
  t.program->mask.print_mode = 1;
  t.menu().copies_wanted = 5;
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.menu().job.step_every, 3);
  EXPECT_EQ(t.menu().job.step_countdown, 3);
  EXPECT_EQ(t.menu().job.k_period, 0);
  EXPECT_EQ(t.menu().job.final_part_length, 1);
  EXPECT_EQ(t.program->spooler->pace_count[0], t.program->printers.slots[0].prio);
  t.program->mask.param_hi = 5;
  t.program->mask.param_k = 2;
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.menu().job.k_period, 2);
  EXPECT_EQ(t.menu().job.k_countdown, 2);
  EXPECT_EQ(t.menu().job.final_part_length, 0);
}

TEST(PrepareJob, MoreLabelsThanTheElkTrailerHoldsAreRefused) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.use_mask("MANY", {field(1, "AN", "A", 5)});
  t.menu().copies_wanted = 10000;
  ASSERT_EQ(t.menu().prepare_job(), 0);
  t.type("{Enter}");
  EXPECT_EQ(t.program->queues->enter_job(0, t.menu().job, "", placement::kAppend, 1), 3);
  EXPECT_EQ(t.program->queues->queue(0).job_count, 1);
  t.menu().copies_wanted = 9999;
  ASSERT_EQ(t.menu().prepare_job(), 0);
  EXPECT_EQ(t.program->queues->enter_job(0, t.menu().job, "", placement::kAppend, 1), 0);
}

TEST(PrintMenu, FromTheMaskMenuHidesQueueingAndTheQueue) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.use_mask("PLAIN", {field(1, "AN", "NAME", 5)});
  t.menu().print_entry = 1;
  t.type("{F5}2{F1}{F9}{F10}");
  t.menu().print_menu();
  EXPECT_EQ(t.program->queues->queue(0).job_count, 1);  // F1 queued nothing
  EXPECT_EQ(t.program->menus.current_menu(), 5);        // F9 showed no queue
}

TEST(PrintMenu, FeedAndHaltJobs) {
  PrintFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  EXPECT_EQ(t.menu().halt_job(-1, placement::kBehindHead), 0);
  // An ELK printer starts on the halt job; the feed job follows it.
  EXPECT_EQ(t.program->queues->printing_active[0], 1);
  EXPECT_EQ(t.menu().feed_job(-1), 0);
  const PrintQueue& q = t.program->queues->queue(0);
  EXPECT_EQ(q.position_name(0), t.program->messages.get_info_text(243).substr(0, 8));
  EXPECT_EQ(q.position_name(1), t.program->messages.get_info_text(244).substr(0, 8));
}

}  // namespace
}  // namespace kro::test
