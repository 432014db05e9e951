// The terminal database look-up (term.h is kept out of the other terminal
// files: its capability macros take common names such as "lines").
#include "platform/terminal_caps.h"

#include <curses.h>
#include <term.h>
// The capability macros that share a name with a field of TerminalCaps; the
// values are read by name below.
#undef cursor_address
#undef clear_screen
#undef lines
#undef columns
#undef set_foreground
#undef set_background

#include <cstdlib>
#include <cstring>

namespace kro {

namespace {

const char* present(const char* s) {
  return s != nullptr && s != reinterpret_cast<const char*>(-1) ? s : nullptr;
}

std::string string_cap(const char* name) {
  const char* s = present(tigetstr(const_cast<char*>(name)));
  return s ? without_padding(s) : std::string();
}

std::string raw_cap(const char* name) {
  const char* s = present(tigetstr(const_cast<char*>(name)));
  return s ? std::string(s) : std::string();
}

int number_cap(const char* name) {
  int n = tigetnum(const_cast<char*>(name));
  return n < 0 ? 0 : n;
}

bool flag_cap(const char* name) {
  return tigetflag(const_cast<char*>(name)) > 0;
}

std::string with_parameters(const std::string& cap, long a, long b) {
  if (cap.empty()) return {};
  const char* s = present(tiparm(cap.c_str(), a, b));
  return s ? without_padding(s) : std::string();
}

// The keys the program tells apart; every other key the description names is
// still recognised whole, so its sequence never arrives as characters.
TermInput input_for_key(const char* name) {
  using Kind = TermInput::Kind;
  if (name[0] == 'k' && name[1] == 'f') {
    char* end = nullptr;
    long n = std::strtol(name + 2, &end, 10);
    if (end != name + 2 && *end == '\0' && n >= 1 && n <= 10)
      return TermInput::function_key(static_cast<int>(n));
    return TermInput::named(Kind::kOther);
  }
  struct Named {
    const char* cap;
    Kind kind;
  };
  static constexpr Named kNamed[] = {
      {"kcuu1", Kind::kUp},      {"kcud1", Kind::kDown},   {"kcub1", Kind::kLeft},
      {"kcuf1", Kind::kRight},   {"kdch1", Kind::kDelete}, {"kent", Kind::kEnter},
      {"kbs", Kind::kBackspace},
  };
  for (const auto& k : kNamed)
    if (std::strcmp(name, k.cap) == 0) return TermInput::named(k.kind);
  return TermInput::named(Kind::kOther);
}

}  // namespace

std::string without_padding(const char* capability) {
  std::string out;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string TerminalCaps::move_to(int row, int col) const {
  return with_parameters(cursor_address, row, col);
}

std::string TerminalCaps::foreground(int colour) const {
  return with_parameters(set_foreground, colour, 0);
}

std::string TerminalCaps::background(int colour) const {
  return with_parameters(set_background, colour, 0);
}

bool load_terminal_caps(TerminalCaps* caps, std::string* reason) {
  int status = 0;
  const char* type = std::getenv("TERM");
  std::string name = type ? type : "";
  // Only standard capabilities are used: the user-defined ones of the
  // description need not be read.
  use_extended_names(FALSE);
  if (setupterm(nullptr, 1, &status) != OK) {
    if (name.empty())
      *reason = "TERM is not set";
    else if (status == 0)
      *reason = "cannot use the terminal type \"" + name + "\": not in the terminal database";
    else
      *reason = "cannot use the terminal type \"" + name + "\": no terminal database";
    return false;
  }
  TerminalCaps c;
  c.cursor_address = raw_cap("cup");
  // A terminal without cursor addressing ("dumb") would show a blank screen.
  if (c.cursor_address.empty()) {
    del_curterm(cur_term);
    *reason = "the terminal type \"" + name +
              "\" cannot place the cursor: kro needs a full-screen terminal";
    return false;
  }
  c.enter_screen = string_cap("smcup");
  c.leave_screen = string_cap("rmcup");
  c.keypad_on = string_cap("smkx");
  c.keypad_off = string_cap("rmkx");
  c.clear_screen = string_cap("clear");
  c.attributes_off = string_cap("sgr0");
  c.bold = string_cap("bold");
  c.reverse = string_cap("rev");
  c.cursor_shown = string_cap("cnorm");
  c.cursor_hidden = string_cap("civis");
  c.margins_off = string_cap("rmam");
  c.margins_on = string_cap("smam");
  c.auto_margins = flag_cap("am");
  c.margin_glitch = flag_cap("xenl");
  c.colours = number_cap("colors");
  c.colour_pairs = number_cap("pairs");
  c.lines = number_cap("lines");
  c.columns = number_cap("cols");
  c.set_foreground = raw_cap("setaf");
  c.set_background = raw_cap("setab");
  // The named keys first, so that a sequence two capabilities share means the
  // key the program knows.
  std::vector<KeySequence> others;
  c.keys.reserve(STRCOUNT / 4);
  // By index: the description's strings are in the order of their names.
  for (int i = 0; i < STRCOUNT && strnames[i] != nullptr; ++i) {
    const char* cap = strnames[i];
    if (cap[0] != 'k') continue;
    const char* s = present(CUR Strings[i]);
    if (s == nullptr || *s == '\0') continue;
    TermInput input = input_for_key(cap);
    (input.kind == TermInput::Kind::kOther ? others : c.keys).push_back(KeySequence{s, input});
  }
  c.keys.insert(c.keys.end(), others.begin(), others.end());
  *caps = std::move(c);
  return true;
}

}  // namespace kro
