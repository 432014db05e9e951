// Renumbering the field list and putting its slots into number order.
#include "editor/field_list.h"

#include <algorithm>
#include <array>
#include <vector>

#include "masks/mask_file.h"
#include "platform/ascii_case.h"

namespace kro {

namespace {

// Keeps the mask's field numbers consistent while fields are inserted, deleted and put back into
// slot order. A field's number is independent of its slot, and number 0 marks a free slot.
// insert_field and delete_field shift the numbers, rebuild the row index, and then apply the same
// shift to the DW, TZ and RF references, the SUM number and the ID list. normalise_field_slots
// sends the fields through a work file and refills the slots in number order, or does so from
// memory when that fails.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number after the two letters of a DW or TZ type; 0 when none.
int number_after_letters(std::string_view type) {
  if (type.size() < 3) return 0;
  int n = 0;
  for (char c : type.substr(2)) {
    if (!is_digit(c)) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A DW or TZ reference and the RF operands go through map (old number to new).
template <typename Map>
void renumber_references(Mask& mask, Map map) {
  for (MaskField& f : mask.fields) {
    if (f.number == 0) continue;
    if (is_dw(f) || is_tz(f)) {
      int ref = referenced_field(f);
      // A type without a number stays as it is. With an insert at 3, DW5 becomes DW6 while DW2 is
      // unchanged.
      if (ref > 0) {
        std::string t(f.type.view().substr(0, 2));
        f.type = t + std::to_string(map(ref));
      }
    } else if (f.type_is("RF")) {
      if (auto e = parse_rf_expression(f.caption.view())) {
        e->first = map(e->first);
        // Only a field operand moves: with an insert at 3, 2+5 becomes 2+6, but 2*K5 keeps its 5
        // because that is a constant.
        if (e->second_kind == RfExpression::Second::kField) e->second = map(e->second);
        f.caption = e->text();
      }
    }
  }
}

}  // namespace

std::string RfExpression::text() const {
  std::string s = std::to_string(first) + op;
  switch (second_kind) {
    case Second::kField:
      return s + std::to_string(second);
    case Second::kLabels:
      return s + "M";
    case Second::kConstant:
      return s + "K" + std::to_string(second);
  }
  return s;
}

// Reads strictly left to right: 12*K3 gives first 12, operator * and constant 3. A field number
// takes at most two digits, so 123+4 fails at the 3, where an operator is due.
std::optional<RfExpression> parse_rf_expression(std::string_view t) {
  RfExpression e;
  size_t i = 0;
  auto number = [&](int& out) {
    size_t start = i;
    while (i < t.size() && i - start < 2 && is_digit(t[i])) ++i;
    if (i == start) return false;
    out = 0;
    for (size_t k = start; k < i; ++k) out = out * 10 + (t[k] - '0');
    return true;
  };
  if (!number(e.first)) return std::nullopt;
  if (i >= t.size() || std::string_view("+-/*").find(t[i]) == std::string_view::npos)
    return std::nullopt;
  e.op = t[i++];
  if (i < t.size() && t[i] == 'M') {
    e.second_kind = RfExpression::Second::kLabels;
    ++i;
  } else if (i < t.size() && t[i] == 'K') {
    ++i;
    if (i >= t.size() || !is_digit(t[i])) return std::nullopt;
    e.second_kind = RfExpression::Second::kConstant;
    e.second = t[i++] - '0';
  } else if (!number(e.second)) {
    return std::nullopt;
  }
  // Left-over text refuses the whole expression, as with the 2 in 5+K12.
  if (i != t.size()) return std::nullopt;
  return e;
}

bool is_dw(const MaskField& f) {
  return f.type_starts("DW");
}
bool is_tz(const MaskField& f) {
  return f.type_starts("TZ");
}

int referenced_field(const MaskField& f) {
  if (!is_dw(f) && !is_tz(f)) return 0;
  return number_after_letters(f.type.view());
}

bool rf_uses(const MaskField& f, int n) {
  if (!f.type_is("RF")) return false;
  auto e = parse_rf_expression(f.caption.view());
  if (!e) return false;
  return e->first == n || (e->second_kind == RfExpression::Second::kField && e->second == n);
}

// n may be field_count + 1, which appends. Every refusal comes before the first change, so -1
// leaves the mask untouched.
int16_t insert_field(Mask& mask, int16_t n) {
  if (mask.field_count >= Mask::kSlots || n < 1 || n > mask.field_count + 1) return -1;
  auto free_slot = std::find_if(mask.fields.begin(), mask.fields.end(),
                                [](const MaskField& f) { return f.number == 0; });
  if (free_slot == mask.fields.end()) return -1;
  ++mask.field_count;
  // The new field is stored after this shift; placed earlier with number n, it would move to n + 1
  // too.
  for (MaskField& f : mask.fields)
    if (f.number >= n) ++f.number;
  *free_slot = MaskField::new_field(n);
  mask.rebuild_row_index();
  renumber_references(mask, [n](int r) { return r >= n ? r + 1 : r; });
  // An insert at the SUM field's own number pushes it up, from 6 to 7 for n = 6. kNoSum is a
  // marker and must not be shifted.
  if (mask.sum_number >= n && mask.sum_number != Mask::kNoSum) ++mask.sum_number;
  for (int i = 0; i < mask.id_field_count && i < Mask::kSlots; ++i)
    if (mask.id_fields[i] >= n) ++mask.id_fields[i];
  return 0;
}

// A reference to n itself is not changed and would then name the field that moves down into n, so
// dependants have to be dealt with before the call.
int16_t delete_field(Mask& mask, int16_t n, int16_t* current_field) {
  MaskField* gone = mask.field_by_number(n);
  if (!gone) return -1;
  // Freed before the shift, so that field n + 1 can take number n without two fields sharing it.
  gone->number = 0;
  for (MaskField& f : mask.fields)
    if (f.number > n) --f.number;
  --mask.field_count;
  mask.rebuild_row_index();
  if (current_field && *current_field > n) --*current_field;
  renumber_references(mask, [n](int r) { return r > n ? r - 1 : r; });
  if (mask.sum_number == n)
    mask.sum_number = Mask::kNoSum;
  else if (mask.sum_number > n && mask.sum_number != Mask::kNoSum)
    --mask.sum_number;
  // The list loses n itself and closes up.
  int kept = 0;
  // Compacts in place, since kept never runs ahead of i: deleting 4 from 2, 4, 5 leaves 2, 4.
  for (int i = 0; i < mask.id_field_count && i < Mask::kSlots; ++i) {
    int16_t id = mask.id_fields[i];
    if (id == n) continue;
    mask.id_fields[kept++] = id > n ? static_cast<int16_t>(id - 1) : id;
  }
  for (int i = kept; i < Mask::kSlots; ++i) mask.id_fields[i] = 0;
  mask.id_field_count = static_cast<int16_t>(kept);
  return 0;
}

int16_t normalise_field_slots(Mask& mask, const PrinterTable& table, Dos& dos) {
  std::string text;
  for (int n = 1; n <= mask.field_count; ++n)
    if (const MaskField* f = mask.field_by_number(n)) write_field_record(text, table, *f);

  // The records as they come back from the work file, checked before a single
  // slot of the mask is given up.
  std::vector<MaskField> back;
  bool ok = dos.write_file_safely(kFieldWorkFile, text) == 0;
  if (ok) {
    std::optional<std::string> read = dos.read_file(kFieldWorkFile);
    ok = read.has_value();
    if (ok) {
      MaskTextReader in(*read);
      for (int n = 1; ok && n <= mask.field_count; ++n) {
        MaskField f = MaskField::new_field(0);
        ok = read_field_record(in, table, mask_generation::kCurrent, mask.printer_type, f) == 0 &&
             f.number == n;
        if (!f.type_is("FT") && !f.type_is("SUM")) f.data.clear();
        back.push_back(f);
      }
    }
  }
  if (dos.exists(kFieldWorkFile)) dos.remove(kFieldWorkFile);
  if (!ok) {
    // Drops any partly read records. The mask's slots are still intact here, so they supply the
    // copies, with data emptied by the same rule as above.
    back.clear();
    for (int n = 1; n <= mask.field_count; ++n) {
      const MaskField* kept = mask.field_by_number(n);
      if (!kept) continue;
      MaskField f = *kept;
      if (!f.type_is("FT") && !f.type_is("SUM")) f.data.clear();
      back.push_back(f);
    }
  }
  for (MaskField& f : mask.fields) f = MaskField::new_field(0);
  std::copy(back.begin(), back.end(), mask.fields.begin());
  mask.field_count = static_cast<int16_t>(back.size());
  mask.rebuild_row_index();
  return ok ? 0 : 1;
}

}  // namespace kro
