// A label designed from nothing on the screens of the real program: the mask
// menu, the layout, then field after field in the field table; saved,
// printed from the mask menu to a spool file, equal to what "kro render
// --as-sent" gives for the same values; then reloaded and a field changed,
// with the look-up file keeping its record.
#include <gtest/gtest.h>

#include <thread>

#include "support/kro_install.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::e2e {
namespace {

using test::copy_source_files;
using test::TempDir;

bool wait_file(const TempDir& dir, const std::string& name) {
  for (int i = 0; i < 100; ++i) {
    if (dir.exists(name)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(MaskDesign, DesignSavePrintReloadAndChange) {
  KRO_SKIP_WITHOUT_TMUX();
  KroInstall in(nullptr);  // the shipped host.kro
  const TempDir& system = in.system;
  const TempDir& data = in.data;
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));

  // A new mask on the first printer (ELK), 80 x 40 mm, then its fields.
  ASSERT_TRUE(t.type("{F1}DESIGN{Enter}"));
  ASSERT_TRUE(t.wait_for_text("No mask file DESIGN"));
  ASSERT_TRUE(t.type("{Enter}{F1}"));
  ASSERT_TRUE(t.wait_for_text("0=ELK"));
  ASSERT_TRUE(t.type("080{Enter}40{Enter}{F9}"));
  ASSERT_TRUE(t.wait_for_text("Choose the field type"));
  struct Field {
    const char* keys;  // type to y, then F1 and yes for the next one
    const char* row;
  };
  const Field fields[] = {
      {"AN{Enter}QTY{Enter}3{Enter}A{Enter}0{Enter}{Enter}5{Enter}5{Enter}",
       "║ 1 │AN    │QTY                 │ 3 │A    │ 0 │ 1  │  1 │  0 │ L │   5.0│   5.0║"},
      {"ID{Enter}ART{Enter}39{Enter}{Enter}5{Enter}15{Enter}",
       "║ 2 │ID    │ART                 │20 │39   │ N │ 1.0│  5 │  0 │ L │   5.0│  15.0║"},
      {"AN{Enter}NAME{Enter}10{Enter}B{Enter}K{Enter}{Enter}5{Enter}25{Enter}",
       "║ 3 │AN    │NAME                │10 │B    │ K │ 1  │  1 │  0 │ L │   5.0│  25.0║"},
      {"IF{Enter}SERIAL{Enter}+1{Enter}4{Enter}A{Enter}0{Enter}{Enter}5{Enter}35{Enter}",
       "║   │      │Step by: +1         │   │     │   │    │    │    │   │      │      ║"},
      {"AN{Enter}EAN{Enter}13{Enter}ELY{Enter}10{Enter}{Enter}40{Enter}5{Enter}",
       "║ 5 │AN    │EAN                 │13 │EL   │ Y │ 1.0│ 10 │  0 │ L │  40.0│   5.0║"},
      {"PU{Enter}10{Enter}A{Enter}0{Enter}{Enter}40{Enter}30{Enter}",
       "║ 6 │PU    │ ------------------ │10 │A    │ 0 │ 1  │  1 │  0 │ L │  40.0│  30.0║"},
      {"RF{Enter}1+1{Enter}3.0A{Enter}0{Enter}{Enter}60{Enter}30{Enter}",
       "║ 7 │RF    │1+1                 │3.0│A    │ 0 │ 1  │  1 │  0 │ L │  60.0│  30.0║"},
      {"SUMTOTAL{Enter}A{Enter}0{Enter}{Enter}60{Enter}35{Enter}",
       "║ 8 │SUM   │TOTAL               │ 5 │A    │ 0 │ 1  │  1 │  0 │ L │  60.0│  35.0║"},
  };
  bool first = true;
  for (const Field& f : fields) {
    SCOPED_TRACE(f.keys);
    if (!first) {
      ASSERT_TRUE(t.type("{F1}y"));
    }
    first = false;
    ASSERT_TRUE(t.type(f.keys));
    ASSERT_TRUE(t.wait_for_line(f.row));
  }
  // Leaving the field editor leaves the layout too; F5 saves.
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("{F5}"));
  ASSERT_TRUE(wait_file(data, "DESIGN.MSK"));
  ASSERT_TRUE(t.wait_for_text("F5 Save"));

  // One record in the ID field's look-up file.
  data.write("rows.csv", "A1,BOLT M4,0007,4006381333931\n");
  std::string out, err;
  ASSERT_EQ(run_command({KRO_BINARY, "lookup", "import", "DESIGN", data.file("rows.csv"),
                         "--system", system.path(), "--data", data.path()},
                        &out, &err),
            0)
      << err;

  // Three labels from the mask menu: the record is looked up by its key.
  ASSERT_TRUE(t.type("{F2}"));
  ASSERT_TRUE(t.wait_for_text("Test print"));
  ASSERT_TRUE(t.type("{Enter}{Enter}a1{Enter}"));
  ASSERT_TRUE(t.wait_for_text("BOLT M4"));
  ASSERT_TRUE(t.type("{Enter}"));
  ASSERT_TRUE(t.wait_for_text("F9 Clear all values"));
  ASSERT_TRUE(t.type("{F10}3{Enter}{F2}"));
  ASSERT_TRUE(t.wait_for_text("Type the number of the printer"));
  ASSERT_TRUE(t.type("1"));
  ASSERT_TRUE(t.wait_for_text("Date for date field"));
  ASSERT_TRUE(t.type("{Enter}"));
  ASSERT_TRUE(t.wait_for_text("finished its queue"));
  std::string expected;
  ASSERT_EQ(run_command({KRO_BINARY, "render", "DESIGN", "--set", "ART=A1", "--copies", "3",
                         "--as-sent", "--system", system.path(), "--data", data.path()},
                        &expected, &err),
            0)
      << err;
  ASSERT_TRUE(wait_file(data, "printed/lpt1/job-000001.prn"));
  EXPECT_EQ(data.read("printed/lpt1/job-000001.prn").value_or(""), expected);
  EXPECT_NE(expected.find("BOLT M4"), std::string::npos);

  // Reloaded, NAME made 12 long: the record keeps its values, two bytes wider.
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("DESIGN{Enter}{F1}"));
  ASSERT_TRUE(t.wait_for_text("Mask layout"));
  ASSERT_TRUE(t.type("{F9}"));
  ASSERT_TRUE(t.wait_for_text("Field definitions"));
  ASSERT_TRUE(t.type("{F1}{F1}"));
  for (int i = 0; i < 12 && t.screen().find("Field length in characters") == std::string::npos;
       ++i) {
    ASSERT_TRUE(t.type("{F3}"));
    std::this_thread::sleep_for(150ms);
  }
  ASSERT_TRUE(t.wait_for_text("Field length in characters"));
  ASSERT_TRUE(t.type("12{Enter}"));
  ASSERT_TRUE(t.wait_for_text("│NAME                │12 │"));
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  std::string saved = data.read("DESIGN.MSK").value_or("");
  ASSERT_TRUE(t.type("{F5}"));
  for (int i = 0; i < 100 && data.read("DESIGN.MSK").value_or(saved) == saved; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(data.read("DESIGN.MSK").value_or(saved), saved);
  std::string record = std::string("A1") + std::string(18, ' ') + "BOLT M4";
  std::string file = data.read("DESIGN.001").value_or("");
  ASSERT_EQ(file.size(), 2u * (20 + 12 + 4 + 13 + 2));
  EXPECT_EQ(file.substr(51, 27), record);
  EXPECT_EQ(file.substr(51 + 32, 19), "00074006381333931\r\n");
  ASSERT_EQ(run_command({KRO_BINARY, "lookup", "export", "DESIGN", "--system", system.path(),
                         "--data", data.path()},
                        &out, &err),
            0)
      << err;
  EXPECT_NE(out.find("A1,BOLT M4"), std::string::npos) << out;
  ASSERT_TRUE(t.type("{F10}{F10}y"));
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

}  // namespace
}  // namespace kro::e2e
