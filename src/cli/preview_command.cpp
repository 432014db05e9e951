// kro preview: the picture of one label of the job `kro print` would send,
// drawn from the bytes the printer would receive.
#include "cli/preview_command.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/batch_session.h"
#include "cli/commands.h"
#include "cli/job_commands.h"
#include "cli/job_options.h"
#include "cli/options.h"
#include "platform/tty_size.h"
#include "platform/user_output.h"
#include "preview/label_picture.h"
#include "preview/terminal_picture.h"
#include "queue/print_menu.h"

namespace kro {

namespace {

const char* const kPreviewHelp =
    "usage: kro preview MASK [JOB OPTIONS] [-o FILE.png|.svg|.pdf] [--label N] [--dpmm N]\n"
    "Draws one label of the job the print menu would queue, from its printer data.\n"
    "  -o FILE             write a PNG, SVG or PDF picture (by the name's ending);\n"
    "                      without it the label is drawn on the terminal\n"
    "  --label N           the Nth label of the job, counters stepped (default 1)\n"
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
  if (o.job.rows) return "--rows makes many jobs; a preview shows one";
  PictureFormat f;
  if (o.output && *o.output != "-" && !picture_format_of(*o.output, &f))
    return "-o takes a name ending in .png, .svg or .pdf";
  return "";
}

int usage(const std::string& error) {
  std::string first(kPreviewHelp, std::strchr(kPreviewHelp, '\n') + 1);
  std::cerr << "kro: " << error << '\n' << first << "(kro preview --help lists the options)\n";
  return cli_status::kUsage;
}

}  // namespace

int preview_command(int argc, char** argv, char** envp) {
  PreviewOptions o;
  std::string error = parse(argc, argv, o);
  if (!error.empty()) return usage(error);
  if (o.help) {
    std::cout << kPreviewHelp << kJobOptionsHelp;
    return cli_status::kDone;
  }
  int status = 0;
  auto session = BatchSession::open(envp, o.job.system_dir, o.job.data_dir, std::cerr, &status);
  if (!session) return status;
  if ((status = prepare_batch_job(*session, o.job, std::cerr)) != 0) return status;
  if ((status = enter_batch_job(*session, placement::kAppend, std::cerr)) != 0) return status;

  Program& p = session->program();
  const int printer = p.print_menu->selected_printer;
  const PrinterSlot& slot = p.printers.slots[static_cast<size_t>(printer)];
  const double label_length = p.mask.label_length;
  std::string bytes = job_bytes_as_sent(p, printer);
  InterpretedJob job = interpret_job(
      bytes, slot.type == model::kElk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk, slot);
  for (const JobProblem& problem : job.problems)
    std::cerr << "kro: printer data at byte " << problem.offset << ": " << problem.text << '\n';
  std::vector<PrintedLabel> labels = printed_labels(job, static_cast<size_t>(o.label));
  if (labels.size() < static_cast<size_t>(o.label)) {
    return usage("the job has " + std::to_string(labels.size()) +
                 (labels.size() == 1 ? " label" : " labels") + ", not " + std::to_string(o.label));
  }
  const PrintedLabel& chosen = labels.back();
  LabelScene scene = make_scene(label_print(*chosen.definition, chosen.print), label_length);
  for (const std::string& note : scene.notes) std::cerr << "kro: " << note << '\n';

  if (o.output) {
    PictureFormat format = PictureFormat::kPng;  // "-": a PNG on standard output
    picture_format_of(*o.output, &format);
    std::string picture;
    if (!render_picture(scene, format, o.dpmm, picture, &error)) {
      std::cerr << "kro: cannot draw the label: " << error << '\n';
      return cli_status::kRefused;
    }
    auto out = UserOutput::open(*o.output, &error, o.output_typed.value_or(""));
    if (!out) {
      std::cerr << "kro: " << error << '\n';
      return cli_status::kFile;
    }
    if (!out->write(picture) || !out->commit()) {
      std::cerr << "kro: " << out->error() << '\n';
      return cli_status::kFile;
    }
    return cli_status::kDone;
  }

  // On the terminal: pixel graphics where the terminal shows them, else
  // half blocks (also when standard output is a pipe).
  int columns = 0, rows = 0;
  bool tty = terminal_size(1, &columns, &rows);
  Raster raster = render_raster(scene, o.dpmm);
  std::string text;
  if (tty) {
    TerminalGraphics mode = detect_terminal_graphics(envp);
    text = graphics_picture(raster, mode, columns, rows > 2 ? rows - 2 : rows, envp);
  }
  if (text.empty())
    text =
        half_block_picture(fit_raster(raster, columns > 0 ? columns : 80, rows > 2 ? rows - 2 : 0));
  if (std::string e = write_user_output("-", text); !e.empty()) {
    std::cerr << "kro: " << e << '\n';
    return cli_status::kFile;
  }
  return cli_status::kDone;
}

}  // namespace kro
