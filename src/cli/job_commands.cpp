// Writing a job's printer data (render) and printing it on its port (print).
#include "cli/job_commands.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/batch_session.h"
#include "cli/capture_ports.h"
#include "cli/commands.h"
#include "cli/job_options.h"
#include "platform/cp437.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"
#include "queue/spooler.h"
#include "shell/text_format.h"

namespace kro {

namespace {

const char* const kRenderHelp =
    "usage: kro render MASK [JOB OPTIONS] [-o FILE] [--as-sent]\n"
    "Writes the printer data of the job the print menu would queue.\n"
    "  --as-sent           every byte the printer receives for all copies\n"
    "  -o FILE             write to FILE instead of standard output\n";
const char* const kPrintHelp =
    "usage: kro print MASK [JOB OPTIONS] [--quiet]\n"
    "Queues the job and sends it to the port of its printer.\n"
    "  --quiet             no progress bar\n";
const char* const kJobHelp =
    "job options:\n"
    "  --printer N         printer 1-3 of system.kro (default: the first usable one)\n"
    "  --copies N          number of labels\n"
    "  --set NAME=VALUE    value of the variable field NAME (or #N for field N)\n"
    "  --mfv I=VALUE       value I (1-12) of the MFV field; --mfh likewise\n"
    "  --quantity H,V=N    labels for MFH value H and MFV value V\n"
    "  --k D=VALUE         arithmetic constant K0-K9\n"
    "  --date DD-MM-YYYY   the date offered to date fields (default: today)\n"
    "  --system DIR        system directory (default: $SYSKRO)\n"
    "  --data DIR          data directory (default: $USRKRO)\n";

struct Common {
  JobOptions job;
  std::optional<std::string> system_dir, data_dir;
  std::optional<std::string> output;
  bool as_sent = false;
  bool quiet = false;
  bool help = false;
};

int usage(const char* help, const std::string& error) {
  if (!error.empty()) std::cerr << "kro: " << error << '\n';
  std::cerr << help << kJobHelp;
  return cli_status::kUsage;
}

bool parse(int argc, char** argv, bool render, Common& c, std::string& error) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool matched = false;
    if (!parse_job_option(argc, argv, i, c.job, &matched, &error)) return false;
    if (matched) continue;
    auto value = [&](std::optional<std::string>& out) {
      if (i + 1 >= argc) return error = a + " needs a value", false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      c.help = true;
    } else if (a == "--system") {
      if (!value(c.system_dir)) return false;
    } else if (a == "--data") {
      if (!value(c.data_dir)) return false;
    } else if (render && a == "-o") {
      if (!value(c.output)) return false;
    } else if (render && a == "--as-sent") {
      c.as_sent = true;
    } else if (!render && a == "--quiet") {
      c.quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      return error = "unknown option " + a, false;
    } else if (c.job.mask.empty()) {
      c.job.mask = a;
    } else {
      return error = "more than one mask given", false;
    }
  }
  if (!c.help && c.job.mask.empty()) return error = "no mask given", false;
  return true;
}

// Runs the queue of one printer to its end through the given ports.
void spool_to_end(Program& p, Spooler& spooler, int printer) {
  while (p.queues->printing_active[static_cast<size_t>(printer)]) {
    spooler.begin_cycle();
    for (int i = 0; i < 100; ++i) spooler.spooler_tick();
  }
}

// What both commands do first: the options (or the help), the start-up, the
// job prepared and entered into its printer's queue. Null when the command
// ends here with *status.
std::unique_ptr<BatchSession> entered_job(int argc, char** argv, char** envp, bool render,
                                          Common& c, int* status) {
  const char* help = render ? kRenderHelp : kPrintHelp;
  std::string error;
  *status = cli_status::kDone;
  if (!parse(argc, argv, render, c, error)) {
    *status = usage(help, error);
    return nullptr;
  }
  if (c.help) {
    std::cout << help << kJobHelp;
    return nullptr;
  }
  auto session = std::make_unique<BatchSession>(envp, c.system_dir, c.data_dir, std::cerr);
  if (!session->start(status)) return nullptr;
  if ((*status = prepare_batch_job(*session, c.job, std::cerr)) != 0) return nullptr;
  if ((*status = enter_batch_job(*session, placement::kAppend, std::cerr)) != 0) return nullptr;
  return session;
}

}  // namespace

