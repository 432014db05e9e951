// The disk utilities (main menu F5): a mask and every file that shares its
// name (the .MSK, the .BAK and the look-up files .001, .002, ...) copied
// under a new name or onto another drive, renamed, or deleted, and the
// masks of the data directory listed five to a row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "shell/shell.h"

namespace kro {

// A typed name taken apart: what comes before the name (a drive, a
// directory: "A:\BACKUP\"), and the name itself in upper case.
struct SetName {
  std::string directory;
  std::string name;
  std::string path() const { return directory + name; }
};

// The typed name, or nullopt when it cannot name a file set: a dot, a
// wildcard, an empty name or one DOS could not hold (more than 8
// characters, a blank). A name without a drive or directory stays in the
// current directory.
std::optional<SetName> parse_set_name(std::string_view typed);

// The files of a set (name + ".*"), as find first/next reports them.
std::vector<FindEntry> set_files(const Dos& dos, const SetName& set,
                                 std::string_view extension = "*");

class DiskUtilities {
 public:
  // user_directory: shown at column 60 of row 0 on every round of the menu.
  DiskUtilities(Shell& shell, const std::string& user_directory)
      : shell_(shell), user_directory_(user_directory) {}

  // The F5 screen until F10. The directory word is the masks' sub-directory
  // name of older installations; the screen works on the data directory.
  void disk_utilities(std::string_view directory_word);
  // The matching names five to a row, without their extensions.
  void list_masks(std::string_view pattern);

  // 1 when every file of the set was copied (or renamed), 0 when one failed;
  // the message names the file it stopped at.
  int copy_file_set(std::string_view source, std::string_view target);
  int rename_file_set(std::string_view source, std::string_view target);
  // 1 when copied, 0 when not (too little free space on the target's drive,
  // a read or write failure). A copy that fails leaves no file under the
  // target name: an existing target keeps its old contents.
  int copy_one_file(std::string_view source, std::string_view target);
  // The look-up files of the mask one by one, then its .MSK; the .BAK stays.
  // 1 when every file went, 0 when one could not be deleted.
  int delete_mask_set(std::string_view name);

 private:
  enum class Prompt { kCopy, kRename, kDelete };
  void show_header();
  // A name typed at the given column of row 2; nullopt when abandoned.
  std::optional<SetName> read_name(int column, int hint);
  void run(Prompt prompt);
  // A failure that stops an operation: the text, the file, a key.
  void report_stop(int text, std::string_view file);
  void list_again();

  Shell& shell_;
  const std::string& user_directory_;
};

}  // namespace kro
