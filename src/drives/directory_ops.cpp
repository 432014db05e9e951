#include "drives/directory_ops.h"
#include "platform/ascii_case.h"

namespace kro {

std::string fit_path(std::string_view path, size_t width) {
  if (path.size() <= width) return std::string(path);
  return std::string(path.substr(path.size() - width));
}

void show_current_directory(Shell& shell) {
  // The field is 30 wide but the screen ends after 20 of them: show the end
  // of the path that fits there.
  shell.screen.put_field(60, 0, shell.screen.normal(), fit_path(shell.dos.cwd(), 20), 30);
}

void select_drive(Dos& dos, char letter) {
  letter = upper_ascii(letter);
  int drive = letter - 'A';
  if (drive > 26 || drive < 0) drive = 0;  // a drive number out of range is drive A
  dos.select_disk(drive);
}

uint32_t free_disk_space(const Dos& dos) {
  return dos.free_space();
}

int change_data_directory(Shell& shell, Mask& mask, std::string_view path) {
  int result = 0;
  if (shell.dos.chdir(path) != 0) {
    shell.messages.message(shell.messages.format_info_text(66, path),
                           shell.messages.get_info_text(67));
    result = -1;
  } else {
    // A host path names no drive: the drive choice is skipped for it.
    size_t colon = path.find(':');
    if (!path.empty() && path[0] != '/' && colon != std::string_view::npos && colon > 0)
      select_drive(shell.dos, path[colon - 1]);
    mask.name.clear();
    mask.field_count = 0;
  }
  show_current_directory(shell);
  return result;
}

}  // namespace kro
