// The installed program: make install's layout under a prefix, the system
// directory found without SYSKRO, the man page against the help texts, and
// the bash completion.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

namespace fs = std::filesystem;

// Checks the program as a user gets it, once against its documentation and once as an installed
// tree. The first test gathers the options from the help output of the built binary and from the
// man page source, and compares the two as sets, so order and repetition do not count. The second
// installs the build into a temporary prefix, then runs rendering, preview and bash completion
// from there, so its later steps depend on the install having worked.
std::string help_of(std::vector<std::string> args) {
  args.insert(args.begin(), KRO_BINARY);
  std::string out, err;
  EXPECT_EQ(e2e::run_command(args, &out, &err), 0) << err;
  return out;
}

std::set<std::string> options_in(const std::string& text) {
  std::set<std::string> found;
  // An option counts only at the start of the text or after a blank, bracket, comma or bar, so the
  // hyphen in a word like re-sort is no match. The second group leaves that leading character out:
  // "[--copies" yields "--copies".
  std::regex option(R"((^|[\s\[,(|])(--[a-z][a-z-]*|-[a-z])\b)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
    found.insert((*it)[2]);
  return found;
}

TEST(Installed, TheManPageNamesEveryOptionOfTheHelpAndNoOther) {
  std::string man = file_text(std::string(KRO_SOURCE_DIR) + "/data/man/kro.1");
  man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
  // A font change becomes a blank, not nothing, so that an option after it still has a separator
  // in front: "\fB\-o\fR" ends up as " -o ".
  man = std::regex_replace(man, std::regex(R"(\\f[BIR])"), " ");
  std::string help;
  // The type of the whole braced list is deduced from the first element, which therefore spells
  // its type out.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"render", "--help"},
                                        {"print", "--help"},
                                        {"preview", "--help"},
                                        {"lookup", "--help"}})
    help += help_of(args);
  std::set<std::string> in_help = options_in(help), in_man = options_in(man);
  for (const std::string& o : in_help)
    EXPECT_TRUE(in_man.count(o)) << o << " is in the help but not in the man page";
  for (const std::string& o : in_man)
    EXPECT_TRUE(in_help.count(o)) << o << " is in the man page but in no help";
  // Every exit status and environment variable the help names.
  for (const char* s : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 5\n", ".B 6\n",
                        ".B 7\n", ".B 8\n", ".B 9\n", ".B 128+N\n"})
    EXPECT_NE(man.find(s), std::string::npos) << "exit status " << s;
  for (const char* v : {"SYSKRO", "USRKRO", "SCRNTYPE", "KRO_LPT1", "KRO_AUX"}) {
    EXPECT_NE(help.find(v), std::string::npos) << v;
    EXPECT_NE(man.find(v), std::string::npos) << v;
  }
  for (const char* c : {"render", "print", "preview", "lookup list", "lookup import",
                        "lookup export", "lookup resort", "lookup pack"})
    EXPECT_NE(man.find(std::string(".B kro ") + c), std::string::npos) << c;
}

TEST(Installed, RunsFromItsPrefixWithoutSyskroAndCompletes) {
  TempDir stage{"kro-install"};
  // cmake --install wants the top of the build tree, so the binary has to lie directly in it.
  std::string build = fs::path(KRO_BINARY).parent_path();
  std::string out, err;
  ASSERT_EQ(
      e2e::run_command({"cmake", "--install", build, "--prefix", stage.file("usr")}, &out, &err), 0)
      << err;
  for (const char* f :
       {"usr/bin/kro", "usr/share/kro/system/system.kro", "usr/share/kro/system/infodata.txt",
        "usr/share/man/man1/kro.1", "usr/share/bash-completion/completions/kro",
        "usr/share/kro/demo/PARTS.MSK", "usr/lib/kro/kro-preview.so"})
    EXPECT_TRUE(fs::exists(stage.file(f))) << f;

  // No SYSKRO: the installed system directory. No USRKRO: says what to give.
  std::string kro = stage.file("usr/bin/kro");
  // Variables inherited from the tester's shell would otherwise take the place of the directories
  // under test.
  std::string env = "env -u SYSKRO -u USRKRO ";
  ASSERT_EQ(e2e::run_command({"sh", "-c",
                              env + kro + " render PARTS --copies 1 --data " +
                                  stage.file("usr/share/kro/demo") + " > /dev/null"},
                             &out, &err),
            0)
      << err;
  // The installed program draws with the installed preview module.
  ASSERT_EQ(e2e::run_command({"sh", "-c",
                              env + kro + " preview PARTS --copies 1 -o - --data " +
                                  stage.file("usr/share/kro/demo")},
                             &out, &err),
            0)
      << err;
  EXPECT_EQ(out.substr(0, 4), "\x89PNG");
  EXPECT_EQ(e2e::run_command({"sh", "-c", env + kro + " render PARTS --copies 1"}, &out, &err), 3);
  EXPECT_NE(err.find("set USRKRO or give --data DIR"), std::string::npos) << err;

  // The completion offers commands, options and the masks of the data directory.
  std::string completion = stage.file("usr/share/bash-completion/completions/kro");
  // Plays bash's part: fills COMP_WORDS and COMP_CWORD, calls _kro and prints each reply on its
  // own line. The index counts from 0 with kro itself, so in "kro lookup im" the word being
  // completed is number 2.
  auto complete = [&](const std::string& words, int cword) {
    std::string script = "source " + completion + "; COMP_WORDS=(" + words +
                         "); COMP_CWORD=" + std::to_string(cword) +
                         "; _kro; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string o, e;
    e2e::run_command({"bash", "-c", script}, &o, &e);
    return o;
  };
  EXPECT_EQ(complete("kro ren", 1), "render\n");
  EXPECT_EQ(complete("kro lookup im", 2), "import\n");
  EXPECT_EQ(complete("kro render --as", 2), "--as-sent\n");
  // PAR is word 4, after kro, render, --data and the directory; the mask has to come from the
  // directory named earlier on the line.
  EXPECT_EQ(complete("kro render --data " + stage.file("usr/share/kro/demo") + " PAR", 4),
            "PARTS\n");
}

}  // namespace
}  // namespace kro::test
