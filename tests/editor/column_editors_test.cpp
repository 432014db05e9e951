// The column editors of the field table, as tables of cases: the mask's
// printer, the field, the keys typed at one column, the field record that
// results and the message shown.
#include <gtest/gtest.h>

#include <functional>

#include "editor/field_list.h"
#include "editor/field_rules.h"
#include "field_editor_rig.h"

namespace kro {
namespace {

using test::FieldEditorRig;

// One row of a table. run_cases builds the mask with setup, puts the cursor on the returned field
// and column, types keys, runs the column once and then calls expect. The rows are
// aggregate-initialized, so the order of the members is the order of the values in every table
// below.
struct Case {
  const char* name;
  int16_t printer;
  // Builds the mask; returns the number of the field under the cursor.
  std::function<int16_t(FieldEditorRig&)> setup;
  // Columns as the tables below use them: 1 type, 2 caption or text, 3 length, 4 font, 6 mag, 7
  // height, 8 rotation, 9 entry mode, 10 x, 11 y.
  int16_t column;
  bool new_field;
  // The exact script for one run of the column. A full cell ends its input without Enter, so
  // "SUMPU{Enter}" is two inputs, SUM and PU. An empty string claims that the column reads no key
  // at all.
  const char* keys;
  // Gets the field the cursor stands on after the run, which need not be looked up by the number
  // setup returned.
  std::function<void(const FieldEditorRig&, const MaskField&)> expect;
  int message;  // an InfoText that must have been shown; 0: none of the refusals
};

// Texts that a row with message 0 must not have shown. Texts 107 and 108 are not in this list, so
// the RF caption rows can have message 0 and still check for them in expect.
constexpr int kRefusals[] = {18, 111, 112, 113, 114, 115, 116};

// Runs each row on a rig of its own, so no mask, cursor or shown text carries over from one row to
// the next.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldEditorRig rig(c.printer);
    rig.batch();
    int16_t n = c.setup(rig);
    rig.at(n, c.column, c.new_field);
    rig.fx.type(c.keys);
    // The key source throws when the script runs dry. Catching it here fails this row and lets the
    // later ones run; the row's expectations are skipped because its field may be half edited.
    try {
      rig.editor.run_column();
    } catch (const ScriptKeySource::Exhausted&) {
      ADD_FAILURE() << "the column asked for more keys";
      continue;
    }
    // Keys left over mean the column ended sooner than the row says, for example by accepting an
    // entry that should have been refused and asked again.
    EXPECT_EQ(rig.fx.keys.remaining(), 0u);
    c.expect(rig, rig.field(rig.cursor.current_field));
    // A row that names a message checks for that one text; the absence of the other refusals is
    // tested just for rows with 0.
    if (c.message != 0) {
      EXPECT_TRUE(rig.said_text(c.message)) << "InfoText " << c.message << " not shown";
    } else {
      for (int r : kRefusals) EXPECT_FALSE(rig.said_text(r)) << "InfoText " << r << " shown";
    }
  }
}

// A new empty field appended after the given types.
std::function<int16_t(FieldEditorRig&)> new_after(std::vector<const char*> types) {
  // The list is captured by value because the returned function runs later, inside run_cases, when
  // the parameter is gone. The pointers in it stay valid as long as callers pass string literals.
  return [types](FieldEditorRig& rig) {
    // Types starting with S or T, such as SUM and TZ1, get the caption "-"; the others get NAME.
    for (const char* t : types) rig.add(t, t[0] == 'S' || t[0] == 'T' ? "-" : "NAME", 8);
    // Field numbers start at 1 and the array at 0. After one AN field the count is 1, so the new
    // field goes into slot 1 with number 2. The count must be raised after this line, or the slot
    // and the number would both be one too high.
    rig.mask.fields[static_cast<size_t>(rig.mask.field_count)] =
        MaskField::new_field(static_cast<int16_t>(rig.mask.field_count + 1));
    ++rig.mask.field_count;
    // The field was written straight into the array, so the mask's bookkeeping has to be brought
    // up to date by hand before the type rules are asked.
    rig.mask.rebuild_bookkeeping();
    return rig.mask.field_count;
  };
}

