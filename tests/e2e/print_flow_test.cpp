// The print path as a user walks it, in a real terminal with a network
// printer on loopback: load a mask, type its values and the quantity matrix,
// print at once, watch the queue, lose the printer in the middle of the run,
// start it again, and leave the menus while it prints.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "masks/mask.h"
#include "masks/mask_file.h"
#include "shell/system_config.h"
#include "support/mask_fields.h"
#include "support/printer_sim.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::e2e {
namespace {

using test::copy_source_files;
using test::file_text;
using test::PrinterSim;
using test::TempDir;

// A matrix mask (sizes down, colours across) whose labels are larger than
// the printer's receive buffer: sixty blank text fields fill each label.
std::string big_mask(const PrinterTable& printers) {
  Mask m;
  m.name = "BIG";
  m.printer_type = model::kElk;
  m.label_width = 100;
  m.label_length = 90;
  auto add = [&](const char* type, std::string caption, int16_t length, float y) {
    test::append_field(m, test::make_field(m.field_count + 1, type, caption, "A8", length, 2, y));
  };
  add("MFV", "SIZE", 4, 2);
  add("MFH", "COLOUR", 8, 4);
  for (int i = 1; i <= 60; ++i) add("AN", "T" + std::to_string(i), 56, static_cast<float>(5 + i));
  m.rebuild_row_index();
  return write_mask_text(printers, m);
}

struct PrintInstall {
  TempDir system{"kro-flow-sys"};
  TempDir data{"kro-flow-data"};
  PrinterSim& sim;
  explicit PrintInstall(PrinterSim& printer) : sim(printer) {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = " + sim.target() + "\n");
    PrinterTable printers;
    std::string cfg = *system.read("system.kro");
    read_system_config(&cfg, printers);
    data.write("BIG.MSK", big_mask(printers));
  }
};

std::vector<int> complete_labels(const std::string& stream, const std::string& all, size_t label) {
  // Which labels of the full run a stream holds whole, by their offsets.
  std::vector<int> whole;
  for (size_t at = 0, n = 0; at + label <= all.size(); at += label, ++n)
    if (stream.find(all.substr(at, label)) != std::string::npos)
      whole.push_back(static_cast<int>(n));
  return whole;
}

TEST(PrintFlow, ValuesMatrixPrintErrorRestartAndLeavingWhilePrinting) {
  KRO_SKIP_WITHOUT_TMUX();
  PrinterSim::Options options;
  options.receive_buffer = 2048;
  PrinterSim sim(options);
  ASSERT_TRUE(sim.ok());
  PrintInstall in(sim);

  // What the printer is to receive: the batch command with the same values.
  std::string expected, err;
  ASSERT_EQ(
      run_command({KRO_BINARY, "render",         "BIG",    "--mfv",       "1=S",    "--mfv",
                   "2=M",      "--mfh",          "1=RED",  "--mfh",       "2=NAVY", "--quantity",
                   "1,1=2",    "--quantity",     "1,2=1",  "--quantity",  "2,2=2",  "--as-sent",
                   "--system", in.system.path(), "--data", in.data.path()},
                  &expected, &err),
      0)
      << err;
  const size_t label = expected.size() / 5;
  ASSERT_EQ(label * 5, expected.size());
  ASSERT_GT(label, 4096u) << "labels must be larger than the printer's buffer";
  sim.close_after(3 * label + label / 2);  // the printer goes away in label 4

  TmuxOptions o;
  o.command = {KRO_BINARY};
  o.env = {{"SYSKRO", in.system.path()}, {"USRKRO", in.data.path()}};
  TmuxSession t(o);
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));

  // The mask name and F2: the mask loads, then the print menu opens.
  ASSERT_TRUE(t.type("BIG{F2}"));
  ASSERT_TRUE(t.wait_for_text("Print menu"));
  // No ID field: Enter opens the data entry. Sizes, then colours, then back.
  ASSERT_TRUE(t.type("{Enter}"));
  ASSERT_TRUE(t.wait_for_text("SIZE:"));
  ASSERT_TRUE(t.type("S{Enter}M{F1}RED{Enter}NAVY{F10}"));
  // The quantity matrix opens: RED/S 2, RED/M 1, NAVY/M 2.
  ASSERT_TRUE(t.wait_for_text("RED"));
  ASSERT_TRUE(t.type("2{Enter}1{Enter}{F1}{F3}2{Enter}{F10}"));
  ASSERT_TRUE(
      t.wait_until([](const std::string& s) { return s.find("    5") != std::string::npos; },
                   "5 labels in the labels field"));
  // Print now, on printer 1.
  ASSERT_TRUE(t.type("{F2}"));
  ASSERT_TRUE(t.wait_for_text("1 = ELK,"));  // the printer question with the summary
  ASSERT_TRUE(t.type("1"));

  // The printer closes in label 4: the printer stops with its message.
  ASSERT_TRUE(t.wait_for_text("Printer 1 does not answer")) << t.screen();
  ASSERT_TRUE(sim.wait_for_open_connections(0, std::chrono::seconds(5)));
  const std::string first = sim.received();
  EXPECT_EQ(first, expected.substr(0, 3 * label + label / 2));

  // The queue display: the interrupted job waits with its two labels.
  ASSERT_TRUE(t.type("{F9}"));
  ASSERT_TRUE(t.wait_for_text("Print queue"));
  auto label_count = [&] {
    std::string row = t.rows().at(1);
    auto utf = split_utf8(row);
    std::string tail;
    for (size_t i = 75; i < utf.size() && i < 80; ++i) tail += utf[i];
    return tail;
  };
  ASSERT_TRUE(t.wait_until([&](const std::string&) { return label_count() == "    2"; },
                           "2 labels waiting"));
  // Start it again; the printer reads slowly for a moment, so the labels are
  // still going out when the operator leaves the menus.
  sim.stall_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(t.type("{F3}"));
  ASSERT_TRUE(t.type("{F10}{F10}"));
  ASSERT_TRUE(t.wait_for_text("Main menu"));
  ASSERT_TRUE(sim.wait_for_size(first.size() + 2 * label, std::chrono::seconds(10)));

  std::vector<std::string> conns = sim.per_connection();
  ASSERT_EQ(conns.size(), 2u);
  // Label 4 came again from its first byte, then label 5.
  EXPECT_EQ(conns[1], expected.substr(3 * label));
  // Every label asked arrived complete exactly once.
  std::vector<int> all;
  for (const std::string& c : conns)
    for (int n : complete_labels(c, expected, label)) all.push_back(n);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4}));

  ASSERT_TRUE(t.type("{F10}y"));
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

