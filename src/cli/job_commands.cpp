// Writing a job's printer data (render) and printing it on its port (print),
// for one job or one job per row of a --rows file.
#include "cli/job_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "cli/batch_session.h"
#include "cli/capture_ports.h"
#include "cli/commands.h"
#include "cli/job_options.h"
#include "platform/printer_ports.h"
#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/user_output.h"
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
    "  -o, --output FILE   write to FILE instead of standard output\n";
const char* const kPrintHelp =
    "usage: kro print MASK [JOB OPTIONS] [--quiet] [--timeout SECONDS]\n"
    "Queues the job and sends it to the port of its printer.\n"
    "  --quiet             no progress bar\n"
    "  --timeout SECONDS   give up when the printer has taken nothing for this\n"
    "                      long (default 300; 0: wait for ever)\n";

// Starts at 100 to stay clear of the job options' ids, which count up from 1: both kinds share one
// option list, and an id not handled in parse() goes to apply_job_option.
enum CommandOptionId { kOutput = 100, kAsSent, kQuiet, kHelp, kTimeout };

// What both commands read from their arguments; the defaults hold when an option is absent. output
// is the path after path_from_start and output_typed the same name as typed.
struct Common {
  JobOptions job;
  std::optional<std::string> output, output_typed;
  bool as_sent = false;
  bool quiet = false;
  bool help = false;
  int timeout_s = 300;
};

// The reason and the usage line; the whole help only when asked for.
int usage(const char* help, const std::string& error, const char* command) {
  // Takes the help's first line with its line feed. The help text must contain a line feed, or
  // strchr would give null here.
  std::string first(help, std::strchr(help, '\n') + 1);
  standard_error() << "kro: " << error << '\n'
                   << first << "(kro " << command << " --help lists the options)\n";
  return cli_status::kUsage;
}

// Returns "" or the usage error. The list is built per command, so --output and --as-sent exist
// for render, --quiet and --timeout for print.
std::string parse(int argc, char** argv, bool render, Common& c) {
  std::vector<OptionSpec> specs = job_option_specs();
  specs.push_back({"help", false, kHelp, 'h'});
  if (render) {
    specs.push_back({"output", true, kOutput, 'o'});
    specs.push_back({"as-sent", false, kAsSent});
  } else {
    specs.push_back({"quiet", false, kQuiet});
    specs.push_back({"timeout", true, kTimeout});
  }
  std::vector<std::string> operands;
  std::string error = parse_options(
      argc, argv, 2, specs,
      [&](int id, const std::string& v) -> std::string {
        switch (id) {
          case kOutput:
            c.output = path_from_start(v);
            c.output_typed = v;
            return "";
          case kAsSent:
            c.as_sent = true;
            return "";
          case kQuiet:
            c.quiet = true;
            return "";
          case kTimeout: {
            char* end = nullptr;
            long t = std::strtol(v.c_str(), &end, 10);
            // *end must be the closing zero, so 30 passes while 30s and 1.5 are refused. 0 is
            // allowed and turns the time-out off.
            if (v.empty() || *end != '\0' || t < 0 || t > 86400)
              return "--timeout needs seconds from 0 to 86400";
            c.timeout_s = static_cast<int>(t);
            return "";
          }
          case kHelp:
            c.help = true;
            return "";
        }
        return apply_job_option(id, v, c.job);
      },
      operands);
  // Help leaves before the operand checks, so it can be asked for without naming a mask.
  if (!error.empty() || c.help) return error;
  if (operands.empty()) return "no mask given";
  if (operands.size() > 1) return "more than one mask given (" + operands[1] + ")";
  c.job.mask = operands[0];
  if (c.job.copies_column && !c.job.rows) return "--copies-column needs --rows";
  if (c.job.skip_bad_rows && !c.job.rows) return "--skip-bad-rows needs --rows";
  return "";
}

// Runs the queue of one printer to its end through the given ports.
void spool_to_end(Program& p, Spooler& spooler, int printer) {
  // The loop ends when the printer's printing_active flag goes false; nothing else, such as a
  // signal or a time-out, is looked at here.
  while (p.queues->printing_active[static_cast<size_t>(printer)]) {
    spooler.begin_cycle();
    for (int i = 0; i < 100; ++i) spooler.spooler_tick();
  }
}

}  // namespace

