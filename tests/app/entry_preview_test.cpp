// Tab on the data-entry screen: the label of the values typed so far in a
// window of half blocks over the screen; any key puts the screen back as it
// was and the value being typed goes on.
#include <gtest/gtest.h>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "program_fixture.h"

namespace kro::test {
namespace {

std::string elk_printer(const char* type) {
  return std::string("PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = ") + type +
         "\nPORT = LPT1\nLF = 1\nMS = 1\n"
         "FONTS = 1\nFONT = A0\nWIDTH = 1\nHEIGTH = 4\nPASS = 1\nESCS = A0\nESCE = 1\n";
}

struct PreviewFixture : ProgramFixture {
  std::vector<std::string> frames;
  void load(const char* type) {
    system.write("system.kro", elk_printer(type));
    ASSERT_TRUE(start());
    Mask m;
    m.name = "TAG";
    m.printer_type = std::string(type) == "ORM" ? model::kOrm : model::kElk;
    m.label_width = 60;
    m.label_length = 30;
    m.field_count = 1;
    MaskField f = MaskField::new_field(1);
    f.type = "AN";
    f.caption = "NAME";
    f.length = 10;
    f.font = "A0";
    f.x = 5;
    f.y = 5;
    m.fields[0] = f;
    m.rebuild_row_index();
    data.write("TAG.MSK", write_mask_text(program->printers, m));
    ASSERT_EQ(program->mask_file->load_mask("TAG"), 0);
    program->lookup->entry.prepare_entry();
    renderer.on_present = [this](const Display& d) { frames.push_back(d.dump()); };
  }
};

TEST(EntryPreview, TabShowsTheLabelAndAnyKeyPutsTheScreenBack) {
  PreviewFixture t;
  t.load("ELK");
  const std::string title = t.program->messages.get_info_text(202);
  t.type("WWWWW{tab}x{F10}");
  t.program->lookup->entry.data_entry_screen(0);
  // The value typed before the preview is kept; the closing key is not typed.
  EXPECT_EQ(t.program->mask.fields[0].data.view(), "WWWWW");

  size_t shown = 0;
  while (shown < t.frames.size() && t.frames[shown].find(title) == std::string::npos) ++shown;
  ASSERT_LT(shown, t.frames.size()) << "no frame with the preview window";
  ASSERT_GT(shown, 0u);
  auto rows = [](const std::string& dump) {
    std::vector<std::string> r;
    size_t s = 0;
    for (size_t e; (e = dump.find('\n', s)) != std::string::npos; s = e + 1)
      r.push_back(dump.substr(s, e - s));
    r.push_back(dump.substr(s));
    return r;
  };
  std::vector<std::string> window = rows(t.frames[shown]);
  ASSERT_GE(window.size(), 22u);
  // Inside the window only half blocks, full blocks and blanks; the text of
  // the label shows as ink.
  size_t ink = 0;
  for (int r = 4; r <= 20; ++r) {
    std::u32string cells;
    for (size_t i = 0; i < window[static_cast<size_t>(r)].size();) {
      unsigned char c = static_cast<unsigned char>(window[static_cast<size_t>(r)][i]);
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      std::string ch = window[static_cast<size_t>(r)].substr(i, n);
      i += n;
      if (cells.size() >= 2 && cells.size() <= 77) {
        EXPECT_TRUE(ch == " " || ch == "\u2580" || ch == "\u2584" || ch == "\u2588")
            << "row " << r << ": " << ch;
        if (ch != " ") ++ink;
      }
      cells.push_back(U'.');
    }
  }
  EXPECT_GT(ink, 5u);
  // The frame after the window is the one before it.
  size_t after = shown;
  while (after < t.frames.size() && t.frames[after].find(title) != std::string::npos) ++after;
  ASSERT_LT(after, t.frames.size());
  EXPECT_EQ(t.frames[after], t.frames[shown - 1]);
}

TEST(EntryPreview, APrinterWithoutALanguageSaysSo) {
  PreviewFixture t;
  t.load("ORM");
  t.type("{tab}{F10}");
  t.program->lookup->entry.data_entry_screen(0);
  bool said = false;
  for (const std::string& f : t.frames)
    said = said || f.find(t.program->messages.get_info_text(203)) != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace kro::test
