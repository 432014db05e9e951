// The mask menu from the main menu: its keys with and without a mask, the
// ELK to ELK520 conversion, saving and reloading, leaving with the save
// question, and names that are not plain files of the data directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "editor/mask_menu.h"
#include "masks/mask_file.h"
#include "program_fixture.h"

namespace kro::test {
namespace {

struct MaskMenuFixture : ProgramFixture {
  MaskMenuFixture() {
    copy_source_files(data, "data/demo", {"ALLELK.MSK", "ALL520.MSK", "ORMLINE.MSK"});
    EXPECT_TRUE(start());
  }
  // Keys from the main menu on; true when the program was left.
  bool run(const std::string& keys) {
    type(keys);
    return run_loop();
  }
  // Keys on in the mask menu after a script ran out there; true when the
  // menu was left.
  bool more(const std::string& keys) {
    type(keys);
    try {
      program->mask_menu->mask_menu();
      return true;
    } catch (const ScriptKeySource::Exhausted&) {
      return false;
    }
  }
  Mask& mask() { return program->mask; }
  std::string info(int n) { return program->messages.get_info_text(n); }
  bool row_has(int r, const std::string& text) { return row(r).find(text) != std::string::npos; }
};

TEST(MaskMenu, KeysThatNeedAMaskSayNoMaskSelected) {
  const char* keys[] = {"{F1}", "{F2}", "{F5}", "{F6}", "{F8}"};
  for (const char* k : keys) {
    SCOPED_TRACE(k);
    MaskMenuFixture t;
    EXPECT_FALSE(t.run(std::string("{F1}") + k));
    EXPECT_EQ(t.program->menus.current_menu(), 1);
    EXPECT_TRUE(t.row_has(22, t.info(3))) << t.row(22);
  }
}

TEST(MaskMenu, DiskOperationsOpenTheirScreens) {
  struct Case {
    const char* keys;
    int menu;  // the screen each opens
  };
  const Case cases[] = {{"{F7}", 8}, {"ALLELK{Enter}{F6}", 7}, {"ALLELK{Enter}{F8}", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MaskMenuFixture t;
    EXPECT_FALSE(t.run(std::string("{F1}") + c.keys));
    EXPECT_EQ(t.program->menus.current_menu(), c.menu);
    EXPECT_EQ(t.row(22).find(t.info(info::kNotAvailableYet)), std::string::npos) << t.row(22);
  }
}

TEST(MaskMenu, F3TurnsOnlyAnElkMaskIntoAnElk520Mask) {
  struct Case {
    const char* name;
    int16_t before, after;
    bool modified;
    const char* printer_line;
  };
  const Case cases[] = {{"ALLELK", model::kElk, model::kElk520, true, "Printer:ELK520"},
                        {"ALL520", model::kElk520, model::kElk520, false, "Printer:ELK520"},
                        {"ORMLINE", model::kOrm, model::kOrm, false, "Printer:ORM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskMenuFixture t;
    EXPECT_FALSE(t.run(std::string("{F1}") + c.name + "{Enter}"));
    EXPECT_EQ(t.mask().printer_type, c.before);
    // F3 does not load what is typed.
    EXPECT_FALSE(t.more("{F3}"));
    EXPECT_EQ(t.mask().printer_type, c.after);
    EXPECT_EQ(t.mask().modified, c.modified);
    EXPECT_EQ(t.row(2).rfind(c.printer_line, 0), 0u) << t.row(2);
  }
}

TEST(MaskMenu, SavedMaskReadsBackTheSame) {
  MaskMenuFixture t;
  EXPECT_FALSE(t.run("{F1}ALLELK{Enter}{F3}{F5}"));
  EXPECT_EQ(t.program->menus.current_menu(), 1);
  EXPECT_FALSE(t.mask().modified);
  Mask saved = t.mask();
  std::string first = t.data.read("ALLELK.MSK").value_or("");
  EXPECT_EQ(first.rfind("ELKB ", 0), 0u);  // now an ELK520 mask
  EXPECT_TRUE(t.data.exists("ALLELK.BAK"));
  // Loaded again by name and saved again: the same bytes, the same mask.
  EXPECT_FALSE(t.more("ALLELK{Enter}"));
  EXPECT_EQ(t.mask().printer_type, model::kElk520);
  ASSERT_EQ(t.mask().field_count, saved.field_count);
  for (int i = 0; i < saved.field_count; ++i) {
    const MaskField &a = saved.fields[i], &b = t.mask().fields[i];
    EXPECT_TRUE(a.number == b.number && a.type == b.type && a.caption == b.caption && a.x == b.x &&
                a.y == b.y && a.font == b.font && a.mag == b.mag && a.height == b.height &&
                a.extra_a == b.extra_a && a.value == b.value)
        << "field " << i + 1;
  }
  EXPECT_EQ(t.mask().copy_source, saved.copy_source);
  EXPECT_FALSE(t.more("{F5}"));
  EXPECT_EQ(t.data.read("ALLELK.MSK").value_or(""), first);
}

TEST(MaskMenu, LeavingWithChangesAsksOnceAndNoKeepsThemInMemory) {
  {
    MaskMenuFixture asked;
    EXPECT_FALSE(asked.run("{F1}ALLELK{Enter}{F3}{F10}"));
    // The save question waits for its answer.
    EXPECT_TRUE(asked.row_has(22, asked.program->messages.format_info_text(0, "ALLELK")))
        << asked.row(22);
  }
  MaskMenuFixture t;
  std::string before = t.data.read("ALLELK.MSK").value_or("");
  EXPECT_FALSE(t.run("{F1}ALLELK{Enter}{F3}{F10}N"));
  EXPECT_EQ(t.program->menus.current_menu(), 0);
  EXPECT_EQ(t.mask().printer_type, model::kElk520);  // still in memory
  EXPECT_FALSE(t.mask().modified);
  EXPECT_EQ(t.data.read("ALLELK.MSK").value_or(""), before);
  // Into the menu and out again: no second question.
  EXPECT_FALSE(t.run("{F1}{F10}"));
  EXPECT_EQ(t.row(22).find(t.program->messages.format_info_text(0, "ALLELK")), std::string::npos);
  EXPECT_EQ(t.program->menus.current_menu(), 0);
  EXPECT_EQ(t.mask().printer_type, model::kElk520);
}

TEST(MaskMenu, LeavingWithChangesAndYesSaves) {
  MaskMenuFixture t;
  EXPECT_FALSE(t.run("{F1}ALLELK{Enter}{F3}{F10}Y"));
  EXPECT_EQ(t.program->menus.current_menu(), 0);
  EXPECT_EQ(t.data.read("ALLELK.MSK").value_or("").rfind("ELKB ", 0), 0u);
}

TEST(MaskMenu, NamesThatSelectNoMaskFile) {
  struct Case {
    const char* typed;
    const char* word;  // as the message names it
    bool selected;
    const char* name;
  };
  const Case cases[] = {
      {"NEWONE", "NEWONE", true, "NEWONE"},  // no file: a new mask of that name
      {" new2 x", "new2", true, "NEW2"},     // the first word, upper-cased
      {"A.B", "A.B", false, ""},             // not a mask name
      {"AB*", "AB*", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    MaskMenuFixture t;
    EXPECT_FALSE(t.run(std::string("{F1}") + c.typed + "{Enter}"));
    EXPECT_TRUE(t.row_has(22, t.program->messages.format_info_text(69, c.word))) << t.row(22);
    EXPECT_EQ(t.mask().loaded(), c.selected);
    EXPECT_EQ(t.mask().name.view(), c.name);
    EXPECT_FALSE(t.more("{Enter}"));  // the message waits for a key
    EXPECT_EQ(t.program->menus.current_menu(), 1);
  }
}

TEST(MaskMenu, NameOfSomethingOtherThanAPlainFileIsRefused) {
  MaskMenuFixture t;
  // A FIFO would hold the program in its open; a link would lead elsewhere.
  ASSERT_EQ(::mkfifo(t.data.file("PIPE.MSK").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(t.data.file("ALLELK.MSK").c_str(), t.data.file("LINKED.MSK").c_str()), 0);
  for (const char* name : {"PIPE", "LINKED"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(t.run(std::string("{F1}") + name + "{Enter}"));
    EXPECT_FALSE(t.mask().loaded());
    EXPECT_TRUE(t.row_has(22, t.program->messages.format_info_text(69, name))) << t.row(22);
    EXPECT_FALSE(t.more("{Enter}{F5}"));
    EXPECT_TRUE(t.row_has(22, t.info(3))) << t.row(22);
  }
}

TEST(MaskMenu, LayoutEditorAndTestPrintReturnToTheMenu) {
  MaskMenuFixture t;
  EXPECT_FALSE(t.run("{F1}ALLELK{Enter}{F1}"));
  EXPECT_EQ(t.program->menus.current_menu(), 2);
  EXPECT_EQ(t.program->editor.arrows_as_function_keys, 1);
  EXPECT_FALSE(t.run("{F1}ALLELK{Enter}{F1}{F10}"));
  EXPECT_EQ(t.program->menus.current_menu(), 1);
  EXPECT_EQ(t.program->editor.arrows_as_function_keys, 0);
  EXPECT_FALSE(t.more("{F2}"));
  EXPECT_EQ(t.program->menus.current_menu(), 5);  // the print menu's test-print screen
  EXPECT_EQ(t.program->print_menu->print_entry, 1);
  EXPECT_FALSE(t.more("{F2}{F10}"));
  EXPECT_EQ(t.program->menus.current_menu(), 1);
  EXPECT_EQ(t.row(1).substr(7, 6), "ALLELK");
}

}  // namespace
}  // namespace kro::test