// Puts the field under test at number 2, behind an AN field. That first field gives RF captions
// such as "1+1" something to refer to.
std::function<int16_t(FieldEditorRig&)> one(const char* type, int16_t length, const char* font,
                                            const char* caption = "NAME") {
  return [=](FieldEditorRig& rig) {
    rig.add("AN", "FIRST", 8);
    return rig.add(type, caption, length, font);
  };
}

// Covers which types are accepted before and after the SUM field. A refused type is asked again
// within the same run, so the keys of a row often hold several attempts and the last one is what
// the field shows.
TEST(TypeColumn, AcceptanceRulesOfBothSections) {
  using R = const FieldEditorRig&;
  using F = const MaskField&;
  run_cases({
      {"AN on an empty ELK mask", model::kElk, new_after({}), 1, true, "AN{Enter}",
       [](R r, F f) {
         EXPECT_EQ(f.type.view(), "AN");
         EXPECT_EQ(r.mask.an_count, 1);
         EXPECT_EQ(r.mask.an_or_id_count, 1);
         EXPECT_TRUE(r.mask.modified);
       },
       0},
      {"LI refused on ELK, FT taken", model::kElk, new_after({}), 1, true, "LI{Enter}ft{Enter}",
       [](R, F f) {
         // LI is refused and the column asks again; the lower-case ft is stored in capitals.
         EXPECT_EQ(f.type.view(), "FT");
         EXPECT_EQ(f.caption.view(), "-");
         EXPECT_EQ(f.length, 0);
       },
       0},
      {"LI on ORM", model::kOrm, new_after({}), 1, true, "LI{Enter}",
       [](R r, F f) {
         EXPECT_EQ(f.type.view(), "LI");
         EXPECT_EQ(f.font.view(), "-");
         EXPECT_EQ(f.value.as_float(), 0.0f);
         // For LI the type column itself ends the state of a new field, which for an AN field is
         // left to the y column.
         EXPECT_FALSE(r.cursor.new_field);
       },
       0},
      {"no ID or SUM right after an ID field", model::kElk, new_after({"ID"}), 1, true,
       "ID{Enter}SUMPU{Enter}",
       [](R r, F f) {
         // ID is refused behind an ID field, then SUM, which needs no Enter because three letters
         // fill the cell. sum_number must still say that there is no SUM field.
         EXPECT_EQ(f.type.view(), "PU");
         EXPECT_EQ(r.mask.sum_number, Mask::kNoSum);
       },
       0},
      {"ID gets length 20 and a suffix", model::kElk, new_after({"AN"}), 1, true, "ID{Enter}",
       [](R r, F f) {
         EXPECT_EQ(f.length, 20);
         EXPECT_EQ(f.value.as_text(), "001");
         // ASSERT_EQ guards the read of id_fields[0]. It returns from this lambda alone, so the
         // rest of the table still runs. The list holds field numbers, hence 2 and not the index
         // 1.
         ASSERT_EQ(r.mask.id_field_count, 1);
         EXPECT_EQ(r.mask.id_fields[0], 2);
       },
       0},
      {"DW asks for an AN or ID field", model::kElk, new_after({"AN", "PU"}), 1, true,
       "DW{Enter}2{Enter}9{Enter}1{Enter}",
       [](R, F f) {
         // The type is built from the number of the field referred to: 2 is a PU field and 9 does
         // not exist, so both are refused, and 1 gives DW1. The length 8 comes from field 1, and
         // the start is its first character.
         EXPECT_EQ(f.type.view(), "DW1");
         EXPECT_EQ(f.length, 8);
         EXPECT_EQ(f.value.as_int16(), 1);
         EXPECT_EQ(f.caption.view(), "-");
       },
       0},
      {"DW and RF refused without AN", model::kElk, new_after({"PU"}), 1, true,
       "DW{Enter}RF{Enter}MFV",
       [](R r, F f) {
         EXPECT_EQ(f.type.view(), "MFV");
         EXPECT_TRUE(r.mask.has_mfv);
       },
       0},
      {"a second MFH refused", model::kElk, new_after({"AN", "MFH"}), 1, true, "MFHIF{Enter}",
       [](R, F f) {
         EXPECT_EQ(f.type.view(), "IF");
         EXPECT_EQ(f.value.as_int32(), 1);
       },
       0},
      {"SUM on the last field", model::kElk, new_after({"AN"}), 1, true, "SUM",
       [](R r, F f) {
         EXPECT_EQ(f.type.view(), "SUM");
         EXPECT_EQ(r.mask.sum_number, 2);
       },
       0},
      {"after SUM: AN refused, TZ of an AN field", model::kElk, new_after({"AN", "SUM"}), 1, true,
       "AN{Enter}RF{Enter}TZ{Enter}2{Enter}1{Enter}",
       [](R r, F f) {
         // AN and RF are refused here, the latter with no TZ field in the mask yet. For TZ, number
         // 2 is the SUM field and is refused; 1 is the AN field and gives TZ1. Unlike DW, the
         // length is not taken over and stays 0.
         EXPECT_EQ(f.type.view(), "TZ1");
         EXPECT_EQ(f.length, 0);
         EXPECT_EQ(r.mask.tz_count, 1);
       },
       0},
      {"an empty input needs a type first", model::kElk, new_after({}), 1, true,
       "{Enter}{F6}PU{Enter}", [](R, F f) { EXPECT_EQ(f.type.view(), "PU"); }, 18},
      {"an existing field keeps its type", model::kElk, one("AN", 8, "A0"), 1, false, "",
       [](R r, F f) {
         // With no keys in the script the column has to return without reading, and passing
         // through must not mark the mask as modified.
         EXPECT_EQ(f.type.view(), "AN");
         EXPECT_FALSE(r.mask.modified);
       },
       0},
  });
}

