// Mask file sets: copy, rename and delete a mask with its look-up files, and
// the F5 screen that asks for the names.

#include "disk/file_sets.h"

#include <cerrno>
#include <cstdio>
#include <set>

#include "drives/directory_ops.h"
#include "platform/ascii_case.h"
#include "platform/dos_names.h"
#include "shell/line_editor.h"

namespace kro {

namespace {

// InfoTexts of this screen.
constexpr int kNoMaskFile = 69, kReady = 199, kPressKey = 188, kGoOn = 167;
constexpr int kCopyLabel = 193, kRenameLabel = 198, kDeleteLabel = 194;
constexpr int kDeleteHint = 190, kNameHint = 191, kTargetHint = 192;
constexpr int kNameRefused = 248, kNotFound = 249, kRenameDenied = 250, kOtherDrive = 251;
constexpr int kDeleteDenied = 252, kNameTaken = 254, kNoSpace = 255;

// Two fields of 30 share row 2: the source takes columns 12 to 41, the target 50 to 79, its last
// cell at the right edge. The arrow at column 45 stands in the gap, so a wider field would run
// over it or off the screen.
constexpr int kNameRow = 2, kNameColumn = 12, kTargetColumn = 50, kNameWidth = 30;

// The extension of a found name with its dot ("LABEL1.001" -> ".001").
std::string extension_of(const std::string& name83) {
  // A name without a dot yields an empty string, so its copy or renamed file gets no extension
  // either.
  size_t dot = name83.rfind('.');
  return dot == std::string::npos ? std::string() : name83.substr(dot);
}

std::string base_of(const std::string& name83) {
  return name83.substr(0, name83.find('.'));
}

// A width of 0 leaves no field to type in. Keys other than function keys are dropped, and
// poll_idle runs between two looks at the keyboard.
int16_t wait_function_key(LineEditor& editor) {
  std::string buffer;
  for (;;) {
    int16_t key = editor.edit_line(0, buffer);
    if (fkey::is_function(key)) return key;
    editor.poll_idle();
  }
}

}  // namespace

// Splits after the last separator: "a:\backup\label1" gives the directory "a:\backup\", kept as
// typed, and the name "LABEL1". Joining the two again gives a text this function accepts, which
// lets run() hand path() on to the operations.
std::optional<SetName> parse_set_name(std::string_view typed) {
  size_t cut = typed.find_last_of("/\\:");
  SetName set;
  std::string_view name = typed;
  if (cut != std::string_view::npos) {
    set.directory = std::string(typed.substr(0, cut + 1));
    name = typed.substr(cut + 1);
  }
  // The test covers the whole typed text, so a dot in the directory part, as in "..\LABEL1", is
  // refused as well.
  if (typed.find_first_of(".*?") != std::string_view::npos) return std::nullopt;
  set.name = upper_ascii(name);
  if (set.name.empty() || !dos_names::is_valid_83(set.name)) return std::nullopt;
  return set;
}

// The search is run to its end before the caller gets the list, so copying or renaming cannot
// disturb a search in progress. The extension may hold a wildcard: "0*" makes "LABEL1.0*". Callers
// put the directory in front of the found names themselves.
std::vector<FindEntry> set_files(const Dos& dos, const SetName& set, std::string_view extension) {
  std::vector<FindEntry> files;
  FindState state;
  FindEntry e;
  std::string pattern = set.path() + "." + std::string(extension);
  for (bool more = dos.find_first(pattern, state, e); more; more = dos.find_next(state, e))
    files.push_back(e);
  return files;
}

// --- the operations ---

void DiskUtilities::report_stop(int text, std::string_view file) {
  Messages& m = shell_.messages;
  // A negative text number means there is no fitting InfoText; the message then shows the file
  // name alone.
  std::string line = text >= 0 ? m.get_info_text(text) + ": " : std::string();
  m.message(line + std::string(file), m.get_info_text(kGoOn));
}

int DiskUtilities::copy_one_file(std::string_view source, std::string_view target) {
  Dos& dos = shell_.dos;
  auto source_host = dos.find_host_path(source);
  if (!source_host) {
    report_stop(kNotFound, source);
    return 0;
  }
  // A file copied onto itself is already its own copy; creating the target
  // first would empty it.
  if (auto target_host = dos.find_host_path(target); target_host && *target_host == *source_host)
    return 1;
  auto size = dos.file_size(source);
  // The separator stays in: "A:\X\LABEL2.MSK" gives "A:\X\". A bare name gives an empty directory.
  std::string target_dir(target.substr(0, target.find_last_of("/\\:") + 1));
  if (target.find_last_of("/\\:") == std::string_view::npos) target_dir.clear();
  // The space of an existing target is not counted as free, because the old file stays until the
  // new one is whole. A size that cannot be found out is reported like a full disk.
  if (!size || *size > static_cast<int64_t>(dos.free_space_of(target_dir))) {
    report_stop(kNoSpace, target);
    return 0;
  }
  auto content = dos.read_file(source);
  if (!content) {
    report_stop(kNotFound, source);
    return 0;
  }
  // The copy takes the target's name only once it is whole: a disk that
  // fills up half-way leaves the old target (or none), never a short one.
  // A link or a device the operator named is written through, not replaced.
  if (dos.is_special_file(target)) {
    auto out = dos.open(target, File::Mode::kCreate);
    bool ok = out && out->write(*content);
    // A failed write takes its error from the file, a failed open from dos. This is read before
    // close() so that closing cannot change it.
    int err = out && !ok ? out->error() : dos.last_error();
    // The close comes before the test of ok, so the file is closed after a failed write too. Its
    // own error counts only when the write had succeeded; otherwise the first error is the one
    // reported.
    if (out && !out->close() && ok) {
      ok = false;
      err = out->error();
    }
    if (ok) return 1;
    report_stop(err == ENOSPC ? kNoSpace : -1, target);
    return 0;
  }
  if (dos.write_file_safely(target, *content) != 0) {
    report_stop(dos.last_error() == ENOSPC ? kNoSpace : -1, target);
    return 0;
  }
  return 1;
}

int DiskUtilities::copy_file_set(std::string_view source, std::string_view target) {
  auto from = parse_set_name(source);
  // The target is cut at its first dot, so "LABEL2.MSK" means the set LABEL2; each file brings its
  // own extension. The source is not cut, and a dot in it makes the call return 0 without a
  // message.
  auto to_set = parse_set_name(target.substr(0, target.find('.')));
  if (!from || !to_set) return 0;
  const std::string to = to_set->path();
  for (const FindEntry& file : set_files(shell_.dos, *from)) {
    // The first failure ends the copy. Files copied before it stay under the new name.
    if (!copy_one_file(from->directory + file.name, to + extension_of(file.name))) return 0;
  }
  return 1;
}

int DiskUtilities::rename_file_set(std::string_view source, std::string_view target) {
  Dos& dos = shell_.dos;
  auto from = parse_set_name(source);
  auto to_set = parse_set_name(target.substr(0, target.find('.')));
  if (!from || !to_set) return 0;
  const std::string to = to_set->path();
  // The count bounds the loop. Should renamed files still match the source name, the loop ends
  // after that many rounds instead of running on.
  size_t count = set_files(dos, *from).size();
  for (size_t i = 0; i < count; ++i) {
    // A renamed file no longer matches: the first match is the next one.
    std::vector<FindEntry> left = set_files(dos, *from);
    // Fewer files are left than were counted, so there is nothing more to rename and the set
    // counts as done.
    if (left.empty()) return 1;
    std::string path = from->directory + left.front().name;
    if (dos.rename(path, to + extension_of(left.front().name)) == 0) continue;
    switch (dos.last_error()) {
      case ENOENT:
        report_stop(kNotFound, path);
        break;
      case EACCES:
        report_stop(kRenameDenied, path);
        break;
      // A rename cannot move a file to another file system; that case has its own text.
      case EXDEV:
        report_stop(kOtherDrive, path);
        break;
      default:
        report_stop(-1, path);
        break;
    }
    // Files renamed before the failure are not renamed back, so the set may now be split between
    // both names.
    return 0;
  }
  return 1;
}

// Unlike copy and rename, this goes on after a failure and only remembers it in the result. The
// pattern "0*" takes extensions that begin with 0, such as .001, and so passes over .MSK and .BAK.
int DiskUtilities::delete_mask_set(std::string_view name) {
  Dos& dos = shell_.dos;
  auto set = parse_set_name(name);
  if (!set) return 0;
  int result = 1;
  // Holds each name tried, entered before the remove. With .001 refused and .002 free, round one
  // tries .001, round two skips it and removes .002, and the result is 0.
  std::set<std::string> failed;
  size_t count = set_files(dos, *set, "0*").size();
  for (size_t i = 0; i < count; ++i) {
    // The first match not yet tried: a file that refused to go is not
    // asked again.
    std::string path;
    for (const FindEntry& f : set_files(dos, *set, "0*"))
      if (!failed.count(f.name)) {
        path = set->directory + f.name;
        failed.insert(f.name);
        break;
      }
    // Each match has been tried already, though the count would allow another round.
    if (path.empty()) break;
    if (dos.remove(path) == 0) continue;
    result = 0;
    int err = dos.last_error();
    if (err == ENOENT) {
      report_stop(kNotFound, path);
    } else if (err == EACCES || err == EPERM) {
      report_stop(kDeleteDenied, path);
    } else {
      shell_.screen.clear_window(0, 4, 79, 21);
      report_stop(-1, path);
    }
  }
  // The .MSK is tried last, and also when a look-up file refused to go.
  std::string mask = set->path() + ".MSK";
  if (dos.remove(mask) != 0) {
    report_stop(dos.last_error() == ENOENT ? kNotFound : kDeleteDenied, mask);
    result = 0;
  }
  return result;
}

// --- the screen ---

void DiskUtilities::list_masks(std::string_view pattern) {
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  FindState state;
  FindEntry e;
  bool more = shell_.dos.find_first(pattern, state, e);
  if (!more) {
    m.line(m.format_info_text(kNoMaskFile, upper_ascii(pattern)));
    return;
  }
  int row = 5, col = 0;
  while (more) {
    char cell[32];
    // 13 characters and two blanks make a cell of 15, so five cells fill 75 of the 80 columns.
    std::snprintf(cell, sizeof cell, "%-13s  ", base_of(e.name).c_str());
    sc.put_text(col * 15, row, sc.bright(), cell);
    // The next name is fetched before the page test, so the key prompt appears only when another
    // name follows. The first page holds rows 5 to 21, 85 names; with exactly 85 there is no
    // prompt.
    more = shell_.dos.find_next(state, e);
    if (++col < 5) continue;
    col = 0;
    if (++row > 21 && more) {
      m.message_box(box::kMessage, 0, m.get_info_text(kGoOn));
      // The whole window: a short last page must not show the end of the
      // page before it on row 21.
      sc.clear_window(0, 4, 79, 21);
      // Later pages start at row 7 and hold 15 rows, 75 names.
      row = 7;
    }
  }
  sc.set_cursor(24, 1);
  m.info_line(kReady);
}

void DiskUtilities::show_header() {
  Screen& sc = shell_.screen;
  sc.put_text(12, 1, sc.normal(), shell_.messages.get_info_text(kPressKey));
  // 30 wide, of which the screen shows 20: a long path shows its end.
  sc.put_field(60, 0, sc.normal(), fit_path(user_directory_, 20), 30);
}

std::optional<SetName> DiskUtilities::read_name(int column, int hint) {
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  for (;;) {
    m.info_line(hint);
    // A new buffer for each round: a refused name is not offered again.
    std::string buffer;
    sc.put_field(column, kNameRow, sc.inverse(), "", kNameWidth);
    sc.set_cursor(column, kNameRow);
    int16_t r = shell_.editor.edit_line(kNameWidth, buffer);
    sc.put_field(column, kNameRow, sc.normal(), buffer, kNameWidth);
    // A function key abandons the entry even when a name has been typed; so does an empty entry.
    if (fkey::is_function(r) || buffer.empty()) return std::nullopt;
    if (auto set = parse_set_name(buffer)) return set;
    m.info_message(kNameRefused, kGoOn);
  }
}

void DiskUtilities::list_again() {
  Screen& sc = shell_.screen;
  sc.clear_window(0, 4, 79, 21);
  sc.clear_row(22, sc.scheme().keep_attribute);
  list_masks("*.msk");
}

void DiskUtilities::run(Prompt prompt) {
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  Dos& dos = shell_.dos;
  const int label = prompt == Prompt::kCopy     ? kCopyLabel
                    : prompt == Prompt::kRename ? kRenameLabel
                                                : kDeleteLabel;
  sc.put_field(0, kNameRow, sc.normal(), m.get_info_text(label), 50);
  std::optional<SetName> source;
  for (;;) {
    source = read_name(kNameColumn, prompt == Prompt::kDelete ? kDeleteHint : kNameHint);
    if (!source) break;
    // Deleting needs the .MSK itself, while copy and rename accept a set of which any file exists.
    bool found = prompt == Prompt::kDelete ? dos.exists(source->path() + ".MSK")
                                           : !set_files(dos, *source).empty();
    if (found) break;
    m.info_message(kNotFound, kGoOn);
  }
  // Nothing was changed, so the list of masks stays and only the prompt row is cleared.
  if (!source) {
    sc.clear_row(kNameRow, sc.normal());
    return;
  }
  if (prompt == Prompt::kDelete) {
    delete_mask_set(source->path());
    sc.clear_row(kNameRow, sc.normal());
    list_again();
    return;
  }
  sc.put_text(45, kNameRow, sc.normal(), "->");
  std::optional<SetName> target = read_name(kTargetColumn, kTargetHint);
  // Copying does not ask whether the target exists: files of the same name are replaced one by
  // one. Renaming is refused as soon as one file of the target set is found.
  if (target && prompt == Prompt::kCopy) {
    copy_file_set(source->path(), target->path());
    m.info_line(kReady);
  } else if (target && !set_files(dos, *target).empty()) {
    m.info_message(kNameTaken, kGoOn);
  } else if (target) {
    rename_file_set(source->path(), target->path());
  }
  sc.clear_row(kNameRow, sc.normal());
  // An abandoned target leaves the list as it was; after a target was given the list is read
  // afresh, whatever the outcome.
  if (target) list_again();
}

void DiskUtilities::disk_utilities(std::string_view /*directory_word*/) {
  shell_.menus.draw_menu(menu_screen::kDiskUtilities);
  list_masks("*.msk");
  for (;;) {
    // Drawn again on each round, since the operations write over parts of the screen. Function
    // keys without a case below only lead back here.
    show_header();
    switch (wait_function_key(shell_.editor)) {
      case fkey::kF1:
        run(Prompt::kCopy);
        break;
      case fkey::kF2:
        run(Prompt::kRename);
        break;
      case fkey::kF6:
        run(Prompt::kDelete);
        break;
      case fkey::kF7:
        list_again();
        break;
      case fkey::kF10:
        return;
      default:
        break;
    }
  }
}

}  // namespace kro
