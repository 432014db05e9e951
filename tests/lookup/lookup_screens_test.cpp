// The look-up screens driven by a scripted keyboard on the headless display:
// the look-up menu's three inputs, the listings, and the data-entry keys
// with scrolling, the MFH rows, the value checks and the keys refused when
// the print menu was reached from the mask menu.
#include <gtest/gtest.h>

#include "lookup_rig.h"

namespace kro {
namespace {

using test::CountingMaintenance;
using test::LookupRig;

std::string cells(const LookupRig& rig, int col, int row, int n) {
  return rig.fx.display.row_bytes(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
}

bool row_has(const LookupRig& rig, int row, std::string_view text) {
  return rig.fx.display.row_bytes(row).find(text) != std::string::npos;
}

// Mask DEMO: CUSTOMER (ID .001) with CITY, then PART_NO (ID .002) with NAME
// and QTY; one stored part record.
struct DemoMask {
  explicit DemoMask(LookupRig& rig) : rig(rig) {
    rig.mask.name = "DEMO";
    customer = rig.add("ID", "CUSTOMER", 20);
    rig.add("AN", "CITY", 10);
    part = rig.add("ID", "PART_NO", 20);
    name = rig.add("AN", "NAME", 12);
    qty = rig.add("IF", "QTY", 5);
    rig.save_mask_file();
    rig.prepare();
    rig.batch();
    for (const char* key : {"AB12", "CD34", "EF56"}) {
      rig.field(part).data = key;
      rig.field(name).data = std::string("PART ") + key;
      rig.field(qty).data = "00007";
      rig.lookup.files.store_record(part);
    }
    rig.fx.messages.set_batch(nullptr);
    for (auto& f : rig.mask.fields) f.data.clear();
  }
  LookupRig& rig;
  int16_t customer, part, name, qty;
};

TEST(LookupMenuScreen, MaskPromptWithABlankAndValueShowTheRecord) {
  LookupRig rig;
  DemoMask demo(rig);
  rig.mask.name.clear();  // no mask loaded yet
  rig.mask.field_count = 0;
  rig.fx.type("DEMO{Enter}PART NO{Enter}cd34{Enter}{F10}");
  rig.lookup.lookup_menu();

  EXPECT_EQ(rig.mask.name.view(), "DEMO");
  EXPECT_EQ(rig.lookup.entry.entry_state().current_id, demo.part);
  EXPECT_EQ(rig.field(demo.part).data.view(), "CD34                ");
  EXPECT_EQ(rig.field(demo.name).data.view(), "PART CD34");
  // Row 2: the ID field's prompt and value; the display from its group on.
  EXPECT_EQ(cells(rig, 18, 2, 13), "PART_NO      ");
  EXPECT_EQ(cells(rig, 41, 2, 4), "CD34");
  int vc = rig.lookup.entry.entry_state().value_column;  // 8 + (79 - 20 - 8) / 2
  EXPECT_EQ(vc, 33);
  EXPECT_EQ(cells(rig, vc - 7, 5, 12), "PART_NO:CD34");
  EXPECT_EQ(cells(rig, vc - 4, 7, 15), "NAME:PART CD34 ");
  EXPECT_EQ(cells(rig, vc - 3, 9, 9), "QTY:00007");
  EXPECT_EQ(rig.fx.display.cell(vc + 1, 5).attr, rig.fx.screen.emphasis());
  EXPECT_EQ(rig.fx.display.cell(vc + 1, 7).attr, rig.fx.screen.mark());
}

TEST(LookupMenuScreen, UnknownPromptAndMaskAreReported) {
  LookupRig rig;
  DemoMask demo(rig);
  // An unknown prompt: InfoText 74 waits for a key; then an unknown mask:
  // InfoText 69, and DEMO is loaded again.
  rig.fx.type("{Enter}NOSUCH{Enter}{Enter}{Enter}{Enter}NOMASK{Enter}{Enter}{F10}");
  rig.lookup.lookup_menu();
  EXPECT_EQ(rig.mask.name.view(), "DEMO");
  EXPECT_EQ(rig.mask.field_count, 5);
  EXPECT_EQ(rig.lookup.entry.entry_state().current_id, demo.customer);
}

TEST(LookupMenuScreen, StoreAndDeleteKeys) {
  LookupRig rig;
  DemoMask demo(rig);
  // PART_NO, value ZZ99 (not found: InfoText 78 waits), F5 stores it;
  // then AB12 is looked up and deleted (answer Y).
  rig.fx.type("{Enter}PART_NO{Enter}zz99{Enter}{Enter}{F5}");
  rig.fx.type("{Enter}{Enter}ab12{F6}Y{F10}");
  rig.lookup.lookup_menu();
  std::string file = rig.disk("DEMO.002");
  int rl = 20 + 12 + 5 + 2;
  ASSERT_EQ(file.size(), 5u * rl);
  EXPECT_EQ(file.substr(4 * rl, 4), "ZZ99");
  EXPECT_EQ(static_cast<unsigned char>(file[rl]), 0xFE);  // AB12 was record 1
}

TEST(LookupMenuScreen, StoreRefusesABlankKey) {
  LookupRig rig;
  DemoMask demo(rig);
  std::string before = rig.disk("DEMO.002");
  // PART_NO with no value typed: F5 says why (a key to go on) and writes nothing.
  rig.fx.type("{Enter}PART_NO{Enter}{F5}");
  rig.fx.type("{Enter}{F10}");
  rig.lookup.lookup_menu();
  EXPECT_EQ(rig.disk("DEMO.002"), before);
  EXPECT_EQ(rig.fx.keys.remaining(), 0u);
  // Blanks are no key either.
  rig.field(demo.part).data = "   ";
  rig.batch();
  EXPECT_EQ(rig.lookup.files.store_record(demo.part), 1);
  EXPECT_EQ(rig.disk("DEMO.002"), before);
}

TEST(LookupMenuScreen, KeysDoNothingWithoutAnIdField) {
  LookupRig rig;
  rig.mask.name = "PLAIN";
  rig.add("AN", "TEXT", 10);
  CountingMaintenance maintenance;
  rig.lookup.set_maintenance(&maintenance);
  rig.fx.type("{F3}{F5}{F7}{F10}");
  rig.lookup.lookup_menu();
  EXPECT_TRUE(maintenance.resorts.empty());
  EXPECT_TRUE(rig.fx.data_dir.list().empty());
  EXPECT_TRUE(rig.lookup.entry.entry_state().no_id);
}

TEST(LookupMenuScreen, ResortAndPackGoToTheMaintenance) {
  LookupRig rig;
  DemoMask demo(rig);
  CountingMaintenance maintenance;
  rig.lookup.set_maintenance(&maintenance);
  rig.fx.type("{F3}{F4}{F10}");
  rig.lookup.lookup_menu();
  EXPECT_EQ(maintenance.resorts, std::vector<int16_t>{demo.customer});
  EXPECT_EQ(maintenance.packs, std::vector<int16_t>{demo.customer});
}

// Types keys once the report printer has received a text: keys typed
// before would be read by the running listing's keyboard polls.
struct TypeWhenPrinted : TickHook {
  TypeWhenPrinted(LookupRig& rig, std::string text, std::string keys)
      : rig(rig), text(std::move(text)), keys(std::move(keys)) {}
  void tick() override {
    if (!keys.empty() && rig.prn.text_.find(text) != std::string::npos) {
      rig.fx.type(keys);
      keys.clear();
    }
  }
  bool take_activity() override { return false; }
  void fill_wait_set(WaitSet&) override {}
  LookupRig& rig;
  std::string text, keys;
};

TEST(LookupMenuScreen, KeyListingOnScreenAndReportPrinter) {
  LookupRig rig;
  DemoMask demo(rig);
  rig.lookup.entry.prepare_entry();
  rig.lookup.entry.entry_state().current_id = demo.part;
  // One listing, then back to the look-up menu.
  rig.fx.type("{F3}");
  rig.lookup.menu.key_listing();
  EXPECT_EQ(rig.fx.keys.remaining(), 0u);
  EXPECT_EQ(rig.prn.finishes, 1);  // the listing is a print job of its own
  EXPECT_EQ(cells(rig, 0, 22, 80), std::string(80, ' '));  // "Listing runs" is gone
  EXPECT_EQ(cells(rig, 0, 21, 48), std::string(26, ' ') + "|EF56                |");
  EXPECT_EQ(cells(rig, 0, 19, 48), std::string(26, ' ') + "|AB12                |");
  Messages& m = rig.fx.messages;
  EXPECT_EQ(rig.prn.text_, m.format_info_text(176, "DEMO") + "\n\n" +
                               m.format_info_text(177, "PART_NO") + "\n\n" +
                               " !AB12                !\n !CD34                !\n"
                               " !EF56                !\n");
  EXPECT_TRUE(rig.field(demo.part).data.empty());  // emptied afterwards
  EXPECT_EQ(rig.field(demo.qty).data.view(), "00000");

  // Without a report printer F3 says so and lists on the screen.
  rig.prn.text_.clear();
  rig.fx.printers.prot_port = -1;
  rig.fx.type("{F3}{Enter}");
  rig.lookup.menu.key_listing();
  EXPECT_EQ(rig.fx.keys.remaining(), 0u);
  EXPECT_EQ(rig.prn.text_, "");
  EXPECT_EQ(rig.prn.finishes, 1);
  EXPECT_EQ(cells(rig, 26, 21, 6), "|EF56 ");
}

TEST(LookupMenuScreen, BrowsePrintsTheRecordsOfTheRange) {
  LookupRig rig;
  DemoMask demo(rig);
  rig.lookup.entry.prepare_entry();
  rig.lookup.entry.entry_state().current_id = demo.part;
  std::string ab =
      "\nPART_NO         = AB12                \nNAME            : PART AB12\n"
      "QTY             : 00007\n";
  std::string cd =
      "\nPART_NO         = CD34                \nNAME            : PART CD34\n"
      "QTY             : 00007\n";
  std::string header = rig.fx.messages.format_info_text(176, "DEMO") + "\n\n";

  // Start key AB12, end key CD34 (Enter moves between them); F3 prints the
  // range, the end key's record last.
  TypeWhenPrinted hook(rig, "PART CD34", "{F10}");
  rig.fx.editor.set_tick_hook(&hook);
  rig.fx.type("ab12{Enter}cd34{Enter}{F3}");
  rig.lookup.menu.browse_records();
  EXPECT_EQ(rig.prn.text_, header + ab + cd);
  EXPECT_TRUE(rig.field(demo.part).data.empty());

  // F10 during the printing ends it after the record on its way.
  rig.fx.editor.set_tick_hook(nullptr);
  rig.prn.text_.clear();
  rig.fx.type("cd34{Enter}{F3}{F10}{F10}");
  rig.lookup.menu.browse_records();
  EXPECT_EQ(rig.prn.text_, header + cd);
}

TEST(LookupMenuScreen, PrintRecordWritesMultiValues) {
  LookupRig rig;
  int16_t id = rig.add("ID", "ART", 20);
  rig.add("MFV", "SIZE", 20);  // 65 / 21 = 3 values
  rig.add("MFH", "COLOUR", 4);
  rig.prepare();
  rig.field(id).data = "A1";
  rig.lookup.state.mfv_values[0] = "S";
  rig.lookup.state.mfh_values[2] = "RED";
  test::CaptureStream out;
  rig.lookup.menu.print_record(out, id);
  EXPECT_EQ(out.text_,
            "\nART             = A1\n\nMFS - SIZE:\n   S\n   \n   \n\n"
            "\nMFZ - COLOUR\n   \n   \n   RED\n\n");
}

// --- the data-entry screen ---

TEST(DataEntryScreen, SpacingTwoShowsNineEntriesAndScrollsByTwo) {
  LookupRig rig;
  rig.mask.param21 = 2;
  for (int i = 1; i <= 12; ++i) rig.add("AN", "E" + std::to_string(i), 5);
  rig.prepare();
  rig.fx.type("{F10}");
  rig.lookup.entry.data_entry_screen(0);
  for (int i = 1; i <= 9; ++i) EXPECT_TRUE(row_has(rig, 3 + 2 * i, "E" + std::to_string(i) + ":"));
  EXPECT_FALSE(row_has(rig, 21, "E10"));

  // Nine entries on: the tenth is past row 21, the window moves up two lines.
  rig.fx.type("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}X{F10}");
  rig.lookup.entry.data_entry_screen(0);
  EXPECT_TRUE(row_has(rig, 21, "E10:X"));
  EXPECT_TRUE(row_has(rig, 19, "E9:"));
  EXPECT_TRUE(row_has(rig, 5, "E2:"));
  EXPECT_EQ(rig.field(9).data.view(), "X");
  EXPECT_EQ(rig.lookup.entry.entry_state().row, 21);
  // Down to the tenth and back up to the first: F2 from the top row
  // scrolls the window down again.
  rig.fx.type("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}");
  rig.fx.type("{F2}{F2}{F2}{F2}{F2}{F2}{F2}{F2}{F2}{F10}");
  rig.lookup.entry.data_entry_screen(0);
  EXPECT_TRUE(row_has(rig, 5, "E1:"));
  EXPECT_TRUE(row_has(rig, 7, "E2:"));
  EXPECT_TRUE(row_has(rig, 21, "E9:"));
  EXPECT_EQ(rig.lookup.entry.entry_state().position, 0);
}

TEST(DataEntryScreen, MfhFieldTakesItsSecondRowBeforeTheNextField) {
  LookupRig rig;
  rig.mask.param21 = 2;
  rig.add("ID", "ART", 20);
  rig.add("MFV", "SIZE", 4);    // 12 values
  rig.add("MFH", "COLOUR", 9);  // 6 a row, two rows
  int16_t note = rig.add("AN", "NOTE", 5);
  rig.prepare();
  EXPECT_EQ(rig.lookup.entry.entry_state().mfh_per_row, 6);
  EXPECT_EQ(rig.lookup.entry.entry_state().mfh_rows, 2);
  // ID, F1 past the MFV, six values on the MFH's first row (Enter steps
  // through them), the seventh lands on its second row, then NOTE.
  rig.fx.type(
      "{Enter}{F1}R0{Enter}R1{Enter}R2{Enter}R3{Enter}R4{Enter}R5{Enter}S6{Enter}"
      "{F1}N{F10}");
  rig.lookup.entry.data_entry_screen(0);
  auto& h = rig.lookup.state.mfh_values;
  EXPECT_EQ(h[0].view(), "R0       ");
  EXPECT_EQ(h[5].view(), "R5       ");
  EXPECT_EQ(h[6].view(), "S6       ");
  EXPECT_EQ(rig.field(note).data.view(), "N");
  int vc = rig.lookup.entry.entry_state().value_column;
  // Rows: ART 5, SIZE 7, COLOUR 9 and 11, NOTE 13.
  EXPECT_EQ(cells(rig, vc - 6, 9, 9), "COLOUR:R0");
  EXPECT_EQ(cells(rig, vc - 6, 11, 9), "COLOUR:S6");
  EXPECT_EQ(cells(rig, vc + 1 + 10 * 5, 9, 2), "R5");
  EXPECT_EQ(cells(rig, vc - 4, 13, 6), "NOTE:N");
}

TEST(DataEntryScreen, WrongEanCheckDigitKeepsTheEditorOnTheField) {
  LookupRig rig;
  int16_t ean = rig.add("AN", "EAN", 8, "EK");
  int16_t next = rig.add("AN", "NEXT", 5);
  rig.prepare();
  // 1234567 has the check digit 0: ...8 is refused, ...0 taken.
  rig.fx.type("12345678{Enter}12345670{Enter}{F10}");
  rig.lookup.entry.data_entry_screen(0);
  EXPECT_EQ(rig.field(ean).data.view(), "12345670");
  EXPECT_TRUE(rig.field(next).data.empty());
}

TEST(DataEntryScreen, ValueCheckByFont) {
  struct Case {
    const char* type;
    const char* font;
    int16_t length;
    const char* typed;
    int16_t result;
    const char* value;
  };
  const Case cases[] = {
      {"AN", "EK", 8, "96385074", 0, "96385074"},
      {"AN", "EK", 8, "96385075", -1, "96385075"},
      {"AN", "EK", 8, "9638507", -1, "9638507"},  // no eighth digit at all
      {"AN", "EL", 13, "4006381333931", 0, "4006381333931"},
      {"AN", "EL", 13, "4006381333932", -1, "4006381333932"},
      {"AN", "EK", 7, "12", 0, "0000012"},  // other lengths are zero-filled
      {"AN", "EL", 12, "4A", 0, "000000000040"},
      {"AN", "UP1", 10, "123", 0, "0000000123"},
      {"AN", "25", 6, "7", 0, "000007"},
      {"IF", "A0", 5, "12", 0, "00012"},
      {"IF", "A0", 5, "1x2", 0, "00102"},
      {"AN", "A0", 5, "1x", 0, "1x"},  // text: as typed
      {"AN", "39", 5, "1x", 0, "1x"},
  };
  for (const Case& c : cases) {
    LookupRig rig;
    int16_t slot = rig.add(c.type, "F", c.length, c.font);
    std::string value = c.typed;
    EXPECT_EQ(rig.lookup.entry.check_entry_value(rig.field(slot), value), c.result) << c.typed;
    EXPECT_EQ(value, c.value) << c.font << " " << c.typed;
    if (c.result < 0) {
      EXPECT_TRUE(row_has(rig, 22, rig.fx.messages.get_info_text(83)));
    }
  }
}

TEST(DataEntryScreen, IfFieldIsZeroFilledAsTyped) {
  LookupRig rig;
  int16_t qty = rig.add("IF", "QTY", 5);
  rig.prepare();
  rig.fx.type("12{Enter}{F10}");
  rig.lookup.entry.data_entry_screen(0);
  EXPECT_EQ(rig.field(qty).data.view(), "00012");
}

TEST(DataEntryScreen, StoreDeleteAndBrowseOnlyFromTheMainMenu) {
  for (int16_t print_entry : {0, 1, 2}) {
    LookupRig rig;
    int16_t id = rig.add("ID", "ART", 20);
    rig.add("AN", "NAME", 6);
    rig.prepare();
    rig.lookup.entry.entry_state().current_id = id;
    CountingMaintenance maintenance;
    rig.lookup.set_maintenance(&maintenance);
    bool offered = print_entry == 0;
    // From the main menu: store A1, delete it (Y), browse and leave it
    // (F10), leave. Otherwise the Y is typed into the field and the first
    // F10 leaves.
    rig.fx.type("a1{F5}{F6}Y{F8}{F10}{F10}");
    rig.lookup.entry.data_entry_screen(print_entry);
    EXPECT_EQ(rig.fx.keys.remaining(), offered ? 0u : 1u);
    EXPECT_EQ(rig.fx.data_dir.exists("LABEL1.001"), offered) << print_entry;
    EXPECT_EQ(maintenance.resorts.size(), offered ? 1u : 0u) << print_entry;
    if (offered) {
      // Stored as A1, then deleted: one record marked 0xFE.
      std::string file = rig.disk("LABEL1.001");
      ASSERT_EQ(file.size(), 2u * 28);
      EXPECT_EQ(static_cast<unsigned char>(file[28]), 0xFE);
    }
  }
}

TEST(DataEntryScreen, StoreReSortsOnceTheTailHoldsMoreThanForty) {
  for (int tail_records : {40, 41}) {
    LookupRig rig;
    int16_t id = rig.add("ID", "ART", 20);
    rig.prepare();
    // A re-sorted file (sorted_count 1: only the header) and records after it.
    std::string bytes = test::header_bytes(22, 1);
    for (int i = 0; i < tail_records; ++i) bytes += test::record_bytes("T" + std::to_string(i));
    rig.put("LABEL1.001", bytes);
    rig.lookup.entry.entry_state().current_id = id;
    CountingMaintenance maintenance;
    rig.lookup.set_maintenance(&maintenance);
    rig.fx.type("NEW{F5}{F10}");
    rig.lookup.entry.data_entry_screen(0);
    EXPECT_EQ(rig.disk("LABEL1.001").size(), (tail_records + 2u) * 22);
    EXPECT_EQ(maintenance.resorts.size(), tail_records == 41 ? 1u : 0u) << tail_records;
  }
}

TEST(DataEntryScreen, LookUpFillsTheGroupAndClearAllEmptiesIt) {
  LookupRig rig;
  DemoMask demo(rig);
  rig.lookup.entry.prepare_entry();
  rig.lookup.entry.entry_state().current_id = demo.part;
  rig.fx.type("ef56{F7}");
  rig.fx.type("{F10}");
  rig.lookup.entry.data_entry_screen(1);
  EXPECT_EQ(rig.field(demo.name).data.view(), "PART EF56");
  int vc = rig.lookup.entry.entry_state().value_column;
  EXPECT_EQ(cells(rig, vc - 4, 7, 14), "NAME:PART EF56");

  rig.fx.type("{F9}{F10}");
  rig.lookup.entry.data_entry_screen(1);
  EXPECT_TRUE(rig.field(demo.name).data.empty());
  EXPECT_TRUE(rig.field(demo.part).data.empty());
  EXPECT_EQ(rig.lookup.entry.entry_state().current_id, 0);
  EXPECT_TRUE(row_has(rig, 5, "CUSTOMER:"));  // drawn from the top again
}

TEST(DataEntryScreen, ClearAllKeepsAnIdFieldCurrentWhenTheMaskStartsWithAnother) {
  LookupRig rig;
  rig.add("AN", "TITLE", 6);
  int16_t id = rig.add("ID", "ART", 20);
  int16_t name = rig.add("AN", "NAME", 6);
  rig.prepare();
  rig.batch();
  rig.field(id).data = "K1";
  rig.field(name).data = "FIRST";
  rig.lookup.files.store_record(id);
  rig.fx.messages.set_batch(nullptr);
  for (auto& f : rig.mask.fields) f.data.clear();
  rig.lookup.entry.entry_state().current_id = id;
  // F9, then the ID value and F7: the look-up still works on ART's file.
  rig.fx.type("{F9}k1{F7}{F10}");
  rig.lookup.entry.data_entry_screen(0);
  EXPECT_EQ(rig.lookup.entry.entry_state().current_id, id);
  EXPECT_EQ(rig.field(name).data.view(), "FIRST");
}

}  // namespace
}  // namespace kro
