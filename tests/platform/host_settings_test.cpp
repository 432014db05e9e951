// The host.kro reader: its line syntax, the line number of the first error,
// and the environment variables laid over it.
#include "platform/host_settings.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

TEST(HostSettings, ReadsNamesInAnyCaseWithCommentsAndBlankLines) {
  HostSettings s;
  // Starts at a value that is no line number, so the 0 expected below must have been written by a
  // successful parse.
  int line = -1;
  ASSERT_TRUE(
      s.parse("; drives and printers\r\n"
              "\n"
              "c = /\r\n"
              "  B=/srv/labels/floppy   ; the old diskette\n"
              "\tlpt1\t=\tdevice:/dev/usb/lp0\n"
              "COM2 = serial:/dev/ttyS1,9600,8N1,rtscts\n"
              "Prn = file:/tmp/report.txt",  // no newline at the end
              line));
  EXPECT_EQ(line, 0);
  // Names are kept in upper case, values as written. Blanks around both are dropped, as are the
  // carriage return and the comment. Colons and commas stay in the value, which is not taken apart
  // here.
  const std::map<std::string, std::string> expected = {
      {"B", "/srv/labels/floppy"},
      {"C", "/"},
      {"COM2", "serial:/dev/ttyS1,9600,8N1,rtscts"},
      {"LPT1", "device:/dev/usb/lp0"},
      {"PRN", "file:/tmp/report.txt"}};
  EXPECT_EQ(s.values(), expected);
  EXPECT_EQ(s.get("lpt1"), "device:/dev/usb/lp0");
  EXPECT_EQ(s.get("LPT2"), std::nullopt);
}

TEST(HostSettings, ALaterLineWinsAndEmptyValuesAreKept) {
  HostSettings s;
  int line = 0;
  // The two spellings are one name, so the second replaces the first. COM1 is present with an
  // empty value, which get() tells apart from a name that was never set.
  ASSERT_TRUE(s.parse("LPT1 = file:/a\nlpt1 = file:/b\nCOM1 =\n", line));
  EXPECT_EQ(s.get("LPT1"), "file:/b");
  EXPECT_EQ(s.get("COM1"), "");
}

TEST(HostSettings, TheFirstBadLineIsNamedAndNothingIsTakenOver) {
  using namespace std::literals;
  struct Case {
    std::string_view text;
    int line;
  } const cases[] = {
      {"FOO = 1\n"sv, 1},                    // unknown name
      {"C = /\nLPT4 = none\n"sv, 2},         // no such port
      {"\n\n; comment\nC /home\n"sv, 4},     // no '='
      {"C = /\n = /x\n"sv, 2},               // no name
      {"LPT1 ; = file:/x\n"sv, 1},           // the '=' is inside the comment
      {"AA = /\n"sv, 1},                     // not a drive letter
      {"C = /\r\nA = /mnt/\x1b[2J\n"sv, 2},  // control bytes in a value
      {"C = /\nB = /x\0y\n"sv, 2},           // a NUL would cut the path short
  };
  for (const Case& c : cases) {
    HostSettings s;
    // Set beforehand to show that a failed parse neither clears nor adds anything. Several cases
    // have a valid "C = /" before the bad line, and even that must not appear in the values.
    s.set("LPT1", "none");
    int line = 0;
    EXPECT_FALSE(s.parse(c.text, line)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(s.values(), (std::map<std::string, std::string>{{"LPT1", "none"}})) << c.text;
  }
}

TEST(HostSettings, KnownNames) {
  for (const char* name : {"A", "z", "C", "LPT1", "lpt3", "COM1", "Com2", "PRN", "aux"})
    EXPECT_TRUE(HostSettings::known_name(name)) << name;
  // " C" is refused because blanks are not trimmed here, although parse() accepts a name with
  // blanks before it.
  for (const char* name : {"", "LPT0", "LPT4", "COM3", "CON", "AB", "1", "LPT", "PRN1", " C"})
    EXPECT_FALSE(HostSettings::known_name(name)) << name;
}

TEST(HostSettings, AByteOrderMarkFromAnEditorIsNoPartOfTheFirstName) {
  HostSettings s;
  int line = 0;
  // The literal is split after the mark because the C that follows is a hex digit and would be
  // read as part of \xBF.
  ASSERT_TRUE(
      s.parse("\xEF\xBB\xBF"
              "C = /data\n",
              line));
  EXPECT_EQ(s.get("C"), "/data");
}

TEST(HostSettings, EnvironmentOverridesTheFile) {
  HostSettings s;
  int line = 0;
  ASSERT_TRUE(s.parse("LPT1 = none\nC = /\n", line));
  // The name is what follows KRO_, in any case, so KRO_c replaces C. Unlike in the file, an
  // unknown name such as DEBUG is passed over without an error. So are an entry without '=' and
  // one where the prefix is not at the start. Blanks inside a value are kept.
  char lpt1[] = "KRO_LPT1=file:/tmp/lpt1 out";
  char drive[] = "KRO_c=/home/ann";
  char other[] = "KRO_DEBUG=1";
  char path[] = "PATH=/usr/bin";
  char unset[] = "KRO_COM1";
  char prefixed[] = "XKRO_LPT2=file:/x";
  char* envp[] = {lpt1, drive, other, path, unset, prefixed, nullptr};
  s.apply_environment(envp);
  const std::map<std::string, std::string> expected = {{"C", "/home/ann"},
                                                       {"LPT1", "file:/tmp/lpt1 out"}};
  EXPECT_EQ(s.values(), expected);
  // A null environment is accepted and leaves the values as they are.
  s.apply_environment(nullptr);
  EXPECT_EQ(s.values(), expected);
}

}  // namespace
}  // namespace kro
