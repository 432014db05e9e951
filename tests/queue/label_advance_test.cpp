// The values that change from label to label: decimal stepping, rewriting
// a value in the form found in the job data, the matrix's value
// combinations, the counters and k period between copies, and the blanking
// before the last label.
#include "queue/label_advance.h"

#include <gtest/gtest.h>

#include "queue_rig.h"

namespace kro::test {
namespace {

std::vector<uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}
std::string text(const std::vector<uint8_t>& b) {
  return {b.begin(), b.end()};
}

TEST(AddToDigits, CarryAndBorrow) {
  struct Case {
    const char* digits;
    int32_t step;
    const char* result;
  } cases[] = {
      {"0098", 1, "0099"},  {"0099", 1, "0100"},    {"9999", 1, "0000"},  // carry out is dropped
      {"0100", -1, "0099"}, {"0000", -1, "9999"},   {"000", 1005, "005"}, {"  98", 5, "  03"},
      {"12A4", 7, "13A1"},  {"0500", -250, "0250"}, {"7", 0, "7"},
  };
  for (const Case& c : cases) {
    std::string d = c.digits;
    add_to_digits(d, c.step);
    EXPECT_EQ(d, c.result) << c.digits << " + " << c.step;
  }
}

TEST(ReadCounterText, EndsAtControlHashStarOrTheEnd) {
  const std::string s = "#Q010020A0123#P\r\n0456*7\n0789";
  auto data = bytes(s);
  auto at = [&](const char* v) { return static_cast<int32_t>(s.find(v)); };
  EXPECT_EQ(read_counter_text(data, at("0123")), "0123");
  EXPECT_EQ(read_counter_text(data, at("0456")), "0456");
  EXPECT_EQ(read_counter_text(data, at("0789")), "0789");
  EXPECT_EQ(read_counter_text(data, 99), "");
}

TEST(WriteValueAt, KeepsTheFormFound) {
  struct Case {
    const char* name;
    std::string data;
    const char* after;  // the value starts behind the first occurrence of this
    const char* value;
    std::string expected;
  } cases[] = {
      {"text, lower case as capitals, blanks to the old width", "\n\r#Q010020Aabcde\n\r#T0001T",
       "#Q010020A", "xy", "\n\r#Q010020AXY   \n\r#T0001T"},
      {"text longer than the field is cut", "#Q010020Aabc\n\r", "#Q010020A", "wxyz",
       "#Q010020AWXY\n\r"},
      {"EAN-8 bars with their check digit", "\n\r#S301002010#ZB12345670#Q012029S1234  5670\n\r",
       "#ZB", "9638507", "\n\r#S301002010#ZB96385074#Q012029S1234  5670\n\r"},
      {"EAN-8 human line keeps its grouping", "\n\r#S301002010#ZB12345670#Q012029S1234  5670\n\r",
       "#Q012029S", "9638507", "\n\r#S301002010#ZB12345670#Q012029S9638  5074\n\r"},
      {"EAN-8 human line with magnification fields",
       "\n\r#S301002000#]4400025004#P12345670#Q014043S#]22#P1234 5670\n\r", "S#]22#P", "9638507",
       "\n\r#S301002000#]4400025004#P12345670#Q014043S#]22#P9638 5074\n\r"},
      {"EAN-8 value with its own check digit", "#S301002010#ZB12345670\n\r", "#ZB", "96385074",
       "#S301002010#ZB96385074\n\r"},
      {"EAN-13 bars", "#S201002010#ZB4006381333931\n\r", "#ZB", "400638133394",
       "#S201002010#ZB4006381333948\n\r"},
      {"interleaved 2 of 5 digits", "#SI01002010123456\n\r", "#SI01002010", "654321",
       "#SI01002010654321\n\r"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = bytes(c.data);
    size_t at = c.data.find(c.after);
    ASSERT_NE(at, std::string::npos) << c.name;
    write_value_at(data, static_cast<int32_t>(at + std::strlen(c.after)), c.value);
    EXPECT_EQ(text(data), c.expected) << c.name;
  }
  // Positions outside the data change nothing.
  std::vector<uint8_t> data = bytes("#Q010020Aabc");
  write_value_at(data, -1, "zz");
  write_value_at(data, 12, "zz");
  EXPECT_EQ(text(data), "#Q010020Aabc");
}

TEST(BlankRuns, UpToTheFirstControlBlankOrDelete) {
  auto data = bytes("AB#QXYZ\n\rCD EF\x7FGH");
  int16_t list[] = {4, 9, 0, 1};  // closed by 0: offset 1 is not blanked
  blank_runs(data, list);
  EXPECT_EQ(text(data), "AB#Q   \n\r   EF\x7FGH");
}

// A matrix job whose data holds an MFV and an MFH text value on one label.
struct MatrixJob {
  std::string data;
  PrintJob job;
  MatrixJob() {
    data = "\n\n\r#Q010020AV1\n\r#Q010030AH1\n\r#T0001T#M)";
    job.mask_name = "MATRIX";
    job.mfv_flag = job.mfh_flag = 1;
    job.mfv_positions[0] = static_cast<int16_t>(data.find("V1"));
    job.mfh_positions[0] = static_cast<int16_t>(data.find("H1"));
    job.step_every = job.step_countdown = 1;
  }
};

TEST(StepMatrix, TwoZeroOneInOneRow) {
  // Quantities 2, 0 and 1 for MFV values 1-3 of MFH value 1: the value
  // preparation has placed the first label and taken one from the first cell.
  QueueRig rig;
  MultiValueMatrix& m = rig.queues.queue(0).matrix;
  m.across = 1;
  for (int i = 0; i < 12; ++i) {
    m.mfv_values[static_cast<size_t>(i)] = "V" + std::to_string(i + 1);
    m.mfh_values[static_cast<size_t>(i)] = "H" + std::to_string(i + 1);
  }
  m.quantities[0][0] = 2 - 1;
  m.quantities[0][2] = 1;
  MatrixJob mj;
  mj.job.copies = 3;
  ASSERT_EQ(rig.queues.enter_job(0, mj.job, mj.data, 0, 0), 0);
  EXPECT_EQ(rig.queues.queue(0).matrix_jobs, 1);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  auto label = [&](const char* v) {
    std::string l = mj.data;
    l.replace(l.find("V1"), 2, v);
    return l;
  };
  EXPECT_EQ(rig.ports.lpt[0].received, label("V1") + label("V1") + label("V3"));
  EXPECT_EQ(m.quantities[0][0], 0);
  EXPECT_EQ(m.quantities[0][2], 0);
}

TEST(StepMatrix, MarkerStaysWhileTheRestOfASplitJobWaits) {
  // Stop after the current label splits the matrix job: the label being sent
  // ends, the printer stops at the EMPTY head, and the rest of the job still
  // waits on the queue's one matrix table, which a second matrix job must
  // not take.
  QueueRig rig;
  MultiValueMatrix& m = rig.queues.queue(0).matrix;
  m.across = 1;
  m.mfv_values[0] = "V1";
  m.mfh_values[0] = "H1";
  m.quantities[0][0] = 3 - 1;
  MatrixJob mj;
  mj.job.copies = 3;
  ASSERT_EQ(rig.queues.enter_job(0, mj.job, mj.data, 0, 0), 0);
  rig.ports.lpt[0].budget = 5;  // the printer takes 5 bytes of label 1, then is busy
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  for (int i = 0; i < 100; ++i) rig.spooler.spooler_tick();
  ASSERT_EQ(rig.ports.lpt[0].received.size(), 5u);
  ASSERT_EQ(rig.queues.requeue_head(0), 1);
  rig.ports.lpt[0].budget = -1;
  rig.drain();
  ASSERT_EQ(rig.names(0), (std::vector<std::string>{"EMPTY   ", "MATRIX"}));
  EXPECT_NE(rig.queues.queue(0).matrix_jobs, 0);
  // Started again, the rest prints and the marker goes with the last label.
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(rig.queues.queue(0).matrix_jobs, 0);
  EXPECT_EQ(rig.ports.lpt[0].received.size(), 3 * mj.data.size());
}

TEST(StepMatrix, ResultsAndTheEndOfTheMatrix) {
  QueueRig rig;
  MultiValueMatrix& m = rig.queues.queue(0).matrix;
  m.across = 1;
  m.mfv_values[0] = "V1";
  m.mfv_values[1] = "V2";
  m.mfh_values[0] = "H1";
  m.mfh_values[2] = "H3";
  m.quantities[0][0] = 1;
  m.quantities[2][0] = 2;
  m.quantities[0][1] = 1;
  MatrixJob mj;
  mj.job.copies = 1;
  ASSERT_EQ(rig.queues.enter_job(0, mj.job, mj.data, 0, 0), 0);
  PrintQueue& q = rig.queues.queue(0);
  PrintJob& job = *q.job_at(q.head->next);
  struct Step {
    int16_t result;
    const char* values;  // MFV then MFH as written into the data
  } steps[] = {
      {matrix_step::kSame, "V1H1"},  {matrix_step::kMoved, "V1H3"},    {matrix_step::kSame, "V1H3"},
      {matrix_step::kMoved, "V2H1"}, {matrix_step::kFinished, "V2H1"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(step_matrix(rig.queues, 0, job), s.result) << s.values;
    std::string d = rig.data_of(0, job);
    EXPECT_EQ(d.substr(d.find("#Q010020A") + 9, 2) + d.substr(d.find("#Q010030A") + 9, 2),
              s.values);
  }
  EXPECT_EQ(job.mfv_flag, 1);  // back to the first value once the matrix is done
  PrintJob plain;
  EXPECT_EQ(step_matrix(rig.queues, 0, plain), matrix_step::kNotMatrix);
}

TEST(AdvanceLabel, ACounterChangesAfterEveryThirdLabel) {
  QueueRig rig;
  std::string data = "\n\r#Q010020A0098\n\r#S301002010#ZB0098#P\n\r";
  PrintJob job;
  job.mask_name = "COUNT";
  job.copies = 6;
  job.step_every = job.step_countdown = 3;
  job.counter_count = 1;
  job.counters[0].step = 1;
  job.counters[0].position_count = 2;
  job.counters[0].positions[0] = static_cast<int16_t>(data.find("0098"));
  job.counters[0].positions[1] = static_cast<int16_t>(data.rfind("0098"));
  ASSERT_EQ(rig.queues.enter_job(0, job, data, 0, 0), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  std::string stepped = data;
  stepped.replace(stepped.find("0098"), 4, "0099");
  stepped.replace(stepped.rfind("0098"), 4, "0099");
  EXPECT_EQ(rig.ports.lpt[0].received, data + data + data + stepped + stepped + stepped);
}

TEST(AdvanceLabel, ACounterInATextSlotReplacesTheHeadByACopy) {
  QueueRig rig;
  std::string data = "LABEL";
  PrintJob job;
  job.mask_name = "SLOT";
  job.copies = 3;
  job.step_every = job.step_countdown = 1;
  job.text_slots[0] = "0007";
  job.counter_count = 1;
  job.counters[0].step = 1;
  job.counters[0].position_count = 1;
  job.counters[0].positions[0] = 0;  // the first text slot
  ASSERT_EQ(rig.enter(0, "NEXT", 1, 0, "J2"), 0);
  ASSERT_EQ(rig.queues.enter_job(0, job, data, 1, 0), 0);  // [EMPTY, SLOT, J2]
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  const int32_t first_at = rig.queues.queue(0).first;
  rig.ports.lpt[0].budget = 6;  // one label and the first byte of the next
  rig.spooler.spooler_tick();
  PrintQueue& q = rig.queues.queue(0);
  EXPECT_NE(q.first, first_at);  // a copy of the job is the head now
  EXPECT_EQ(rig.queues.head(0).text_slots[0], "0008");
  EXPECT_EQ(rig.queues.head(0).copies, 2);
  EXPECT_EQ(q.label_count, 3);
  EXPECT_EQ(q.job_count, 2);
  rig.ports.lpt[0].budget = -1;
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received, "LABELLABELLABELNEXT");
}

TEST(AdvanceLabel, TheKPeriodDecidesWhichCopiesLeaveOutTheirEnd) {
  QueueRig rig;
  PrintJob job;
  job.mask_name = "KPER";
  job.copies = 4;
  job.step_every = job.step_countdown = 1;
  job.k_period = job.k_countdown = 3;
  job.final_part_length = 2;
  ASSERT_EQ(rig.queues.enter_job(0, job, "0123456789", 0, 0), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  // k 3 and 2: one byte more than the final part stays out; k 1, and the
  // last copy: the whole label.
  EXPECT_EQ(rig.ports.lpt[0].received,
            "0123456"
            "0123456"
            "0123456789"
            "0123456789");
}

TEST(PrepareLastLabel, BlanksBeforeTheLastCopy) {
  QueueRig rig;
  const std::string data = "AB#QXYZ\n\rCD";
  PrintJob job;
  job.mask_name = "BLANK";
  job.copies = 2;
  job.step_every = job.step_countdown = 1;
  job.blank_list[0] = 4;
  ASSERT_EQ(rig.queues.enter_job(0, job, data, 0, 0), 0);
  job.copies = 1;
  ASSERT_EQ(rig.queues.enter_job(0, job, data, 0, 0), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  const std::string blanked = "AB#Q   \n\rCD";
  EXPECT_EQ(rig.ports.lpt[0].received, data + blanked + blanked);

  // A job of one copy that the printer starts on directly.
  rig.ports.lpt[0].received.clear();
  ASSERT_EQ(rig.queues.enter_job(0, job, data, 0, 0), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received, blanked);
}

}  // namespace
}  // namespace kro::test
