// Stepping a queued job's values between labels, in place in the ring.
#include "queue/label_advance.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cstdlib>

#include "output/check_digits.h"
#include "queue/print_queue.h"

namespace kro {

namespace {

// The quantity matrix is 12 by 12; the job's mfh_flag and mfv_flag count its columns and rows from
// 1.
constexpr int kMatrixSize = 12;

bool is_digit(uint8_t c) {
  return c >= '0' && c <= '9';
}
bool line_end(uint8_t c) {
  return c == '\r' || c == '\n';
}

// A view of the job's own bytes, not a copy: what is written through it changes the queued job. A
// job without data gives an empty span, which the writers below accept.
std::span<uint8_t> data_span(PrintQueues& queues, int printer, PrintJob& job) {
  if (job.data < 0 || job.data_length <= 0) return {};
  return {queues.queue(printer).data_of(job), static_cast<size_t>(job.data_length)};
}

// The digits a bar code carries for a value: an EAN value written without
// its check digit (7 or 12 digits) gets it when the old code had one more
// digit than the value.
std::string with_check_digit(std::string_view value, size_t old_digits) {
  std::string code(value);
  // The digit count of the old code is the only sign that a check digit was there: "1234567" over
  // eight digits gains one, over seven it stays as it is.
  if (old_digits == value.size() + 1) {
    if (value.size() == 7) code += ean8_check_digit(value);
    if (value.size() == 12) code += ean13_check_digit(value);
  }
  return code;
}

// A field command begins after the line end before it; bar-code commands
// begin with "#S", and their human-readable line follows "#Q" on the same
// line.
enum class Form { kText, kBarDigits, kHumanLine };

// Walks back from pos to the start of its line and judges the command there. "#Q" counts only when
// it lies wholly before pos, so digits ahead of it on the same line are still bar digits.
Form form_at(std::span<const uint8_t> data, size_t pos, size_t& line) {
  line = pos;
  while (line > 0 && !line_end(data[line - 1])) --line;
  if (line + 1 >= data.size() || data[line] != '#' || data[line + 1] != 'S') return Form::kText;
  for (size_t i = line; i + 1 < pos; ++i)
    if (data[i] == '#' && data[i + 1] == 'Q') return Form::kHumanLine;
  return Form::kBarDigits;
}

void write_counter_text(PrintJob& job, std::span<uint8_t> data, int16_t pos,
                        const std::string& text, bool& slot_used) {
  // Positions 0 to 2 are numbers of text slots, not data offsets. The flag tells advance_label
  // that a slot changed.
  if (pos >= 0 && pos <= 2) {
    job.text_slots[static_cast<size_t>(pos)] = text;
    slot_used = true;
  } else {
    write_value_at(data, pos, text);
  }
}

void write_matrix_values(std::span<uint8_t> data, const std::array<int16_t, 24>& positions,
                         int first, int count, std::string_view value) {
  for (int e = first; e < first + count && e < static_cast<int>(positions.size()); ++e)
    write_value_at(data, positions[static_cast<size_t>(e)], value);
}

// Counts the entries in use. step_matrix indexes from the front by this count, so the used entries
// must stand together at the start of the array.
int used_entries(const std::array<int16_t, 24>& positions) {
  return static_cast<int>(
      std::count_if(positions.begin(), positions.end(), [](int16_t p) { return p > 0; }));
}

}  // namespace

// Works in place and never changes the length. "A099" plus 1 gives "A100": two nines roll over
// with a carry and the letter is not touched. "100" minus 1 borrows twice and gives "099".
void add_to_digits(std::string& digits, int32_t step) {
  const bool down = step < 0;
  // Widened first, because the magnitude of the smallest int32_t does not fit in 32 bits.
  int64_t rest = std::llabs(static_cast<int64_t>(step));
  int carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    if (rest == 0 && carry == 0) break;
    if (!is_digit(static_cast<uint8_t>(digits[i]))) continue;
    int d = digits[i] - '0';
    // At most 9 + 1, so one carry or borrow of 1 is enough for the next digit.
    int add = static_cast<int>(rest % 10) + carry;
    rest /= 10;
    if (down) {
      d -= add;
      carry = d < 0 ? 1 : 0;
      if (d < 0) d += 10;
    } else {
      d += add;
      carry = d / 10;
      d %= 10;
    }
    digits[i] = static_cast<char>('0' + d);
  }
}

std::string read_counter_text(std::span<const uint8_t> data, int32_t pos) {
  std::string text;
  // A negative position starts at the end and so yields an empty text.
  for (size_t i = pos < 0 ? data.size() : static_cast<size_t>(pos); i < data.size(); ++i) {
    uint8_t c = data[i];
    if (c < 32 || c == '#' || c == '*') break;
    text += static_cast<char>(c);
  }
  return text;
}

void write_value_at(std::span<uint8_t> data, int32_t pos, std::string_view value) {
  if (pos < 0 || static_cast<size_t>(pos) >= data.size()) return;
  const size_t at = static_cast<size_t>(pos);
  size_t line = 0;
  Form form = form_at(data, at, line);
  size_t end = at;
  if (form == Form::kText) {
    while (end < data.size() && !line_end(data[end])) ++end;
    // A shorter value is padded with blanks and a longer one cut, so old characters do not show
    // behind the new value and the line end stays in place.
    for (size_t k = at; k < end; ++k) {
      size_t i = k - at;
      data[k] = static_cast<uint8_t>(i < value.size() ? upper_ascii(value[i]) : ' ');
    }
    return;
  }
  while (end < data.size() && !line_end(data[end]) && data[end] != '#') ++end;
  // Must be counted before the loops below overwrite the old digits, since the count decides on
  // the check digit.
  size_t old_digits =
      static_cast<size_t>(std::count_if(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(end), is_digit));
  std::string code = with_check_digit(value, old_digits);
  if (form == Form::kBarDigits) {
    for (size_t k = at; k < end; ++k) {
      size_t i = k - at;
      data[k] = static_cast<uint8_t>(i < code.size() ? code[i] : ' ');
    }
    return;
  }
  // A human-readable line: the digits take the places of the old ones and
  // the grouping stays.
  size_t next = 0;
  // Only digit places are filled: "5678" over "1 23 4" gives "5 67 8".
  for (size_t k = at; k < end && next < code.size(); ++k)
    if (is_digit(data[k])) data[k] = static_cast<uint8_t>(code[next++]);
}

