// The look-up files: one file of fixed-length records per ID field of a mask,
// named after the mask with the ID field's suffix, holding a header record,
// a sorted part searched by halving and an unsorted tail of appended records.
// Here are the raw record primitives with their shared error flag, the
// open-file state, and the record operations of the screens and the batch
// commands: open, search, read, write, look up, store, delete and step.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lookup/record_layout.h"
#include "masks/mask.h"
#include "platform/dos.h"
#include "platform/file.h"
#include "platform/mapped_file.h"
#include "shell/messages.h"

namespace kro {

namespace lookup_record {
constexpr unsigned char kHeaderMark = 0x01;   // first byte of record 0
constexpr unsigned char kDeletedMark = 0xFE;  // first byte of a deleted record
// More tail records than this when a store from the data entry opens the
// file make it re-sort at once.
constexpr int32_t kAutoResortTail = 40;
}  // namespace lookup_record

// The access modes of raw_open.
namespace raw_mode {
constexpr int kRead = 0;
constexpr int kCreate = 1;  // creates or truncates, read and write
constexpr int kUpdate = 2;  // existing file, read and write
}  // namespace raw_mode

// The four record primitives on small integer handles. Every failure sets
// io_error_flag to -1; only these set it, the maintenance clears and tests it.
class RawFiles {
 public:
  static constexpr int kHandles = 8;

  explicit RawFiles(Dos& dos) : dos_(dos) {}

  int16_t io_error_flag = 0;

  // The handle, or -1.
  int raw_open(std::string_view path, int mode);
  // whence: SEEK_SET, SEEK_CUR, SEEK_END. The new offset, or -1.
  int32_t raw_seek(int handle, int32_t offset, int whence);
  // Reads up to n bytes and stores a NUL after them, so the buffer needs one
  // byte more than n (n is cut to fit). The count read; -1 on failure and at
  // the end of the file (0 bytes read).
  int raw_read(int handle, std::span<char> buffer, int n);
  // n, or -1 when not all was written.
  int raw_write(int handle, const char* bytes, int n);
  // 0, or -1 when the close reported that data may be lost.
  int raw_close(int handle);

  File* file(int handle);
  Dos& dos() { return dos_; }
  // The error number of the last failure (ENOSPC tells a full disk).
  int last_errno() const { return last_errno_; }

 private:
  int fail(int err);

  Dos& dos_;
  std::array<std::unique_ptr<File>, kHandles> files_;
  int last_errno_ = 0;
};

// The key of a record: the value cut to 20 characters and padded with blanks.
std::array<char, lookup_layout::kKeyLength + 1> form_search_key(std::string_view value);

// A "%ld" after the header's first byte, as the formatted input read it
// (white space skipped, an optional sign); 0 when there is no number.
int32_t parse_sorted_count(std::string_view header_record);

// The header record of a new file: 0x01, "0", blanks, CR LF.
std::string new_header_record(int32_t record_length);

// True for every field slot that holds an ID field.
bool is_id_field(const Mask& mask, int16_t field_index);

class LookupFile {
 public:
  LookupFile(Mask& mask, LookupState& state, Messages& messages, Dos& dos);

  // --- the open file ---
  // record_length from the entry list, the file opened for reading (created
  // with a header when it does not exist), the header and the sizes read.
  // InfoText 79 as a line when records are unsorted. 0, or -1 when the file
  // can be neither opened nor created (InfoText 84 over 67 was shown).
  int16_t open_lookup_file(int16_t id_field);
  void close_lookup_file();

  // Searches the open file for the search key: 0 found (the position is on
  // the record), 1 not found.
  int16_t find_key();
  // The record at the position into the ID field, its dependents and the
  // value slots. 0, or -1 when the record could not be read whole.
  int16_t read_record(int16_t id_field);
  // The search key, the dependents and CR LF at the handle's position. 0 or -1.
  int16_t write_record(int16_t id_field);

  // --- the record operations; each opens and closes the file itself ---
  // 1 found and read into the fields; 0 not found (InfoText 78 over 67);
  // -1 when the file could not be opened.
  int16_t look_up_record(int16_t id_field);
  // 0 written (new or over the stored one); 1 not written (answered no, or
  // the disk is full: InfoText 132 over 67); -1 on a failure.
  int16_t store_record(int16_t id_field);
  // 0 marked deleted; 1 not found (InfoText 78) or answered no; -1 on a failure.
  int16_t delete_record(int16_t id_field);
  // One step of a listing (modes 1, 3 keys only; 4, 6 whole records; negative
  // on the first call). *loaded tells whether a record was read into the
  // fields. -1 when this was the last step, else the record number.
  int32_t next_record(int16_t id_field, int16_t mode, std::string_view from_key,
                      std::string_view to_key, bool* loaded = nullptr);