TEST(TypeColumn, SumOnlyOnTheLastField) {
  FieldEditorRig rig;
  rig.add("AN");
  rig.add("AN");
  // The insertion makes three fields, so field 2 has another one behind it and SUM must be missing
  // from its words.
  insert_field(rig.mask, 2);
  rig.at(2, 1, true);
  EXPECT_EQ(type_words(rig.mask, 2),
            (std::vector<std::string>{"ID", "AN", "IF", "FT", "PU", "MFH", "MFV", "DW", "RF"}));
  EXPECT_FALSE(type_accepted(rig.mask, 2, "SUM"));
  EXPECT_TRUE(type_accepted(rig.mask, 3, "AN"));
}

TEST(CaptionColumn, CaptionsTextsAndIncrements) {
  using R = const FieldEditorRig&;
  using F = const MaskField&;
  // Makes an FT field holding the given text, with the length derived from it as the editor keeps
  // it: "KEEP ME" gives 7.
  auto ft = [](const char* data) {
    return [data](FieldEditorRig& rig) {
      int16_t n = rig.add("FT", "-", 0);
      rig.field(n).data = data;
      rig.field(n).length = static_cast<int16_t>(rig.field(n).data.size());
      return n;
    };
  };
  run_cases({
      {"blanks become _", model::kElk, one("AN", 8, "A0", ""), 2, false, "MY NAME{Enter}",
       [](R, F f) { EXPECT_EQ(f.caption.view(), "MY_NAME"); }, 0},
      {"RF over AN fields, upper-cased", model::kElk,
       [](FieldEditorRig& rig) {
         rig.add("AN");
         rig.add("IF");
         return rig.add("RF", "", 2);
       },
       2, false, "1+2{Enter}1*k5{Enter}",
       [](R r, F f) {
         // Field 2 is an IF field, so "1+2" is refused with text 107. As there is no caption yet,
         // the column asks again. In the next row a caption exists, and the same kind of refusal
         // ends the column with the old one kept.
         EXPECT_EQ(f.caption.view(), "1*K5");
         EXPECT_TRUE(r.said_text(107));
       },
       0},
      {"RF keeps a caption when the new one is refused", model::kElk,
       [](FieldEditorRig& rig) {
         rig.add("AN");
         rig.add("AN");
         return rig.add("RF", "1+2", 2);
       },
       2, false, "1-9{Enter}", [](R, F f) { EXPECT_EQ(f.caption.view(), "1+2"); }, 0},
      {"RF after SUM over TZ fields", model::kElk,
       [](FieldEditorRig& rig) {
         rig.add("AN");
         rig.add("SUM", "-", 0);
         rig.add("TZ1", "-", 5);
         return rig.add("RF", "", 2);
       },
       2, false, "1+3{Enter}3/M{Enter}",
       [](R r, F f) {
         // The fields are AN 1, SUM 2, TZ1 3 and the RF field 4. Behind SUM the reference to the
         // AN field in "1+3" is refused with text 108, while "3/M" refers to the TZ field and is
         // taken.
         EXPECT_EQ(f.caption.view(), "3/M");
         EXPECT_TRUE(r.said_text(108));
       },
       0},
      {"FT of 19 characters is one input", model::kElk, ft(""), 2, false,
       "ABCDEFGHIJKLMNOPQRS{Enter}",
       [](R, F f) {
         EXPECT_EQ(f.data.view(), "ABCDEFGHIJKLMNOPQRS");
         EXPECT_EQ(f.length, 19);
       },
       0},
      {"FT of 20 characters asks for the second half", model::kElk, ft(""), 2, false,
       "ABCDEFGHIJKLMNOPQRST12345{Enter}",
       [](R, F f) {
         // The first 20 characters fill the first input and end it without Enter; 12345 then goes
         // to the second one. The stored length is that of the joined text, 20 + 5 = 25.
         EXPECT_EQ(f.data.view(), "ABCDEFGHIJKLMNOPQRST12345");
         EXPECT_EQ(f.length, 25);
       },
       0},
      {"FT second half cancelled with F7", model::kElk, ft(""), 2, false,
       "ABCDEFGHIJKLMNOPQRSTXY{F7}",
       [](R, F f) { EXPECT_EQ(f.data.view(), "ABCDEFGHIJKLMNOPQRST"); }, 0},
      {"FT empty input keeps the text", model::kElk, ft("KEEP ME"), 2, false, "{Enter}",
       [](R, F f) { EXPECT_EQ(f.data.view(), "KEEP ME"); }, 0},
      {"FT with font EL is passed", model::kElk,
       [](FieldEditorRig& rig) {
         int16_t n = rig.add("FT", "-", 12, "EL");
         // The text has 12 characters to agree with the length given to add.
         rig.field(n).data = "123456789012";
         return n;
       },
       2, false, "", [](R r, F) { EXPECT_EQ(r.cursor.last_key, fkey::kF4); }, 0},
  });
}

