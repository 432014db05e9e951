// The layout rewrites of the look-up files and the suffix of new ID fields.
#include "lookup/field_changes.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "drives/directory_ops.h"
#include "lookup/lookup_file.h"
#include "lookup/record_layout.h"
#include "shell/file_locks.h"

namespace kro {

namespace {

// Works out where a mask field's column lies in the look-up records of the ID field before it, and
// rewrites that file when the column comes, goes or changes width. owner_of finds the governing ID
// field, column_offset the byte offset and file_of the file; these become cuts, which rewrite
// applies line by line into a work file that then replaces the original. Offsets and old widths
// are read from the mask, so an operation must run while the mask still matches the file on disk.
// Without an owner or a file there is nothing to rewrite, and the result is kDone.
constexpr size_t kBlock = 16 * 1024;  // bytes read and written at a time

std::string upper_suffix(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = upper_ascii(c);
  return u;
}

// Upper-case letters only, so callers fold the case with upper_suffix first.
bool valid_suffix(std::string_view s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
         });
}

// Bytes [offset, offset + old) of a line body become new bytes: the first
// kept of the old ones, then blanks. A line too short for the offset (a
// damaged file) is copied as it is.
struct Cut {
  int32_t offset, old_width, new_width, kept;
};

// Copies the body up to each cut, then the kept bytes padded with blanks to the new width, and
// skips the rest of the old column. With a cut at offset 20, old width 5, new width 8 and 5 kept,
// a 30-byte body gives 20 + 5 + 3 blanks + 5 = 33 bytes.
void apply_cuts(std::string_view body, const std::vector<Cut>& cuts, std::string& out) {
  // Cuts are on the old layout, in ascending offset order, not overlapping.
  size_t at = 0;
  for (const Cut& c : cuts) {
    size_t off = static_cast<size_t>(std::max(c.offset, 0));
    // Stopping here leaves at unchanged, so the tail copy after the loop still carries over the
    // rest of the line. The second test also keeps the subtraction below from wrapping.
    if (off > body.size() || off < at) break;
    out.append(body.substr(at, off - at));
    // substr stops at the end of the body, so a line ending inside the old column gives a shorter
    // region; the padding below still brings it to the full new width.
    std::string_view region = body.substr(off, static_cast<size_t>(std::max(c.old_width, 0)));
    size_t keep = std::min({region.size(), static_cast<size_t>(std::max(c.kept, 0)),
                            static_cast<size_t>(std::max(c.new_width, 0))});
    out.append(region.substr(0, keep));
    out.append(static_cast<size_t>(std::max(c.new_width, 0)) - keep, ' ');
    at = off + region.size();
  }
  if (at < body.size()) out.append(body.substr(at));
}

}  // namespace

// Counts up from the last character: "009" gives "00A", "00Z" gives "010" and "0ZZ" gives "100".
// Text that is not a valid suffix counts as "000", so its successor is "001".
std::string next_lookup_suffix(std::string_view suffix) {
  std::string s = upper_suffix(suffix);
  if (!valid_suffix(s)) s = "000";
  // '9' is followed by 'A'; 'Z' by '0' with a carry into the next place.
  auto step = [](char& c) {
    if (c == '9') {
      c = 'A';
      return false;
    }
    if (c == 'Z') {
      c = '0';
      return true;
    }
    ++c;
    return false;
  };
  // The short circuit is the carry: the middle place is stepped only if the last one wrapped, and
  // the first place is reached only if both did.
  if (!step(s[2]) || !step(s[1])) return s;
  if (s[0] == 'Z') return "";
  s[0] = s[0] == '9' ? 'A' : static_cast<char>(s[0] + 1);
  return s;
}

// --- the layout as the editor sees it ---

int16_t LookupLayout::layout_multi_count() const {
  // The first numbered MFV field decides, as its length determines how many values fit; slots with
  // number 0 are passed over.
  for (const MaskField& f : mask_.fields)
    if (f.number != 0 && f.type_is("MFV")) return multi_count_for_length(f.length);
  return lookup_layout::kMaxMultiValues;
}

MaskField* LookupLayout::owner_of(int16_t position) {
  // The search starts one below the position, so an ID field is never its own owner. Null means
  // that no ID field comes before the position.
  for (int n = position - 1; n >= 1; --n) {
    MaskField* f = mask_.field_by_number(n);
    if (f && f->type_is("ID")) return f;
  }
  return nullptr;
}

int32_t LookupLayout::field_width(const MaskField& f) const {
  // A negative length counts as zero, so it cannot pull the offsets of later columns backwards.
  int32_t length = std::max<int16_t>(f.length, 0);
  switch (upper_ascii(f.type[0])) {
    case 'A':
    case 'I':
      return length;
    // A multi-value field takes the space of all its values: 12 values of 5 bytes fill 60 bytes,
    // used or not.
    case 'M':
      return layout_multi_count() * length;
    default:
      return 0;
  }
}

