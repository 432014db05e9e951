// Building the entry list and the widths of a look-up record from the mask.
#include "lookup/record_layout.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kro {

// Works out from a mask which fields make up a look-up record, in which order, and how many bytes
// each takes. build_entry_list comes first, since the positions, the dependents' ranges and the
// record length are all read from entry_list. set_multi_count must also have run before a width is
// asked for, because the width of a multi-value field is multiplied by multi_count. Both have to
// be repeated when the mask changes.
bool is_entry_type(const MaskField& f) {
  return f.type_is("AN") || f.type_is("ID") || f.type_is("IF") || f.type_is("MFV") ||
         f.type_is("MFH");
}

bool is_multi_value(const MaskField& f) {
  return f.type_is("MFV") || f.type_is("MFH");
}

int16_t multi_count_for_length(int16_t mfv_length) {
  // A length below 0 comes only from a damaged mask file; it must not divide by 0.
  int divisor = std::max(1, mfv_length + 1);
  return static_cast<int16_t>(
      std::min(lookup_layout::kMaxMultiValues, lookup_layout::kMultiValueRow / divisor));
}

void LookupState::build_entry_list(const Mask& mask) {
  std::vector<std::pair<int16_t, int16_t>> by_number;  // (number, slot)
  for (int i = 0; i < Mask::kSlots; ++i) {
    const MaskField& f = mask.fields[static_cast<size_t>(i)];
    // Slots with number 0 are left out whatever their type.
    if (f.number != 0 && is_entry_type(f))
      by_number.emplace_back(f.number, static_cast<int16_t>(i));
  }
  // The stable sort keeps fields with equal numbers in slot order.
  std::stable_sort(by_number.begin(), by_number.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The -1 entries behind the last field end the list for the methods that walk it, so leftovers
  // of a previous mask must go.
  entry_list.fill(-1);
  for (size_t k = 0; k < by_number.size() && k < entry_list.size(); ++k)
    entry_list[k] = by_number[k].second;
}

void LookupState::set_multi_count(const Mask& mask) {
  bool mfh = false;
  for (const MaskField& f : mask.fields) {
    if (f.number == 0) continue;
    if (f.type_is("MFV")) {
      // The first numbered MFV field in slot order decides, even when an MFH field came before it.
      multi_count = multi_count_for_length(f.length);
      return;
    }
    if (f.type_is("MFH")) mfh = true;
  }
  multi_count = mfh ? lookup_layout::kMaxMultiValues : 0;
}

int16_t LookupState::entry_count() const {
  int16_t n = 0;
  while (n < kEntries && entry_list[static_cast<size_t>(n)] >= 0) ++n;
  return n;
}

int16_t LookupState::position_of(int16_t field_index) const {
  for (int16_t k = 0; k < kEntries && entry_list[static_cast<size_t>(k)] >= 0; ++k)
    if (entry_list[static_cast<size_t>(k)] == field_index) return k;
  return -1;
}

int16_t LookupState::dependents_begin(const Mask&, int16_t field_index) const {
  int16_t at = position_of(field_index);
  // For the last entry this is one past the list's end, which gives an empty range.
  return at < 0 ? -1 : static_cast<int16_t>(at + 1);
}

int16_t LookupState::dependents_end(const Mask& mask, int16_t field_index) const {
  int16_t k = dependents_begin(mask, field_index);
  if (k < 0) return -1;
  while (k < kEntries) {
    int16_t e = entry_list[static_cast<size_t>(k)];
    // In a list of ID, AN, IF, ID the first ID's range is [1, 3): the second ID stops the walk.
    if (e < 0 || mask.fields[static_cast<size_t>(e)].type_is("ID")) break;
    ++k;
  }
  return k;
}

int32_t LookupState::column_width(const MaskField& f) const {
  int32_t length = std::max<int16_t>(f.length, 0);
  if (f.type_is("AN") || f.type_is("IF")) return length;
  if (is_multi_value(f)) return int32_t{multi_count} * length;
  // An ID field adds nothing here, as record_length counts the key separately.
  return 0;
}

int32_t LookupState::record_length(const Mask& mask, int16_t id_field) const {
  int32_t length = lookup_layout::kKeyLength + lookup_layout::kLineEndLength;
  int16_t begin = dependents_begin(mask, id_field);
  int16_t end = dependents_end(mask, id_field);
  // An AN of 30 and an MFV of 12 with 5 values give 20 + 2 + 30 + 60 = 112. For a field not in the
  // list begin is -1, the loop is skipped and 22 remains.
  for (int16_t k = begin; k >= 0 && k < end; ++k)
    length += column_width(mask.fields[static_cast<size_t>(entry_list[static_cast<size_t>(k)])]);
  return length;
}

void LookupState::clear_value_slots() {
  for (auto& s : mfv_values) s.clear();
  for (auto& s : mfh_values) s.clear();
}

}  // namespace kro