// A second spooler works on the program's own queues but writes to memory, with the program's
// pace_count. The job must be in the printer's queue before the call.
std::string job_bytes_as_sent(Program& p, int printer) {
  CapturePorts capture;
  Spooler spooler(*p.queues, capture);
  spooler.pace_count = p.spooler->pace_count;
  p.queues->start_printing(printer);
  spool_to_end(p, spooler, printer);
  return std::move(capture.bytes);
}

namespace {

// The options (or the help), the start-up and, for --rows, every row checked.
// Null when the command ends here with *status.
std::unique_ptr<BatchSession> started(int argc, char** argv, char** envp, bool render, Common& c,
                                      RowJobs& plan, int* status) {
  const char* help = render ? kRenderHelp : kPrintHelp;
  *status = cli_status::kDone;
  std::string error = parse(argc, argv, render, c);
  if (!error.empty()) {
    *status = usage(help, error, render ? "render" : "print");
    return nullptr;
  }
  if (c.help) {
    // Help that was asked for goes to standard output with status 0; a usage error goes to
    // standard error with kUsage.
    standard_output() << help << kJobOptionsHelp;
    return nullptr;
  }
  auto session =
      BatchSession::open(envp, c.job.system_dir, c.job.data_dir, standard_error(), status);
  if (!session) return nullptr;
  // Must come before the rows are planned, since planning already prepares each job and reads its
  // look-up records.
  session->set_lock_wait(c.job.wait_seconds);
  if (c.job.rows) {
    // A refusal in planning ends the command here, before a byte is written or printed.
    if ((*status = plan_row_jobs(*session, c.job, plan, standard_error())) != 0) return nullptr;
  } else {
    // Without a rows file the plan is one job. Its row is 0, which no row of a file has, as those
    // count from 1.
    plan.jobs.push_back(c.job);
    plan.rows.push_back(0);
  }
  return session;
}

}  // namespace

// Each planned job is prepared, entered at the end of its printer's queue and turned into bytes.
// The bytes of all jobs go one after another to the same output, which is committed once after the
// last.
int render_command(int argc, char** argv, char** envp) {
  Common c;
  RowJobs plan;
  int status = 0;
  std::unique_ptr<BatchSession> session = started(argc, argv, envp, true, c, plan, &status);
  if (!session) return status;

  Program& p = session->program();
  // The output is opened once the first job is made: a refused job leaves
  // no file behind, not even through a link to a file not yet there.
  std::unique_ptr<UserOutput> out;
  for (const JobOptions& job : plan.jobs) {
    if ((status = prepare_batch_job(*session, job, standard_error())) != 0) return status;
    if ((status = enter_batch_job(*session, placement::kAppend, standard_error())) != 0)
      return status;
    int printer = p.print_menu->selected_printer;
    PrintQueue& q = p.queues->queue(printer);
    std::string bytes;
    // Without --as-sent the job's stored data is written once, whatever the number of copies. With
    // it, the copies are run through the spooler.
    if (!c.as_sent) {
      // The bytes are copied before remove_last_job takes the job out of the queue, because
      // data_of gives a pointer and not a copy.
      if (PrintJob* entered = q.job_at(q.last))
        bytes.assign(reinterpret_cast<const char*>(q.data_of(*entered)),
                     static_cast<size_t>(entered->data_length));
      p.queues->remove_last_job(printer);
    } else {
      bytes = job_bytes_as_sent(p, printer);
    }
    // Drops what the job left in the message list, so it is not reported with the next one.
    session->take_new_messages();
    if (!out) {
      std::string error;
      out = UserOutput::open(c.output.value_or("-"), &error, c.output_typed.value_or(""));
      if (!out) {
        standard_error() << "kro: " << error << '\n';
        return cli_status::kFile;
      }
    }
    // A failed write leaves the loop for the commit below, where the output's error is printed.
    if (!out->write(bytes)) break;
  }
  if (out && !out->commit()) {
    standard_error() << "kro: " << out->error() << '\n';
    return cli_status::kFile;
  }
  return cli_status::kDone;
}