TEST(CaptionColumn, TextOnTheLastLineScrollsItsSecondRowIn) {
  FieldEditorRig rig;
  for (int i = 0; i < 14; ++i) rig.add("AN");
  int16_t n = rig.add("FT", "-", 0);
  rig.table.draw_table(7, 1);
  rig.at(n, 2);
  ASSERT_EQ(rig.cursor.current_line, 21);
  rig.fx.type("ABCDEFGHIJKLMNOPQRSTXY{Enter}");
  rig.editor.run_column();
  EXPECT_EQ(rig.field(n).data.view(), "ABCDEFGHIJKLMNOPQRSTXY");
  EXPECT_EQ(rig.cursor.current_line, 20);
  EXPECT_EQ(rig.fx.display.row_bytes(20).substr(1, 2), "15");
  EXPECT_EQ(rig.fx.display.row_bytes(21).substr(12, 2), "XY");
}

TEST(CaptionColumn, IncrementOnTheSecondRow) {
  struct Inc {
    const char* keys;
    int32_t value;
  };
  // An increment needs a sign, so plain 25 is refused, as are a trailing letter and a lone sign.
  // The last entry is beyond the 32-bit range, whose upper end is 2147483647. Every refused entry
  // leaves the 1 set below.
  for (Inc c : {Inc{"-25{Enter}", -25}, Inc{"+12{Enter}", 12}, Inc{"25{Enter}", 1},
                Inc{"+12x{Enter}", 1}, Inc{"-{Enter}", 1}, Inc{"+99999999999", 1}}) {
    SCOPED_TRACE(c.keys);
    FieldEditorRig rig;
    int16_t n = rig.add("IF", "COUNT", 4);
    rig.field(n).value.set_int32(1);
    rig.at(n, 2);
    rig.cursor.sub_row = 2;
    rig.cursor.current_line = 8;
    // The cell is read from its start: the old "+1" is overtyped.
    rig.fx.type(c.keys);
    rig.editor.run_column();
    EXPECT_EQ(rig.field(n).value.as_int32(), c.value);
  }
}

