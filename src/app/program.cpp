// Start-up in its fixed order, the main menu loop and the shut-down.
#include "app/program.h"

#include <cerrno>
#include <cstring>

#include "app/entry_preview.h"
#include "disk/file_sets.h"
#include "disk/mask_listings.h"
#include "drives/directory_ops.h"
#include "editor/field_editor.h"
#include "editor/field_table.h"
#include "editor/layout_editor.h"
#include "editor/mask_menu.h"
#include "lookup/file_maintenance.h"
#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "platform/printer_ports.h"
#include "queue/arithmetic.h"
#include "queue/port_access.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"
#include "queue/quantity_entry.h"
#include "queue/spooler.h"
#include "shell/file_locks.h"
#include "shell/text_format.h"

namespace kro {

namespace {
using namespace fkey;
// The longest data directory F6 takes: host paths run longer than DOS ones.
constexpr int16_t kDirectoryInputLength = 127;
}  // namespace

// C++ initialises members in the order the class declares them, so an object must be declared
// after those it is built from: display before console, screen before editor, printers before
// menus. io_ is declared last, which lets io.renderer and io.keys be read before io is moved from.
Program::Program(char** envp, Io io)
    : console(display, io.renderer, io.keys),
      screen(display),
      editor(console, screen),
      messages(screen, editor),
      menus(screen, printers),
      env(envp),
      shell{console, screen, editor, messages, menus, printers, dos},
      io_(std::move(io)) {
  menus.set_printer_type_source(&mask.printer_type);
  mask_file = std::make_unique<MaskFile>(shell, mask);
  // The report printers are left empty here because the ports depend on the host settings;
  // build_printing() supplies PRN and AUX later.
  lookup = std::make_unique<Lookup>(shell, mask, *mask_file, ReportPrinters{});
  lookup_maintenance = std::make_unique<FileMaintenance>(shell, mask, lookup->state, lookup->files);
  lookup->set_maintenance(lookup_maintenance.get());
  queues = std::make_unique<PrintQueues>(shell, mask);
  arithmetic = std::make_unique<Arithmetic>(shell, mask);
  quantities = std::make_unique<QuantityEntry>(shell, mask, lookup->state);
  disk_utilities = std::make_unique<DiskUtilities>(shell, user_directory);
}

// Runs in start_up() after read_host_settings(), because the ports are built from the merged
// settings and the mapped drives. The order inside matters too: later objects dereference pointers
// that are filled further up, from ports through spooler and print_menu to mask_menu.
void Program::build_printing() {
  // Relative port targets are taken from the user data directory.
  std::string base = dos.find_host_path(user_directory).value_or(dos.host_cwd());
  ports = std::make_unique<PortBios>(host, base);
  bios_ports = std::make_unique<BiosPorts>(*ports);
  spooler = std::make_unique<Spooler>(*queues, *bios_ports);
  editor.set_tick_hook(spooler.get());
  lookup->set_report_printers(ReportPrinters{&ports->prn(), &ports->aux()});
  print_menu =
      std::make_unique<PrintMenu>(shell, mask, *mask_file, lookup->state, lookup->files,
                                  lookup->entry, *queues, *spooler, *arithmetic, *quantities);
  entry_preview = std::make_unique<EntryPreview>(*this);
  lookup->entry.set_preview(entry_preview.get());
  mask_listings = std::make_unique<MaskListings>(shell, mask, *queues, print_menu->selected_printer,
                                                 ReportPrinters{&ports->prn(), &ports->aux()});
  editor_state = std::make_unique<EditorState>();
  field_table = std::make_unique<FieldTable>(shell, mask, *editor_state);
  field_editor =
      std::make_unique<FieldEditor>(shell, mask, lookup->layout, *field_table, *editor_state);
  layout_editor = std::make_unique<LayoutEditor>(shell, mask, *field_table);
  layout_editor->edit_fields = [this] { field_editor->edit_fields(); };
  mask_menu = std::make_unique<MaskMenu>(shell, mask, *mask_file, *layout_editor, *print_menu);
  mask_menu->delete_mask_files = [this] { mask_listings->delete_mask_files(); };
  mask_menu->mask_directory = [this] { mask_listings->mask_directory(); };
  mask_menu->mask_listing_menu = [this] { mask_listings->mask_listing_menu(); };
  queues->set_redraw_hook(
      [this](int printer) { print_menu->queue_display().redraw_if_shown(printer); });
}

// Defined here and not in the header, where the subsystem classes are only declared: unique_ptr
// needs the complete classes to delete them.
Program::~Program() = default;

int Program::run() {
  int status = exit_status::kDone;
  // A failed start-up brings its own exit status. shut_down() is skipped then, so nothing more is
  // drawn after the terminal has been given back.
  if (!start_up(&status)) return status;
  main_loop();
  shut_down();
  return exit_status::kDone;
}

void Program::clear_whole_screen() {
  screen.clear_window(0, 0, 79, 24);
}

void Program::fatal(const std::string& message, bool clear_first) {
  // Callers leave the reason in errno, and the drawing and terminal calls below may change it, so
  // it is kept first. A bad third line of the host file, with errno set to EINVAL, ends as "Error
  // reading HOST.KRO Line : 3: Invalid argument".
  int saved = errno;
  if (clear_first) clear_whole_screen();
  console.refresh();
  if (io_.leave_screen) io_.leave_screen();
  io_.err.get() << message << ": " << std::strerror(saved) << std::endl;
}

std::string Program::release_text() {
  return strf("%2.3f", static_cast<double>(kRelease));
}

void Program::draw_release_line(int row) {
  screen.set_cursor(50, row);
  screen.put_text(50, row, screen.bright(), "Release " + release_text());
}

void Program::draw_title_screen() {
  screen.put_text(0, 2, screen.normal(), std::string(80, static_cast<char>(196)));
  screen.put_text(50, 0, screen.bright(), "Release " + release_text());
  screen.set_attributes(0, 22, screen.inverse(), 80);
  screen.put_text(-1, 7, screen.normal(), "K R O");
  screen.put_text(-1, 9, screen.normal(), "Krolex");
  // The digits come from the single-precision release: 2.001f - 2.0 is
  // 0.00099992..., so the part number shows 90.
  int digits = static_cast<int>((static_cast<double>(kRelease) - 2.0) * 1000.0) + 90;
  screen.put_text(-1, 10, screen.normal(), strf("Part Number 604417-%02d-2", digits));
}

bool Program::read_host_settings(const std::string& system_directory, int* status) {
  // The drives may only be known from the environment at this point: they
  // are needed to find the system directory, which holds host.kro.
  HostSettings from_env;
  from_env.apply_environment(env.envp());
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (auto v = from_env.get(std::string(1, d))) dos.map_drive(d, *v);
  }
  std::string path = system_directory;
  // C:\KRO becomes C:\KRO\host.kro, and a directory that already ends in either slash gets no
  // second one. An empty directory leaves the bare name host.kro.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
  path += "host.kro";
  // If read_file() gives nothing, start-up goes on with the environment settings alone; a file
  // that is read but does not parse ends it.
  if (auto text = dos.read_file(path)) {
    int line = 0;
    if (!host.parse(*text, line)) {
      errno = EINVAL;
      fatal(strf("Error reading HOST.KRO Line : %d", line), true);
      *status = exit_status::kStartupFailed;
      return false;
    }
  }
  // Applied after the file, so that the environment has the last word. The port check below counts
  // on this when it names the source of a bad target.
  host.apply_environment(env.envp());
  // The file can name drives the first pass did not know, so the letters are mapped again from the
  // merged settings.
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (auto v = host.get(std::string(1, d))) dos.map_drive(d, *v);
  }
  // A printer target that cannot be read would act as nothing attached and
  // show only as a time-out much later: refuse it now, saying where it is.
  for (const char* name : {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "PRN", "AUX"}) {
    std::optional<std::string> target = host.get(name);
    std::string why;
    if (!target || PortBios::check_target(*target, why)) continue;
    const std::string variable = std::string("KRO_") + name;
    const std::string where =
        env.find_env(variable.c_str()) ? variable : std::string(name) + " in HOST.KRO";
    clear_whole_screen();
    console.refresh();
    if (io_.leave_screen) io_.leave_screen();
    io_.err.get() << "Error in the printer port setting " << where << " = " << *target << ": "
                  << why << std::endl;
    *status = exit_status::kStartupFailed;
    return false;
  }
  return true;
}

