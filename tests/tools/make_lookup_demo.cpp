// make_lookup_demo: writes the masks of the demo data directory, and the
// look-up files of those with ID fields, into a data directory (by default
// data/demo of the source tree):
//   PARTS     ELK: part number, name, EAN-13 bar code, batch counter, date;
//             PARTS.001 holds 300 parts
//   SHIRTS    ELK520: style with a size (MFV) and colour (MFH) matrix;
//             SHIRTS.001 holds 200 styles
//   SHIPPING  ELK: two ID fields, customer (SHIPPING.001, 250 customers) and
//             carrier (SHIPPING.002, 12 carriers)
//   ALLELK, ALL520       every field type but LI and the multi-value fields,
//                        and every bar code, for the ELK and the ELK520; their
//                        .001 files hold 12 articles
//   MATRXELK, MATRX520   a size (MFV) and colour (MFH) matrix on each printer
//   ACROSS    ELK520: three labels side by side
//   MODE0 ... MODE3      ELK: one small mask per print mode
//   ORMLINE   ORM: text and lines
//   LARGEST   ELK: the largest job, 23 fields three across (69 records)
// Every field is made as the field editor would leave it (fonts of the
// mask's printer, the magnifications, heights, rotations and lengths it
// allows). The masks are written by the mask file writer against the shipped
// system.kro and read back; the records go through the look-up store in key
// order and the header then says the file is sorted, as a re-sort leaves it.
// The output is the same on every run.
//   make_lookup_demo [DIR]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "output/check_digits.h"
#include "platform/console.h"
#include "shell/headless_shell.h"
#include "support/mask_fields.h"
#include "support/temp_dir.h"

namespace {

using namespace kro;
using kro::test::source_text;

struct Demo : HeadlessShell {
  explicit Demo(const std::string& dir) : dir(dir) {
    std::string cfg = source_text("data/system/system.kro");
    config_ok = read_system_config(&cfg, printers).status == 0;
    dir_ok = dos.chdir(dir) == 0;
    messages.set_batch(&said);
  }

  // A field as the field editor leaves it once its font is chosen: a bar
  // code gets mag 10 and a height of 12 mm, and the human-readable line for
  // the UPC/EAN family ("N" for the others); a half-size text font is always
  // printed at least twice as wide.
  MaskField& add(Mask& m, const char* type, const char* caption, int16_t length, const char* font,
                 float x, float y) {
    MaskField& f = test::append_field(
        m, test::make_field(m.field_count + 1, type, caption, font, length, x, y));
    if (is_barcode_font(printers, font)) {
      f.extra_a.set_int16(is_upc_ean_family(font) ? kYes : kNo);
      f.mag = 10;
      f.height = 12;
    } else if (const PrinterFont* pf = text_font(m, font); pf && pf->esc_end[0] == '2') {
      f.mag = 2;
    }
    return f;
  }

  // A bar-code field with its module width (mag), bar height and, for the
  // UPC/EAN family, the human-readable choice.
  MaskField& bar(Mask& m, const char* type, const char* caption, int16_t length, const char* font,
                 float x, float y, int16_t mag, int16_t height, bool human = true) {
    MaskField& f = add(m, type, caption, length, font, x, y);
    f.mag = mag;
    f.height = height;
    if (is_upc_ean_family(font)) f.extra_a.set_int16(human ? kYes : kNo);
    return f;
  }

  // A fixed text; its length is the text's.
  MaskField& fixed(Mask& m, const char* type, const char* text, const char* font, float x,
                   float y) {
    MaskField& f =
        add(m, type, "-", static_cast<int16_t>(std::string_view(text).size()), font, x, y);
    f.data = text;
    return f;
  }

