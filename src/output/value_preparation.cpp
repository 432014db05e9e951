// Value preparation for the ELK family generators.
#include "output/value_preparation.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace kro {

namespace {

constexpr int kMatrixSize = 12;
constexpr int kMaxAcross = 9;

// Font names are compared by their first two characters, without regard to
// case (ASCII: the names of "system.kro" are plain words).
bool same_two(std::string_view a, std::string_view b) {
  if (a.size() < 2 || b.size() < 2) return false;
  return upper_ascii(a[0]) == upper_ascii(b[0]) && upper_ascii(a[1]) == upper_ascii(b[1]);
}

// A text cut or filled with blanks to the field's length.
std::string fitted(std::string_view value, int16_t length) {
  std::string s(value.substr(0, std::min<size_t>(value.size(), std::max<int16_t>(length, 0))));
  s.resize(static_cast<size_t>(std::clamp<int>(length, 0, FixedText<57>::kCapacity)), ' ');
  return s;
}

struct Cell {
  int row;  // MFH value index
  int col;  // MFV value index
};

// Column by column, and row by row within a column: the order in which the
// matrix stepping of the queue walks the combinations too.
std::optional<Cell> next_cell(const MultiValueMatrix& m, int flat_from) {
  for (int flat = flat_from; flat < kMatrixSize * kMatrixSize; ++flat) {
    int col = flat / kMatrixSize, row = flat % kMatrixSize;
    if (m.quantities[row][col] > 0) return Cell{row, col};
  }
  return std::nullopt;
}

int flat_index(Cell c) {
  return c.col * kMatrixSize + c.row;
}

// The record whose field number is n among the mask's own records.
const MaskField* own_field(const Mask& mask, int count, int n) {
  for (int i = 0; i < count; ++i)
    if (mask.fields[i].number == n) return &mask.fields[i];
  return nullptr;
}

// DWn: field n's value from character `value` on (0 and below count as 1); a
// start beyond the value leaves nothing.
void fill_part_value(const Mask& mask, int count, MaskField& f) {
  std::string_view digits = f.type.view().substr(2);
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > Mask::kSlots) break;
  }
  const MaskField* src = own_field(mask, count, n);
  if (!src) {
    f.data.clear();
    return;
  }
  int start = std::max<int>(f.value.as_int16(), 1) - 1;
  std::string_view v = src->data.view();
  f.data = static_cast<size_t>(start) < v.size() ? std::string(v.substr(start)) : std::string();
}

void set_matrix_values(MaskField& f, const MultiValueMatrix& m, std::optional<Cell> cell) {
  if (f.type_is("MFV"))
    f.data = fitted(cell ? m.mfv_values[cell->col].view() : "", f.length);
  else if (f.type_is("MFH"))
    f.data = fitted(cell ? m.mfh_values[cell->row].view() : "", f.length);
}

bool is_multi_value(const MaskField& f) {
  return f.type_is("MFV") || f.type_is("MFH");
}

int32_t clamp_to_int32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The further value pairs of the copies of one label row. The chosen cell
// gives the first labels; what it cannot give comes from the cells after it
// in the matrix order, each giving as many as it holds. Copies the matrix
// can no longer fill print their multi-value fields blank.
void distribute_row(Mask& mask, MultiValueMatrix& m, Cell chosen, int across, int count,
                    int boundary) {
  int16_t& first = m.quantities[chosen.row][chosen.col];
  if (first >= across) {
    first = static_cast<int16_t>(first - across);
    return;  // every copy keeps the chosen cell's values
  }
  int given = std::max<int>(first, 0);
  first = 0;
  auto give_copy = [&](int k, std::optional<Cell> cell) {
    for (int d = 0; d < boundary; ++d) {
      MaskField& c = mask.fields[count + (k - 1) * boundary + d];
      if (is_multi_value(c)) set_matrix_values(c, m, cell);
    }
  };
  int k = std::max(given, 1);
  int flat = flat_index(chosen) + 1;
  while (k < across) {
    std::optional<Cell> cell = next_cell(m, flat);
    if (!cell) break;
    int16_t& q = m.quantities[cell->row][cell->col];
    int take = std::min<int>(q, across - k);
    q = static_cast<int16_t>(q - take);
    for (int j = 0; j < take; ++j) give_copy(k++, cell);
    flat = flat_index(*cell) + 1;
  }
  for (; k < across; ++k) give_copy(k, std::nullopt);
}

// Enters a copy's record index in the job's record list once per unit of its
// font's PASS, as far as the list has room before its closing 0.
void list_record(PrintJob& job, int& used, int record, const PrinterFont* font) {
  if (!font || font->pass <= 0) return;
  int last = static_cast<int>(job.record_list.size()) - 1;
  for (int u = 0; u < font->pass && used < last; ++u)
    job.record_list[used++] = static_cast<int16_t>(record);
}

}  // namespace

int16_t find_printer_font(const PrinterTable& printers, int printer_index, std::string_view font) {
  if (printer_index < 0 || printer_index >= PrinterTable::kSlots) return -1;
  const PrinterSlot& slot = printers.slots[printer_index];
  int count = std::clamp<int>(slot.font_count, 0, PrinterTable::kMaxFonts);
  for (int i = 0; i < count; ++i)
    if (same_two(slot.fonts[i].name.view(), font)) return static_cast<int16_t>(i);
  return -1;
}

const PrinterFont* printer_font(const PrinterTable& printers, int printer_index,
                                std::string_view font) {
  int16_t i = find_printer_font(printers, printer_index, font);
  return i < 0 ? nullptr : &printers.slots[printer_index].fonts[i];
}

