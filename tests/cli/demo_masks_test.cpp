// The demo data directory as a new user and the later tests meet it: every
// mask loads against the shipped system.kro, is one the field editor could
// have made (fonts of its printer, the magnifications, heights, rotations,
// lengths and field orders the editor allows), shows what the demo promises,
// renders through `kro render` on the ELK and on the ELK520 into a
// well-formed stream, and is exactly what its generator tool writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "masks/mask_file.h"
#include "support/elk_stream_check.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(KRO_SOURCE_DIR) + "/data/demo";

// Directory order is unspecified, so the names are sorted to make the tests run and report in the
// same order each time.
std::vector<std::string> demo_masks() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kDemo))
    if (e.path().extension() == ".MSK") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- what the field editor allows -----------------------------------------

bool one_of(int v, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// all_of is true for an empty range, so empty text is ruled out explicitly.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The bar-code length rule of the font column.
bool barcode_length_ok(std::string_view code, int n) {
  // UP takes ten digits because its number system sits in the font name and its check digit is
  // computed. The longer of the two lengths for EL and EK includes the check digit. Codes not
  // listed accept any length.
  if (code == "UP") return n == 10;
  if (code == "EL") return n == 12 || n == 13;
  if (code == "EK") return n == 7 || n == 8;
  if (code == "E5") return n == 5;
  if (code == "E2") return n == 2;
  if (code == "25") return n % 2 == 0;
  return true;
}

// The bar codes the font column offers a field of this type (n: the length
// the rule is applied to).
bool barcode_offered(const MaskField& f, std::string_view code, int n) {
  // Two letters are enough to tell the types apart here: SUM is compared as "SU", both MFH and MFV
  // as "MF", and a DW type loses its field number.
  std::string_view type = f.type.view().substr(0, 2);
  bool even = n % 2 == 0;
  if (type == "ID") return code == "39";
  if (type == "PU" || type == "RF") return false;
  if (type == "MF") return (code == "25" && even) || code == "EK";
  // Fixed text made of digits alone is treated like DW. This test must come before the next one,
  // which refuses bar codes to all other FT and SUM fields.
  if (type == "DW" || ((type == "FT" || type == "SU") && all_digits(f.data.view())))
    return (code == "25" && even) || (code == "EL" && (n == 12 || n == 13)) ||
           (code == "EK" && (n == 7 || n == 8));
  if (type == "FT" || type == "SU") return false;
  if (type == "NR" && (code == "E5" || code == "E2")) return false;
  // Types that reach this point may use any code, except that 25 needs an even length because
  // interleaved 2 of 5 encodes digits in pairs.
  return code != "25" || even;
}

// The pointer leads into the caller's table, so it is good only as long as that table lives; null
// means that none of the first three slots has this type.
const PrinterSlot* mask_slot(const PrinterTable& t, int16_t printer_type) {
  for (int s = 0; s < t.printer_count && s < 3; ++s)
    if (t.slots[static_cast<size_t>(s)].type == printer_type)
      return &t.slots[static_cast<size_t>(s)];
  return nullptr;
}

// Only the first two characters are compared, so "EL1" finds the entry for EL and the first match
// wins. A caller that needs the whole name to agree has to compare it itself, as editor_faults
// does for text fonts.
const PrinterFont* slot_font(const PrinterSlot& slot, std::string_view two) {
  for (int i = 0; i < slot.font_count; ++i)
    if (slot.fonts[static_cast<size_t>(i)].name.view().substr(0, 2) == two.substr(0, 2))
      return &slot.fonts[static_cast<size_t>(i)];
  return nullptr;
}

// An RF expression: field, operator, then a field, "M" or "K" and a digit;
// the field operands AN fields in section 1, TZ fields in section 2.
bool rf_expression_ok(const Mask& m, std::string_view e, bool section2) {
  size_t op = e.find_first_of("+-*/");
  // The operator's position is also the length of the first operand, so it must be 1 or 2: "12+M"
  // passes this step, while "+M" and "123+M" do not.
  if (op == std::string_view::npos || op < 1 || op > 2) return false;
  auto operand_ok = [&](std::string_view s) {
    // Checking for one or two digits first means atoi gets a plain small number. The field it
    // names must exist and have the type that belongs to the section.
    if (!all_digits(s) || s.size() > 2) return false;
    const MaskField* f = m.field_by_number(std::atoi(std::string(s).c_str()));
    return f && (section2 ? f->type_starts("TZ") : f->type_is("AN"));
  };
  std::string_view b = e.substr(op + 1);
  // The second operand may be a bare "M", a "K" with exactly one digit, or another field. "3*K1"
  // is accepted if field 3 fits; "3*K12" is not, being neither of the K form nor all digits.
  bool b_ok =
      b == "M" || (b.size() == 2 && b[0] == 'K' && b[1] >= '0' && b[1] <= '9') || operand_ok(b);
  return operand_ok(e.substr(0, op)) && b_ok;
}

// Every way in which the mask departs from what the editor can make.
std::vector<std::string> editor_faults(const Mask& m, const PrinterTable& table) {
  std::vector<std::string> faults;
  // Field number 0 stands for the header, so real fields must be reported with their one-based
  // number.
  auto fault = [&](int n, const std::string& what) {
    faults.push_back((n ? "field " + std::to_string(n) + ": " : std::string("header: ")) + what);
  };
  const bool orm = m.printer_type == model::kOrm;
  const bool elk520 = m.printer_type == model::kElk520;
  const PrinterSlot* slot = mask_slot(table, m.printer_type);
  // Without a slot there are no fonts to check against, so this single fault is returned in place
  // of the full list.
  if (!slot) return {"no printer slot of the mask's model"};

  // The ranges are written as negated conditions so that a NaN, for which every comparison is
  // false, counts as a fault too.
  if (!(m.label_width > 0 && m.label_width < 110.0f) || !(m.label_length > 0))
    fault(0, "label size");
  if (m.labels_across < 1 || m.labels_across > 9 || !(m.label_gap > 0 && m.label_gap <= 10.0f))
    fault(0, "labels across or gap");
  if (m.param_o < 1 || m.param_o > 99 || m.param21 < 1 || m.param21 > 2) fault(0, "O or row 21");
  // Print mode 3 is accepted only on a mask that has a SUM field.
  if (m.print_mode < 0 || m.print_mode > 3 || (m.print_mode == 3 && m.sum_number == Mask::kNoSum))
    fault(0, "print mode");
  // On the ELK family param_hi packs two settings, one in each byte, and each may go up to 99:
  // 0x0A14 holds 10 and 20. On the ORM it is one number from 0 to 2. The other settings also have
  // different limits for the two groups.
  if (orm ? (m.param_hi < 0 || m.param_hi > 2 || m.param_k < 0 || m.param_k > 99 ||
             m.param_rt < 0 || m.param_rt > 1 || m.param_d < 0 || m.param_d > 1)
          : ((m.param_hi & 0xFF) > 99 || (m.param_hi >> 8) > 99 || m.param_k < 0 || m.param_k > 5 ||
             m.param_rt < 0 || m.param_rt > 2 || m.param_d < 0 || m.param_d > 9))
    fault(0, "printer settings");

  // These live outside the loop because the rules they serve span the whole mask: look-up suffixes
  // must be unique, there is one SUM at most, and MFH and MFV are counted for the pair check at
  // the end.
  std::set<std::string> suffixes;
  int sums = 0, mfh = 0, mfv = 0;
  for (int n = 1; n <= m.field_count; ++n) {
    const MaskField& f = m.fields[static_cast<size_t>(n - 1)];
    // A field's number must equal its one-based position. If it does not, the field's other checks
    // are skipped, since they work with n as its number.
    if (f.number != n) {
      fault(n, "numbered " + std::to_string(f.number));
      continue;
    }
    const MaskField* prev = n > 1 ? &m.fields[static_cast<size_t>(n - 2)] : nullptr;
    // The comparison is strict, so the SUM field itself still belongs to section 1, whose list of
    // types contains it.
    const bool section2 = n > m.sum_number;
    const std::string type = f.type.str();
    const std::string code = type.substr(0, 2);
    const std::string font = f.font.str();

    // Type, section and order.
    static const std::set<std::string> kSection1 = {"AN",  "FT",  "IF", "PU", "ID", "LI",
                                                    "MFH", "MFV", "DW", "RF", "SUM"};
    static const std::set<std::string> kSection2 = {"FT", "RF", "TZ"};
    // DW and TZ types end in a field number, as in "DW03", and are cut to two letters for the
    // checks below. The others stay whole, which keeps MFH and MFV distinct.
    std::string kind = code == "DW" || code == "TZ" ? code : type;
    if (!(section2 ? kSection2 : kSection1).count(kind)) fault(n, type + " in this section");
    if (type == "LI" && !orm) fault(n, "LI on an ELK family mask");
    if (type == "ID" && prev && prev->type_is("ID")) fault(n, "ID right after ID");
    if (type == "SUM" && ((prev && prev->type_is("ID")) || ++sums > 1)) fault(n, "SUM placement");
    if (type == "MFH") ++mfh;
    if (type == "MFV") ++mfv;
    if (code == "DW" || code == "TZ") {
      // The number after the two letters must name an earlier field. "DW03" as field 5 is right if
      // field 3 is an AN or ID; "TZ03" accepts only an AN.
      const MaskField* ref = m.field_by_number(std::atoi(type.c_str() + 2));
      bool ok =
          ref && ref->number < n && (ref->type_is("AN") || (code == "DW" && ref->type_is("ID")));
      if (!ok) fault(n, type + " refers to no field of the right type");
      // DW has the full length of the field it refers to, even though it may start further in; its
      // value holds the one-based start.
      if (ok && code == "DW" && f.length != ref->length) fault(n, "DW length");
    }

    // Caption.
    if (kind == "FT" || kind == "SUM" || kind == "PU" || kind == "TZ" || kind == "DW" ||
        kind == "LI") {
      if (f.caption.view() != "-") fault(n, "caption must be -");
    } else if (kind == "RF") {
      if (!rf_expression_ok(m, f.caption.view(), section2)) fault(n, "RF expression");
    } else {
      // Types that get this far need a real caption: not empty, without blanks and without
      // lower-case letters.
      std::string_view c = f.caption.view();
      if (c.empty() || c.find(' ') != std::string_view::npos ||
          std::any_of(c.begin(), c.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        fault(n, "caption");
    }

    // Length and the type's value.
    const int len = f.length;
    if ((kind == "AN" || kind == "IF" || kind == "TZ") && (len < 1 || len > 56)) fault(n, "length");
    if (kind == "PU" && (len < 1 || len > 10)) fault(n, "length");
    if ((kind == "MFH" || kind == "MFV") && (len < 1 || len > 12)) fault(n, "length");
    if (kind == "ID") {
      if (len != 20) fault(n, "ID length");
      std::string s(f.value.as_text());
      // insert reports false for a suffix already in the set, so the second ID with the same
      // suffix is faulted. A suffix that is not three characters long is faulted without being
      // stored.
      if (s.size() != 3 || !suffixes.insert(s).second) fault(n, "look-up suffix");
    }
    // The declared length of fixed text must match the stored text exactly, so one cannot be
    // changed without the other.
    if ((kind == "FT" || kind == "SUM") &&
        (len != static_cast<int>(f.data.size()) || len < 1 || len > 40))
      fault(n, "text length");
    if (kind == "RF" && (len < 0 || len > 9 || f.value.as_int16() < 0 || f.value.as_int16() > 8))
      fault(n, "RF digits");
    if (kind == "DW" && (f.value.as_int16() < 1 || f.value.as_int16() > len)) fault(n, "DW start");
    if (kind == "LI" && !(f.value.as_float() > 0)) fault(n, "line length");

    // Font and its sizes.
    if (kind == "LI") {
      if (font != "-") fault(n, "LI font");
    } else if (const PrinterFont* pf = slot_font(*slot, font); !pf) {
      fault(n, "font " + font + " not of this printer");
    } else if (pf->pass == 0) {
      // pf comes from the condition above and is not null from here on. Its pass sorts the fonts:
      // 0 is a bar code, above 0 is text, below 0 is a graphic.
      const std::string bc = font.substr(0, 2);
      const bool family = is_upc_ean_family(bc);
      // For DW the bar code holds only the part from the start position on: length 12 and start 6
      // give 12 - 6 + 1 = 7 characters, which suits an EAN-8.
      const int rule_len = kind == "DW" ? len - f.value.as_int16() + 1 : len;
      if (!barcode_offered(f, bc, rule_len)) fault(n, "bar code " + bc + " not offered");
      // This is not covered by the check before it: an MF field is offered EK whatever its length,
      // and only this rule then asks for 7 or 8.
      if (!barcode_length_ok(bc, rule_len)) fault(n, "bar code length");
      // EAN/UPC fonts are the code, a "1" and an optional digit, such as "EL1" or "EL15". The size
      // test comes first so that font[2] is read only when it exists.
      if (family && (font.size() < 3 || font[2] != '1' ||
                     (font.size() == 4 && (font[3] < '0' || font[3] > '9')) || font.size() > 4))
        fault(n, "UPC/EAN font " + font);
      // For UP the fourth character is required, because it gives the number system.
      if (bc == "UP" && font.size() != 4) fault(n, "UP without number system");
      if (!family && font.size() != 2) fault(n, "bar-code font " + font);
      const int16_t hr = f.extra_a.as_int16();
      // Only EAN/UPC bar codes may ask for the human-readable line; the other codes must carry an
      // explicit kNo.
      if (family ? (hr != kYes && hr != kNo) : hr != kNo) fault(n, "human-readable flag");
      bool mag_ok =
          elk520 ? (family ? one_of(f.mag, {10, 15, 20, 30}) : one_of(f.mag, {10, 15, 20, 30, 40}))
                 : one_of(f.mag, {10, 15});  // other codes keep what they had
      if (!mag_ok) fault(n, "bar-code mag " + std::to_string(f.mag));
      // The ELK's height has two digits.
      if (f.height < 5 || f.height > (elk520 ? 250 : 99)) fault(n, "bar height");
      if (!one_of(f.rotation, {0, 180})) fault(n, "bar-code rotation");
    } else if (pf->pass > 0) {
      // slot_font matched two characters only, so the full name is compared here, except on the
      // ORM.
      if (!orm && pf->name.view() != font) fault(n, "text font " + font + " is no letter-pitch");
      // The first character of esc_end tells the widths apart. A half font may not have X-mag 1 on
      // the ELK520; on the other printers it must have mag 2, and a font that is not half must
      // have mag 1.
      const bool half = pf->esc_end[0] != '1';
      if (elk520) {
        if (!one_of(f.mag, {1, 2, 4, 8, 16}) || (half && f.mag == 1)) fault(n, "X-mag");
        if (!one_of(f.height, {1, 2, 4, 8, 16})) fault(n, "Y-mag");
      } else {
        if (f.mag != (half ? 2 : 1) || f.height != 1) fault(n, "text mag or height");
      }
      if (!one_of(f.rotation, {0, 90, 180, 270})) fault(n, "rotation");
    } else {
      if (kind != "AN" && kind != "ID" && kind != "IF") fault(n, "graphic on this type");
    }
    if (f.entry_mode < 0 || f.entry_mode > 2) fault(n, "entry mode");
    // The left and top edges count as on the label, the right and bottom edges do not. Only the
    // field's origin is tested, not how far its content reaches. As with the label size, the
    // negation catches NaN.
    if (!(f.x >= 0 && f.x < m.label_width && f.y >= 0 && f.y < m.label_length))
      fault(n, "not placed on the label");
  }
  // Equal counts of at most one leave two valid cases: neither field, or one of each.
  if (mfh != mfv || mfh > 1) fault(0, "MFH and MFV come as one pair");
  if (m.sum_number != Mask::kNoSum) {
    for (int n = 1; n < m.sum_number; ++n)
      if (m.fields[static_cast<size_t>(n - 1)].type_is("SUM")) fault(n, "second SUM");
  }
  return faults;
}

// Each object has its own shell and data directory, into which the mask is copied, so the loader
// never opens the committed file. The constructor only records the outcome: result stays -1 until
// load_mask returns, and it is for the test to check it before relying on mask.
struct Loaded {
  ShellFixture fx;
  Mask mask;
  int16_t result = -1;
  explicit Loaded(const std::string& name) {
    fx.load_system_config(source_text("data/system/system.kro"));
    fx.data_dir.write(name + ".MSK", file_text(kDemo + "/" + name + ".MSK"));
    MaskFile file(fx.shell, mask);
    result = file.load_mask(name);
    mask.rebuild_bookkeeping();
  }
};

TEST(DemoMasks, EachLoadsAndIsOneTheFieldEditorCouldMake) {
  std::vector<std::string> names = demo_masks();
  ASSERT_GE(names.size(), 14u);
  for (const std::string& name : names) {
    Loaded l(name);
    // A failed load ends the test, as the mask's contents would mean nothing. Editor faults are
    // added one by one instead, so a single run lists them for all masks.
    ASSERT_EQ(l.result, load_result::kLoaded) << name;
    EXPECT_EQ(l.mask.file_version, mask_generation::kCurrent) << name;
    for (const std::string& f : editor_faults(l.mask, l.fx.printers))
      ADD_FAILURE() << name << " " << f;
  }
}

// What the demo promises each mask shows.
TEST(DemoMasks, ShowEveryFieldTypeBarCodeAndPrintMode) {
  // Reduces a mask to a set of tags that the expectations below look up. Each call loads the mask
  // afresh, and a tag says only that the feature occurs, not how often.
  auto shown = [](const std::string& name) {
    Loaded l(name);
    std::set<std::string> s;
    const Mask& m = l.mask;
    s.insert("printer " + std::to_string(m.printer_type));
    s.insert("mode " + std::to_string(m.print_mode));
    if (m.labels_across > 1) s.insert("across");
    for (int i = 0; i < m.field_count; ++i) {
      const MaskField& f = m.fields[static_cast<size_t>(i)];
      // Types starting with MF, and SUM, keep three letters so that MFH and MFV get separate tags;
      // cutting the rest to two drops the field number, so "DW03" counts as "DW".
      std::string t = f.type.str().substr(0, f.type_starts("MF") || f.type_is("SUM") ? 3 : 2);
      s.insert(t);
      // The sign of the value is the direction of counting; zero is tagged with the upward ones.
      if (t == "IF") s.insert(f.value.as_int32() < 0 ? "IF-" : "IF+");
      if (t == "RF" && f.caption.view().find('M') != std::string_view::npos) s.insert("RF M");
      if (t == "RF" && f.caption.view().find('K') != std::string_view::npos) s.insert("RF K");
      if (is_barcode_font(l.fx.printers, f.font.view()))
        s.insert("bar " + f.font.str().substr(0, 2));
      if (f.font.view().size() == 4 && f.font[0] == 'U') s.insert("UP number system");
    }
    return s;
  };
  // Both masks must show all of these. LI and the MFH/MFV pair are not in the list because they
  // are looked for in masks of their own further down.
  const std::vector<std::string> every = {
      "FT",     "SUM",    "AN",     "ID",     "IF+",    "IF-",    "PU",
      "DW",     "RF M",   "RF K",   "TZ",     "bar UP", "bar EL", "bar EK",
      "bar E5", "bar E2", "bar 25", "bar 39", "bar 93", "bar 28", "UP number system"};
  for (const char* name : {"ALLELK", "ALL520"}) {
    std::set<std::string> s = shown(name);
    for (const std::string& w : every) EXPECT_TRUE(s.count(w)) << name << " lacks " << w;
  }
  EXPECT_TRUE(shown("ALLELK").count("printer 1"));
  EXPECT_TRUE(shown("ALL520").count("printer 3"));
  for (const char* name : {"MATRXELK", "MATRX520"}) {
    std::set<std::string> s = shown(name);
    EXPECT_TRUE(s.count("MFV") && s.count("MFH")) << name;
  }
  EXPECT_TRUE(shown("MATRXELK").count("printer 1"));
  EXPECT_TRUE(shown("MATRX520").count("printer 3"));
  for (int mode = 0; mode <= 3; ++mode)
    EXPECT_TRUE(shown("MODE" + std::to_string(mode)).count("mode " + std::to_string(mode)));
  EXPECT_TRUE(shown("MODE3").count("SUM"));
  EXPECT_TRUE(shown("ORMLINE").count("LI") && shown("ORMLINE").count("printer 0"));
  EXPECT_TRUE(shown("ACROSS").count("across"));

  // The largest job: labels across and 69 records, the most before the
  // generator refuses the copies (70).
  Loaded big("LARGEST");
  EXPECT_EQ(big.mask.printer_type, model::kElk);
  // Without a SUM every field is repeated for each label across, which is what makes the product
  // below the true number of records.
  EXPECT_EQ(big.mask.sum_number, Mask::kNoSum);
  EXPECT_EQ(big.mask.field_count * big.mask.labels_across, 69);
}

// --- kro render on both generators ------------------------------------------

struct Install {
  TempDir system{"kro-demo-sys"};
  TempDir data{"kro-demo-data"};
  Install() {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = file:lpt1.prn\nCOM1 = file:com1.prn\n");
    // Everything in the demo directory is copied, not just the masks, so that files belonging to a
    // mask are there when the command runs.
    for (const auto& e : fs::directory_iterator(kDemo))
      data.write(e.path().filename().string(), file_text(e.path().string()));
  }
  // Returns the command's exit status. The printer is the number given to --printer, which need
  // not be the mask's own model, and values are passed on as ready-made arguments.
  int render(const std::string& mask, int printer, const std::vector<std::string>& values,
             std::string* out, std::string* err) {
    std::vector<std::string> argv = {KRO_BINARY, "render", mask, "--printer",
                                     std::to_string(printer)};
    argv.insert(argv.end(), values.begin(), values.end());
    argv.insert(argv.end(), {"--system", system.path(), "--data", data.path()});
    return e2e::run_command(argv, out, err);
  }
};

// The values an operator would give each demo mask.
const std::map<std::string, std::vector<std::string>> kRunValues = {
    {"PARTS", {"--set", "PART NO=P-10007", "--copies", "3", "--date", "01-02-2026"}},
    {"SHIRTS", {"--set", "STYLE=TS-0100", "--quantity", "1,1=2", "--quantity", "2,2=1"}},
    {"SHIPPING", {"--set", "CUST NO=C70001", "--set", "CARRIER=NORDFRACHT", "--copies", "2"}},
    {"ALLELK",
     {"--set", "ARTICLE=ART-1017", "--set", "BATCH=B2026-07", "--set", "WEIGHT=12.5", "--set",
      "PIECES=4", "--set", "SERIAL=000001", "--set", "COUNTDOWN=1000", "--k", "1=0.75", "--copies",
      "5", "--date", "01-02-2026"}},
    {"ALL520",
     {"--set", "ARTICLE=ART-1034", "--set", "BATCH=B2026-08", "--set", "WEIGHT=2.25", "--set",
      "PIECES=10", "--set", "SERIAL=000100", "--set", "COUNTDOWN=0500", "--k", "1=1.5", "--copies",
      "4", "--date", "01-02-2026"}},
    {"MATRXELK",
     {"--set", "ARTICLE=TS-100", "--set", "SERIAL=00001", "--mfv", "1=S", "--mfv", "2=M", "--mfh",
      "1=RED", "--mfh", "2=NAVY", "--quantity", "1,1=2", "--quantity", "2,2=3"}},
    {"MATRX520",
     {"--set", "ARTICLE=TS-200", "--set", "SERIAL=00001", "--mfv", "1=S", "--mfv", "2=XL", "--mfh",
      "1=00000012", "--mfh", "2=00000034", "--quantity", "1,2=1", "--quantity", "2,1=2"}},
    {"ACROSS",
     {"--set", "ITEM=SHELF A1", "--set", "EAN8=9638507", "--set", "NO=0001", "--copies", "7"}},
    {"MODE0", {"--set", "TEXT=HELLO", "--set", "NO=0001", "--copies", "4"}},
    {"MODE1", {"--set", "TEXT=HELLO", "--set", "NO=0001", "--copies", "4"}},
    {"MODE2", {"--set", "TEXT=HELLO", "--set", "NO=0001", "--copies", "4"}},
    {"MODE3", {"--set", "TEXT=HELLO", "--set", "QTY=3", "--copies", "4"}},
    {"ORMLINE", {"--set", "TEXT=SIGN HERE", "--set", "CODE=AB-123", "--copies", "1"}},
    {"LARGEST", {"--set",    "NAME=WOOL SCARF",
                 "--set",    "NAME2=STRIPED",
                 "--set",    "SIZE=ONE",
                 "--set",    "COLOUR=RED",
                 "--set",    "PRICE=19.95",
                 "--set",    "ORIGIN=SCOTLAND",
                 "--set",    "MATERIAL=WOOL",
                 "--set",    "CARE=HAND WASH",
                 "--set",    "EAN8=9638507",
                 "--set",    "EAN13=400638133393",
                 "--set",    "CODE39=SC-00042",
                 "--set",    "CODE93=sc-42",
                 "--set",    "CODE128=SCARF0042",
                 "--set",    "ITF=12345678",
                 "--set",    "NOTE=KEEP DRY",
                 "--set",    "SERIAL=000001",
                 "--set",    "BATCH=0500",
                 "--set",    "LOT=000100",
                 "--copies", "30",
                 "--date",   "01-02-2026"}},
};

TEST(DemoMasks, RenderWellFormedOnTheElkAndTheElk520) {
  Install in;
  for (const std::string& name : demo_masks()) {
    auto values = kRunValues.find(name);
    // A mask without an entry is a failure, not a silent skip, so adding a demo mask means adding
    // its values to kRunValues.
    if (values == kRunValues.end()) {
      ADD_FAILURE() << name << ": no run values in this test";
      continue;
    }
    // These are slot numbers, not models: the ELK520 is --printer 2 here, although its masks are
    // tagged "printer 3" in the test above.
    for (int printer : {1, 2}) {
      const bool elk520 = printer == 2;
      std::string out, err;
      ASSERT_EQ(in.render(name, printer, values->second, &out, &err), 0)
          << name << " on printer " << printer << ": " << err;
      // A zero exit status is not enough; the command must also have written nothing to its error
      // output.
      EXPECT_EQ(err, "") << name << " on printer " << printer;
      // rfind with position 0 looks only at the start, so this tests for a prefix.
      EXPECT_EQ(out.rfind("\n\n\r(#RF", 0), 0u) << name;
      // The ELK520 head has no blank-band list.
      if (elk520) {
        // The prefix checked above takes up the first seven characters and four more follow it,
        // which puts this record at offset 11.
        EXPECT_EQ(out.substr(11, 3), "#ND") << name;
      }
      EXPECT_EQ(check_elk_stream(out, elk520), "") << name << " on printer " << printer;
      EXPECT_NE(out.find("#M)"), std::string::npos) << name;
      if (name == "LARGEST") {
        // Each label across counts its own serial numbers.
        for (const char* serial : {"000001", "000002", "000003"})
          EXPECT_NE(out.find(serial), std::string::npos) << serial;
      }
      if (name == "ALLELK" || name == "ALL520") {
        // Shows that a value from --set reaches the stream, which the check of its form alone
        // would not.
        EXPECT_NE(out.find(name == "ALLELK" ? "ART-1017" : "ART-1034"), std::string::npos);
        EXPECT_NE(out.find("#OH1050"), std::string::npos) << "the negative step";
      }
    }
  }
}

// --- the committed files are the tool's output ------------------------------

TEST(DemoMasks, AreWhatTheirGeneratorToolWrites) {
  TempDir out{"kro-demo-tool"};
  std::string stdout_text, err;
  ASSERT_EQ(e2e::run_command({KRO_DEMO_TOOL, out.path()}, &stdout_text, &err), 0) << err;
  std::vector<std::string> written = out.names();
  // With no files written the loop below would pass without comparing anything.
  ASSERT_FALSE(written.empty());
  for (const std::string& f : written) {
    ASSERT_TRUE(fs::exists(kDemo + "/" + f)) << f << " is written but not in data/demo";
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both files in full, as
    // EXPECT_EQ would.
    EXPECT_TRUE(file_text(kDemo + "/" + f) == *out.read(f))
        << f << " differs from the tool's output";
  }
  // The opposite direction: the loop above cannot notice a committed file that the tool no longer
  // produces.
  for (const auto& e : fs::directory_iterator(kDemo)) {
    std::string f = e.path().filename().string();
    std::string ext = e.path().extension().string();
    if (f[0] == '.' || ext == ".txt" || ext == ".md") continue;  // written by hand
    EXPECT_TRUE(out.exists(f)) << f << " is in data/demo but the tool does not write it";
  }
}

}  // namespace
}  // namespace kro::test
