// Test scaffolding of the mask editor screens.
#include "editor_rig.h"

#include <gtest/gtest.h>

namespace kro::test {

// Builds the mask that the editor tests draw, reads screen colours back as letters, and gives the
// shell its texts and printer table. Fields are added through add_field, which takes the slot from
// the field's number, so that number must lie between 1 and the slot count. The rig's constructor
// adds no fields; a test sets the printer type and fills the mask itself.
MaskField& add_field(Mask& mask, MaskField f) {
  int slot = f.number - 1;
  mask.fields[static_cast<size_t>(slot)] = f;
  // Refilling a lower slot must not shrink the mask: storing field 3 in a mask of five leaves the
  // count at 5.
  if (mask.field_count < f.number) mask.field_count = f.number;
  mask.rebuild_bookkeeping();
  return mask.fields[static_cast<size_t>(slot)];
}

void fill_every_kind(Mask& mask) {
  MaskField ft = make_field(1, "FT", "-", "A0", 30, 10.0f, 5.0f);
  // Thirty characters, so the table breaks the text after twenty and shows AND ALL OF on the
  // second line.
  ft.data = "WELCOME TO THE SHOP AND ALL OF";
  add_field(mask, ft);
  MaskField an = make_field(2, "AN", "ARTICLE_NAME", "BH", 12, 1.5f, 20.0f);
  an.entry_mode = 1;
  an.rotation = 90;
  add_field(mask, an);
  MaskField id = make_field(3, "ID", "CUSTOMER", "39", 20, 0.0f, 30.0f);
  id.extra_a.set_int16(kNo);
  // On a bar code mag counts tenths: 20 is shown as 2.0.
  id.mag = 20;
  id.height = 10;
  id.value.set_text("001");
  add_field(mask, id);
  MaskField inc = make_field(4, "IF", "COUNTER", "A4", 6, 50.0f, 40.0f);
  inc.value.set_int32(-25);
  inc.entry_mode = 2;
  add_field(mask, inc);
  add_field(mask, make_field(5, "PU", "-", "A8", 10, 60.0f, 45.5f));
  MaskField dw = make_field(6, "DW3", "-", "25", 20, 5.0f, 50.0f);
  dw.value.set_int16(5);
  dw.extra_a.set_int16(kYes);
  dw.mag = 15;
  dw.height = 8;
  add_field(mask, dw);
  add_field(mask, make_field(7, "MFH", "SIZE", "A0", 4, 70.0f, 55.0f));
  add_field(mask, make_field(8, "MFV", "COLOUR", "A0", 6, 80.0f, 55.0f));
  MaskField rf = make_field(9, "RF", "2*M", "CQ", 5, 90.0f, 60.0f);
  rf.value.set_int16(2);
  add_field(mask, rf);
  struct Code {
    const char* font;
    int16_t readable;
  };
  const Code codes[] = {{"EL10", kYes}, {"UP13", kYes}, {"EK12", kNo}, {"E510", kYes},
                        {"E210", kNo},  {"93", kNo},    {"28", kYes},  {"EA15", kYes}};
  // The eight codes take numbers 10 to 17, so the logo after them has to be 18.
  int n = 10;
  for (const Code& c : codes) {
    MaskField b =
        make_field(n, "AN", "CODE_" + std::string(c.font), c.font, 12, 1.0f * n, 2.0f * n);
    b.extra_a.set_int16(c.readable);
    b.mag = 10;
    b.height = 25;
    add_field(mask, b);
    ++n;
  }
  MaskField logo = make_field(18, "AN", "LOGO", "LG", 8, 100.0f, 1.0f);
  logo.extra_b = 20.0f;
  logo.extra_a.set_float(15.5f);
  add_field(mask, logo);
  MaskField li = make_field(19, "LI", "-", "-", 0, 3.0f, 70.0f);
  li.value.set_float(35.5f);
  add_field(mask, li);
  MaskField nr = make_field(20, "NR", "OLD_NUMBER", "A0", 4, 4.0f, 71.0f);
  add_field(mask, nr);
  MaskField sum = make_field(21, "SUM", "-", "B", 5, 5.0f, 80.0f);
  sum.data = "TOTAL";
  add_field(mask, sum);
  add_field(mask, make_field(22, "TZ2", "-", "A0", 12, 6.0f, 90.0f));
  // A position of -1 means not placed; the table shows dashes for it.
  MaskField rf2 = make_field(23, "RF", "22+K1", "A0", 0, -1.0f, -1.0f);
  add_field(mask, rf2);
}

std::string attribute_row(const HeadlessShell& pc, int row) {
  std::string s;
  const ScreenScheme& sc = pc.screen.scheme();
  for (int c = 0; c < 80; ++c) {
    uint8_t a = pc.display.cell(c, row).attr;
    s += a == sc.normal_attribute ? 'N' : a == sc.inverse_attribute ? 'I' : '?';
  }
  return s;
}

EditorRig::EditorRig() {
  // ASSERT macros cannot be used in a constructor, so a failed load is recorded and the test runs
  // on.
  if (!load_shipped_texts()) ADD_FAILURE() << "shipped texts not loaded";
  if (load_system_config(source_text("data/system/system.kro")) != 0)
    ADD_FAILURE() << "shipped system.kro not read";
  // The address is handed over because tests set the printer type only after this constructor.
  menus.set_printer_type_source(&mask.printer_type);
}

}  // namespace kro::test
