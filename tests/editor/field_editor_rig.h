// A field-editor test rig: the shell fixture with the shipped texts and
// printer table, a mask built field by field, the look-up upkeep on the
// temporary data directory, and the field table on the headless screen.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "editor/field_editor.h"
#include "lookup/field_changes.h"
#include "masks/mask_file.h"
#include "support/mask_fields.h"
#include "support/shell_fixture.h"

namespace kro::test {

struct FieldEditorRig {
  explicit FieldEditorRig(int16_t printer_type = model::kElk) {
    fx.load_shipped_texts();
    auto cfg = read_source_file("data/system/system.kro");
    if (cfg) fx.load_system_config(*cfg);
    fx.menus.set_printer_type_source(&mask.printer_type);
    mask.name = "LABEL1";
    mask.printer_type = printer_type;
    mask.label_width = 100.0f;
    mask.label_length = 50.0f;
  }

  // Appends a field; ID fields get their suffix. Returns its number.
  int16_t add(std::string_view type, std::string_view caption = "NAME", int16_t length = 5,
              std::string_view font = "A0") {
    int16_t slot = mask.field_count;
    MaskField& f = mask.fields[static_cast<size_t>(slot)] =
        make_field(slot + 1, type, caption, font, length, 1.0f + slot, 1.0f + slot);
    if (f.type_is("ID")) layout.assign_lookup_suffix(f);
    ++mask.field_count;
    mask.rebuild_bookkeeping();
    return f.number;
  }
  MaskField& field(int n) { return *mask.field_by_number(n); }

  // The cursor on field n, column col, as the key handler leaves it.
  void at(int16_t n, int16_t col, bool new_field = false) {
    mask.rebuild_bookkeeping();
    cursor.current_field = n;
    cursor.current_column = col;
    cursor.current_line = static_cast<int16_t>(6 + n);
    cursor.sub_row = table.has_second_line(field(n)) ? 1 : 0;
    cursor.new_field = new_field;
  }

  // Messages are written to said instead of waiting; questions get answer.
  void batch(char answer = 'Y') {
    fx.messages.set_batch(&said, [answer](std::string_view, std::string_view) { return answer; });
  }
  bool said_text(int n) const {
    std::string t = fx.messages.get_info_text(n);
    return !t.empty() && said.str().find(t) != std::string::npos;
  }

  std::string disk(std::string_view name) const {
    return fx.data_dir.read(name).value_or("<none>");
  }
  void put(std::string_view name, std::string_view bytes) const { fx.data_dir.write(name, bytes); }

  ShellFixture fx;
  Mask mask;
  LookupLayout layout{mask, fx.messages, fx.dos};
  EditorState cursor;
  FieldTable table{fx.shell, mask, cursor};
  FieldEditor editor{fx.shell, mask, layout, table, cursor};
  std::ostringstream said;
};

}  // namespace kro::test