// Two digits fill the length cell, so "9912" is 99, refused, followed by 12. In the same way
// "607{Enter}" is 60, refused, then 7. The text shown depends on the type: 114 for AN and TZ, 115
// for PU, 116 for MFV.
TEST(LengthColumn, DigitsAndLengthLimits) {
  using R = const FieldEditorRig&;
  using F = const MaskField&;
  run_cases({
      {"RF 5.8", model::kElk, one("RF", 0, "A0", "1+1"), 3, false, "5.8",
       [](R, F f) {
         // RF packs two numbers into one input: the digit before the point goes to length, the one
         // after it to value. 8 is still taken there, 9 is refused, and a refusal leaves both the
         // field and the column without a second question.
         EXPECT_EQ(f.length, 5);
         EXPECT_EQ(f.value.as_int16(), 8);
       },
       0},
      {"RF 5.9 refused", model::kElk, one("RF", 0, "A0", "1+1"), 3, false, "5.9",
       [](R, F f) { EXPECT_EQ(f.length, 0); }, 0},
      {"RF letter first refused", model::kElk, one("RF", 0, "A0", "1+1"), 3, false, "A.1",
       [](R, F f) { EXPECT_EQ(f.length, 0); }, 0},
      {"AN 99 then 12", model::kElk, one("AN", 8, "A0"), 3, false, "9912",
       [](R, F f) { EXPECT_EQ(f.length, 12); }, 114},
      {"AN 0 refused", model::kElk, one("AN", 8, "A0"), 3, false, "0{Enter}5{Enter}",
       [](R, F f) { EXPECT_EQ(f.length, 5); }, 114},
      {"TZ 60 refused", model::kElk, one("TZ1", 5, "A0", "-"), 3, false, "607{Enter}",
       [](R, F f) { EXPECT_EQ(f.length, 7); }, 114},
      {"PU at most 10", model::kElk, one("PU", 8, "A0", "-"), 3, false, "1110",
       [](R, F f) { EXPECT_EQ(f.length, 10); }, 115},
      {"MFV at most 12", model::kElk, one("MFV", 4, "A0"), 3, false, "1312",
       [](R, F f) { EXPECT_EQ(f.length, 12); }, 116},
      {"an empty input keeps the length", model::kElk, one("AN", 8, "A0"), 3, false, "{Enter}",
       [](R, F f) { EXPECT_EQ(f.length, 8); }, 0},
      {"F7 keeps the length", model::kElk, one("AN", 8, "A0"), 3, false, "4{F7}",
       [](R, F f) { EXPECT_EQ(f.length, 8); }, 0},
      {"ID is passed", model::kElk, one("ID", 20, "39"), 3, false, "",
       [](R, F f) { EXPECT_EQ(f.length, 20); }, 0},
  });
}

TEST(LengthColumn, DwFieldsFollowTheirFieldAndGoWhenTheirCodeBreaks) {
  FieldEditorRig rig;
  rig.batch();
  rig.add("AN", "CODE", 13);
  rig.add("DW1", "-", 13, "A0");
  rig.add("DW1", "-", 13, "EL1");  // characters 1 to 13: an EAN-13
  rig.add("PU", "-", 8);
  // For a DW field value is the number of the first character it takes from its field.
  rig.field(2).value.set_int16(1);
  rig.field(3).value.set_int16(1);
  // 12 characters still make an EAN-13 without its check digit.
  rig.at(1, 3);
  rig.fx.type("12");
  rig.editor.run_column();
  EXPECT_EQ(rig.mask.field_count, 4);
  EXPECT_EQ(rig.field(3).length, 12);
  // 11 do not: that DW field goes, the text one follows.
  rig.at(1, 3);
  rig.fx.type("11");
  rig.editor.run_column();
  EXPECT_EQ(rig.mask.field_count, 3);
  EXPECT_EQ(rig.field(2).length, 11);
  // The PU field was number 4; finding it at 3 shows that the EL1 field was removed and the fields
  // behind it moved up.
  EXPECT_TRUE(rig.field(3).type_is("PU"));
  EXPECT_EQ(rig.cursor.current_field, 1);
}

