// A look-up test rig: the shell fixture (temporary data directory, headless
// screen, scripted keys), a mask built field by field, the look-up subsystem
// on it, and report printer streams that keep what is written to them.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "support/mask_fields.h"
#include "support/shell_fixture.h"

namespace kro::test {

class CaptureStream : public ReportStream {
 public:
  bool write(const std::string& text) override {
    text_ += text;
    return true;
  }
  bool available() const override { return true; }
  void finish() override { ++finishes; }
  std::string text_;
  int finishes = 0;  // reports ended, one job each
};

class CountingMaintenance : public LookupMaintenance {
 public:
  int16_t resort_file(int16_t id) override {
    resorts.push_back(id);
    return 0;
  }
  int16_t pack_file(int16_t id) override {
    packs.push_back(id);
    return 0;
  }
  std::vector<int16_t> resorts, packs;
};

struct LookupRig {
  LookupRig() {
    fx.load_shipped_texts();
    auto cfg = read_source_file("data/system/system.kro");
    if (cfg) fx.load_system_config(*cfg);
    fx.menus.set_printer_type_source(&mask.printer_type);
    mask.name = "LABEL1";
    mask.printer_type = model::kElk;
  }

  // Appends a field (the next number, in the next slot); ID fields get
  // their suffix. Returns its slot index.
  int16_t add(std::string_view type, std::string_view caption, int16_t length,
              std::string_view font = "A0") {
    int16_t slot = mask.field_count;
    MaskField& f = mask.fields[static_cast<size_t>(slot)] =
        make_field(slot + 1, type, caption, font, length, 1.0f + slot, 1.0f + slot);
    if (f.type_is("ID")) lookup.layout.assign_lookup_suffix(f);
    ++mask.field_count;
    mask.rebuild_bookkeeping();
    return slot;
  }
  MaskField& field(int16_t slot) { return mask.fields[static_cast<size_t>(slot)]; }

  // Entry list and multi count as the data entry builds them.
  void prepare() { lookup.entry.prepare_entry(); }

  // Messages are written here instead of waiting for keys; questions get
  // the answer given.
  void batch(char answer = 'Y') {
    fx.messages.set_batch(&said, [answer](std::string_view, std::string_view) { return answer; });
  }

  std::string disk(std::string_view name) const {
    return fx.data_dir.read(name).value_or("<none>");
  }
  void put(std::string_view name, std::string_view bytes) const { fx.data_dir.write(name, bytes); }
  // The mask written as its ".MSK" file in the data directory.
  void save_mask_file() { put(mask.name.str() + ".MSK", write_mask_text(fx.printers, mask)); }

  ShellFixture fx;
  Mask mask;
  MaskFile mask_file{fx.shell, mask};
  CaptureStream prn, aux;
  Lookup lookup{fx.shell, mask, mask_file, ReportPrinters{&prn, &aux}};
  std::ostringstream said;
};

// The bytes of a record of an ID field's file: the key "%-20s", the columns
// as given, CR LF.
inline std::string record_bytes(std::string_view key, std::string_view columns = "") {
  std::string r(key);
  r.resize(20, ' ');
  r += columns;
  r += "\r\n";
  return r;
}

// A header of a record length: 0x01, the sorted count, blanks, CR LF.
inline std::string header_bytes(int record_length, long sorted_count) {
  std::string h = "\x01" + std::to_string(sorted_count);
  h.resize(static_cast<size_t>(record_length - 2), ' ');
  return h + "\r\n";
}

}  // namespace kro::test