  // The font entry of the mask's printer (the first slot of its model).
  const PrinterFont* text_font(const Mask& m, std::string_view font) const {
    for (int s = 0; s < printers.printer_count && s < 3; ++s) {
      const PrinterSlot& slot = printers.slots[static_cast<size_t>(s)];
      if (slot.type != m.printer_type) continue;
      for (int i = 0; i < slot.font_count; ++i)
        if (slot.fonts[static_cast<size_t>(i)].name.view().substr(0, 2) == font.substr(0, 2))
          return &slot.fonts[static_cast<size_t>(i)];
      return nullptr;
    }
    return nullptr;
  }

  void start(Mask& m, const char* name, int16_t printer_type, float length, float width) {
    m = Mask();
    m.name = name;
    m.printer_type = printer_type;
    m.label_length = length;
    m.label_width = width;
    m.label_gap = 2.0f;
    m.param_d = 4;
  }

  // Writes NAME.MSK and checks that the reader takes it back unchanged.
  bool write_mask(Mask& m) {
    m.rebuild_bookkeeping();
    std::string text = write_mask_text(printers, m);
    Mask back;
    if (read_mask_text(text, printers, back) != 0 || write_mask_text(printers, back) != text) {
      std::fprintf(stderr, "make_lookup_demo: %s does not read back\n", m.name.c_str());
      return false;
    }
    std::ofstream(dir + "/" + m.name.str() + ".MSK", std::ios::binary) << text;
    return true;
  }

  // Stores the records one by one (keys in order), then marks them sorted.
  using Fill = void (*)(Mask&, LookupState&, int);
  bool write_records(Mask& m, int16_t id_slot, int count, Fill fill) {
    MaskFile mask_file(shell, m);
    Lookup lookup(shell, m, mask_file, ReportPrinters{});
    lookup.entry.prepare_entry();
    std::string path = lookup.files.path_for(id_slot);
    std::filesystem::remove(dir + "/" + path);
    for (int i = 0; i < count; ++i) {
      lookup.state.clear_value_slots();
      fill(m, lookup.state, i);
      if (lookup.files.store_record(id_slot) != 0) return false;
    }
    if (lookup.files.open_lookup_file(id_slot) != 0) return false;
    int32_t records = lookup.files.last_record() + 1;
    lookup.files.close_lookup_file();
    {
      std::fstream f(dir + "/" + path, std::ios::binary | std::ios::in | std::ios::out);
      f << '\x01' << records;
      if (!f) return false;
    }
    // Every key must be found by the halving now that the header says sorted.
    for (int i = 0; i < count; ++i) {
      fill(m, lookup.state, i);
      if (lookup.files.look_up_record(id_slot) != 1) {
        std::fprintf(stderr, "make_lookup_demo: %s: record %d out of order\n", path.c_str(), i);
        return false;
      }
    }
    for (auto& field : m.fields) field.data.clear();
    return true;
  }

