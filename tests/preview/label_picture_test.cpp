// Label pictures checked by what they show, not pixel by pixel: every demo
// bar code that zbar reads decodes from the PNG to the field's value with
// its check digit; the dark pixels of each drawn item lie where the job
// reader placed it (bars: the box to within one dot on every side, at every
// rotation); the file formats and the terminal's half blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "masks/mask_file.h"
#include "output/generators.h"
#include "preview/label_picture.h"
#include "preview/terminal_picture.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const PrinterTable& shipped_printers() {
  static PrinterTable table = [] {
    PrinterTable t;
    std::string text = read_text(fs::path(KRO_SOURCE_DIR) / "data/system/system.kro");
    read_system_config(&text, t);
    return t;
  }();
  return table;
}

struct DemoJob {
  Mask mask;
  InterpretedJob job;
};

// A demo mask's job on its own printer, as read back. fill: bar-code fields
// the demo leaves empty get a value of their kind, so that every symbol
// has something to show.
DemoJob demo_job(const std::string& name, bool fill = false) {
  DemoJob d;
  const PrinterTable& t = shipped_printers();
  EXPECT_EQ(read_mask_text(read_text(fs::path(KRO_SOURCE_DIR) / "data/demo" / (name + ".MSK")), t,
                           d.mask),
            0);
  int slot = d.mask.printer_type == model::kElk520 ? 1 : 0;
  EXPECT_EQ(t.slots[static_cast<size_t>(slot)].type, d.mask.printer_type);
  if (fill) {
    for (int r = 0; r < d.mask.field_count; ++r) {
      MaskField& f = d.mask.fields[static_cast<size_t>(r)];
      std::string_view code = f.font.view().substr(0, 2);
      if (!f.data.view().empty()) continue;
      if (code == "39" || code == "93" || code == "28")
        f.data.assign(std::string("KRO-42").substr(0, static_cast<size_t>(f.length)));
      else if (code == "25" || code == "EK" || code == "EL" || code == "UP" || code == "E5" ||
               code == "E2")
        f.data.assign(std::string("4006381333931").substr(0, static_cast<size_t>(f.length)));
    }
  }
  Mask m = d.mask;
  MultiValueMatrix matrix;
  PrintJob job;
  job.copies = 1;
  std::string data;
  JobName job_name{};
  GeneratorInput in{t, slot, m, matrix};
  bool elk520 = d.mask.printer_type == model::kElk520;
  if (elk520)
    generate_elk520_job(in, job, data, job_name);
  else
    generate_elk_job(in, job, data, job_name);
  d.job = interpret_job(data, elk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk,
                        t.slots[static_cast<size_t>(slot)]);
  return d;
}

std::string write_temp(const test::TempDir& dir, const std::string& name, const std::string& s) {
  std::string path = (fs::path(dir.path()) / name).string();
  std::ofstream(path, std::ios::binary) << s;
  return path;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool have_zbar() {
  return std::system("command -v zbarimg >/dev/null 2>&1") == 0;
}

// One item alone on a label of its own, clear of the label's edges by a
// quiet zone the reader needs.
LabelScene alone(const DrawnItem& item, double margin) {
  DrawnItem it = item;
  it.x = margin;
  it.y = margin;
  DrawnItem outline;
  outline.kind = DrawnKind::kOutline;
  LabelScene probe = make_scene({it}, 0);
  outline.width = probe.width + margin;
  return make_scene({outline, it}, probe.length + margin);
}

TEST(LabelPicture, DemoBarCodesDecodeToTheirValues) {
  if (!have_zbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  test::TempDir dir;
  std::set<BarSymbology> seen;
  for (const char* name : {"ALLELK", "ALL520", "LARGEST", "SHIPPING", "PARTS"}) {
    DemoJob d = demo_job(name, true);
    ASSERT_FALSE(d.job.definitions.empty()) << name;
    int k = 0;
    for (const DrawnItem& it : d.job.definitions[0].items) {
      if (it.kind != DrawnKind::kBarcode) continue;
      if (it.symbology == BarSymbology::kAddOn5 || it.symbology == BarSymbology::kAddOn2)
        continue;  // zbar reads no add-on alone
      SCOPED_TRACE(std::string(name) + " " + symbology_name(it.symbology) + " at offset " +
                   std::to_string(it.offset));
      LabelScene scene = alone(it, 12);
      for (const std::string& n : scene.notes) ADD_FAILURE() << n;
      std::string png;
      ASSERT_TRUE(render_picture(scene, PictureFormat::kPng, kDefaultDotsPerMm, png, nullptr));
      std::string path = write_temp(dir, std::string(name) + std::to_string(k++) + ".png", png);
      std::string decoded =
          run("zbarimg --quiet --raw -Sean13.enable -Scode93.enable " + path + " 2>/dev/null");
      // zbar reports UPC-A in its 13-digit EAN form, as the job holds it.
      EXPECT_EQ(decoded, it.value);
      seen.insert(it.symbology);
    }
  }
  for (BarSymbology s :
       {BarSymbology::kEan8, BarSymbology::kEan13, BarSymbology::kUpcA, BarSymbology::kCode39,
        BarSymbology::kCode128, BarSymbology::kItf, BarSymbology::kCode93})
    EXPECT_TRUE(seen.count(s)) << symbology_name(s) << " not among the demo bar codes";
}

struct InkBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

InkBox ink(const Raster& r) {
  InkBox b;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      uint32_t p =
          r.rgb[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)];
      int lum = static_cast<int>((p >> 16) & 0xFF) + static_cast<int>((p >> 8) & 0xFF) +
                static_cast<int>(p & 0xFF);
      if (lum >= 3 * 128) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x + 1);
      b.y1 = std::max(b.y1, y + 1);
    }
  return b;
}

