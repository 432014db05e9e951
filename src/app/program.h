// Program: owns every subsystem object for one run, performs the start-up in
// its fixed order, runs the main menu loop and shuts down.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "masks/mask.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/host_settings.h"
#include "platform/keyboard.h"
#include "platform/standard_streams.h"
#include "shell/environment.h"
#include "shell/line_editor.h"
#include "shell/menus.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shell.h"
#include "shell/system_config.h"

namespace kro {

class MaskFile;
class PortBios;
class BiosPorts;
class PrintQueues;
class Spooler;
class Lookup;
class FileMaintenance;
class Arithmetic;
class QuantityEntry;
class PrintMenu;
class EntryPreview;
class DiskUtilities;
class MaskListings;
struct EditorState;
class FieldTable;
class LayoutEditor;
class FieldEditor;
class MaskMenu;

// Exit statuses of the interactive program.
namespace exit_status {
constexpr int kDone = 0;
constexpr int kRefusedModel = 1;
constexpr int kStartupFailed = 3;
}  // namespace exit_status

class Program {
 public:
  struct Io {
    Renderer& renderer;
    KeySource& keys;
    LazyStream out;  // standard output (the FEN refusal)
    LazyStream err;  // standard error (fatal start-up errors)
    // Called before anything is written to out/err, so the terminal is
    // itself again (the interactive program restores it here).
    std::function<void()> leave_screen = nullptr;
  };

  Program(char** envp, Io io);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, main loop, shut-down: the process exit status.
  int run();

  // Start-up alone (batch commands and tests): true when the main loop may
  // start; otherwise *status holds the exit status and the error was written.
  bool start_up(int* status);
  // The main menu loop until a confirmed F10.
  void main_loop();
  void shut_down();

  // --- the subsystems ---
  Display display;
  Console console;
  Screen screen;
  LineEditor editor;
  Messages messages;
  PrinterTable printers;
  MenuTexts menus;
  Dos dos;
  HostSettings host;
  Environment env;
  Mask mask;
  Shell shell;
  std::unique_ptr<MaskFile> mask_file;
  // The look-up files, their layout upkeep, data entry and menu, wired as
  // the tests, tools and benchmarks wire them.
  std::unique_ptr<Lookup> lookup;
  std::unique_ptr<FileMaintenance> lookup_maintenance;  // re-sort and pack
  std::unique_ptr<PrintQueues> queues;
  std::unique_ptr<Arithmetic> arithmetic;
  std::unique_ptr<QuantityEntry> quantities;
  // Built at start-up once the host settings are known.
  std::unique_ptr<PortBios> ports;
  std::unique_ptr<BiosPorts> bios_ports;
  std::unique_ptr<Spooler> spooler;
  std::unique_ptr<PrintMenu> print_menu;
  std::unique_ptr<EntryPreview> entry_preview;    // Tab on the data-entry screen
  std::unique_ptr<DiskUtilities> disk_utilities;  // main menu F5
  std::unique_ptr<MaskListings> mask_listings;    // mask menu F6, F7, F8
  // The mask editor: the field editor's cursor, the field table, the
  // layout editor and the mask menu (main-menu F1).
  std::unique_ptr<EditorState> editor_state;
  std::unique_ptr<FieldTable> field_table;
  std::unique_ptr<FieldEditor> field_editor;
  std::unique_ptr<LayoutEditor> layout_editor;
  std::unique_ptr<MaskMenu> mask_menu;

  std::string user_directory;  // as USRKRO gives it, later the cwd after F6
  std::time_t started_ = std::time(nullptr);

  // The release, the one place it is written: the title screen, the main
  // menu's release line and kro --version show it.
  static constexpr float kRelease = 2.001f;
  static std::string release_text();  // "2.001"

 private:
  void fatal(const std::string& message, bool clear_first);
  void clear_whole_screen();
  void draw_title_screen();
  void draw_release_line(int row);
  void change_user_directory();
  bool confirm_leave();
  bool read_host_settings(const std::string& system_directory, int* status);
  void build_printing();

  Io io_;
};

// The interactive program on the real terminal.
int run_interactive(char** envp);

}  // namespace kro