// The steps depend on one another: the host settings map the drives that chdir needs, the data
// files are read from the system directory, and the queues need the printers from SYSTEM.KRO.
// *status means failure from the first line on, so an early return need not set it; the refused
// printer model is the exception.
bool Program::start_up(int* status) {
  *status = exit_status::kStartupFailed;
  // Ctrl-Break checking off: the terminal runs raw, no key stops the program.
  screen.init_screen(env.find_env("SCRNTYPE"));
  mask.name.clear();

  const char* usr = env.find_env("USRKRO");
  if (!usr) {
    clear_whole_screen();
    fatal("could not find USRKRO", false);
    return false;
  }
  user_directory = usr;
  const char* sys = env.find_env("SYSKRO");
  if (!sys) {
    clear_whole_screen();
    fatal("could not find SYSKRO", false);
    return false;
  }
  std::string system_directory = sys;
  if (!read_host_settings(system_directory, status)) return false;
  build_printing();

  // C:\KRO selects drive C before the chdir, an empty directory passes a null character, and a
  // host path starting with / leaves the drive alone.
  if (system_directory.empty() || system_directory[0] != '/') {
    select_drive(dos, system_directory.empty() ? '\0' : system_directory[0]);
  }
  if (dos.chdir(system_directory) != 0) {
    errno = dos.last_error();
    fatal("could not change directory", false);
    return false;
  }

  draw_title_screen();

  // The name has no directory, so this file, menudata.txt and system.kro come from the system
  // directory made current above. Moving to the data directory must wait until all three are read.
  auto info = dos.read_text_file("infodata.txt");
  // Two failures share one message and differ in errno: a file that could not be read keeps the
  // error from dos, one that was read but not accepted gets EINVAL. The menu and configuration
  // files below are handled alike.
  if (!info) errno = dos.last_error();
  if (messages.load_info_texts(info ? &*info : nullptr) != 0) {
    if (info) errno = EINVAL;
    fatal("Error reading INFODATA.TXT", true);
    return false;
  }
  // The messages keep their own copy: the next file may take this memory.
  info.reset();
  messages.line(messages.get_info_text(177));

  auto menu = dos.read_text_file("menudata.txt");
  if (!menu) errno = dos.last_error();
  if (menus.load_menu_texts(menu ? &*menu : nullptr) != 0) {
    if (menu) errno = EINVAL;
    fatal("Error reading MENUDATA.TXT", true);
    return false;
  }
  menu.reset();

  for (auto& l : printers.printer_label) l = " NONE";
  mask.printer_type = model::kNone;
  menus.draw_menu(menu_screen::kMain);
  messages.line(messages.get_info_text(178));
  show_current_directory(shell);

  auto config = dos.read_text_file("system.kro");
  if (!config) errno = dos.last_error();
  SystemConfigResult cfg = read_system_config(config ? &*config : nullptr, printers);
  // Tested before cfg.status, because a refused model has its own exit status and its text goes to
  // standard output.
  if (cfg.fen_refused) {
    screen.init_screen(env.find_env("SCRNTYPE"));
    console.refresh();
    if (io_.leave_screen) io_.leave_screen();
    io_.out.get() << "\n\nSorry, this version only supports ELK & ORM printers\n"
                  << "Please re-install or check SYSTEM.KRO\n\n";
    io_.out.get().flush();
    *status = exit_status::kRefusedModel;
    return false;
  }
  if (cfg.status != 0) {
    if (config) errno = EINVAL;
    int line = cfg.status < 0 ? -cfg.status : cfg.status;
    fatal(strf("Error reading SYSTEM.KRO Line : %d", line), true);
    return false;
  }
  messages.line(messages.get_info_text(179));
  for (int i = 0; i < 4; ++i)
    screen.put_text(40, 13 + i, screen.bright(), printers.printer_label[i].view());

  int16_t q = queues->init_queues();
  if (q == 2) {
    // No rings for this printer count: the configuration is at fault.
    errno = EINVAL;
    fatal(strf("Error reading SYSTEM.KRO Line : %d", cfg.printers_line > 0 ? cfg.printers_line : 1),
          true);
    return false;
  }
  if (q != 0) {
    screen.set_cursor(0, 24);
    console.refresh();
    if (io_.leave_screen) io_.leave_screen();
    return false;
  }
  messages.line(messages.get_info_text(180));
  // The data directory is made current before the clean-up below, which searches the current
  // directory.
  change_data_directory(shell, mask, user_directory);
  // Work files that a crash left behind: only this program's, only ones no
  // live process holds, only ones older than this process.
  dos.remove_stale_work_files(dos.host_cwd(), started_);
  // A file that another user is changing is waited for, and the screen says so.
  dos.set_lock_policy(LockPolicy{-1,
                                 [this](std::string_view path) {
                                   messages.line(lock_wait_text(path));
                                   console.refresh();
                                 },
                                 [this] {
                                   screen.clear_row(22, screen.scheme().keep_attribute);
                                   console.refresh();
                                 }});
  *status = exit_status::kDone;
  return true;
}

