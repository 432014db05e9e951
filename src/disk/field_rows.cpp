// Field list rows: every value written from its column over the frame.

#include "disk/field_rows.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kro {

namespace {

// Builds the field list as 80-column rows, one byte per column: a blank frame with its bars comes
// first, then each value is written over it at a fixed column. The first row shows the field's
// main values, and the second holds what some types have no room for there. field_list_row picks
// between them, and has_second_row tells whether a field has a second one. The font kind from the
// printer table decides how font, size and some other cells are laid out.
constexpr char kDoubleBar = static_cast<char>(186);
constexpr char kBar = static_cast<char>(179);
// Columns of the inner bars. The columns in first_row and second_row are fitted to these by hand,
// so moving a bar means moving the values beside it.
constexpr int kBars[] = {4, 11, 32, 36, 42, 46, 51, 56, 61, 65, 72};

// Text is cut at the end of the row, not at the next bar, so callers keep values within their
// cell. The row must already be 80 characters long.
void put(std::string& row, int col, std::string_view text) {
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < 80; ++i)
    row[static_cast<size_t>(col) + i] = text[i];
}

template <typename... Args>
std::string format(const char* f, Args... args) {
  // Longer results are cut to 63 characters.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, f, args...);
  return buffer;
}

std::string millimetres(float v) {
  return v == -1.0f ? std::string("-----") : format("%5.1f", static_cast<double>(v));
}

// The field number after the two letters of a DW or TZ type ("DW3").
int referenced_field(const MaskField& f) {
  std::string_view t = f.type.view();
  // "DW3" gives 3, and a bare "DW" gives 0, which first_row shows as blanks. The copy gives atoi
  // the terminating zero a view may lack.
  return t.size() > 2 ? std::atoi(std::string(t.substr(2)).c_str()) : 0;
}

std::string first_row(const MaskField& f, const PrinterTable& printers, const Messages& m) {
  std::string row = bare_table_row();
  const bool dw = f.type_starts("DW"), tz = f.type_starts("TZ");
  const bool li = f.type_is("LI"), rf = f.type_is("RF");
  const bool text_type = f.type_is("FT") || f.type_is("SUM");
  const FontKind kind = font_kind(printers, f.font.view());
  const std::string_view font = f.font.view();

  put(row, 1, format("%2d", f.number));
  if (dw || tz) {
    put(row, 5, f.type.view().substr(0, 2));
    int ref = referenced_field(f);
    put(row, 9, ref ? format("%2d", ref) : std::string("  "));
  } else {
    put(row, 5, f.type.view());
  }
  if (dw || tz || li || f.type_is("PU"))
    put(row, 13, std::string(18, '-'));
  else if (text_type)
    put(row, 12, f.data.view().substr(0, 20));
  else
    put(row, 12, f.caption.view());

  if (li) {
    put(row, 33, "--");
  } else if (rf) {
    // Length and decimals share the cell: length 8 with value 2 shows "8.2".
    if (f.length != 0) {
      put(row, 33, format("%1d", f.length));
      put(row, 34, ".");
      put(row, 35, format("%1d", f.value.as_int16()));
    }
  } else if (f.length != 0) {
    put(row, 33, format("%2d", f.length));
  }

  if (li) {
    put(row, 36, "--");
  } else if (kind == FontKind::kBarcode) {
    put(row, 37, font.substr(0, 2));
    // The fourth character of the font name gets its own column, except for names starting with
    // "UP".
    if (font.size() >= 4 && font.substr(0, 2) != "UP") put(row, 40, font.substr(3, 1));
    // extra_a holds a character code here, so 65 shows as "A".
    put(row, 44, std::string(1, static_cast<char>(f.extra_a.as_int16())));
  } else {
    put(row, 37, font.size() >= 1 ? font.substr(0, 1) : " ");
    put(row, 44, font.size() >= 2 ? font.substr(1, 1) : " ");
  }

  if (kind == FontKind::kBarcode) {
    // A barcode's mag counts tenths: 25 shows as "2.5". Other fonts show it as a whole number.
    put(row, 48, format("%1.1f", f.mag / 10.0));
    put(row, 52, format("%3d", f.height));
  } else {
    put(row, 47, format("%2d", f.mag));
    put(row, 53, format("%2d", f.height));
  }
  put(row, 57, format("%3d", f.rotation));
  // DW is tested first, so it shows its value even with a graphic font. Entry mode 0 picks text
  // 10, mode 1 text 11.
  if (dw)
    put(row, 62, format("%2d", f.value.as_int16()));
  else if (li || kind == FontKind::kGraphic)
    put(row, 63, "-");
  else
    put(row, 63, m.get_info_text(10 + f.entry_mode));
  put(row, 67, millimetres(f.x));
  put(row, 74, millimetres(f.y));
  return row;
}

std::string second_row(const MaskField& f, const PrinterTable& printers, const Messages& m) {
  std::string row = bare_table_row();
  if (f.type_is("IF")) {
    put(row, 12, m.get_info_text(106));
    long step = f.value.as_int32();
    // The sign has its own column, so the step is printed without it: -5 gives "-" then "5", and 0
    // gives "+0".
    put(row, 21, step < 0 ? "-" : "+");
    put(row, 22, format("%ld", std::labs(step)));
  } else if (f.type_is("FT") || f.type_is("SUM")) {
    std::string_view data = f.data.view();
    // Continues the data where the first row stopped, with characters 21 to 40; shorter data
    // leaves the row bare.
    if (data.size() > 20) put(row, 12, data.substr(20, 20));
  } else if (f.type_is("LI")) {
    put(row, 65, m.get_info_text(6));
    put(row, 73, format("%5.1f", static_cast<double>(f.value.as_float())));
  } else if (font_kind(printers, f.font.view()) == FontKind::kGraphic) {
    put(row, 49, m.get_info_text(7));
    put(row, 65, format("%5.1f", static_cast<double>(f.extra_b)));
    put(row, 73, format("%5.1f", static_cast<double>(f.extra_a.as_float())));
  }
  return row;
}

}  // namespace

std::string bare_table_row() {
  std::string row(80, ' ');
  row[0] = row[79] = kDoubleBar;
  for (int c : kBars) row[static_cast<size_t>(c)] = kBar;
  return row;
}

// Must name the same cases as second_row, or a filled row would be reported as absent. An FT or
// SUM field counts even when its data fits the first row.
bool has_second_row(const MaskField& f, const PrinterTable& printers) {
  return f.type_is("FT") || f.type_is("SUM") || f.type_is("LI") || f.type_is("IF") ||
         font_kind(printers, f.font.view()) == FontKind::kGraphic;
}

std::string field_list_row(const MaskField& field, int which, const PrinterTable& printers,
                           const Messages& messages) {
  // Any value other than 2 gives the first row.
  return which == 2 ? second_row(field, printers, messages) : first_row(field, printers, messages);
}

}  // namespace kro