// Every item of the demo labels, drawn by itself on its label: the dark
// pixels of a bar code fill its box to within one dot; those of a text run
// lie within its box (the glyphs' shapes are the face's) and are there.
TEST(LabelPicture, ItemsAreDrawnWhereTheJobPlacesThem) {
  const double dpmm = kDefaultDotsPerMm;
  std::set<int> rotations;
  for (const char* name : {"ALLELK", "ALL520", "LARGEST", "ACROSS", "SHIRTS"}) {
    DemoJob d = demo_job(name, true);
    ASSERT_FALSE(d.job.definitions.empty());
    const LabelDefinition& def = d.job.definitions[0];
    LabelScene whole = make_scene(def.items, d.mask.label_length);
    for (size_t k = 0; k < whole.items.size(); ++k) {
      const DrawnItem& it = whole.items[k];
      if (it.kind == DrawnKind::kOutline) continue;
      if (it.value.find_first_not_of(' ') == std::string::npos) continue;
      SCOPED_TRACE(std::string(name) + " item at offset " + std::to_string(it.offset));
      // The demo turns its fields by 0 and 180 only: each is drawn at every
      // rotation as well.
      for (int rotation : {it.rotation, 90, 180, 270}) {
        DrawnItem turned = it;
        turned.rotation = rotation;
        LabelScene one = make_scene({def.items[0], turned}, whole.length);
        Raster r = render_raster(one, dpmm);
        InkBox b = ink(r);
        ASSERT_FALSE(b.empty()) << rotation;
        const Box& box = one.boxes[1];
        const double x0 = box.x0 * dpmm, y0 = box.y0 * dpmm, x1 = box.x1 * dpmm, y1 = box.y1 * dpmm;
        if (it.kind == DrawnKind::kBarcode) {
          EXPECT_NEAR(b.x0, x0, 1.0) << rotation;
          EXPECT_NEAR(b.y0, y0, 1.0) << rotation;
          EXPECT_NEAR(b.x1, x1, 1.0) << rotation;
          EXPECT_NEAR(b.y1, y1, 1.0) << rotation;
          rotations.insert(rotation);
        } else {
          EXPECT_GE(b.x0, x0 - 1) << rotation;
          EXPECT_GE(b.y0, y0 - 1) << rotation;
          EXPECT_LE(b.x1, x1 + 1) << rotation;
          EXPECT_LE(b.y1, y1 + 1) << rotation;
        }
      }
    }
  }
  EXPECT_EQ(rotations, (std::set<int>{0, 90, 180, 270}));
}

TEST(LabelPicture, FormatsAndSizes) {
  DemoJob d = demo_job("SHIPPING");
  ASSERT_FALSE(d.job.definitions.empty());
  LabelScene scene = make_scene(d.job.definitions[0].items, d.mask.label_length);
  EXPECT_DOUBLE_EQ(scene.length, d.mask.label_length);
  struct Case {
    const char* name;
    PictureFormat format;
    std::string magic;
  };
  for (const Case& c :
       {Case{"png", PictureFormat::kPng, "\x89PNG"}, Case{"svg", PictureFormat::kSvg, "<?xml"},
        Case{"pdf", PictureFormat::kPdf, "%PDF"}}) {
    SCOPED_TRACE(c.name);
    std::string out;
    std::string error;
    ASSERT_TRUE(render_picture(scene, c.format, 8, out, &error)) << error;
    EXPECT_EQ(out.substr(0, c.magic.size()), c.magic);
    PictureFormat by_name;
    EXPECT_TRUE(picture_format_of(std::string("label.") + c.name, &by_name));
    EXPECT_EQ(by_name, c.format);
  }
  PictureFormat f;
  EXPECT_FALSE(picture_format_of("label.jpg", &f));
  EXPECT_FALSE(picture_format_of("label", &f));
  // PNG: one pixel per dot; the width and height in its header.
  for (double dpmm : {8.0, 12.0}) {
    std::string png;
    ASSERT_TRUE(render_picture(scene, PictureFormat::kPng, dpmm, png, nullptr));
    auto be32 = [&](size_t at) {
      return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
             (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
             static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), static_cast<uint32_t>(std::ceil(scene.width * dpmm)));
    EXPECT_EQ(be32(20), static_cast<uint32_t>(std::ceil(scene.length * dpmm)));
  }
}