// Jobs are printed one at a time: prepare, enter, run the spooler until the queue stops, then
// judge the outcome. The first job that fails ends the command, and the count of labels sent goes
// to standard error.
int print_command(int argc, char** argv, char** envp) {
  Common c;
  RowJobs plan;
  int status = 0;
  std::unique_ptr<BatchSession> opened = started(argc, argv, envp, false, c, plan, &status);
  if (!opened) return status;
  BatchSession& session = *opened;
  Program& p = session.program();

  // From here on a signal is noted and not acted on at once; the loops below ask pending() and end
  // in order.
  stop_signals::catch_signals();
  // Stands between the spooler and the real ports. The progress bar and the time-out are both
  // worked out from its byte counts.
  CountingPorts counting(*p.bios_ports);
  Spooler spooler(*p.queues, counting);
  spooler.pace_count = p.spooler->pace_count;
  // The spooler runs through the line editor's cycle, as on the screens;
  // the program's own hook comes back when the command ends.
  struct HookSwap {
    LineEditor& editor;
    TickHook* before;
    // Runs on each way out of the command. The spooler is declared before swap and so destroyed
    // after it, when the editor no longer points to it.
    ~HookSwap() { editor.set_tick_hook(before); }
  } swap{p.editor, p.editor.tick_hook()};
  p.editor.set_tick_hook(&spooler);

  bool bar = !c.quiet && isatty(2);
  auto begun = std::chrono::steady_clock::now();
  // Set a second back so that the first drawing is not held up by the limit of one per 100 ms.
  auto last_bar = begun - std::chrono::seconds(1);
  int wanted_total = 0, done_before = 0;
  if (!c.job.rows)
    wanted_total = -1;  // known once the one job is prepared
  else
    wanted_total = plan.total_labels;

  for (const JobOptions& job : plan.jobs) {
    if (stop_signals::pending()) break;
    if ((status = prepare_batch_job(session, job, standard_error())) != 0) return status;
    if ((status = enter_batch_job(session, placement::kAppend, standard_error())) != 0)
      return status;
    int printer = p.print_menu->selected_printer;
    int wanted = p.print_menu->copies_wanted;
    if (wanted_total < 0) wanted_total = wanted;

    // The queue counts passes of the job; an ELK job counts its labels in
    // the printer's trailer, so one pass may stand for several labels.
    PrintQueue& q = p.queues->queue(printer);
    // At least 1, because labels_done divides by it.
    int passes = q.label_count > 0 ? q.label_count : 1;
    auto labels_done = [&] {
      int passes_done = std::max(0, passes - q.labels_left());
      // With 12 labels in 4 passes and 3 passes left, 1 * 12 / 4 gives 3 labels done. A job of one
      // pass goes from 0 to all its labels at once. The product is formed as a long before the
      // division.
      return static_cast<int>(static_cast<long>(passes_done) * wanted / passes);
    };
    auto draw_bar = [&](bool final) {
      auto now = std::chrono::steady_clock::now();
      if (!final && now - last_bar < std::chrono::milliseconds(100)) return;
      last_bar = now;
      double secs = std::chrono::duration<double>(now - begun).count();
      double rate = secs > 0 ? static_cast<double>(counting.sent) / secs : 0;
      int done = done_before + labels_done();
      int width = 30;
      // 15 of 60 labels fill 15 * 30 / 60 = 7 of the 30 places, rounded down. A total of 0 shows a
      // full bar and avoids the division.
      int filled = wanted_total > 0 ? done * width / wanted_total : width;
      std::fprintf(stderr, "\r[%s%s] %d/%d labels  %.1f KB/s ", std::string(filled, '#').c_str(),
                   std::string(width - filled, '.').c_str(), done, wanted_total, rate / 1024.0);
      if (final) std::fputc('\n', stderr);
      std::fflush(stderr);
    };

    // The time-out runs from the last byte the printer's side took.
    const PrinterSlot& slot = p.shell.printers.slots[static_cast<size_t>(printer)];
    const bool serial = slot.serial == 1;
    const int port = slot.port_number;
    // The count may already hold bytes of earlier jobs, so what matters below is whether it
    // changes and not its size.
    uint64_t taken = counting.handed_on(serial, port);
    auto last_taken = std::chrono::steady_clock::now();
    bool timed_out = false;
    auto check_timeout = [&] {
      uint64_t now_taken = counting.handed_on(serial, port);
      auto now = std::chrono::steady_clock::now();
      // Each change of the count starts the time-out afresh, so a slow printer that still takes
      // bytes is not given up.
      if (now_taken != taken) {
        taken = now_taken;
        last_taken = now;
      }
      if (c.timeout_s > 0 && now - last_taken >= std::chrono::seconds(c.timeout_s))
        timed_out = true;
      return timed_out;
    };

    // Clears the messages of the preparation, so that the lines read after printing belong to the
    // printing itself.
    session.take_new_messages();
    p.queues->start_printing(printer);
    while (p.queues->printing_active[static_cast<size_t>(printer)] && !stop_signals::pending()) {
      p.editor.spooler_cycle();
      if (bar) draw_bar(false);
      if (check_timeout()) break;
      p.editor.wait_for_printers();
    }
    // Bytes still buffered at the port (a job's framing) go out before the
    // job counts as sent.
    for (int round = 0; round < 500 && !timed_out && !stop_signals::pending(); ++round) {
      counting.flush_all();
      WaitSet wait;
      counting.fill_wait_set(wait);
      if (wait.write_fds.empty()) break;
      // 500 rounds of 20 ms set a limit of about ten seconds on the waiting if the port does not
      // empty.
      wait.timeout_ms = 20;
      p.console.wait_ports(wait);
    }
    // The final drawing ends with a line feed, so the messages below start on a line of their own.
    if (bar) draw_bar(true);
    if (timed_out) {
      standard_error() << strf("printer %d has taken nothing for %d s", printer + 1, c.timeout_s)
                       << '\n'
                       << strf("%d of %d labels sent", done_before + labels_done(), wanted_total)
                       << '\n';
      return cli_status::kPrinterError;
    }

    // A target that frames jobs may refuse one at its end, after every
    // label was handed over (a CUPS job): that is a failed print too.
    if (!timed_out && !stop_signals::pending() && port >= 0) {
      // A serial and a parallel status byte are read by different rules, so each goes through its
      // own condition function.
      uint8_t b = serial ? counting.com_status(port) : counting.lpt_status(port);
      if ((serial ? com_condition(b) : lpt_condition(b)) == PrinterCondition::kTimeout) {
        standard_error() << strf("printer %d: ", printer + 1) << counting.fault_reason(serial, port)
                         << '\n'
                         << strf("%d of %d labels sent", done_before + labels_done(), wanted_total)
                         << '\n';
        return cli_status::kPrinterError;
      }
    }
    // Finished means that the queue is back to a single empty job and no labels are left. A stop
    // of the printer alone does not prove it.
    bool finished = q.job_count == 1 && q.head && q.head->is_empty_job() && q.labels_left() == 0;
    std::vector<std::string> lines = session.take_new_messages();
    // Tested before finished: an interrupted job is unfinished too and would otherwise be reported
    // as a printer error.
    if (int sig = stop_signals::pending()) {
      standard_error() << "kro: stopped by signal " << sig << '\n'
                       << strf("%d of %d labels sent", done_before + labels_done(), wanted_total)
                       << '\n';
      return cli_status::kSignalBase + sig;
    }
    if (!finished) {
      // The spooler stopped the printer: its status message names the fault.
      std::string reason = lines.empty() ? "printer error" : lines.back();
      standard_error() << reason << '\n'
                       << strf("%d of %d labels sent", done_before + labels_done(), wanted_total)
                       << '\n';
      return cli_status::kPrinterError;
    }
    // Added once the job is finished, so the bar and the messages of the next job count on from
    // here.
    done_before += wanted;
  }
  // Catches a signal that came between two jobs or after the last one. Signal 15 gives the exit
  // status 128 + 15 = 143.
  if (int sig = stop_signals::pending()) {
    standard_error() << "kro: stopped by signal " << sig << '\n'
                     << strf("%d of %d labels sent", done_before, wanted_total) << '\n';
    return cli_status::kSignalBase + sig;
  }
  return cli_status::kDone;
}

}  // namespace kro