  // --- the open-file state ---
  std::string path_for(int16_t id_field) const;
  const std::string& path() const { return path_; }
  int32_t record_length() const { return record_length_; }
  int32_t sorted_count() const { return sorted_count_; }
  int32_t last_record() const { return last_record_; }  // N
  int32_t file_length() const { return file_length_; }
  // File length / record length - sorted_count, as the last open read it.
  int32_t tail_count() const { return tail_count_; }
  int32_t position() const { return position_; }
  int16_t first_dependent() const { return first_dependent_; }
  void set_search_key(std::string_view value) { search_key_ = form_search_key(value); }
  std::string_view search_key() const {
    return std::string_view(search_key_.data(), lookup_layout::kKeyLength);
  }
  int handle() const { return handle_; }
  RawFiles& raw() { return raw_; }

  // The record of the fields' current values under the search key, as the
  // store writes it; and a record's bytes spread into the fields, as the
  // read does. For the batch import and export, which stream whole files.
  std::string build_record(int16_t id_field) const;
  void spread_record(int16_t id_field, std::string_view bytes);

  // Drops the kept view of the last file searched (after a file was replaced,
  // so the old one's space is given back at once).
  void forget_view() {
    kept_ = false;
    view_.unmap();
  }

 private:
  int16_t open_file(int16_t id_field, bool unsorted_notice);
  bool create_file();
  bool attach_view();
  // After an open under the shared lock: the view and the open-file state
  // are kept for the next look-up while the lock target's count holds.
  void keep_view(const FileLock& lock);
  // A look-up on the kept view without a lock or a system call: 1 found and
  // read into the fields, 0 not found; -1 when the view cannot be trusted
  // (a writer was or is at the file), and nothing was changed.
  int16_t look_up_kept(int16_t id_field);
  // The key search on a view that holds every record.
  int16_t find_key_in_view();
  // Records after the sorted part: what the key order does not cover.
  bool has_unsorted_records() const;
  // The 20 key bytes of record r, or null when the record cannot be read.
  const unsigned char* key_of(int32_t r);
  // Reads n bytes at an offset from the open file into out; the count read.
  int32_t read_at(int32_t offset, int32_t n, std::string& out);
  // Opens the file for update and writes bytes at an offset (-1: at its end).
  int16_t write_at(int32_t offset, std::string_view bytes);
  bool yes(int16_t answer) const;
  // The lock of the ID field's file, or a message why it was not granted.
  FileLock lock_file(int16_t id_field, LockKind kind);
  // Takes the exclusive lock, opens the file and looks for the search key:
  // *found_at its offset or -1. 0, or -1 after a message.
  int16_t locate_for_change(int16_t id_field, FileLock& lock, int32_t* found_at);
  void report_failure();

  Mask& mask_;
  LookupState& state_;
  Messages& messages_;
  Dos& dos_;
  RawFiles raw_;

  std::string path_;
  int handle_ = -1;
  int32_t record_length_ = 0;
  int32_t sorted_count_ = 0;
  int32_t last_record_ = -1;
  int32_t file_length_ = 0;
  int32_t tail_count_ = 0;
  int32_t position_ = 0;
  std::array<char, lookup_layout::kKeyLength + 1> search_key_{};
  int16_t first_dependent_ = -1;

  // The last file searched stays mapped while it is the same file: a search
  // then touches only the pages it reads, and no page twice.
  FileIdentity view_identity_;
  MappedFile view_;
  // What the open found on the kept view, valid while the count is unchanged.
  ChangeWatch watch_;
  bool kept_ = false;
  std::string kept_path_;
  uint64_t kept_places_ = 0;
  int32_t kept_record_length_ = 0;
  int32_t kept_sorted_count_ = 0;
  int32_t kept_file_length_ = 0;
  std::string record_copy_;
  std::array<unsigned char, lookup_layout::kKeyLength + 1> probe_{};
};

}  // namespace kro