void copy_field(MaskField& to, const MaskField& from) {
  to.number = from.number;
  to.type = from.type;
  to.caption = from.caption;
  to.x = from.x;
  to.y = from.y;
  to.entry_mode = from.entry_mode;
  to.rotation = from.rotation;
  to.scratch = from.scratch;
  to.length = from.length;
  to.font = from.font;
  to.data = from.data;
  to.mag = from.mag;
  to.height = from.height;
  to.extra_a = from.extra_a;
  if (from.type_is("LI") || from.type_is("IF"))
    to.value = from.value;
  else if (from.type_is("RF"))
    to.value.set_int16(from.value.as_int16());
}

void add_to_digits(FixedText<57>& text, int64_t amount) {
  std::string s = text.str();
  bool subtract = amount < 0;
  // The magnitude of the most negative step still fits an unsigned 64 bits.
  uint64_t rest = subtract ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  int carry = 0;
  for (size_t i = s.size(); i-- > 0 && (rest != 0 || carry != 0);) {
    if (s[i] < '0' || s[i] > '9') continue;
    int d = s[i] - '0';
    int a = static_cast<int>(rest % 10);
    rest /= 10;
    int v = subtract ? d - a - carry : d + a + carry;
    carry = subtract ? (v < 0 ? 1 : 0) : v / 10;
    v = (v % 10 + 10) % 10;
    s[i] = static_cast<char>('0' + v);
  }
  text = s;
}

PreparedValues prepare_values(const PrinterTable& printers, int printer_index, Mask& mask,
                              MultiValueMatrix& matrix, PrintJob& job) {
  PreparedValues p;
  const int count = std::clamp<int>(mask.field_count, 0, Mask::kSlots);
  p.record_count = static_cast<int16_t>(count);
  p.boundary = static_cast<int16_t>(count);

  job.counter_count = 0;
  job.counters = {};
  job.record_list.fill(0);
  job.mfv_flag = job.mfh_flag = 0;

  const std::optional<Cell> cell = next_cell(matrix, 0);
  bool has_multi_value = false;
  bool sum_seen = false;
  for (int i = 0; i < count; ++i) {
    MaskField& f = mask.fields[i];
    if (f.type_starts("DW")) {
      fill_part_value(mask, count, f);
    } else if (is_multi_value(f)) {
      has_multi_value = true;
      set_matrix_values(f, matrix, cell);
      // The current combination, 1-based; an empty matrix makes no matrix job.
      if (cell && f.type_is("MFV")) job.mfv_flag = static_cast<int16_t>(cell->col + 1);
      if (cell && f.type_is("MFH")) job.mfh_flag = static_cast<int16_t>(cell->row + 1);
    } else if (f.type_is("SUM") && !sum_seen) {
      sum_seen = true;
      p.boundary = static_cast<int16_t>(i);
    }
  }

  int wanted = mask.labels_across;
  if (wanted < 1 || wanted > kMaxAcross) wanted = 1;
  if (wanted > 1 && p.boundary * (wanted - 1) + count >= Mask::kSlots) {
    // Without the copies the job prints one label per row: it is made, and
    // counted, as a job of one label across.
    p.across_copies_refused = true;
    wanted = 1;
  }
  p.across = static_cast<int16_t>(wanted);

  if (has_multi_value) {
    matrix.across = p.across;
    if (p.across == 1 && cell) {
      int16_t& q = matrix.quantities[cell->row][cell->col];
      q = static_cast<int16_t>(q - 1);
    }
  }

  int listed = 0;
  if (p.across > 1) {
    const int boundary = p.boundary;
    p.record_count = static_cast<int16_t>(count + (p.across - 1) * boundary);
    const float pitch = mask.label_width + mask.label_gap;
    for (int k = 1; k < p.across; ++k) {
      const int first_record = count + (k - 1) * boundary;
      for (int d = 0; d < boundary; ++d) {
        const int r = first_record + d;
        MaskField& c = mask.fields[r];
        const MaskField& src = mask.fields[d];
        copy_field(c, src);
        c.number = 0;
        c.scratch = 0;
        // A field that is not placed stays so on the copies: moved by the
        // pitch it would turn up on every label but the first.
        if (src.x >= 0) c.x = src.x + static_cast<float>(k) * pitch;
        mask.copy_source[r] = static_cast<int16_t>(mask.copy_source[d] + first_record);
        if (job.across_remainder > 0 && k >= job.across_remainder && c.x >= 0 && c.y >= 0)
          list_record(job, listed, r, printer_font(printers, printer_index, c.font.view()));
        if (c.type_is("IF")) {
          int64_t step = src.value.as_int32();
          c.value.set_int32(clamp_to_int32(step * p.across));
          add_to_digits(c.data, step * k);
        }
      }
    }
    if (has_multi_value && cell) distribute_row(mask, matrix, *cell, p.across, count, boundary);
    for (int i = 0; i < count; ++i) {
      MaskField& f = mask.fields[i];
      if (!f.type_is("IF") || f.value.as_int32() == 0) continue;
      p.step_scaled[i] = true;
      p.saved_step[i] = f.value.as_int32();
      f.value.set_int32(clamp_to_int32(static_cast<int64_t>(p.saved_step[i]) * p.across));
    }
  }
  job.record_list[listed] = 0;
  return p;
}

void fill_counter_tables(const PreparedValues& prepared, Mask& mask, PrintJob& job) {
  job.counter_count = 0;
  if (prepared.across <= 1) return;
  if (job.copies > 0)
    job.copies = static_cast<int16_t>((job.copies + prepared.across - 1) / prepared.across);
  for (int i = 0; i < Mask::kSlots; ++i)
    if (prepared.step_scaled[i]) mask.fields[i].value.set_int32(prepared.saved_step[i]);
}

}  // namespace kro