TEST(TerminalPicture, HalfBlocksCarryBothPixelRowsAndNothingElse) {
  Raster r;
  r.width = 3;
  r.height = 3;
  r.rgb = {0x000000, 0xFFFFFF, 0x102030, 0x000000, 0x000000,
           0xFFFFFF, 0xABCDEF, 0x000000, 0x000000};
  std::string out = half_block_picture(r);
  // Decode: colour escapes set the pen, each block is one cell.
  std::regex token("\x1b\\[(38|48);2;(\\d+);(\\d+);(\\d+)m|\x1b\\[0m|\u2580|\n");
  std::vector<uint32_t> top, bottom;
  uint32_t fg = 0, bg = 0;
  size_t pos = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), token), end; it != end; ++it) {
    ASSERT_EQ(static_cast<size_t>(it->position()), pos) << "bytes that are no block or escape";
    pos += static_cast<size_t>(it->length());
    std::string t = it->str();
    if ((*it)[1].matched) {
      uint32_t c = static_cast<uint32_t>(std::stoi((*it)[2]) << 16 | std::stoi((*it)[3]) << 8 |
                                         std::stoi((*it)[4]));
      ((*it)[1] == "38" ? fg : bg) = c;
    } else if (t == "\u2580") {
      top.push_back(fg);
      bottom.push_back(bg);
    }
  }
  EXPECT_EQ(pos, out.size());
  // Two character rows of three cells; the odd last pixel row over white.
  EXPECT_EQ(top,
            (std::vector<uint32_t>{0x000000, 0xFFFFFF, 0x102030, 0xABCDEF, 0x000000, 0x000000}));
  EXPECT_EQ(bottom,
            (std::vector<uint32_t>{0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
}

TEST(TerminalPicture, ShrinkingKeepsThinBars) {
  Raster r;
  r.width = 40;
  r.height = 4;
  r.rgb.assign(160, 0xFFFFFF);
  for (int y = 0; y < 4; ++y) r.rgb[static_cast<size_t>(y * 40 + 17)] = 0;  // one-pixel bar
  Raster small = fit_raster(r, 10, 0);
  EXPECT_EQ(small.width, 10);
  EXPECT_EQ(small.height, 1);
  EXPECT_EQ(small.rgb[4], 0u);
  EXPECT_EQ(fit_raster(r, 80, 0).width, 40) << "never enlarged";
}

TEST(TerminalPicture, PixelGraphicsWhereTheTerminalShowsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    TerminalGraphics mode;
    std::string starts;  // the picture's first bytes
  };
  const Case cases[] = {
      {"kitty", {"TERM=xterm-kitty"}, TerminalGraphics::kKitty, "\x1b_G"},
      {"sixel terminal", {"TERM=mlterm"}, TerminalGraphics::kSixel, "\x1bP"},
      {"plain xterm", {"TERM=xterm-256color"}, TerminalGraphics::kHalfBlocks, ""},
      {"dumb", {"TERM=dumb"}, TerminalGraphics::kHalfBlocks, ""},
  };
  Raster r;
  r.width = 40;
  r.height = 20;
  r.rgb.assign(800, 0xFFFFFF);
  for (int y = 0; y < 20; ++y) r.rgb[static_cast<size_t>(y * 40 + 10)] = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> text = c.env;
    std::vector<char*> envp;
    for (std::string& t : text) envp.push_back(t.data());
    envp.push_back(nullptr);
    EXPECT_EQ(detect_terminal_graphics(envp.data()), c.mode);
    std::string out = graphics_picture(r, c.mode, 20, 10, envp.data());
    if (c.starts.empty()) {
      EXPECT_TRUE(out.empty()) << "half blocks are the caller's";
    } else {
      EXPECT_EQ(out.substr(0, c.starts.size()), c.starts);
    }
  }
}

}  // namespace
}  // namespace kro