// Choosing a font can raise further questions in the same run, such as the Y or N after UP or the
// pitch after a text letter. Leaving at such a question with F1 drops the letter already typed
// too, so A8 survives an entry of C.
TEST(FontColumn, ElkChoicesAndTheirQuestions) {
  using R = const FieldEditorRig&;
  using F = const MaskField&;
  run_cases({
      {"UP without a number system", model::kElk, one("AN", 10, "A0"), 4, false, "UP{Enter}Y",
       [](R, F f) {
         EXPECT_EQ(f.font.view(), "UP10");
         // extra_a holds the answer as a character code here; for graphics the same member holds
         // the height as a float, so the font decides how it must be read.
         EXPECT_EQ(f.extra_a.as_int16(), 'Y');
         EXPECT_EQ(f.mag, 10);
         EXPECT_EQ(f.height, 5);
       },
       0},
      {"UP with number system 7, wrong length", model::kElk, one("AN", 5, "A0"), 4, false, "UP7N",
       [](R r, F f) {
         EXPECT_EQ(f.font.view(), "UP17");
         EXPECT_EQ(f.extra_a.as_int16(), 'N');
         // The length is column 3, so the cursor is left one column before it. Where the length
         // fits the code, as in the next row, the cursor stays at 4.
         EXPECT_EQ(r.cursor.current_column, 2);  // the length is edited next
       },
       111},
      {"EK of length 8", model::kElk, one("IF", 8, "A0"), 4, false, "EK{Enter}",
       [](R r, F f) {
         EXPECT_EQ(f.font.view(), "EK1");
         EXPECT_EQ(r.cursor.current_column, 4);
       },
       0},
      {"25 with an odd length is not offered", model::kElk, one("AN", 5, "A0"), 4, false, "2539",
       [](R, F f) {
         EXPECT_EQ(f.font.view(), "39");
         // The keys hold no Y or N, so this value is set for font 39 without a question.
         EXPECT_EQ(f.extra_a.as_int16(), 'N');
       },
       0},
      {"text letter and pitch", model::kElk, one("AN", 5, "A0"), 4, false, "B{Enter}XK",
       [](R, F f) { EXPECT_EQ(f.font.view(), "BK"); }, 0},
      {"empty input keeps the letter, empty pitch the pitch", model::kElk, one("AN", 5, "A8"), 4,
       false, "{Enter}{Enter}", [](R, F f) { EXPECT_EQ(f.font.view(), "A8"); }, 0},
      {"F3 on an empty input leaves the column", model::kElk, one("AN", 5, "A8"), 4, false, "{F3}",
       [](R r, F f) {
         EXPECT_EQ(f.font.view(), "A8");
         EXPECT_FALSE(r.mask.modified);
       },
       0},
      {"F1 at the pitch leaves the font as it was", model::kElk, one("AN", 5, "A8"), 4, false,
       "C{Enter}{F1}", [](R, F f) { EXPECT_EQ(f.font.view(), "A8"); }, 0},
      {"ID fields get 39 only", model::kElk, one("ID", 20, "A0"), 4, false, "EL39",
       [](R, F f) { EXPECT_EQ(f.font.view(), "39"); }, 0},
      {"graphic on an AN field", model::kElk, one("AN", 5, "A0"), 4, false, "LG",
       [](R, F f) { EXPECT_EQ(f.font.view(), "LG"); }, 0},
      {"ORM whole names", model::kOrm, one("AN", 5, "A0"), 4, false, "ZZa8",
       [](R, F f) { EXPECT_EQ(f.font.view(), "A8"); }, 0},
      {"ORM empty input keeps the font", model::kOrm, one("AN", 5, "A0"), 4, false, "{Enter}",
       [](R, F f) { EXPECT_EQ(f.font.view(), "A0"); }, 0},
  });
}