  std::string dir;
  bool config_ok = false;
  bool dir_ok = false;
  std::ostringstream said;
};

const char* const kMaterials[] = {"STEEL", "BRASS", "NYLON", "ZINC", "ALU", "INOX"};
const char* const kParts[] = {"HEX BOLT", "WASHER", "NUT",     "SCREW", "RIVET",
                              "PIN",      "SPRING", "BRACKET", "HINGE", "CLAMP"};
const char* const kSizes[] = {"XS", "S", "M", "L", "XL", "XXL", "3XL", "4XL", "5XL", "6XL"};
const char* const kColours[] = {"WHITE",  "BLACK",  "RED",    "NAVY", "GREEN", "GREY",
                                "YELLOW", "ORANGE", "PURPLE", "PINK", "BROWN", "SKY"};
const char* const kCities[] = {"HAMBURG",  "BREMEN", "KIEL",     "LUEBECK", "ROSTOCK",
                               "HANNOVER", "BERLIN", "MUENCHEN", "KOELN",   "DRESDEN"};
const char* const kCarriers[] = {"NORDFRACHT",    "ELBE EXPRESS", "HANSA CARGO", "WESER LOGISTIK",
                                 "ALSTER KURIER", "OSTSEE LINE",  "RHEIN TRANS", "MAIN SPED",
                                 "ISAR POST",     "SPREE BOTEN",  "HARZ FRACHT", "EIDER EXPRESS"};

std::string padded(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

bool make_parts(Demo& d) {
  Mask m;
  d.start(m, "PARTS", model::kElk, 40.0f, 60.0f);
  MaskField& title = d.add(m, "FT", "-", 9, "BH", 2.0f, 34.0f);
  title.data = "PARTS LTD";
  d.add(m, "ID", "PART_NO", 20, "A8", 2.0f, 28.0f).value.set_text("001");
  d.add(m, "AN", "NAME", 24, "A8", 2.0f, 23.0f);
  d.add(m, "AN", "EAN", 13, "EL10", 4.0f, 3.0f);
  d.add(m, "IF", "BATCH", 5, "A4", 40.0f, 28.0f).value.set_int32(1);
  d.add(m, "PU", "-", 10, "A0", 40.0f, 34.0f);
  if (!d.write_mask(m)) return false;
  return d.write_records(m, 1, 300, [](Mask& mk, LookupState&, int i) {
    mk.fields[1].data = "P-" + std::to_string(10001 + i);
    mk.fields[2].data = std::string(kMaterials[i % 6]) + " " + kParts[(i / 6) % 10] + " M" +
                        std::to_string(4 + 2 * (i % 7));
    std::string digits = "4001234" + std::to_string(10000 + i).substr(0, 5);
    mk.fields[3].data = digits + ean13_check_digit(digits);
    mk.fields[4].data = "00001";
  });
}

bool make_shirts(Demo& d) {
  Mask m;
  d.start(m, "SHIRTS", model::kElk520, 50.0f, 70.0f);
  d.add(m, "ID", "STYLE", 20, "A8", 2.0f, 44.0f).value.set_text("001");
  d.add(m, "AN", "DESCRIPTION", 20, "BK", 2.0f, 36.0f);
  d.add(m, "MFV", "SIZE", 4, "CQ", 2.0f, 20.0f);  // 65 / 5 = 13: 12 sizes
  d.add(m, "MFH", "COLOUR", 9, "A8", 30.0f, 20.0f);
  d.add(m, "AN", "PRICE", 10, "BK", 2.0f, 8.0f);
  if (!d.write_mask(m)) return false;
  return d.write_records(m, 0, 200, [](Mask& mk, LookupState& st, int i) {
    char style[16];
    std::snprintf(style, sizeof style, "TS-%04d", 100 + i * 3);
    mk.fields[0].data = style;
    mk.fields[1].data = std::string(i % 2 ? "POLO SHIRT " : "T-SHIRT ") + kColours[i % 12];
    int sizes = 3 + i % 8, colours = 2 + i % 11;
    for (int s = 0; s < sizes; ++s) st.mfv_values[s] = padded(kSizes[(i / 8 + s) % 10], 4);
    for (int c = 0; c < colours; ++c) st.mfh_values[c] = padded(kColours[(i + c) % 12], 9);
    mk.fields[4].data = std::to_string(9 + i % 30) + "." + (i % 2 ? "95" : "50") + " EUR";
  });
}

bool make_shipping(Demo& d) {
  Mask m;
  d.start(m, "SHIPPING", model::kElk, 60.0f, 100.0f);
  d.add(m, "ID", "CUST_NO", 20, "A8", 2.0f, 52.0f).value.set_text("001");
  d.add(m, "AN", "NAME", 30, "BK", 2.0f, 44.0f);
  d.add(m, "AN", "STREET", 30, "A8", 2.0f, 38.0f);
  d.add(m, "AN", "CITY", 25, "BK", 2.0f, 32.0f);
  d.add(m, "ID", "CARRIER", 20, "A4", 60.0f, 52.0f).value.set_text("002");
  d.add(m, "AN", "SERVICE", 16, "A4", 60.0f, 46.0f);
  d.add(m, "AN", "ROUTE", 10, "39", 2.0f, 4.0f);
  if (!d.write_mask(m)) return false;
  bool ok = d.write_records(m, 0, 250, [](Mask& mk, LookupState&, int i) {
    mk.fields[0].data = "C" + std::to_string(70001 + i * 7);
    mk.fields[1].data = std::string("CUSTOMER ") + std::to_string(1 + i) + " GMBH";
    mk.fields[2].data = std::string("HAFENSTRASSE ") + std::to_string(1 + (i * 13) % 180);
    mk.fields[3].data = std::to_string(20095 + (i * 37) % 9000) + " " + kCities[i % 10];
  });
  return ok && d.write_records(m, 4, 12, [](Mask& mk, LookupState&, int i) {
    // The keys must come in order: the carriers sorted by name.
    std::vector<int> order(12);
    for (int k = 0; k < 12; ++k) order[static_cast<size_t>(k)] = k;
    std::sort(order.begin(), order.end(), [](int a, int b) {
      return std::string_view(kCarriers[a]) < std::string_view(kCarriers[b]);
    });
    int c = order[static_cast<size_t>(i)];
    mk.fields[4].data = kCarriers[c];
    mk.fields[5].data = c % 3 == 0 ? "OVERNIGHT" : c % 3 == 1 ? "STANDARD" : "ECONOMY";
    mk.fields[6].data = "R" + std::to_string(100 + c);
  });
}

// Twelve articles for the ID field of the two showcase masks: the key, then
// the dependent fields in order (description, EAN-13 with its check digit,
// EAN-8 without it, UPC-A, the add-ons, ITF, Code 93, Code 128 and the lot
// counter).
void fill_article(Mask& mk, int id_slot, int i) {
  auto field = [&](int k) -> FixedText<57>& {
    return mk.fields[static_cast<size_t>(id_slot + k)].data;
  };
  char key[16];
  std::snprintf(key, sizeof key, "ART-%04d", 1000 + 17 * i);
  field(0) = key;
  field(1) =
      std::string(kMaterials[i % 6]) + " " + kParts[i % 10] + " SET " + std::to_string(i + 1);
  std::string ean13 = "40012345" + std::to_string(1000 + 37 * i).substr(0, 4);
  field(2) = ean13 + ean13_check_digit(ean13);
  field(3) = "9638" + std::to_string(100 + 7 * i).substr(0, 3);
  field(4) = std::to_string(3600029100 + 13 * i);
  field(5) = std::to_string(52000 + 99 * i).substr(0, 5);
  field(6) = std::to_string(10 + 7 * i).substr(0, 2);
  field(7) = std::to_string(4012345000 + 211 * i);
  field(8) = std::string("Lot-") + std::to_string(100 + i);
  field(9) = std::string("AB") + std::to_string(12345678 + i) + "x";
  char lot[16];
  std::snprintf(lot, sizeof lot, "%06d", 1 + 100 * i);
  field(10) = lot;
}

// Every field type an ELK or ELK520 mask can hold except the multi-value
// fields (see the matrix masks), and every bar code the font column offers;
// on the ELK520 with its larger magnifications and a few bar codes without
// the human-readable line.
bool make_all(Demo& d, const char* name, int16_t printer_type) {
  const bool e520 = printer_type == model::kElk520;
  Mask m;
  d.start(m, name, printer_type, 120.0f, 100.0f);
  m.label_gap = 3.0f;
  if (e520) {
    m.param_rt = 2;  // "RT" and "M"
  } else {
    m.param_hi = static_cast<int16_t>(5 | (3 << 8));  // H 5, I 3
    m.param_k = 2;
  }
  // --- section 1 ---
  MaskField& title = d.fixed(m, "FT", e520 ? "ALL FIELD TYPES ELK520" : "ALL FIELD TYPES ELK",
                             e520 ? "A0" : "BH", 2.0f, 110.0f);
  if (e520) title.mag = title.height = 2;
  d.add(m, "AN", "BATCH", 8, "A8", 2.0f, 102.0f);    // 2
  d.add(m, "AN", "WEIGHT", 6, "A8", 40.0f, 102.0f);  // 3
  d.add(m, "AN", "PIECES", 4, "A8", 70.0f, 102.0f);  // 4
  d.add(m, "IF", "SERIAL", 6, "A4", 2.0f, 96.0f).value.set_int32(1);
  d.add(m, "IF", "COUNTDOWN", 4, "A4", 40.0f, 96.0f).value.set_int32(-5);
  d.add(m, "PU", "-", 10, "A0", 70.0f, 96.0f);                   // 7
  MaskField& part = d.add(m, "DW2", "-", 8, "DF", 2.0f, 91.0f);  // BATCH from character 3
  part.value.set_int16(3);
  d.add(m, "RF", "3*M", 7, "A4", 40.0f, 91.0f).value.set_int16(1);   // WEIGHT x quantity
  d.add(m, "RF", "3+K1", 5, "A4", 70.0f, 91.0f).value.set_int16(2);  // WEIGHT + constant K1
  d.fixed(m, "FT", "ROTATED 90", "A4", 96.0f, 40.0f).rotation = 90;
  MaskField& upside = d.fixed(m, "FT", "ROTATED 180", "DB", 60.0f, 84.0f);
  upside.rotation = 180;
  if (e520) upside.height = 2;
  d.fixed(m, "FT", "ROTATED 270", "A0", 4.0f, 40.0f).rotation = 270;
  // The ID field as a Code 39 bar code (the only bar code an ID field is
  // offered) and its dependent fields, every one a bar code but the first.
  d.bar(m, "ID", "ARTICLE", 20, "39", 2.0f, 74.0f, e520 ? 20 : 10, 8).value.set_text("001");
  MaskField& desc = d.add(m, "AN", "DESCRIPTION", 24, "A8", 2.0f, 68.0f);
  if (e520) desc.height = 2;
  d.bar(m, "AN", "EAN13", 13, "EL1", 2.0f, 50.0f, e520 ? 20 : 10, 14);
  d.bar(m, "AN", "EAN8", 7, "EK1", 50.0f, 50.0f, e520 ? 30 : 15, 14);
  d.bar(m, "AN", "UPC", 10, e520 ? "UP13" : "UP10", 2.0f, 32.0f, e520 ? 15 : 10, 14, !e520);
  MaskField& add5 = d.bar(m, "AN", "ADDON5", 5, "E51", 40.0f, 32.0f, e520 ? 20 : 10, 14, !e520);
  if (e520) add5.rotation = 180;
  d.bar(m, "AN", "ADDON2", 2, "E21", 70.0f, 32.0f, e520 ? 30 : 15, 14);
  d.bar(m, "AN", "ITF", 10, "25", 2.0f, 18.0f, e520 ? 30 : 10, 10).rotation = 180;
  d.bar(m, "AN", "CODE93", 8, "93", 50.0f, 18.0f, e520 ? 15 : 10, 10);
  d.bar(m, "AN", "CODE128", 12, "28", 2.0f, 6.0f, e520 ? 40 : 10, 8);
  d.bar(m, "IF", "LOT", 6, "39", 50.0f, 6.0f, 10, 8).value.set_int32(1);
  d.fixed(m, "SUM", "TOTALS:", "A8", 2.0f, 80.0f);  // 25
  // --- section 2: running totals and arithmetic on them ---
  d.add(m, "TZ3", "-", 10, "A4", 26.0f, 80.0f);                       // 26: WEIGHT
  d.add(m, "TZ4", "-", 6, "A4", 54.0f, 80.0f);                        // 27: PIECES
  d.add(m, "RF", "26/27", 4, "A4", 72.0f, 80.0f).value.set_int16(2);  // weight per piece
  d.fixed(m, "FT", "END", "A0", 90.0f, 2.0f);
  if (!d.write_mask(m)) return false;
  return d.write_records(m, 13, 12, [](Mask& mk, LookupState&, int i) { fill_article(mk, 13, i); });
}

// A matrix mask: one label per size (MFV) and colour (MFH) combination, as
// many as the quantity matrix says.
bool make_matrix(Demo& d, const char* name, int16_t printer_type) {
  const bool e520 = printer_type == model::kElk520;
  Mask m;
  d.start(m, name, printer_type, 40.0f, 60.0f);
  d.fixed(m, "FT", "SIZE AND COLOUR", "A8", 2.0f, 34.0f);
  d.add(m, "AN", "ARTICLE", 10, "A8", 2.0f, 28.0f);
  MaskField& size = d.add(m, "MFV", "SIZE", e520 ? 3 : 4, "CQ", 2.0f, 10.0f);
  if (e520) size.mag = size.height = 2;
  if (e520) {
    // The colour as its number in an Interleaved 2 of 5 bar code.
    d.bar(m, "MFH", "COLOUR_NO", 8, "25", 40.0f, 4.0f, 20, 10);
  } else {
    d.add(m, "MFH", "COLOUR", 8, "BK", 28.0f, 10.0f);
  }
  d.add(m, "IF", "SERIAL", 5, "A4", 2.0f, 2.0f).value.set_int32(1);
  return d.write_mask(m);
}

// Three shelf labels side by side: the fields are copied for the second and
// third label, each with its own counter value.
bool make_across(Demo& d) {
  Mask m;
  d.start(m, "ACROSS", model::kElk520, 20.0f, 30.0f);
  m.labels_across = 3;  // (30 + 2) x 3 = 96 mm of web
  d.fixed(m, "FT", "SHELF", "A8", 2.0f, 15.0f);
  d.add(m, "IF", "NO", 4, "A4", 20.0f, 15.0f).value.set_int32(1);
  d.add(m, "AN", "ITEM", 12, "A0", 2.0f, 11.0f);
  d.bar(m, "AN", "EAN8", 7, "EK1", 2.0f, 1.0f, 10, 6);
  return d.write_mask(m);
}

// One small mask per print mode: 0 labels only, 1 a feed label after the
// run, 2 a feed label and a halt, 3 the fields from the SUM field on once
// more after the last label.
bool make_mode(Demo& d, int mode) {
  Mask m;
  std::string name = "MODE" + std::to_string(mode);
  d.start(m, name.c_str(), model::kElk, 25.0f, 50.0f);
  m.print_mode = static_cast<int16_t>(mode);
  d.fixed(m, "FT", ("PRINT MODE " + std::to_string(mode)).c_str(), "A8", 2.0f, 18.0f);
  d.add(m, "AN", "TEXT", 20, "A4", 2.0f, 12.0f);
  if (mode == 3) {
    d.add(m, "AN", "QTY", 4, "A4", 2.0f, 7.0f);
    d.fixed(m, "SUM", "RUN TOTAL:", "A4", 2.0f, 2.0f);
    d.add(m, "TZ3", "-", 6, "A4", 30.0f, 2.0f);
  } else {
    d.add(m, "IF", "NO", 4, "A4", 2.0f, 4.0f).value.set_int32(1);
  }
  return d.write_mask(m);
}

// An ORM mask: the one printer with lines, across and down.
bool make_orm(Demo& d) {
  Mask m;
  d.start(m, "ORMLINE", model::kOrm, 50.0f, 80.0f);
  m.param_d = 0;  // ORM: 0 or 1
  d.fixed(m, "FT", "ORM LIST", "BK", 5.0f, 42.0f);
  d.add(m, "LI", "-", 0, "-", 5.0f, 38.0f).value.set_float(70.0f);
  d.add(m, "AN", "TEXT", 30, "A8", 5.0f, 30.0f);
  d.bar(m, "AN", "CODE", 10, "39", 5.0f, 14.0f, 10, 10);
  MaskField& down = d.add(m, "LI", "-", 0, "-", 75.0f, 5.0f);
  down.value.set_float(33.0f);
  down.rotation = 90;
  d.fixed(m, "FT", "SIGNED", "A0", 5.0f, 8.0f);
  return d.write_mask(m);
}

// The largest job a mask gives with labels across: 23 fields three across
// make 69 records, one less than the 70 at which the copies are refused.
bool make_largest(Demo& d) {
  Mask m;
  d.start(m, "LARGEST", model::kElk, 100.0f, 30.0f);
  m.label_gap = 3.0f;
  m.labels_across = 3;  // (30 + 3) x 3 = 99 mm of web
  d.fixed(m, "FT", "ITEM", "A4", 2.0f, 95.0f);
  d.add(m, "AN", "NAME", 12, "A0", 2.0f, 91.0f);
  d.add(m, "AN", "NAME2", 12, "A0", 2.0f, 88.0f);
  d.add(m, "IF", "SERIAL", 6, "A4", 2.0f, 84.0f).value.set_int32(1);
  d.add(m, "IF", "BATCH", 4, "A4", 18.0f, 84.0f).value.set_int32(-1);
  d.add(m, "PU", "-", 10, "A0", 2.0f, 80.0f);
  d.add(m, "AN", "SIZE", 4, "A8", 2.0f, 76.0f);
  d.add(m, "AN", "COLOUR", 8, "A4", 12.0f, 76.0f);
  d.add(m, "AN", "PRICE", 7, "A8", 2.0f, 71.0f);
  d.fixed(m, "FT", "EUR", "A4", 23.0f, 71.0f);
  d.add(m, "AN", "ORIGIN", 12, "A0", 2.0f, 67.0f);
  d.add(m, "AN", "MATERIAL", 12, "A0", 2.0f, 64.0f);
  d.add(m, "AN", "CARE", 12, "A0", 2.0f, 61.0f);
  d.fixed(m, "FT", "MADE IN EUROPE", "DF", 2.0f, 58.0f);
  d.bar(m, "AN", "EAN8", 7, "EK1", 2.0f, 47.0f, 10, 8);
  d.bar(m, "AN", "EAN13", 12, "EL1", 2.0f, 36.0f, 10, 8);
  d.bar(m, "AN", "CODE39", 8, "39", 2.0f, 29.0f, 10, 6);
  d.bar(m, "AN", "CODE93", 8, "93", 2.0f, 22.0f, 10, 6);
  d.bar(m, "AN", "CODE128", 10, "28", 2.0f, 15.0f, 10, 6);
  d.bar(m, "AN", "ITF", 8, "25", 2.0f, 8.0f, 10, 6);
  d.add(m, "AN", "NOTE", 14, "DB", 28.0f, 20.0f).rotation = 90;
  d.add(m, "IF", "LOT", 6, "A0", 2.0f, 2.0f).value.set_int32(1);
  d.fixed(m, "FT", "LAST", "A0", 20.0f, 95.0f);
  return d.write_mask(m);
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute, since the files are named from it after entering it.
  std::string dir =
      std::filesystem::absolute(argc > 1 ? argv[1] : std::string(KRO_SOURCE_DIR) + "/data/demo")
          .lexically_normal()
          .string();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  Demo demo(dir);
  if (!demo.config_ok) {
    std::fprintf(stderr, "make_lookup_demo: cannot read data/system/system.kro\n");
    return 1;
  }
  if (!demo.dir_ok) {
    std::fprintf(stderr, "make_lookup_demo: cannot enter %s\n", dir.c_str());
    return 1;
  }
  bool ok = make_parts(demo) && make_shirts(demo) && make_shipping(demo) &&
            make_all(demo, "ALLELK", model::kElk) && make_all(demo, "ALL520", model::kElk520) &&
            make_matrix(demo, "MATRXELK", model::kElk) &&
            make_matrix(demo, "MATRX520", model::kElk520) && make_across(demo) && make_orm(demo) &&
            make_largest(demo);
  for (int mode = 0; ok && mode <= 3; ++mode) ok = make_mode(demo, mode);
  if (!ok) {
    std::fprintf(stderr, "make_lookup_demo: failed\n%s", demo.said.str().c_str());
    return 1;
  }
  std::printf("make_lookup_demo: masks and look-up files written to %s\n", dir.c_str());
  return 0;
}