bool Program::confirm_leave() {
  std::string letters = messages.get_info_text(72);
  int16_t answer = messages.ask(messages.get_info_text(76), messages.get_info_text(77), letters);
  // Text 72 lists the answer letters and its first one means leave: with "YN" only Y does. The
  // cast keeps a letter above 127 positive where char is signed, so that it can equal the answer.
  // Empty text counts as no, since letters[0] would then be a null character and match an answer
  // of 0.
  return !letters.empty() && answer == static_cast<uint8_t>(letters[0]);
}

void Program::change_user_directory() {
  screen.put_field(7, 1, screen.normal(), mask.name.view(), 8);
  // Host paths are longer than the 20 columns the field has: the input
  // scrolls inside them. A path too long to be typed here is not offered,
  // since keeping only what fits would name another directory.
  std::string buffer =
      user_directory.size() <= kDirectoryInputLength ? user_directory : std::string();
  screen.set_attributes(60, 0, screen.inverse(), 20);
  messages.line(messages.get_info_text(68));
  screen.set_cursor(60, 0);
  int16_t r = editor.edit_line_scrolling(20, kDirectoryInputLength, buffer);
  // user_directory changes only when the result is in range and the change of directory succeeded,
  // and it then takes the path dos reports rather than the typed text. Otherwise the old path is
  // drawn back over the input.
  if (r >= 1 && r <= kDirectoryInputLength && change_data_directory(shell, mask, buffer) == 0)
    user_directory = dos.cwd();
  screen.put_field(60, 0, screen.normal(), fit_path(user_directory, 20), 20);
  screen.set_cursor(7, 1);
  screen.clear_row(22, screen.scheme().keep_attribute);
}

