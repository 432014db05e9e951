// Reading and writing mask files, and the load and save operations of the
// mask menu and the main screen.
#include "masks/mask_file.h"
#include "platform/ascii_case.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "masks/field_order.h"
#include "shell/file_locks.h"

namespace kro {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// --- writing ---

void put_int(std::string& out, long v) {
  out += std::to_string(v);
}

// The C conventions for numbers (a point for the decimal sign), whatever
// locale the terminal side may have set. Should the object not be made, the
// (locale_t)0 given to uselocale changes nothing.
locale_t c_numbers() {
  static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", locale_t{});
  return c;
}

// "%f": six decimals.
void put_float(std::string& out, float v) {
  char buf[64];
  locale_t before = ::uselocale(c_numbers());
  int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
  ::uselocale(before);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
  } else {
    out += "0.000000";  // not reachable for a float: its widest "%f" has 46 characters
  }
}

// One "%s" word. A value with no characters, or with white space, would shift
// every value after it; such a word is written so that it reads back as one.
void put_word(std::string& out, std::string_view w) {
  if (w.empty()) {
    out += '-';
    return;
  }
  for (char c : w) out += is_space(c) ? '_' : c;
}

// The field text ends at the line end: a line break inside it would start a
// record of its own.
void put_line_text(std::string& out, std::string_view text) {
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
}

// --- reading ---

// Generation and printer of a model word, compared on its first four
// characters without regard to case.
struct ModelWord {
  std::string_view word;
  int16_t printer_type;
  int16_t file_version;
};
constexpr ModelWord kModelWords[] = {
    {"ELKC", model::kElk, mask_generation::kCurrent},
    {"ELKB", model::kElk520, mask_generation::kCurrent},
    {"ORM", model::kOrm, mask_generation::kCurrent},
    {"ELKA", model::kElk, mask_generation::kElka},
};

const ModelWord* find_model_word(std::string_view word) {
  std::string four;
  for (size_t i = 0; i < word.size() && i < 4; ++i) four += upper_ascii(word[i]);
  for (const ModelWord& m : kModelWords)
    if (four == m.word) return &m;
  return nullptr;
}

// A first word that is a header number (the first value, label_length).
bool looks_like_number(std::string_view w) {
  if (w.empty()) return false;
  if (is_digit(w[0])) return true;
  size_t i = 0;
  if (w[i] == '+' || w[i] == '-') ++i;
  if (i < w.size() && w[i] == '.') ++i;
  return i < w.size() && is_digit(w[i]);
}

bool mag_height_in_file(int16_t file_version, int16_t printer_type) {
  return file_version == mask_generation::kCurrent || printer_type == model::kElk520;
}

bool keeps_data(const MaskField& f) {
  return f.type_is("FT") || f.type_is("SUM");
}

// The font entry of the first slot of the given model whose name begins with
// the font's two characters. A mask without printer (generation 0) has no
// model to look for: the first slot in table order that knows the font
// decides, as for the font kind.
const PrinterFont* old_text_font_entry(const PrinterTable& table, int16_t printer_type,
                                       std::string_view font) {
  if (font.size() < 2) return nullptr;
  auto matches = [&](const PrinterFont& pf) {
    std::string_view n = pf.name.view();
    return n.size() >= 2 && upper_ascii(n[0]) == upper_ascii(font[0]) &&
           upper_ascii(n[1]) == upper_ascii(font[1]);
  };
  for (const PrinterSlot& slot : table.slots) {
    if (printer_type != model::kNone && slot.type != printer_type) continue;
    int count = std::clamp<int>(slot.font_count, 0, PrinterTable::kMaxFonts);
    for (int i = 0; i < count; ++i)
      if (matches(slot.fonts[i])) return &slot.fonts[i];
    if (printer_type != model::kNone) return nullptr;  // only the first slot of the model
  }
  return nullptr;
}

}  // namespace

// --- MaskTextReader ---

void MaskTextReader::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

bool MaskTextReader::at_end() {
  skip_space();
  return pos_ >= text_.size();
}

bool MaskTextReader::read_integer(int64_t lo, int64_t hi, int64_t& v) {
  skip_space();
  size_t p = pos_;
  bool negative = false;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
  size_t digits_from = p;
  int64_t value = 0;
  bool too_big = false;
  while (p < text_.size() && is_digit(text_[p])) {
    if (value > (int64_t{1} << 40))
      too_big = true;
    else
      value = value * 10 + (text_[p] - '0');
    ++p;
  }
  if (p == digits_from) return false;
  if (negative) value = -value;
  if (too_big || value < lo || value > hi) return false;
  v = value;
  pos_ = p;
  return true;
}

