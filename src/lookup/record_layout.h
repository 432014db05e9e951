// The record layout of the look-up files as the mask defines it: the entry
// list of the mask's variable fields in field order, the count of values of
// the multi-value fields and their value slots, and the widths that make up
// a record. Owned by the program as one LookupState; the data entry rebuilds
// it whenever a mask is prepared.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "masks/mask.h"
#include "platform/fixed_text.h"

namespace kro {

// One value of an MFV or MFH field: 12 characters and the terminator.
using ValueSlot = FixedText<13>;

namespace lookup_layout {
constexpr int kKeyLength = 20;     // the ID value, "%-20s"
constexpr int kLineEndLength = 2;  // CR LF
constexpr int kMaxMultiValues = 12;
constexpr int kMultiValueRow = 65;  // the cells of a row the multi values share
}  // namespace lookup_layout

// The fields that make up the entry list: AN, ID, IF, MFV, MFH.
bool is_entry_type(const MaskField& f);
bool is_multi_value(const MaskField& f);  // MFV or MFH

// Values of the MFV field: 65 / (length + 1), at most 12.
int16_t multi_count_for_length(int16_t mfv_length);

struct LookupState {
  static constexpr int kEntries = Mask::kSlots;

  std::array<int16_t, kEntries> entry_list;  // field slot indexes, free entries -1
  int16_t multi_count = 0;
  std::array<ValueSlot, lookup_layout::kMaxMultiValues> mfv_values{};
  std::array<ValueSlot, lookup_layout::kMaxMultiValues> mfh_values{};

  LookupState() { entry_list.fill(-1); }

  // The entry list of the mask's variable fields in field-number order.
  void build_entry_list(const Mask& mask);
  // multi_count of the mask: from its MFV field; 12 for an MFH field without
  // one (the count the field editor gives it); 0 without multi-value fields.
  void set_multi_count(const Mask& mask);

  int16_t entry_count() const;
  int16_t entry(int position) const {
    return position >= 0 && position < kEntries ? entry_list[static_cast<size_t>(position)] : -1;
  }
  // The entry position of a field slot, or -1.
  int16_t position_of(int16_t field_index) const;
  // The ID field's dependent fields are the entry positions [begin, end):
  // the entries after it up to the next ID entry or the end of the list.
  // Both are -1 when the field is not in the list.
  int16_t dependents_begin(const Mask& mask, int16_t field_index) const;
  int16_t dependents_end(const Mask& mask, int16_t field_index) const;

  // Bytes of a field in a record: AN and IF their length, MFV and MFH
  // multi_count values of their length; others 0.
  int32_t column_width(const MaskField& f) const;
  // 20 + the dependents' widths + CR LF.
  int32_t record_length(const Mask& mask, int16_t id_field) const;

  std::array<ValueSlot, lookup_layout::kMaxMultiValues>& slots_of(const MaskField& f) {
    return f.type_is("MFV") ? mfv_values : mfh_values;
  }
  void clear_value_slots();
};

}  // namespace kro
