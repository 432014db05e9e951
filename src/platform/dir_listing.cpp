// Writes the directory command's listing itself, in the DOS 3 layout that
// the listing screens read: words before the path, then the entries.

#include "platform/dir_listing.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "platform/ascii_case.h"

namespace kro {

namespace {

// A found entry with its modification time. When stat fails, the zeroed tm stays and prints as "
// 1-00-00  12:00a".
struct Listed {
  FindEntry entry;
  std::tm when{};
};

// "LABEL1.MSK" as its two columns, the name and the extension.
void split_name(const std::string& name83, std::string& base, std::string& ext) {
  // The split is at the first dot. Without one, substr(0, npos) takes the whole name as the base
  // and the extension stays empty.
  size_t dot = name83.find('.');
  base = name83.substr(0, dot);
  ext = dot == std::string::npos ? "" : name83.substr(dot + 1);
}

std::string entry_line(const Listed& l) {
  std::string base, ext;
  split_name(l.entry.name, base, ext);
  // Twelve-hour clock: hour 0 prints as 12 with 'a', 12 as 12 with 'p', and 13 as 1 with 'p'.
  int hour = l.when.tm_hour % 12;
  if (hour == 0) hour = 12;
  char size[16];
  if (l.entry.directory)
    std::snprintf(size, sizeof size, "%-9s", "   <DIR>");
  else
    std::snprintf(size, sizeof size, "%9u", static_cast<unsigned>(l.entry.size));
  char line[96];
  // tm_mon counts from 0, hence the 1 added; tm_year counts from 1900, so 2024 is 124 and prints
  // as 24.
  std::snprintf(line, sizeof line, "%-8s %-3s %s %2d-%02d-%02d  %2d:%02d%c", base.c_str(),
                ext.c_str(), size, l.when.tm_mon + 1, l.when.tm_mday, l.when.tm_year % 100, hour,
                l.when.tm_min, l.when.tm_hour < 12 ? 'a' : 'p');
  return line;
}

std::string wide_cell(const Listed& l) {
  std::string base, ext;
  split_name(l.entry.name, base, ext);
  char cell[32];
  // A cell is 8 + 1 + 3 + 4 = 16 characters, so the five cells of a wide row make 80 columns
  // before trimming.
  std::snprintf(cell, sizeof cell, "%-8s %-3s    ", base.c_str(), ext.c_str());
  return cell;
}

}  // namespace

std::string dir_listing_text(const Dos& dos, std::string_view pattern, bool wide) {
  // The directory part keeps its separator or colon: "C:\DATA\*.PRN" gives "C:\DATA\" and
  // "B:*.PRN" gives "B:".
  size_t cut = pattern.find_last_of("/\\");
  std::string dir_part;
  if (cut != std::string_view::npos)
    dir_part = std::string(pattern.substr(0, cut + 1));
  else if (Dos::drive_of(pattern) >= 0)
    dir_part = std::string(pattern.substr(0, 2));
  // A directory that is not found leaves this empty; find_first() looks up the same part, fails
  // too, and the listing then has no entries.
  std::string host_dir =
      dir_part.empty() ? dos.host_cwd() : dos.find_host_path(dir_part).value_or("");
  std::string shown = dir_part.empty() ? dos.cwd() : upper_ascii(dir_part);
  int drive = Dos::drive_of(shown);
  // A host path such as "/HOME/" carries no drive letter, so the volume line takes the current
  // drive's.
  char letter = static_cast<char>('A' + (drive >= 0 ? drive : dos.current_drive()));

  std::vector<Listed> found;
  FindState state;
  FindEntry e;
  for (bool more = dos.find_first(pattern, state, e, true); more; more = dos.find_next(state, e)) {
    Listed l{e, {}};
    struct stat st;
    // The time is read through host_name, the spelling on disk; entry.name is in upper case and
    // may not exist on the host.
    std::string host =
        host_dir + (host_dir.empty() || host_dir.back() == '/' ? "" : "/") + e.host_name;
    if (::stat(host.c_str(), &st) == 0) {
      time_t t = st.st_mtime;
      localtime_r(&t, &l.when);
    }
    found.push_back(std::move(l));
  }

  std::string out = "\r\n Volume in drive ";
  out += letter;
  out += " has no label\r\n Directory of  " + shown + "\r\n\r\n";
  if (wide) {
    for (size_t i = 0; i < found.size(); ++i) {
      out += wide_cell(found[i]);
      // Index 4, 9, 14 and so on ends a row, and so does the last entry. The trim stops at the
      // previous row's line feed.
      if (i % 5 == 4 || i + 1 == found.size()) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "\r\n";
      }
    }
  } else {
    for (const Listed& l : found) out += entry_line(l) + "\r\n";
  }
  char summary[80];
  // Directories count as files here, since found holds both.
  std::snprintf(summary, sizeof summary, "%9zu File(s) %9u bytes free\r\n", found.size(),
                static_cast<unsigned>(dos.free_space()));
  return out + summary;
}

int run_dir_command(Dos& dos, std::string_view arguments, std::string_view output) {
  std::string pattern;
  bool wide = false;
  size_t at = 0;
  while (at < arguments.size()) {
    size_t start = arguments.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    size_t end = arguments.find(' ', start);
    std::string_view word =
        arguments.substr(start, end == std::string_view::npos ? end : end - start);
    // "/W" may stand anywhere. The first other word is the pattern, and further words are ignored.
    if (upper_ascii(word) == "/W")
      wide = true;
    else if (pattern.empty())
      pattern = std::string(word);
    at = end == std::string_view::npos ? arguments.size() : end;
  }
  if (pattern.empty()) pattern = "*.*";
  // The text is complete before the output file is created, so a newly created output does not
  // list itself.
  std::string text = dir_listing_text(dos, pattern, wide);
  auto file = dos.open(output, File::Mode::kCreate);
  if (!file) return -1;
  bool ok = file->write(text.data(), text.size());
  // A failed close counts as a failed write, so 0 is returned only when write and close both
  // succeeded.
  if (!file->close()) ok = false;
  return ok ? 0 : -1;
}

}  // namespace kro
