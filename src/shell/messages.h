// The message catalogue "infodata.txt" (the InfoText table, addressed by
// number) and message_box, which shows one or two lines in rows 22-23 and may
// wait for a key or an answer letter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "shell/line_editor.h"
#include "shell/screen.h"

namespace kro {

namespace box {
constexpr int kLine = 0;      // row 22, no wait
constexpr int kMessage = 1;   // rows 22-23, waits for a key
constexpr int kQuestion = 2;  // rows 22-23, waits for one of the answer letters
constexpr int kShow = 3;      // rows 22-23, no wait
}  // namespace box

// InfoTexts that several screens share.
namespace info {
constexpr int kNotAvailableYet = 89;  // a key whose screen is still to come
constexpr int kBlankKey = 90;         // a record is stored without an ID value
}  // namespace info

class Messages {
 public:
  static constexpr int kCount = 260;

  Messages(Screen& screen, LineEditor& editor) : screen_(screen), editor_(editor) {}

  // Parses the contents of "infodata.txt" (null: the file could not be
  // opened). 0 on success, 1 when nothing usable was read.
  int load_info_texts(const std::string* text);

  std::string get_info_text(int n) const;
  std::string format_info_text(int n, long value) const;
  std::string format_info_text(int n, long a, long b, long c, long d) const;
  std::string format_info_text(int n, std::string_view text) const;
  void set_info_text(int n, std::string_view text);  // tests

  int16_t message_box(int mode, uint16_t attr, std::string line1, std::string_view line2 = "",
                      std::string_view answers = "");

  // Shorthands with keep_attribute (the box colour).
  void line(std::string_view text) { message_box(box::kLine, 0, std::string(text)); }
  int16_t message(std::string_view l1, std::string_view l2) {
    return message_box(box::kMessage, 0, std::string(l1), l2);
  }
  int16_t ask(std::string_view l1, std::string_view l2, std::string_view answers) {
    return message_box(box::kQuestion, 0, std::string(l1), l2, answers);
  }
  void info_line(int n) { line(get_info_text(n)); }
  int16_t info_message(int n1, int n2) { return message(get_info_text(n1), get_info_text(n2)); }

  // Batch commands: no screen dialogue. Texts go to the stream (message lines
  // as they are shown); a question takes the answer the chooser gives (by
  // default the first answer letter, yes).
  using AnswerChooser = std::function<char(std::string_view l1, std::string_view answers)>;
  void set_batch(std::ostream* out, AnswerChooser chooser = nullptr);
  bool batch() const { return batch_out_ != nullptr; }

 private:
  Screen& screen_;
  LineEditor& editor_;
  struct Span {
    uint32_t begin = 0, size = 0;
  };
  std::string_view entry(int n) const;  // n in range
  std::string text_;                    // the entries in CP437, one after another
  std::array<Span, kCount> spans_{};
  std::ostream* batch_out_ = nullptr;
  AnswerChooser chooser_;
};

}  // namespace kro