TEST(FontColumn, OffersFollowTheFieldAndThePrinter) {
  FieldEditorRig rig;
  FontLists elk = font_lists(rig.fx.printers, model::kElk);
  EXPECT_EQ(elk.text, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(elk.graphic, (std::vector<std::string>{"LG"}));
  // Asks for the fonts of a field that is not part of the mask and joins them with blanks, so that
  // a whole offer compares as one string, order included.
  auto offer = [&](const char* type, int16_t length, const char* data = "") {
    MaskField f = MaskField::new_field(1);
    f.type = type;
    f.length = length;
    f.data = data;
    std::vector<std::string> w = offered_fonts(elk, rig.mask, f);
    // Relies on the four text letters coming first in every offer, as checked against elk.text
    // above; with fewer than four entries this erase would run past the end.
    w.erase(w.begin(), w.begin() + 4);  // the text letters
    std::string s;
    for (auto& x : w) s += x + " ";
    return s;
  };
  EXPECT_EQ(offer("ID", 20), "39 WS LG ");
  // Length matters as much as type: 25 is offered for 6 characters and not for 5. An FT field is
  // judged by its text, so eight digits get 25 and EK while ABCDE gets neither.
  EXPECT_EQ(offer("AN", 6), "25 39 93 EL EK E5 E2 UP 28 WS LG ");
  EXPECT_EQ(offer("NR", 5), "39 93 EL EK UP 28 WS ");
  EXPECT_EQ(offer("IF", 5), "39 93 EL EK E5 E2 UP 28 LG ");
  EXPECT_EQ(offer("PU", 8), "");
  EXPECT_EQ(offer("MFV", 4), "WS 25 EK ");
  EXPECT_EQ(offer("FT", 8, "12345678"), "WS 25 EK ");
  EXPECT_EQ(offer("FT", 5, "ABCDE"), "WS ");
  MaskField dw = MaskField::new_field(1);
  dw.type = "DW1";
  dw.length = 14;
  // 14 - 2 + 1 = 13 characters remain, which fits EL but is odd, so 25 is not offered.
  dw.value.set_int16(2);  // 13 characters from the second on
  std::vector<std::string> w = offered_fonts(elk, rig.mask, dw);
  EXPECT_EQ(std::vector<std::string>(w.begin() + 4, w.end()),
            (std::vector<std::string>{"WS", "EL"}));
  EXPECT_EQ(pitch_choices(elk.slot, 'A'), "0 4 8 ");
}

TEST(MagHeightRotation, ValuesByPrinterAndFont) {
  using R = const FieldEditorRig&;
  using F = const MaskField&;
  auto bar = [](const char* font) { return one("AN", 10, font); };
  // Bar code mags are stored in tenths, so 1.5 becomes 15; text mags are whole numbers, so 16
  // stays 16. Inputs end when the cell is full and blanks count: " 1 316" is 1, 3 and 16,
  // "300251250" is 300, 251 and 250, and " 90180" is 90 and 180, the last of each being taken.
  run_cases({
      {"ELK: other bar codes only show mag", model::kElk, bar("39"), 6, false, "",
       [](R r, F f) {
         EXPECT_EQ(f.mag, 1);
         // A cell that is passed over leaves F4 as the last key although none was read.
         EXPECT_EQ(r.cursor.last_key, fkey::kF4);
       },
       0},
      {"ELK: UPC 2.0 refused, 1.5", model::kElk, bar("UP10"), 6, false, "2.0{Enter}1.5",
       [](R, F f) { EXPECT_EQ(f.mag, 15); }, 0},
      {"ELK520: 39 at 4.0", model::kElk520, bar("39"), 6, false, "4.0",
       [](R, F f) { EXPECT_EQ(f.mag, 40); }, 0},
      {"ELK520: UPC 4.0 refused, 3.0", model::kElk520, bar("EL1"), 6, false, "4.03.0",
       [](R, F f) { EXPECT_EQ(f.mag, 30); }, 0},
      {"ELK520 text: 1 refused where the font starts at 2", model::kElk520, bar("DF"), 6, false,
       " 1 316", [](R, F f) { EXPECT_EQ(f.mag, 16); }, 0},
      {"ELK520 text: 1 where the font allows it", model::kElk520, bar("A0"), 6, false, " 1",
       [](R, F f) { EXPECT_EQ(f.mag, 1); }, 0},
      {"ELK text: mag raised to 2, not asked", model::kElk, bar("DF"), 6, false, "",
       [](R, F f) { EXPECT_EQ(f.mag, 2); }, 0},
      {"bar height 5 to 250", model::kElk, bar("39"), 7, false, "300251250",
       [](R, F f) { EXPECT_EQ(f.height, 250); }, 0},
      {"ELK520 Y-mag", model::kElk520, bar("A0"), 7, false, " 3 8",
       [](R, F f) { EXPECT_EQ(f.height, 8); }, 0},
      {"ELK text height is passed", model::kElk, bar("A0"), 7, false, "",
       [](R, F f) { EXPECT_EQ(f.height, 1); }, 0},
      {"bar code rotation 0 or 180", model::kElk, bar("UP10"), 8, false, " 90180",
       [](R, F f) { EXPECT_EQ(f.rotation, 180); }, 0},
      {"text rotation 270", model::kElk, bar("A0"), 8, false, "270",
       [](R, F f) { EXPECT_EQ(f.rotation, 270); }, 0},
  });
}

TEST(EntryAndPosition, ModesStartsAndMillimetres) {
  using R = const FieldEditorRig&;
  using F = const MaskField&;
  // The DW field spans 8 characters, so a start of 3 is taken and 9 is refused, leaving the 0 it
  // had.
  auto dw = [](FieldEditorRig& rig) {
    rig.add("AN", "CODE", 8);
    return rig.add("DW1", "-", 8, "A0");
  };
  auto graphic = [](FieldEditorRig& rig) {
    rig.add("AN");
    int16_t n = rig.add("AN", "LOGO", 5, "LG");
    rig.at(n, 10);
    return n;
  };
  // Positions keep one decimal, so 12.55 is stored as 12.5. An x that cannot be read becomes -1,
  // the value for a field not placed, whereas an empty y leaves the old value alone.
  run_cases({
      {"entry mode by its letter", model::kElk, one("AN", 5, "A0"), 9, false, "r",
       [](R, F f) { EXPECT_EQ(f.entry_mode, 2); }, 0},
      {"an unknown letter changes nothing", model::kElk, one("AN", 5, "A0"), 9, false, "Q",
       [](R, F f) { EXPECT_EQ(f.entry_mode, 0); }, 0},
      {"DW start within the length", model::kElk, dw, 9, false, " 3",
       [](R, F f) { EXPECT_EQ(f.value.as_int16(), 3); }, 0},
      {"DW start beyond the length", model::kElk, dw, 9, false, " 9",
       [](R, F f) { EXPECT_EQ(f.value.as_int16(), 0); }, 0},
      {"bar codes have no entry mode", model::kElk, one("AN", 5, "39"), 9, false, "",
       [](R r, F) { EXPECT_EQ(r.cursor.last_key, fkey::kF4); }, 0},
      {"x 12.55 is 12.5", model::kElk, one("AN", 5, "A0"), 10, false, "12.55",
       [](R, F f) { EXPECT_EQ(f.x, 12.5f); }, 0},
      {"x unreadable is not placed", model::kElk, one("AN", 5, "A0"), 10, false, "abc{Enter}",
       [](R, F f) { EXPECT_EQ(f.x, -1.0f); }, 0},
      {"y clears the new field", model::kElk, one("AN", 5, "A0"), 11, true, "20{Enter}",
       [](R r, F f) {
         EXPECT_EQ(f.y, 20.0f);
         // y is the last column of a new field, so a value here completes it.
         EXPECT_FALSE(r.cursor.new_field);
       },
       0},
      {"an empty y keeps it", model::kElk, one("AN", 5, "A0"), 11, false, "{Enter}",
       [](R, F f) { EXPECT_EQ(f.y, 2.0f); }, 0},
  });
  // The second row of a graphic: width up to 38, height up to 43.
  FieldEditorRig rig;
  int16_t n = graphic(rig);
  rig.cursor.sub_row = 2;
  rig.cursor.current_line = 9;
  rig.fx.type("40{Enter}");
  rig.editor.run_column();
  // 40 is above the limit of 38, so the width stays 0. The refusal ends the run, which is why the
  // next attempt needs its own call of run_column.
  EXPECT_EQ(rig.field(n).extra_b, 0.0f);
  rig.fx.type("38{Enter}");
  rig.editor.run_column();
  EXPECT_EQ(rig.field(n).extra_b, 38.0f);
  // Moving to column 11 while sub_row stays 2 selects the height, which goes to extra_a and not to
  // y.
  rig.cursor.current_column = 11;
  rig.fx.type("43.1{Enter}");
  rig.editor.run_column();
  EXPECT_EQ(rig.field(n).extra_a.as_float(), 0.0f);
  rig.fx.type("12.5{Enter}");
  rig.editor.run_column();
  EXPECT_EQ(rig.field(n).extra_a.as_float(), 12.5f);
}

}  // namespace
}  // namespace kro