TEST(PrintFlow, LookUpByIdQueueThenStartFromTheQueueDisplay) {
  KRO_SKIP_WITHOUT_TMUX();
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  PrintInstall in(sim);
  copy_source_files(in.data, "data/demo", {"PARTS.MSK", "PARTS.001"});

  TmuxOptions o;
  o.command = {KRO_BINARY};
  o.env = {{"SYSKRO", in.system.path()}, {"USRKRO", in.data.path()}};
  TmuxSession t(o);
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));
  ASSERT_TRUE(t.type("PARTS{F2}"));
  ASSERT_TRUE(t.wait_for_text("PART_NO"));
  // Enter to the ID value, type it: the record is looked up and shown.
  ASSERT_TRUE(t.type("{Enter}{Enter}p-10001{Enter}"));
  ASSERT_TRUE(t.wait_for_text("STEEL HEX BOLT M4"));
  // On to the labels field: the data entry opens on the way; back with F10.
  ASSERT_TRUE(t.type("{Enter}"));
  ASSERT_TRUE(t.wait_for_text("NAME"));
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Print menu"));
  ASSERT_TRUE(t.type("3{Enter}"));
  // F1 queues the job: the printer question, then the date offered (kept).
  ASSERT_TRUE(t.type("{F1}"));
  ASSERT_TRUE(t.wait_for_text("1 = ELK,"));
  ASSERT_TRUE(t.type("1"));
  ASSERT_TRUE(t.wait_for_text("Date for date field 1"));
  ASSERT_TRUE(t.type("{Enter}"));
  ASSERT_TRUE(t.wait_for_text("Run Entered in Queue"));
  EXPECT_EQ(sim.received_size(), 0u);  // queued, not started

  // The queue display shows it; F3 starts the printer.
  ASSERT_TRUE(t.type("{F9}"));
  ASSERT_TRUE(t.wait_for_text("P-10001"));
  ASSERT_TRUE(t.type("{F3}"));

  std::string expected, err;
  ASSERT_EQ(run_command({KRO_BINARY, "render", "PARTS", "--set", "PART NO=P-10001", "--copies", "3",
                         "--as-sent", "--system", in.system.path(), "--data", in.data.path()},
                        &expected, &err),
            0)
      << err;
  ASSERT_TRUE(sim.wait_for_size(expected.size(), std::chrono::seconds(10)));
  EXPECT_EQ(sim.received(), expected);
  ASSERT_TRUE(
      t.wait_until([](const std::string& s) { return s.find("EMPTY") != std::string::npos; },
                   "the queue back to its EMPTY head"));
  ASSERT_TRUE(t.type("{F10}{F10}{F10}y"));
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

}  // namespace
}  // namespace kro::e2e