// Adds up the widths of the fields between the owner and the position, after the key. With the
// owner at 3, the position at 6 and fields 4 and 5 being 10 and 25 bytes wide, the offset is
// kKeyLength + 35. Numbers with no field add nothing.
int32_t LookupLayout::column_offset(const MaskField& owner, int16_t position) const {
  int32_t offset = lookup_layout::kKeyLength;
  for (int n = owner.number + 1; n < position; ++n) {
    const MaskField* f = mask_.field_by_number(n);
    if (f) offset += field_width(*f);
  }
  return offset;
}

std::string LookupLayout::file_of(const MaskField& id_field) const {
  std::string_view suffix = id_field.value.as_text();
  // An empty name tells the callers that there is no file to change.
  if (mask_.name.empty() || suffix.empty()) return "";
  return mask_.name.str() + "." + std::string(suffix);
}

// --- rewriting ---

bool LookupLayout::enough_space(uint32_t needed) {
  if (free_disk_space(dos_) >= needed) return true;
  messages_.message(messages_.get_info_text(131), messages_.get_info_text(67));
  // A refusal also clears the mask's modified flag, not just the return value.
  mask_.modified = false;
  return false;
}

// The edit gets each line without its ending, and the ending separately, and appends what it wants
// to the output. The original is only read until the work file is complete, so an error on the way
// leaves it untouched.
int16_t LookupLayout::rewrite(const std::string& path, const LineEdit& edit) {
  if (!enough_space(kRewriteSpace)) return layout_status::kRefused;
  FileLock lock = dos_.lock(path, LockKind::kExclusive);
  if (!lock.held()) {
    report_lock_failure(dos_, messages_, path);
    return layout_status::kFailed;
  }
  messages_.info_line(119);
  int err = 0;
  bool ok = true;
  WorkFile work;
  {
    // This block ends before the replacement, so both streams are gone by the time the work file
    // takes the original's name.
    auto in = dos_.open(path, File::Mode::kRead);
    if (in) work = dos_.new_work_file(path, "LAYOUT");
    auto out = work.ok() ? dos_.open(work.path(), File::Mode::kCreate) : nullptr;
    if (!in || !out) {
      ok = false;
      err = dos_.last_error();
    }
    // pending holds input not yet ended by a line feed, since a line may straddle two blocks;
    // produced collects edited output until it is worth a write.
    std::string pending, produced;
    std::vector<char> block(kBlock);
    auto emit_line = [&](std::string_view line) {
      std::string_view body = line, end;
      if (!body.empty() && body.back() == '\n') {
        // A CR directly before the LF belongs to the ending; otherwise it would count as record
        // data and columns at the end of the line would land after it.
        size_t cut = body.size() >= 2 && body[body.size() - 2] == '\r' ? 2 : 1;
        end = body.substr(body.size() - cut);
        body.remove_suffix(cut);
      }
      edit(body, end, produced);
    };
    auto flush = [&](bool all) {
      if (!ok || produced.empty() || (!all && produced.size() < kBlock)) return;
      if (!out->write(produced)) {
        ok = false;
        err = out->error();
      }
      produced.clear();
    };
    while (ok) {
      long got = in->read(block.data(), block.size());
      if (got < 0) {
        ok = false;
        err = in->error();
        break;
      }
      if (got == 0) break;
      pending.append(block.data(), static_cast<size_t>(got));
      size_t start = 0, lf;
      while ((lf = pending.find('\n', start)) != std::string::npos) {
        emit_line(std::string_view(pending).substr(start, lf + 1 - start));
        start = lf + 1;
      }
      pending.erase(0, start);
      flush(false);
    }
    // A last line without a line feed is still a record and gets the same edit, with an empty
    // ending.
    if (ok && !pending.empty()) emit_line(pending);
    flush(true);
    // Synced before the replacement, so that the name never passes to data that has not reached
    // the disk.
    if (ok && !out->sync()) {
      ok = false;
      err = out->error();
    }
    // The close is attempted after an earlier error too, but its own error is recorded only if
    // none came before, so the message reflects the first cause.
    if (out && !out->close() && ok) {
      ok = false;
      err = out->error();
    }
  }
  // The view goes before the replacement, as it refers to the file about to be replaced.
  if (ok && files_) files_->forget_view();
  if (ok && dos_.replace_file(work.path(), path) != 0) {
    ok = false;
    err = dos_.last_error();
  }
  if (ok) return layout_status::kDone;
  // The look-up file is as it was; only the work file goes (with work).
  messages_.message(messages_.get_info_text(err == ENOSPC ? 131 : 84), messages_.get_info_text(67));
  return layout_status::kFailed;
}

