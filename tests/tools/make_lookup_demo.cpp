// make_lookup_demo: writes the demo masks with ID fields and their look-up
// files into a data directory (by default data/demo of the source tree):
//   PARTS     ELK: part number, name, EAN-13 bar code, batch counter, date;
//             PARTS.001 holds 300 parts
//   SHIRTS    ELK520: style with a size (MFV) and colour (MFH) matrix;
//             SHIRTS.001 holds 200 styles
//   SHIPPING  ELK: two ID fields, customer (SHIPPING.001, 250 customers) and
//             carrier (SHIPPING.002, 12 carriers)
// The masks are written by the mask file writer against the shipped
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
#include "shell/shell.h"

namespace {

using namespace kro;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Demo {
  explicit Demo(const std::string& dir) : dir(dir) {
    std::string cfg = read_text(std::string(KRO_SOURCE_DIR) + "/data/system/system.kro");
    config_ok = read_system_config(&cfg, printers).status == 0;
    dir_ok = dos.chdir(dir) == 0;
    messages.set_batch(&said);
  }

  MaskField& add(Mask& m, const char* type, const char* caption, int16_t length, const char* font,
                 float x, float y) {
    MaskField& f = m.fields[static_cast<size_t>(m.field_count)];
    f = MaskField::new_field(static_cast<int16_t>(m.field_count + 1));
    f.type = type;
    f.caption = caption;
    f.length = length;
    f.font = font;
    f.x = x;
    f.y = y;
    if (is_barcode_font(printers, font)) {
      f.extra_a.set_int16(kYes);
      f.mag = 20;
      f.height = 12;
    }
    ++m.field_count;
    return f;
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
  Display display;
  HeadlessRenderer renderer;
  ScriptKeySource keys;
  Console console{display, renderer, keys};
  Screen screen{display};
  LineEditor editor{console, screen};
  Messages messages{screen, editor};
  PrinterTable printers;
  MenuTexts menus{screen, printers};
  Dos dos;
  Shell shell{console, screen, editor, messages, menus, printers, dos};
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

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : std::string(KRO_SOURCE_DIR) + "/data/demo";
  Demo demo(dir);
  if (!demo.config_ok) {
    std::fprintf(stderr, "make_lookup_demo: cannot read data/system/system.kro\n");
    return 1;
  }
  if (!demo.dir_ok) {
    std::fprintf(stderr, "make_lookup_demo: cannot enter %s\n", dir.c_str());
    return 1;
  }
  if (!make_parts(demo) || !make_shirts(demo) || !make_shipping(demo)) {
    std::fprintf(stderr, "make_lookup_demo: failed\n%s", demo.said.str().c_str());
    return 1;
  }
  std::printf("make_lookup_demo: masks and look-up files written to %s\n", dir.c_str());
  return 0;
}