namespace {
// An integer that must fit the width of the member it is read into.
template <typename T>
bool read_fitting(MaskTextReader& in, T& v) {
  int64_t x = 0;
  if (!in.read_integer(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), x))
    return false;
  v = static_cast<T>(x);
  return true;
}
}  // namespace

bool MaskTextReader::read_int16(int16_t& v) {
  return read_fitting(*this, v);
}
bool MaskTextReader::read_int32(int32_t& v) {
  return read_fitting(*this, v);
}

bool MaskTextReader::read_float(float& v) {
  skip_space();
  size_t p = pos_;
  if (p < text_.size() && text_[p] == '+') ++p;
  // Decimal notation only, not "inf", "nan" or hexadecimal: the longest
  // start of the text of the form -digits.digits e-digits, with digits on one
  // side of the point at least; an exponent without digits is not taken.
  const std::string_view t = std::string_view(text_).substr(p);
  size_t i = 0, digits = 0;
  if (i < t.size() && t[i] == '-') ++i;
  for (; i < t.size() && is_digit(t[i]); ++i) ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && is_digit(t[i]); ++i) ++digits;
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t e = i + 1;
    if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
    size_t first = e;
    while (e < t.size() && is_digit(t[e])) ++e;
    if (e > first) i = e;
  }
  // The nearest float; out of its range (to infinity or to zero) is no value.
  const std::string number(t.substr(0, i));
  const int saved = errno;
  locale_t before = ::uselocale(c_numbers());
  errno = 0;
  float value = std::strtof(number.c_str(), nullptr);
  const bool out_of_range = errno == ERANGE && (value == 0.0f || std::isinf(value));
  ::uselocale(before);
  errno = saved;
  if (out_of_range || !std::isfinite(value)) return false;
  v = value;
  pos_ = p + i;
  return true;
}

bool MaskTextReader::read_word(std::string_view& w) {
  skip_space();
  size_t p = pos_;
  while (p < text_.size() && !is_space(text_[p])) ++p;
  if (p == pos_) return false;
  w = text_.substr(pos_, p - pos_);
  pos_ = p;
  return true;
}

bool MaskTextReader::line_has_more() const {
  for (size_t p = pos_; p < text_.size() && text_[p] != '\n'; ++p)
    if (!is_space(text_[p])) return true;
  return false;
}

std::string_view MaskTextReader::peek_word() {
  skip_space();
  size_t p = pos_;
  while (p < text_.size() && !is_space(text_[p])) ++p;
  return text_.substr(pos_, p - pos_);
}