// The common path for a change to one column: a missing owner, name or file counts as done,
// because no records hold the column yet.
int16_t LookupLayout::splice_columns(MaskField* owner, int16_t position, const Splice& s) {
  if (!owner) return layout_status::kDone;
  std::string path = file_of(*owner);
  if (path.empty() || !dos_.exists(path)) return layout_status::kDone;
  std::vector<Cut> cuts{{column_offset(*owner, position), s.old_width, s.new_width, s.kept}};
  return rewrite(path, [&cuts](std::string_view body, std::string_view end, std::string& out) {
    apply_cuts(body, cuts, out);
    out.append(end);
  });
}

// --- the operations ---

int16_t LookupLayout::assign_lookup_suffix(MaskField& field) {
  std::string highest = "000";
  std::vector<std::string> used;
  for (const MaskField& f : mask_.fields) {
    // The field itself is left out, so a suffix it already carries does not affect the choice.
    if (&f == &field || f.number == 0 || !f.type_is("ID")) continue;
    std::string s = upper_suffix(f.value.as_text());
    if (!valid_suffix(s)) continue;
    used.push_back(s);
    // Plain string comparison gives the suffix order, because digits come before capital letters
    // in ASCII. With "001" and "00A" in use the new suffix is "00B"; gaps below the highest are
    // not filled at this stage.
    if (s > highest) highest = s;
  }
  std::string next = next_lookup_suffix(highest);
  if (next.empty()) {
    // Past "ZZZ" the lowest suffix no other ID field uses is taken.
    for (std::string s = "001"; !s.empty(); s = next_lookup_suffix(s)) {
      if (std::find(used.begin(), used.end(), s) == used.end()) {
        next = s;
        break;
      }
    }
    if (next.empty()) return -1;
  }
  field.value.set_text(next);
  return 0;
}

int16_t LookupLayout::remove_columns(int16_t width, int16_t position) {
  return splice_columns(owner_of(position), position, Splice{width, 0, 0});
}

int16_t LookupLayout::insert_columns(int16_t width, int16_t position) {
  return splice_columns(owner_of(position), position, Splice{0, width, 0});
}

int16_t LookupLayout::resize_column(int16_t position, int16_t old_length, int16_t new_length) {
  if (old_length == new_length) return layout_status::kDone;
  // A shorter column loses its last bytes and a longer one gains blanks: going from 10 to 6 keeps
  // 6 bytes, from 6 to 10 keeps 6 and adds 4 blanks.
  int16_t kept = std::min(old_length, new_length);
  return splice_columns(owner_of(position), position, Splice{old_length, new_length, kept});
}

int16_t LookupLayout::resize_multi_columns(int16_t position, int16_t new_length) {
  MaskField* field = mask_.field_by_number(position);
  if (!field || !is_multi_value(*field) || field->length == new_length) return layout_status::kDone;
  int16_t count = layout_multi_count();
  // The MFH length does not affect the number of values, so one cut is enough. Nothing is kept, so
  // the values become blanks.
  if (field->type_is("MFH")) {
    return splice_columns(owner_of(position), position,
                          Splice{count * field->length, count * new_length, 0});
  }
  // A new MFV length can change the number of values, which the MFH field shares, so its column
  // may have to change as well.
  int16_t new_count = multi_count_for_length(new_length);
  MaskField* mfh = nullptr;
  for (MaskField& f : mask_.fields)
    if (f.number != 0 && f.type_is("MFH")) mfh = &f;
  MaskField* owner = owner_of(position);
  // The offset 0 stands in for a missing owner and is not used: the null check below returns
  // before any cut is applied.
  std::vector<Cut> mfv_cuts{{owner ? column_offset(*owner, position) : 0, count * field->length,
                             new_count * new_length, 0}};
  if (new_count != count && mfh) {
    MaskField* mfh_owner = owner_of(mfh->number);
    Cut mfh_cut{mfh_owner ? column_offset(*mfh_owner, mfh->number) : 0, count * mfh->length,
                new_count * mfh->length, 0};
    if (mfh_owner == owner) {
      // One file: both cuts on the old layout, in one pass.
      mfv_cuts.push_back(mfh_cut);
      // The MFH field may lie on either side of the MFV field, and apply_cuts needs ascending
      // offsets.
      std::sort(mfv_cuts.begin(), mfv_cuts.end(),
                [](const Cut& a, const Cut& b) { return a.offset < b.offset; });
    } else {
      int16_t r =
          splice_columns(mfh_owner, mfh->number, Splice{mfh_cut.old_width, mfh_cut.new_width, 0});
      // A refusal or failure here returns before the MFV field's file is touched.
      if (r != layout_status::kDone) return r;
    }
  }
  if (!owner) return layout_status::kDone;
  std::string path = file_of(*owner);
  if (path.empty() || !dos_.exists(path)) return layout_status::kDone;
  return rewrite(path, [&mfv_cuts](std::string_view body, std::string_view end, std::string& out) {
    apply_cuts(body, mfv_cuts, out);
    out.append(end);
  });
}

