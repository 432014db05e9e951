// Keeping the look-up files in step with the mask while its fields change in
// the field editors: the suffix of a new ID field, and the rewrites that cut,
// widen or insert the columns of a field in every record of its ID field's
// file. A rewrite goes through the work file "id.tmp", which takes the file's
// name only when it is complete on the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "masks/mask.h"
#include "platform/dos.h"
#include "shell/messages.h"

namespace kro {

class LookupFile;

namespace layout_status {
constexpr int16_t kDone = 0;     // rewritten, or nothing needed doing
constexpr int16_t kRefused = 1;  // too little free space: InfoText 131, file untouched
constexpr int16_t kFailed = -1;  // the rewrite failed part-way: the file is as it was
}  // namespace layout_status

// The next suffix after one in use: digits run 0-9 then A-Z; "" after "ZZZ".
std::string next_lookup_suffix(std::string_view suffix);

class LookupLayout {
 public:
  // Free bytes a rewrite needs before it starts.
  static constexpr uint32_t kRewriteSpace = 65000;

  // files, when given, is told to drop its view of a file that was replaced.
  LookupLayout(Mask& mask, Messages& messages, Dos& dos, LookupFile* files = nullptr)
      : mask_(mask), messages_(messages), dos_(dos), files_(files) {}

  // Every operation below takes field positions (field numbers) and sees the
  // mask as it stands before the change it follows: the field at the
  // position still has its old type and length.

  // Gives the field (whose type becomes "ID") one suffix more than the
  // highest of the mask's other ID fields. 0, or -1 when every suffix is taken.
  int16_t assign_lookup_suffix(MaskField& field);
  // A field of width bytes at the position leaves its ID field's records.
  int16_t remove_columns(int16_t width, int16_t position);
  // A field of width bytes joins its ID field's records (as blanks).
  int16_t insert_columns(int16_t width, int16_t position);
  // The AN or IF field at the position changes its length.
  int16_t resize_column(int16_t position, int16_t old_length, int16_t new_length);
  // The MFV or MFH field at the position gets a new length.
  int16_t resize_multi_columns(int16_t position, int16_t new_length);
  // The MFV field was deleted (the mask no longer holds it): the MFH field's
  // old_count values become 12.
  int16_t reset_multi_columns(int16_t old_count);
  // The ID field at the position is deleted: its file goes, and its fields
  // are added to the previous ID field's records.
  int16_t drop_id_field_file(int16_t position);
  // The field at the position becomes an ID field: it gets its suffix, and the
  // previous ID field's records lose the columns from the position on.
  int16_t truncate_at_id_field(int16_t position);

  // --- the layout as the editor sees it ---
  // Values of each multi-value field: from the MFV field, 12 without one.
  int16_t layout_multi_count() const;
  // The ID field with the greatest position below this one, or null.
  MaskField* owner_of(int16_t position);
  // Byte offset of the position's column in its owner's records.
  int32_t column_offset(const MaskField& owner, int16_t position) const;
  // Bytes of a field in a record (type told by its first letter).
  int32_t field_width(const MaskField& f) const;
  std::string file_of(const MaskField& id_field) const;

 private:
  // The column of the field at the position, in its owner's records,
  // becomes new_width bytes: the first kept of the old ones, then blanks.
  struct Splice {
    int32_t old_width = 0;
    int32_t new_width = 0;
    int32_t kept = 0;
  };
  using LineEdit =
      std::function<void(std::string_view body, std::string_view end, std::string& out)>;

  bool enough_space(uint32_t needed);
  // The owner's file rewritten line by line through the work file.
  int16_t rewrite(const std::string& path, const LineEdit& edit);
  int16_t splice_columns(MaskField* owner, int16_t position, const Splice& s);
  void remove_id_field_number(int16_t number);
  void add_id_field_number(int16_t number);

  Mask& mask_;
  Messages& messages_;
  Dos& dos_;
  LookupFile* files_;
};

}  // namespace kro