void Program::main_loop() {
  for (;;) {
    // Redrawn each round, since the menus called below use the same screen and F6 can change the
    // directory.
    screen.put_field(7, 1, screen.inverse(), mask.name.view(), 8);
    screen.put_field(60, 0, screen.normal(), fit_path(user_directory, 20), 20);
    draw_release_line(1);

    std::string buffer = mask.name.str();
    screen.set_cursor(7, 1);
    int16_t key = editor.edit_line(8, buffer);

    // Loading comes before the key is acted on, so a name typed and ended with F2 is loaded before
    // the print menu opens. A key without a case below does nothing beyond this load. F10 skips
    // it, as the user wants to leave.
    if (!buffer.empty() && key != kF10) mask_file->load_from_main_screen(buffer);

    switch (key) {
      case kF1:
        mask_menu->mask_menu();
        menus.draw_menu(menu_screen::kMain);
        break;
      case kF2:
        print_menu->print_entry = 0;
        print_menu->print_menu();
        menus.draw_menu(menu_screen::kMain);
        break;
      case kF3:
        lookup->lookup_menu();
        menus.draw_menu(menu_screen::kMain);
        break;
      case kF4:
        menus.draw_menu(menu_screen::kMain);
        break;
      case kF5:
        disk_utilities->disk_utilities("masken");
        menus.draw_menu(menu_screen::kMain);
        break;
      case kF6:
        change_user_directory();
        break;
      case kF10:
        if (confirm_leave()) return;
        break;
      default:
        break;
    }
  }
}

void Program::shut_down() {
  clear_whole_screen();
  // The current directory is left at the parent of the data directory: after C:\KRO\DATA it is
  // C:\KRO.
  dos.chdir(user_directory);
  dos.chdir("..");
  console.refresh();
}

}  // namespace kro