int16_t LookupLayout::reset_multi_columns(int16_t old_count) {
  // The old count has to be passed in, since layout_multi_count finds no MFV field any more and
  // would give the default. From 6 values to 12, an MFH column of 8-byte values grows from 48 to
  // 96 blanks.
  if (old_count == lookup_layout::kMaxMultiValues) return layout_status::kDone;
  MaskField* mfh = nullptr;
  for (MaskField& f : mask_.fields)
    if (f.number != 0 && f.type_is("MFH")) mfh = &f;
  if (!mfh) return layout_status::kDone;
  return splice_columns(
      owner_of(mfh->number), mfh->number,
      Splice{old_count * mfh->length, lookup_layout::kMaxMultiValues * mfh->length, 0});
}

// Closes the gap and zeroes the freed slots: removing 5 from 2, 5, 9 leaves 2, 9, 0 and a count of
// 2. The clamp keeps the range inside the array whatever the stored count says.
void LookupLayout::remove_id_field_number(int16_t number) {
  auto begin = mask_.id_fields.begin();
  auto end = begin + std::clamp<int16_t>(mask_.id_field_count, 0, Mask::kSlots);
  auto it = std::remove(begin, end, number);
  std::fill(it, end, int16_t{0});
  mask_.id_field_count = static_cast<int16_t>(it - begin);
}

void LookupLayout::add_id_field_number(int16_t number) {
  // Removing the number first prevents a duplicate entry.
  remove_id_field_number(number);
  if (mask_.id_field_count >= Mask::kSlots) return;
  auto begin = mask_.id_fields.begin();
  auto end = begin + mask_.id_field_count;
  // The list is kept ascending: adding 5 to 2, 9 shifts the 9 up one slot and gives 2, 5, 9. The
  // shift runs backwards because source and target overlap.
  auto at = std::upper_bound(begin, end, number);
  std::copy_backward(at, end, end + 1);
  *at = number;
  ++mask_.id_field_count;
}

int16_t LookupLayout::drop_id_field_file(int16_t position) {
  remove_id_field_number(position);
  MaskField* field = mask_.field_by_number(position);
  if (field) {
    std::string own = file_of(*field);
    if (!own.empty() && dos_.exists(own)) {
      if (files_) files_->forget_view();
      dos_.remove(own);
    }
  }
  MaskField* previous = owner_of(position);
  if (!previous) return layout_status::kDone;
  std::string path = file_of(*previous);
  if (path.empty() || !dos_.exists(path)) return layout_status::kDone;
  int32_t width = 0;
  // Counts the fields the deleted ID field governed, up to the next ID field. With the ID at 5,
  // fields of 10 and 20 bytes at 6 and 7 and another ID at 8, each record gains 30 blanks at its
  // end.
  for (int n = position + 1; n <= mask_.field_count; ++n) {
    const MaskField* f = mask_.field_by_number(n);
    if (!f) continue;
    if (f->type_is("ID")) break;
    width += field_width(*f);
  }
  if (width == 0) return layout_status::kDone;
  std::string blanks(static_cast<size_t>(width), ' ');
  return rewrite(path, [&blanks](std::string_view body, std::string_view end, std::string& out) {
    out.append(body);
    out.append(blanks);
    out.append(end);
  });
}

int16_t LookupLayout::truncate_at_id_field(int16_t position) {
  MaskField* field = mask_.field_by_number(position);
  if (!field) return layout_status::kDone;
  // The suffix and the list entry are set before any rewrite, and stay set if that is refused or
  // fails.
  if (assign_lookup_suffix(*field) != 0) return layout_status::kFailed;
  add_id_field_number(position);
  MaskField* previous = owner_of(position);
  if (!previous) return layout_status::kDone;
  // This one asks for more than 65,000 bytes, where the others take 65,000.
  if (!enough_space(kRewriteSpace + 1)) return layout_status::kRefused;
  std::string path = file_of(*previous);
  if (path.empty() || !dos_.exists(path)) return layout_status::kDone;
  size_t offset = static_cast<size_t>(column_offset(*previous, position));
  return rewrite(path, [offset](std::string_view body, std::string_view, std::string& out) {
    // A record shorter than the offset is kept whole. The ending is written as CR LF whatever the
    // line had, so a last line without one gains it.
    out.append(body.substr(0, std::min(offset, body.size())));
    out.append("\r\n");
  });
}

}  // namespace kro
