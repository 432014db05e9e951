/*
 * Shows a grid of label counts, one row per MFH value and one column per MFV value, and lets the
 * operator fill it in cell by cell. quantity_entry draws the screen once, then loops: highlight a
 * cell, read a line, store the number, act on the key, until F10 returns the total. The total is
 * summed from the matrix on each call, so no running count has to be kept in step with the cells.
 */
#include "queue/quantity_entry.h"

#include "lookup/lookup_file.h"
#include "queue/arithmetic.h"
#include "shell/text_format.h"

namespace kro {

namespace {
using namespace fkey;
constexpr int kFirstRow = 7;
// Row captions take 13 characters and a blank, which puts the vertical bar in column 14.
constexpr int kCaptionWidth = 14;

const MaskField* find_type(const Mask& mask, std::string_view type) {
  for (int n = 1; n <= mask.field_count; ++n) {
    const MaskField* f = mask.field_by_number(n);
    if (f && f->type_is(type)) return f;
  }
  return nullptr;
}
}  // namespace

const MaskField* find_mfv_field(const Mask& mask) {
  return find_type(mask, "MFV");
}
const MaskField* find_mfh_field(const Mask& mask) {
  return find_type(mask, "MFH");
}

// Rows and columns share one count, so the grid is square; the clamp to 12 keeps indexes inside
// the matrix.
int QuantityEntry::rows() const {
  return std::clamp<int>(state_.multi_count, 0, 12);
}
int QuantityEntry::columns() const {
  return std::clamp<int>(state_.multi_count, 0, 12);
}
int QuantityEntry::mfv_length() const {
  const MaskField* f = find_mfv_field(mask_);
  return f ? std::clamp<int>(f->length, 1, 12) : 1;
}
int QuantityEntry::cell_width() const {
  return std::min(4, mfv_length());
}
// Cells line up under the right-aligned MFV values of row 5.
int QuantityEntry::cell_column(int c) const {
  // Example: with MFV length 6 cells are 4 wide, and column 0 starts at 14 + 7 - 4 = 17 and ends
  // at 20, where its heading ends too.
  return kCaptionWidth + (c + 1) * (mfv_length() + 1) - cell_width();
}

int16_t QuantityEntry::total() const {
  int t = 0;
  for (const auto& row : quantity_matrix)
    for (int16_t q : row) t += q;
  // Summed as int and capped, so that the result cannot overflow int16_t.
  return static_cast<int16_t>(std::min(t, 32767));
}

void QuantityEntry::draw_cell(int r, int c, bool current) {
  Screen& s = shell_.screen;
  int w = cell_width();
  s.put_field(cell_column(c), kFirstRow + r, current ? s.inverse() : s.normal(),
              strf("%*d", w, quantity_matrix[static_cast<size_t>(r)][static_cast<size_t>(c)]), w);
}

void QuantityEntry::draw_total() {
  shell_.screen.put_text(43, total_row_, shell_.screen.normal(), strf("%5d", total()));
}

void QuantityEntry::draw(int16_t id_field) {
  Screen& s = shell_.screen;
  shell_.menus.draw_menu(menu_screen::kQuantityEntry);
  s.put_field(7, 1, s.bright(), mask_.name.view(), 8);
  // Slot 0 is a field like any other: a mask may begin with its ID field.
  const MaskField* id =
      is_id_field(mask_, id_field) ? &mask_.fields[static_cast<size_t>(id_field)] : nullptr;
  s.put_field(18, 2, s.normal(), id ? id->caption.view() : "", 13);
  s.put_field(41, 2, s.normal(), id ? id->data.view() : "", 20);

  int len = mfv_length();
  for (int c = 0; c < columns(); ++c) {
    std::string v(
        state_.mfv_values[static_cast<size_t>(c)].view().substr(0, static_cast<size_t>(len)));
    s.put_text(kCaptionWidth + c * (len + 1), 5, s.normal(), strf("%*s", len + 1, v.c_str()));
  }
  std::string rule =
      "--------------+" + std::string(static_cast<size_t>(columns() * (len + 1)), '-');
  s.put_text(0, 6, s.normal(), rule);
  for (int r = 0; r < rows(); ++r) {
    std::string v(state_.mfh_values[static_cast<size_t>(r)].view().substr(0, 13));
    s.put_text(0, kFirstRow + r, s.normal(), strf("%-13s |", v.c_str()));
    for (int c = 0; c < columns(); ++c) draw_cell(r, c, false);
  }
  int after = kFirstRow + rows();
  s.put_text(0, after, s.normal(), rule);
  // The total's row moves with the number of rows, so it must be set before draw_total runs.
  total_row_ = after + 1;
  s.put_text(0, total_row_, s.normal(), shell_.messages.get_info_text(138));
  draw_total();
}

int16_t QuantityEntry::quantity_entry(int16_t id_field) {
  draw(id_field);
  // Without cells there is nothing to edit, and the loop below would index and highlight a cell
  // that is not shown.
  if (rows() == 0 || columns() == 0) return total();
  int r = 0, c = 0;
  int w = cell_width();
  auto right = [&] {
    if (++c >= columns()) {
      c = 0;
      if (++r >= rows()) r = 0;
    }
  };
  for (;;) {
    draw_cell(r, c, true);
    shell_.screen.set_cursor(cell_column(c), kFirstRow + r);
    std::string buffer;
    int16_t key = shell_.editor.edit_line(static_cast<int16_t>(w), buffer);
    auto& cell = quantity_matrix[static_cast<size_t>(r)][static_cast<size_t>(c)];
    // A typed number is stored whatever key ends it (the legend offers F4 as
    // well as Enter); the key then acts as it would on its own.
    long typed = buffer.empty() ? -1 : read_int(w, buffer);
    if (typed >= 0) {
      // The cell's old value is taken out first. With a total of 31990 and 10 in the cell, typing
      // 20 gives 32000 and is stored; 25 gives 32005 and is refused.
      int new_total = total() - cell + static_cast<int>(typed);
      if (new_total > kMaxTotal) {
        shell_.messages.line(shell_.messages.get_info_text(142));
      } else {
        cell = static_cast<int16_t>(typed);
        draw_total();
      }
    }
    // Drawn from the matrix, so a refused number gives way to the old value.
    draw_cell(r, c, false);
    switch (key) {
      case kF1:
        if (r + 1 < rows()) ++r;
        break;
      case kF2:
        if (r > 0) --r;
        break;
      case kF3:
        // Left from the first column goes to the end of the row above, and from the first cell to
        // the last.
        if (c > 0) {
          --c;
        } else {
          c = columns() - 1;
          r = r > 0 ? r - 1 : rows() - 1;
        }
        break;
      case kF4:
        right();
        break;
      case kF6:
        // The cell itself is drawn again at the top of the loop, since the position stays.
        cell = 0;
        draw_total();
        break;
      case kF9:
        clear();
        for (int rr = 0; rr < rows(); ++rr)
          for (int cc = 0; cc < columns(); ++cc) draw_cell(rr, cc, false);
        draw_total();
        break;
      case kF5:
      case kF7:
      case kF8:
        shell_.screen.clear_row(22, shell_.screen.scheme().keep_attribute);
        break;
      case kF10:
        return total();
      default:
        if (key < kF1) right();  // Enter, or a full field without digits
        break;
    }
  }
}

}  // namespace kro