std::string_view MaskTextReader::read_rest_of_line() {
  if (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  size_t end = text_.find('\n', pos_);
  size_t next = end == std::string_view::npos ? text_.size() : end + 1;
  if (end == std::string_view::npos) end = text_.size();
  std::string_view line = text_.substr(pos_, end - pos_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ = next;
  return line;
}

// --- names and words ---

std::string_view model_word(int16_t printer_type) {
  switch (printer_type) {
    case model::kElk:
      return "ELKC";
    case model::kElk520:
      return "ELKB";
    case model::kOrm:
      return "ORM";
    default:
      return "";  // no printer, and FEN, which no word names
  }
}

bool normalize_mask_name(std::string_view typed, std::string& name) {
  name.clear();
  for (char c : typed) name += upper_ascii(c);
  if (name.empty() || name.size() > 8) return false;
  for (char c : name)
    if (c == '\0' || kMaskNameChars.find(c) == std::string_view::npos) return false;
  return true;
}

// --- records ---

void write_field_record(std::string& out, const PrinterTable& table, const MaskField& f) {
  // Line 1: "%d %s %s %f %f %d %d %d %s %s"
  put_int(out, f.number);
  out += ' ';
  put_word(out, f.type.view());
  out += ' ';
  put_word(out, f.caption.view());
  out += ' ';
  put_float(out, f.x);
  out += ' ';
  put_float(out, f.y);
  out += ' ';
  put_int(out, f.entry_mode);
  out += ' ';
  put_int(out, f.rotation);
  out += ' ';
  put_int(out, f.length);
  out += ' ';
  put_word(out, f.font.view());
  out += ' ';
  put_line_text(out, f.data.view());
  out += kLineEnd;

  // Line 2: each value followed by one blank.
  FontKind kind = font_kind(table, f.font.view());
  if (kind == FontKind::kBarcode) {
    put_int(out, f.extra_a.as_int16());
    out += ' ';
  } else if (kind == FontKind::kGraphic) {
    put_float(out, f.extra_a.as_float());
    out += ' ';
    put_float(out, f.extra_b);
    out += ' ';
  }
  if (f.type_is("LI")) {
    put_float(out, f.value.as_float());
    out += ' ';
  } else if (f.type_starts("DW") || f.type_is("RF")) {
    put_int(out, f.value.as_int16());
    out += ' ';
  } else if (f.type_is("ID")) {
    put_word(out, f.value.as_text());
    out += ' ';
  } else if (f.type_is("IF")) {
    put_int(out, f.value.as_int32());
    out += ' ';
  }
  put_int(out, f.mag);
  out += ' ';
  put_int(out, f.height);
  out += ' ';
  out += kLineEnd;
}

int16_t read_field_record(MaskTextReader& in, const PrinterTable& table, int16_t file_version,
                          int16_t printer_type, MaskField& f) {
  std::string_view word;
  if (!in.read_int16(f.number)) return 1;
  if (!in.read_word(word)) return 1;
  f.type = word;
  if (!in.read_word(word)) return 1;
  f.caption = word;
  if (!in.read_float(f.x) || !in.read_float(f.y)) return 1;
  if (!in.read_int16(f.entry_mode) || !in.read_int16(f.rotation) || !in.read_int16(f.length))
    return 1;
  if (!in.read_word(word)) return 1;
  f.font = word;
  f.data = in.read_rest_of_line();

  FontKind kind = font_kind(table, f.font.view());
  if (kind == FontKind::kBarcode) {
    int16_t a = 0;
    if (!in.read_int16(a)) return 1;
    f.extra_a.set_int16(a);
  } else if (kind == FontKind::kGraphic) {
    float a = 0.0f;
    if (!in.read_float(a) || !in.read_float(f.extra_b)) return 1;
    f.extra_a.set_float(a);
  }
  if (f.type_is("LI")) {
    float v = 0.0f;
    if (!in.read_float(v)) return 1;
    f.value.set_float(v);
  } else if (f.type_starts("DW") || f.type_is("RF")) {
    int16_t v = 0;
    if (!in.read_int16(v)) return 1;
    f.value.set_int16(v);
  } else if (f.type_is("ID")) {
    if (!in.read_word(word)) return 1;
    f.value.set_text(word);
  } else if (f.type_is("IF")) {
    int32_t v = 0;
    if (!in.read_int32(v)) return 1;
    f.value.set_int32(v);
  }
  if (mag_height_in_file(file_version, printer_type) || in.line_has_more()) {
    if (!in.read_int16(f.mag) || !in.read_int16(f.height)) return 1;
  } else {
    derive_old_mag_height(table, printer_type, f);
  }
  return 0;
}

void derive_old_mag_height(const PrinterTable& table, int16_t printer_type, MaskField& f) {
  std::string_view font = f.font.view();
  if (is_barcode_font(table, font)) {
    int32_t code = f.extra_a.as_int16();  // the height code k, counted from 0
    // trunc((k + 1) * 2.7) in whole numbers: 0..4 give 2, 5, 8, 10, 13 mm.
    int32_t height = (code + 1) * 27 / 10;
    f.height = static_cast<int16_t>(height);
    if (is_upc_ean_family(font)) {
      char variant = f.font[2];
      f.extra_a.set_int16(variant >= '3' ? kNo : kYes);
      f.mag = (variant == '2' || variant == '4') ? 15 : 10;
    } else {
      f.extra_a.set_int16(kNo);
      f.mag = 10;  // module width 1.0, the smallest the field editor allows
    }
    return;
  }
  const PrinterFont* entry = old_text_font_entry(table, printer_type, font);
  f.mag = (entry == nullptr || entry->esc_end[0] == '1') ? 1 : 2;
  f.height = 1;
}

// --- the whole file ---

void write_mask_header(std::string& out, const Mask& m) {
  std::string_view word = model_word(m.printer_type);
  if (!word.empty()) {
    out += word;
    out += ' ';
  }
  // "%f %f %d %f %d %d %d %d %d %d %d %d"
  put_float(out, m.label_length);
  out += ' ';
  put_float(out, m.label_width);
  out += ' ';
  put_int(out, m.param_o);
  out += ' ';
  put_float(out, m.label_gap);
  for (int16_t v : {m.labels_across, m.param_hi, m.param_k, m.param21, m.print_mode, m.param_rt,
                    m.param_d, m.field_count}) {
    out += ' ';
    put_int(out, v);
  }
  out += kLineEnd;
  // The copy table: values 1-26, 27-52, 53-70, each "%d ".
  for (int i = 0; i < Mask::kSlots; ++i) {
    put_int(out, m.copy_source[i]);
    out += ' ';
    if (i == 25 || i == 51 || i == Mask::kSlots - 1) out += kLineEnd;
  }
}

std::string write_mask_text(const PrinterTable& table, const Mask& m) {
  std::string out;
  write_mask_header(out, m);
  int count = std::clamp<int>(m.field_count, 0, Mask::kSlots);
  for (int i = 0; i < count; ++i) write_field_record(out, table, m.fields[i]);
  return out;
}

int16_t read_mask_header(MaskTextReader& in, Mask& m) {
  std::string_view first = in.peek_word();
  if (first.empty()) return 1;
  if (looks_like_number(first)) {
    m.printer_type = model::kNone;
    m.file_version = mask_generation::kNoModelWord;
  } else if (const ModelWord* w = find_model_word(first)) {
    m.printer_type = w->printer_type;
    m.file_version = w->file_version;
    std::string_view taken;
    in.read_word(taken);
  } else {
    return 1;  // neither a number nor a model word: not a mask file
  }
  m.entry_asked.fill(0);
  if (!in.read_float(m.label_length) || !in.read_float(m.label_width) ||
      !in.read_int16(m.param_o) || !in.read_float(m.label_gap))
    return 1;
  for (int16_t* v : {&m.labels_across, &m.param_hi, &m.param_k, &m.param21, &m.print_mode,
                     &m.param_rt, &m.param_d, &m.field_count})
    if (!in.read_int16(*v)) return 1;
  if (m.field_count < 1 || m.field_count > Mask::kSlots) return 1;
  for (int16_t& c : m.copy_source)
    if (!in.read_int16(c)) return 1;
  return 0;
}

int16_t read_mask_text(std::string_view text, const PrinterTable& table, Mask& m) {
  MaskTextReader in(text);
  if (read_mask_header(in, m) != 0) return 1;
  for (MaskField& f : m.fields) f = MaskField::new_field(0);
  std::array<bool, Mask::kSlots + 1> seen{};
  for (int slot = 0; slot < m.field_count; ++slot) {
    MaskField& f = m.fields[slot];
    if (read_field_record(in, table, m.file_version, m.printer_type, f) != 0) return 1;
    if (f.number < 1 || f.number > m.field_count || seen[f.number]) {
      f.number = 0;
      return 1;
    }
    seen[f.number] = true;
    if (!keeps_data(f)) f.data.clear();
  }
  return 0;
}

// --- MaskFile ---

void MaskFile::show_name_line() {
  shell_.screen.put_field(7, 1, shell_.screen.bright(), mask_.name.view(), 8);
}

int16_t MaskFile::read_file_into_mask(std::string_view file_name) {
  std::unique_ptr<File> file = shell_.dos.open(file_name, File::Mode::kRead);
  if (!file) return 1;
  std::string text;
  char buf[8192];
  while (text.size() < kMaxMaskFileBytes) {
    long n = file->read(buf, std::min(sizeof buf, kMaxMaskFileBytes - text.size()));
    if (n < 0) return 1;  // a read error is a file cut short
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  file->close();
  return read_mask_text(text, shell_.printers, mask_);
}

int16_t MaskFile::load_mask(std::string_view typed_name) {
  if (mask_.modified) ask_save_mask(false);
  std::string name;
  if (!normalize_mask_name(typed_name, name)) {
    mask_.name.clear();
    return load_result::kBadName;
  }
  // The name is a file of the data directory: what stands there under it
  // must be a plain file, never a device, a FIFO or a link elsewhere.
  const std::string file_name = name + ".msk";
  if (shell_.dos.exists(file_name) && !shell_.dos.is_regular_file(file_name)) {
    mask_.name.clear();
    return load_result::kBadName;
  }
  mask_.name = name;
  mask_.entry_asked.fill(0);
  int16_t result = read_file_into_mask(file_name);
  if (result != 0) {
    mask_.reset_to_new();
    for (MaskField& f : mask_.fields) f = MaskField::new_field(0);
    result = load_result::kNewMask;
  }
  mask_.modified = false;
  mask_.rebuild_row_index();
  ++load_count_;
  // The printer line belongs to the screens that draw it (menus 0-4); on the
  // others row 2 carries their own labels.
  if (shell_.menus.current_menu() >= menu_screen::kMain &&
      shell_.menus.current_menu() <= menu_screen::kLastWithPrinterModel)
    shell_.menus.show_printer_model();
  return result;
}

int16_t MaskFile::load_from_main_screen(std::string_view typed_name) {
  // A name that cannot be loaded leaves the previous mask current, changes
  // kept in memory included; the save question comes first so that it is
  // asked about the mask that was current.
  if (mask_.modified) ask_save_mask(false);
  Mask previous = mask_;
  uint32_t previous_count = load_count_;
  int16_t result = load_mask(typed_name);
  if (result != load_result::kLoaded) {
    mask_ = previous;
    load_count_ = previous_count;
    Messages& msg = shell_.messages;
    msg.message(msg.format_info_text(69, typed_name), msg.get_info_text(67));
    if (shell_.menus.current_menu() >= menu_screen::kMain &&
        shell_.menus.current_menu() <= menu_screen::kLastWithPrinterModel)
      shell_.menus.show_printer_model();
  }
  show_name_line();
  shell_.screen.clear_row(22, shell_.screen.scheme().keep_attribute);
  return result;
}

bool MaskFile::write_work_file(const std::string& path, const std::string& text) {
  std::unique_ptr<File> file = shell_.dos.open(path, File::Mode::kCreate);
  if (!file) return false;
  // Line by line, as the records are written, so that a failing write at any
  // point is a case the tests can provoke.
  bool ok = true;
  size_t pos = 0;
  while (ok && pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    ok = file->write(text.data() + pos, end - pos);
    pos = end;
  }
  ok = ok && file->sync();
  ok = file->close() && ok;
  if (!ok) shell_.dos.set_error(file->error());
  return ok;
}

int16_t MaskFile::save_mask() {
  Messages& msg = shell_.messages;
  if (mask_.field_count == 0) {
    msg.message(msg.format_info_text(110, mask_.name.view()), msg.get_info_text(22));
    return save_result::kNoFields;
  }
  shell_.menus.draw_menu(menu_screen::kSaveMask);
  show_name_line();
  const std::string name = mask_.name.str();
  const std::string msk = msk_path(name), bak = bak_path(name);
  // Another user's save of the same mask waits for this one to finish; a
  // directory that cannot be written says so here, before the space check.
  FileLock lock = shell_.dos.lock(msk, LockKind::kExclusive);
  if (!lock.held()) {
    report_lock_failure(shell_.dos, msg, msk);
    return save_result::kNotWritten;
  }
  // Checked before anything is touched: a full disk changes nothing.
  if (shell_.dos.free_space() < 4096) {
    msg.info_message(132, 67);
    return save_result::kDiskFull;
  }
  sort_fields_by_x(mask_);

  auto not_saved = [&] {
    msg.message(save_failure_text(shell_.dos, msk), msg.get_info_text(67));
    return save_result::kNotWritten;
  };
  WorkFile work = shell_.dos.new_work_file(msk, "SAVE");
  if (!work.ok() || !write_work_file(work.path(), write_mask_text(shell_.printers, mask_)))
    return not_saved();
  // The new file is complete: the previous version becomes the ".BAK". It is
  // copied rather than renamed, so a ".MSK" exists at every moment.
  if (shell_.dos.exists(msk)) {
    std::optional<std::string> old = shell_.dos.read_file(msk);
    if (!old || shell_.dos.write_file_safely(bak, *old) != 0) return not_saved();
  }
  if (shell_.dos.replace_file(work.path(), msk) != 0) return not_saved();
  mask_.file_version = mask_generation::kCurrent;
  mask_.modified = false;
  return save_result::kSaved;
}

int16_t MaskFile::ask_save_mask(bool leaving) {
  Messages& msg = shell_.messages;
  std::string answers = msg.get_info_text(2);
  int16_t saved = 0;
  if (!answers.empty()) {
    int16_t answer =
        msg.ask(msg.format_info_text(0, mask_.name.view()), msg.get_info_text(1), answers);
    if (answer == static_cast<uint8_t>(answers[0])) {
      save_mask();
      saved = 1;
    } else {
      mask_.modified = false;
    }
  }
  if (!leaving) {
    shell_.menus.draw_menu(menu_screen::kMain);
    show_name_line();
  }
  return saved;
}

}  // namespace kro