int render_command(int argc, char** argv, char** envp) {
  Common c;
  int status = 0;
  std::unique_ptr<BatchSession> session = entered_job(argc, argv, envp, true, c, &status);
  if (!session) return status;

  Program& p = session->program();
  int printer = p.print_menu->selected_printer;
  std::string bytes;
  PrintQueue& q = p.queues->queue(printer);
  PrintJob* job = q.job_at(q.last);
  if (!c.as_sent) {
    if (job)
      bytes.assign(reinterpret_cast<const char*>(q.data_of(*job)),
                   static_cast<size_t>(job->data_length));
  } else {
    CapturePorts capture;
    Spooler spooler(*p.queues, capture);
    spooler.pace_count = p.spooler->pace_count;
    p.queues->start_printing(printer);
    spool_to_end(p, spooler, printer);
    bytes = capture.bytes;
  }
  if (c.output) {
    std::ofstream out(*c.output, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << "kro: cannot write " << *c.output << '\n';
      return cli_status::kUsage;
    }
  } else {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
  }
  return cli_status::kDone;
}

int print_command(int argc, char** argv, char** envp) {
  Common c;
  int status = 0;
  std::unique_ptr<BatchSession> entered = entered_job(argc, argv, envp, false, c, &status);
  if (!entered) return status;
  BatchSession& session = *entered;
  Program& p = session.program();
  int printer = p.print_menu->selected_printer;
  int wanted = p.print_menu->copies_wanted;

  // The queue counts passes of the job; an ELK job counts its labels in the
  // printer's trailer, so one pass may stand for several labels.
  PrintQueue& q = p.queues->queue(printer);
  int passes = q.label_count > 0 ? q.label_count : 1;

  CountingPorts counting(*p.bios_ports);
  Spooler spooler(*p.queues, counting);
  spooler.pace_count = p.spooler->pace_count;
  p.editor.set_tick_hook(&spooler);
  session.take_new_messages();
  p.queues->start_printing(printer);

  bool bar = !c.quiet && isatty(2);
  auto started = std::chrono::steady_clock::now();
  auto last_bar = started - std::chrono::seconds(1);
  auto labels_done = [&] {
    int passes_done = std::max(0, passes - q.labels_left());
    return static_cast<int>(static_cast<long>(passes_done) * wanted / passes);
  };
  auto draw_bar = [&](bool final) {
    auto now = std::chrono::steady_clock::now();
    if (!final && now - last_bar < std::chrono::milliseconds(100)) return;
    last_bar = now;
    double secs = std::chrono::duration<double>(now - started).count();
    double rate = secs > 0 ? static_cast<double>(counting.sent) / secs : 0;
    int done = labels_done();
    int width = 30;
    int filled = wanted > 0 ? done * width / wanted : width;
    std::fprintf(stderr, "\r[%s%s] %d/%d labels  %.1f KB/s ", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, wanted, rate / 1024.0);
    if (final) std::fputc('\n', stderr);
    std::fflush(stderr);
  };

  while (p.queues->printing_active[static_cast<size_t>(printer)]) {
    spooler.begin_cycle();
    for (int i = 0; i < 100; ++i) spooler.spooler_tick();
    if (bar) draw_bar(false);
    if (!spooler.take_activity()) {
      WaitSet wait;
      spooler.fill_wait_set(wait);
      std::vector<pollfd> fds;
      for (int fd : wait.write_fds) fds.push_back(pollfd{fd, POLLOUT, 0});
      ::poll(fds.data(), fds.size(), fds.empty() ? std::min(wait.timeout_ms, 20) : wait.timeout_ms);
    }
  }
  // Bytes still buffered at the port go out before the command ends.
  for (int round = 0; round < 500; ++round) {
    counting.flush_all();
    WaitSet wait;
    counting.fill_wait_set(wait);
    if (wait.write_fds.empty()) break;
    std::vector<pollfd> fds;
    for (int fd : wait.write_fds) fds.push_back(pollfd{fd, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), 20);
  }
  if (bar) draw_bar(true);

  bool finished = q.job_count == 1 && q.head && q.head->is_empty_job();
  std::vector<std::string> lines = session.take_new_messages();
  if (!finished) {
    // The spooler stopped the printer: its status message names the fault.
    std::string reason = lines.empty() ? "printer error" : lines.back();
    std::cerr << reason << '\n'
              << strf("%d of %d labels were sent completely", labels_done(), wanted) << '\n';
    return cli_status::kPrinterError;
  }
  return cli_status::kDone;
}

}  // namespace kro
