// The reader of "DIR.TMP", the directory command's listing: the words of
// its header up to the directory path, then the wide form's entries as
// pairs of words (name, extension) up to the summary line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kro {

struct DirFile {
  bool has_path = false;  // the header held its nine words
  std::string path;
  std::vector<std::pair<std::string, std::string>> entries;  // name, extension
};

// Reads the listing as a DOS text file (CR is white space, Ctrl-Z ends it).
// The ninth word is the path, unless it is "of" (a volume without a label:
// "has no label" is one word longer), when the word after it is. A path is
// taken to the end of its line, so a host directory with a blank in its name
// is still one path. The entries end at the end of the text or at a pair
// whose second word is longer than 3 characters (the summary line).
DirFile read_dir_file(std::string_view text);

}  // namespace kro
