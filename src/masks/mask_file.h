// The mask file "NAME.MSK": its text format (model word, header line, copy
// table, two-line field records), the readers of every file generation, and
// load_mask / save_mask with the save question of the mask menu. The record
// reader and writer are also what the field editor uses for "fi.tmp".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

// Generations of the mask file, as kept in Mask::file_version.
namespace mask_generation {
constexpr int16_t kNoModelWord = 0;  // numbers from the first byte on
constexpr int16_t kElka = 1;         // "ELKA": ELK masks before mag and height were stored
constexpr int16_t kCurrent = 2;      // "ELKC", "ELKB", "ORM"
}  // namespace mask_generation

// Results of load_mask.
namespace load_result {
constexpr int16_t kLoaded = 0;
constexpr int16_t kNewMask = 1;  // no file, or unreadable: a new empty mask of that name
constexpr int16_t kBadName = 2;  // no mask selected
}  // namespace load_result

// Results of save_mask.
namespace save_result {
constexpr int16_t kSaved = 0;
constexpr int16_t kNoFields = 1;    // InfoText 110 shown, nothing written
constexpr int16_t kDiskFull = 2;    // InfoText 132 shown, nothing changed
constexpr int16_t kNotWritten = 3;  // the file could not be written; nothing changed
}  // namespace save_result

// Lines end the DOS way on disk; the reader takes LF alone as well.
inline constexpr std::string_view kLineEnd = "\r\n";

// A largest mask file is some 15 KB; whatever lies beyond this is never read.
inline constexpr size_t kMaxMaskFileBytes = 1u << 20;

// Reads values from the text of a mask file as its format has them: any white
// space separates values, and the field text runs to the end of its line.
class MaskTextReader {
 public:
  explicit MaskTextReader(std::string_view text) : text_(text) {}

  // Each skips white space first; false (position unchanged past the white
  // space) when no value of that kind stands there or it does not fit.
  bool read_int16(int16_t& v);
  bool read_int32(int32_t& v);
  bool read_integer(int64_t lo, int64_t hi, int64_t& v);  // within [lo, hi]
  bool read_float(float& v);  // any decimals; infinities and NaN are refused
  bool read_word(std::string_view& w);
  // The next word without taking it ("" at the end).
  std::string_view peek_word();
  // The field text: after the single blank that follows the font, up to the
  // end of the line (without CR); the line end is taken too.
  std::string_view read_rest_of_line();
  bool at_end();  // only white space is left
  // Something other than white space follows on the current line.
  bool line_has_more() const;

 private:
  void skip_space();

  std::string_view text_;
  size_t pos_ = 0;
};

// The model word of a printer type ("" when none is written: no printer, FEN).
std::string_view model_word(int16_t printer_type);

// A typed mask name made valid: upper-cased; false when it is empty, longer
// than 8 characters or holds a character outside kMaskNameChars.
bool normalize_mask_name(std::string_view typed, std::string& upper);

// --- field records (mask file and "fi.tmp") ---

// Appends the two lines of one record. The font kind decides the values of
// line 2, so the table must know the fonts as the reader's will.
void write_field_record(std::string& out, const PrinterTable& table, const MaskField& field);

// Reads one record into field, overwriting the members a record holds and
// leaving the others as they are. mag and height are read when the file has
// them (generation 2, or an ELK520 mask). In an older generation they are
// derived from the old values, unless line 2 goes on after the type values:
// a mask without printer is written with no model word but with mag and
// height, and must read back as it was written. "fi.tmp" always holds them:
// read it with generation 2. 0, or 1 at the end of the text or on a malformed
// value. The number is not range-checked here.
int16_t read_field_record(MaskTextReader& in, const PrinterTable& table, int16_t file_version,
                          int16_t printer_type, MaskField& field);

// mag and height (and the human-readable flag of bar codes) of a record of
// generation 0 or 1, whose line 2 held a bar-code height code in extra_a.
void derive_old_mag_height(const PrinterTable& table, int16_t printer_type, MaskField& field);

// --- the whole file ---

// Model word, header line and copy table.
void write_mask_header(std::string& out, const Mask& mask);
// The whole file of a mask: header and the records of slots 0 to field_count - 1.
std::string write_mask_text(const PrinterTable& table, const Mask& mask);

// Reads the model word, the header and the copy table into mask (printer_type,
// file_version, the header values, copy_source; entry_asked is cleared). 0, or
// 1 when the file is unreadable or the field count is not 1 to 70.
int16_t read_mask_header(MaskTextReader& in, Mask& mask);

// Reads a whole mask file's text: header, then field_count records into slots
// 0, 1, 2, ... (each slot first made a new record, so nothing of the previous
// mask survives). data is emptied except for FT and SUM. 0, or 1 when the
// text is unreadable, truncated, or a record's number is out of range or
// repeated; the mask is then only partly filled and must be reset.
int16_t read_mask_text(std::string_view text, const PrinterTable& table, Mask& mask);

// load_mask and save_mask on the current mask, in the current data directory.
class MaskFile {
 public:
  MaskFile(Shell& shell, Mask& mask) : shell_(shell), mask_(mask) {}

  // 0 read, 1 new empty mask (no file or unreadable), 2 invalid name (or
  // something other than a plain file under that name). A modified mask is
  // first offered for saving.
  int16_t load_mask(std::string_view typed_name);
  // One of save_result. The previous file stays as it is until the new one
  // is complete on the disk; then it becomes "NAME.BAK".
  int16_t save_mask();
  // The save question; 1 when it was answered yes (save_mask was called, and
  // modified tells whether it succeeded), else 0.
  int16_t ask_save_mask(bool leaving);
  // The main screen's load of a typed name: load_mask, InfoText 69 (with the
  // name) over 67 when the result is not 0, then the name field again and an
  // empty message row. The load_mask result.
  int16_t load_from_main_screen(std::string_view typed_name);
  // The mask name at (7, 1).
  void show_name_line();
  // Counts the loads, so that what belongs to one loaded mask (the quantity
  // matrix, the label count) can tell that another one came.
  uint32_t load_count() const { return load_count_; }

  static std::string msk_path(std::string_view name) { return std::string(name) + ".MSK"; }
  static std::string bak_path(std::string_view name) { return std::string(name) + ".BAK"; }

 private:
  int16_t read_file_into_mask(std::string_view file_name);
  bool write_work_file(const std::string& path, const std::string& text);

  Shell& shell_;
  Mask& mask_;
  uint32_t load_count_ = 0;
};

}  // namespace kro
