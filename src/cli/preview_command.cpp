// kro preview: the picture of one label of the job `kro print` would send
// (or of the run a --rows file gives), drawn from the bytes the printer
// would receive.
#include "cli/preview_command.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/batch_session.h"
#include "cli/commands.h"
#include "cli/job_commands.h"
#include "cli/job_options.h"
#include "cli/options.h"
#include "platform/standard_streams.h"
#include "platform/tty_size.h"
#include "platform/user_output.h"
#include "preview/label_picture.h"
#include "preview/preview_client.h"
#include "queue/print_menu.h"

namespace kro {

namespace {

const char* const kPreviewHelp =
    "usage: kro preview MASK [JOB OPTIONS] [-o FILE.png|.svg|.pdf] [--label N] [--dpmm N]\n"
    "Draws one label of the job the print menu would queue, from its printer data.\n"
    "  -o FILE             write a PNG, SVG or PDF picture (by the name's ending);\n"
    "                      without it the label is drawn on the terminal\n"
    "  --label N           the Nth label of the job, counters stepped (default 1);\n"
    "                      with --rows the Nth of the whole run, row after row\n"
    "  --dpmm N            dots per mm of a PNG or terminal picture, 1-48 (default 8)\n";

enum PreviewOptionId { kOutput = 100, kLabel, kDpmm, kHelp };

struct PreviewOptions {
  JobOptions job;
  std::optional<std::string> output, output_typed;
  int label = 1;
  int dpmm = 8;
  bool help = false;
};

bool number(const std::string& s, int lo, int hi, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || end == s.c_str() || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string parse(int argc, char** argv, PreviewOptions& o) {
  std::vector<OptionSpec> specs = job_option_specs();
  specs.push_back({"help", false, kHelp, 'h'});
  specs.push_back({"output", true, kOutput, 'o'});
  specs.push_back({"label", true, kLabel});
  specs.push_back({"dpmm", true, kDpmm});
  std::vector<std::string> operands;
  std::string error = parse_options(
      argc, argv, 2, specs,
      [&](int id, const std::string& v) -> std::string {
        switch (id) {
          case kOutput:
            o.output = path_from_start(v);
            o.output_typed = v;
            return "";
          case kLabel:
            return number(v, 1, 1000000, &o.label) ? "" : "--label takes a number from 1";
          case kDpmm:
            return number(v, 1, 48, &o.dpmm) ? "" : "--dpmm takes a number 1-48";
          case kHelp:
            o.help = true;
            return "";
        }
        return apply_job_option(id, v, o.job);
      },
      operands);
  if (!error.empty() || o.help) return error;
  if (operands.empty()) return "no mask given";
  if (operands.size() > 1) return "more than one mask given (" + operands[1] + ")";
  o.job.mask = operands[0];
  if (o.job.copies_column && !o.job.rows) return "--copies-column needs --rows";
  if (o.job.skip_bad_rows && !o.job.rows) return "--skip-bad-rows needs --rows";
  PictureFormat f;
  if (o.output && *o.output != "-" && !picture_format_of(*o.output, &f))
    return "-o takes a name ending in .png, .svg or .pdf";
  return "";
}

int usage(const std::string& error) {
  std::string first(kPreviewHelp, std::strchr(kPreviewHelp, '\n') + 1);
  standard_error() << "kro: " << error << '\n'
                   << first << "(kro preview --help lists the options)\n";
  return cli_status::kUsage;
}

}  // namespace

int preview_command(int argc, char** argv, char** envp) {
  PreviewOptions o;
  std::string error = parse(argc, argv, o);
  if (!error.empty()) return usage(error);
  if (o.help) {
    standard_output() << kPreviewHelp << kJobOptionsHelp;
    return cli_status::kDone;
  }
  int status = 0;
  auto session =
      BatchSession::open(envp, o.job.system_dir, o.job.data_dir, standard_error(), &status);
  if (!session) return status;
  session->set_lock_wait(o.job.wait_seconds);
  // Every row is checked before anything is drawn, as before anything is
  // printed: a bad row stops the preview as it would stop the run.
  RowJobs plan;
  if (o.job.rows) {
    if ((status = plan_row_jobs(*session, o.job, plan, standard_error())) != 0) return status;
  } else {
    plan.jobs.push_back(o.job);
    plan.rows.push_back(0);
  }

  // The label is counted over the labels of the jobs in the order they are
  // sent; each job is read back from its own bytes, so a label is what the
  // printer prints (a row of labels across is one).
  Program& p = session->program();
  const size_t wanted = static_cast<size_t>(o.label);
  size_t before = 0;  // labels of the jobs before this one
  InterpretedJob job;
  std::vector<PrintedLabel> labels;
  double label_length = 0;
  size_t at = 0;
  for (; at < plan.jobs.size(); ++at) {
    if ((status = prepare_batch_job(*session, plan.jobs[at], standard_error())) != 0) return status;
    if ((status = enter_batch_job(*session, placement::kAppend, standard_error())) != 0)
      return status;
    const int printer = p.print_menu->selected_printer;
    const PrinterSlot& slot = p.printers.slots[static_cast<size_t>(printer)];
    label_length = p.mask.label_length;
    std::string bytes = job_bytes_as_sent(p, printer);
    session->take_new_messages();
    job = interpret_job(
        bytes, slot.type == model::kElk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk,
        slot);
    labels = printed_labels(job, wanted - before);
    if (before + labels.size() >= wanted) break;
    before += labels.size();
  }
  if (at == plan.jobs.size()) {
    const std::string whole = o.job.rows ? "the rows give " : "the job has ";
    return usage(whole + std::to_string(before) + (before == 1 ? " label" : " labels") + ", not " +
                 std::to_string(o.label));
  }
  const std::string row =
      o.job.rows ? *o.job.rows + ": row " + std::to_string(plan.rows[at]) + ": " : "";
  for (const JobProblem& problem : job.problems)
    standard_error() << "kro: " << row << "printer data at byte " << problem.offset << ": "
                     << problem.text << '\n';
  const PrintedLabel& chosen = labels.back();
  PreviewRequest request;
  request.label_length = label_length;
  request.dots_per_mm = o.dpmm;
  request.envp = envp;
  if (o.output) {
    PictureFormat format = PictureFormat::kPng;  // "-": a PNG on standard output
    picture_format_of(*o.output, &format);
    request.output = format == PictureFormat::kSvg   ? PreviewOutput::kSvg
                     : format == PictureFormat::kPdf ? PreviewOutput::kPdf
                                                     : PreviewOutput::kPng;
  } else {
    // On the terminal: pixel graphics where the terminal shows them, else
    // half blocks (also when standard output is a pipe).
    request.output = PreviewOutput::kTerminal;
    request.tty = terminal_size(1, &request.columns, &request.rows);
  }
  PreviewResult drawn;
  const bool ok = draw_preview(label_print(*chosen.definition, chosen.print), request, drawn);
  for (const std::string& note : drawn.notes) standard_error() << "kro: " << note << '\n';
  if (!ok) {
    // A module that is not installed is a fault of the installation, as a
    // missing system file is.
    standard_error() << "kro: cannot draw the label: " << drawn.error << '\n';
    return drawn.module_missing ? cli_status::kStartup : cli_status::kRefused;
  }

  if (o.output) {
    auto out = UserOutput::open(*o.output, &error, o.output_typed.value_or(""));
    if (!out) {
      standard_error() << "kro: " << error << '\n';
      return cli_status::kFile;
    }
    if (!out->write(drawn.bytes) || !out->commit()) {
      standard_error() << "kro: " << out->error() << '\n';
      return cli_status::kFile;
    }
    return cli_status::kDone;
  }
  if (std::string e = write_user_output("-", drawn.bytes); !e.empty()) {
    standard_error() << "kro: " << e << '\n';
    return cli_status::kFile;
  }
  return cli_status::kDone;
}

}  // namespace kro