void blank_runs(std::span<uint8_t> data, std::span<const int16_t> offsets) {
  for (int16_t off : offsets) {
    if (off == 0) break;
    // A negative offset is skipped without ending the list; only 0 ends it.
    if (off < 0) continue;
    for (size_t k = static_cast<size_t>(off); k < data.size(); ++k) {
      if (data[k] <= 32 || data[k] == 127) break;
      data[k] = ' ';
    }
  }
}

void advance_label(PrintQueues& queues, int printer, PrintJob& job) {
  std::span<uint8_t> data = data_span(queues, printer, job);
  bool slot_used = false;
  // With step_every 3 the countdown runs 2, 1, 0, so the counters step on every third call.
  if (--job.step_countdown <= 0) {
    job.step_countdown = job.step_every;
    int count = std::clamp<int>(job.counter_count, 0, static_cast<int>(job.counters.size()));
    for (int c = 0; c < count; ++c) {
      const CounterEntry& counter = job.counters[static_cast<size_t>(c)];
      int positions = std::clamp<int>(counter.position_count, 0, 8);
      if (positions == 0) continue;
      // The value is read and stepped once at the first position, then written to all the others,
      // which keeps every place showing the counter equal.
      int16_t first = counter.positions[0];
      std::string text = (first >= 0 && first <= 2)
                             ? job.text_slots[static_cast<size_t>(first)].str()
                             : read_counter_text(data, first);
      add_to_digits(text, counter.step);
      for (int p = 0; p < positions; ++p)
        write_counter_text(job, data, counter.positions[static_cast<size_t>(p)], text, slot_used);
    }
  }
  if (job.k_period > 0 && --job.k_countdown <= 0) job.k_countdown = job.k_period;
  // A change in the ring data alone needs no copy; only a changed text slot does, and only when
  // the job is the queue's head.
  if (slot_used && &job == &queues.head(printer)) queues.replace_head_by_copy(printer);
}

bool advance_replaces_head(const PrintJob& job) {
  // advance_label decrements before it tests, hence the minus 1. This repeats its conditions
  // without changing the job, so it must be asked before that call, and both must be changed
  // together.
  if (job.step_countdown - 1 > 0) return false;
  int count = std::clamp<int>(job.counter_count, 0, static_cast<int>(job.counters.size()));
  for (int c = 0; c < count; ++c) {
    const CounterEntry& counter = job.counters[static_cast<size_t>(c)];
    int positions = std::clamp<int>(counter.position_count, 0, 8);
    for (int p = 0; p < positions; ++p) {
      int16_t at = counter.positions[static_cast<size_t>(p)];
      if (at >= 0 && at <= 2) return true;
    }
  }
  return false;
}

// Takes one label's quantity from the matrix for each label across and writes the matching pair of
// values. mfh_flag moves fastest; when it passes 12 it returns to 1 and mfv_flag moves on.
int16_t step_matrix(PrintQueues& queues, int printer, PrintJob& job) {
  if (!job.is_matrix_job()) return matrix_step::kNotMatrix;
  MultiValueMatrix& m = queues.queue(printer).matrix;
  std::span<uint8_t> data = data_span(queues, printer, job);
  const int across = std::max<int>(1, m.across);
  // With 2 labels across and 4 used entries each label owns 2, so the second label (k = 1) writes
  // entries 2 and 3.
  const int per_label_v = used_entries(job.mfv_positions) / across;
  const int per_label_h = used_entries(job.mfh_positions) / across;
  if (job.mfv_flag > kMatrixSize) job.mfv_flag = 1;
  if (job.mfh_flag > kMatrixSize) job.mfh_flag = 1;
  int16_t result = matrix_step::kSame;
  for (int k = 0; k < across; ++k) {
    for (;;) {
      // Fetched anew on each pass, because the flags may have moved to another cell.
      int16_t& left = m.quantities[static_cast<size_t>(job.mfh_flag - 1)]
                                  [static_cast<size_t>(job.mfv_flag - 1)];
      if (left > 0) {
        --left;
        break;
      }
      result = matrix_step::kMoved;
      if (++job.mfh_flag > kMatrixSize) {
        job.mfh_flag = 1;
        if (++job.mfv_flag > kMatrixSize) {
          job.mfv_flag = 1;
          // No quantity is left: both flags are back at 1, and this label and those after it in
          // the row are not written.
          return matrix_step::kFinished;
        }
      }
    }
    write_matrix_values(data, job.mfv_positions, k * per_label_v, per_label_v,
                        m.mfv_values[static_cast<size_t>(job.mfv_flag - 1)].view());
    write_matrix_values(data, job.mfh_positions, k * per_label_h, per_label_h,
                        m.mfh_values[static_cast<size_t>(job.mfh_flag - 1)].view());
  }
  return result;
}

void prepare_last_label(PrintQueues& queues, int printer, PrintJob& job) {
  // Exactly one copy, so the runs stay visible on all earlier labels.
  if (job.copies != 1) return;
  blank_runs(data_span(queues, printer, job), job.blank_list);
}

}  // namespace kro
