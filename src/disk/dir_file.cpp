// DIR.TMP read the way the directory screens have always read it: by words.

#include "disk/dir_file.h"

namespace kro {

namespace {

class Words {
 public:
  explicit Words(std::string_view text) : text_(text.substr(0, text.find('\x1a'))) {}

  bool next(std::string& word) {
    skip_blanks();
    if (at_ >= text_.size()) return false;
    size_t start = at_;
    while (at_ < text_.size() && !blank(text_[at_])) ++at_;
    word.assign(text_.substr(start, at_ - start));
    return true;
  }
  // The rest of the current line after a word just read, without the
  // white space at its end.
  std::string rest_of_line() {
    size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    std::string_view rest = text_.substr(start, at_ - start);
    size_t end = rest.find_last_not_of(" \t\r\f\v");
    return end == std::string_view::npos ? std::string() : std::string(rest.substr(0, end + 1));
  }

 private:
  static bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  }
  void skip_blanks() {
    while (at_ < text_.size() && blank(text_[at_])) ++at_;
  }
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

DirFile read_dir_file(std::string_view text) {
  DirFile dir;
  Words words(text);
  std::string word;
  for (int i = 0; i < 9; ++i)
    if (!words.next(word)) return dir;
  if (word == "of" && !words.next(word)) return dir;
  dir.has_path = true;
  dir.path = word + words.rest_of_line();
  std::string name, ext;
  while (words.next(name) && words.next(ext) && ext.size() <= 3)
    dir.entries.emplace_back(name, ext);
  return dir;
}

}  // namespace kro
