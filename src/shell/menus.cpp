// The menu line blocks and the screens built from them.
#include "shell/menus.h"

#include <array>
#include <string_view>

#include "platform/cp437.h"

namespace kro {

namespace {
// Lines per block, blocks 1..55.
constexpr int kBlockSizes[MenuTexts::kBlocks] = {
    4, 18, 2, 4, 2, 4, 18, 2, 4, 18, 2, 4, 2,  4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4,
    2, 4,  2, 4, 2, 4, 2,  4, 2, 4,  2, 4, 18, 2, 4, 2, 2, 2, 2, 2, 4, 2, 4, 2, 2, 2, 9};

// The index of each block's first line among all lines.
constexpr auto kBlockStarts = [] {
  std::array<int, MenuTexts::kBlocks> starts{};
  int n = 0;
  for (int b = 0; b < MenuTexts::kBlocks; ++b) {
    starts[static_cast<size_t>(b)] = n;
    n += kBlockSizes[b];
  }
  return starts;
}();
static_assert(kBlockStarts.back() + kBlockSizes[MenuTexts::kBlocks - 1] == MenuTexts::kLines);

struct MenuBlocks {
  int header, body, legend;  // block numbers, 0 = none
};

// Menu screen n: its header, body and legend blocks.
constexpr MenuBlocks kMenus[menu_screen::kLast + 1] = {
    {1, 2, 3},   {4, 0, 5},   {6, 7, 8},   {9, 10, 11}, {12, 0, 13},  {14, 0, 15}, {16, 0, 17},
    {18, 0, 19}, {20, 0, 21}, {22, 0, 23}, {24, 0, 25}, {26, 0, 27},  {28, 0, 29}, {30, 0, 31},
    {32, 0, 33}, {34, 0, 35}, {36, 0, 37}, {38, 0, 39}, {40, 41, 42}, {43, 0, 44}, {45, 0, 46},
    {47, 0, 48}, {49, 0, 50}, {51, 0, 52}, {26, 0, 54}, {14, 0, 53},
};

constexpr auto kLineEnds = [] {
  std::array<bool, 256> ends{};
  for (unsigned char b : {10, 13, 0, 26}) ends[b] = true;
  return ends;
}();

bool is_line_end(unsigned char b) {
  return kLineEnds[b];
}

// One line as read_menu_line does: line ends before the first byte are
// skipped; end of file before the line is ended is a failure.
// The next line that is not empty; a last line without its end is not taken.
bool read_menu_line(std::string_view bytes, size_t& pos, std::string_view& line) {
  while (pos < bytes.size()) {
    const size_t start = pos;
    while (pos < bytes.size() && !is_line_end(static_cast<unsigned char>(bytes[pos]))) ++pos;
    if (pos == bytes.size()) return false;
    if (pos++ > start) {
      line = bytes.substr(start, pos - 1 - start);
      return true;
    }
  }
  return false;
}
}  // namespace

int menu_block_size(int block) {
  return block >= 1 && block <= MenuTexts::kBlocks ? kBlockSizes[block - 1] : 0;
}

int MenuTexts::load_menu_texts(const std::string* bytes) {
  text_.clear();
  lines_.fill(Span{});
  if (!bytes) return 1;
  // The text never grows in CP437: one allocation for all the lines.
  text_.reserve(bytes->size());
  size_t pos = 0;
  bool failed = false;
  std::string_view raw;
  for (Span& l : lines_) {
    if (!read_menu_line(*bytes, pos, raw)) {
      failed = true;
      continue;
    }
    const size_t begin = text_.size();
    append_as_cp437(text_, raw);
    if (text_.size() - begin > 80) text_.resize(begin + 80);
    l = Span{static_cast<uint32_t>(begin), static_cast<uint32_t>(text_.size() - begin)};
  }
  return failed ? 1 : 0;
}

std::string_view MenuTexts::line(int block, int k) const {
  if (block < 1 || block > kBlocks || k < 1 || k > kBlockSizes[block - 1]) return {};
  const Span& l = lines_[static_cast<size_t>(kBlockStarts[block - 1] + k - 1)];
  return std::string_view(text_).substr(l.begin, l.size);
}

void MenuTexts::draw_menu(int n) {
  screen_.clear_window(0, 0, 79, 24);
  current_menu_ = n;
  if (n < 0 || n > menu_screen::kLast) return;
  const MenuBlocks& m = kMenus[n];
  uint16_t normal = screen_.normal();
  int header_lines = (n == menu_screen::kShortHeaderA || n == menu_screen::kShortHeaderB) ? 2 : 4;
  for (int k = 1; k <= header_lines; ++k) screen_.put_text(0, k - 1, normal, line(m.header, k));
  if (m.body)
    for (int k = 1; k <= 18; ++k) screen_.put_text(0, 3 + k, normal, line(m.body, k));
  screen_.clear_row(22, screen_.inverse());
  screen_.put_text(0, 23, normal, line(m.legend, 1));
  screen_.put_text(0, 24, normal, line(m.legend, 2));
  if (n == menu_screen::kMain) {
    for (int i = 0; i < 4; ++i)
      screen_.put_text(40, 13 + i, screen_.bright(), printers_.printer_label[i].view());
    screen_.put_text(41, 17, screen_.bright(), screen_.scheme().scheme_name);
  }
  if (n <= menu_screen::kLastWithPrinterModel) show_printer_model();
}

void MenuTexts::show_printer_model() {
  int16_t type = printer_type_ ? *printer_type_ : model::kNone;
  if (type == model::kNone) {
    screen_.put_text(0, 2, screen_.normal(), std::string(19, ' '));
    return;
  }
  const char* name = "???";
  switch (type) {
    case 0:
      name = "ORM";
      break;
    case 1:
      name = "ELK";
      break;
    case 2:
      name = "FEN";
      break;
    case 3:
      name = "ELK520";
      break;
    default:
      break;
  }
  // Cleared first: a shorter model name must not keep the tail of a longer one.
  screen_.put_text(0, 2, screen_.normal(), std::string(19, ' '));
  screen_.put_text(0, 2, screen_.normal(), "Printer:");
  screen_.put_text(8, 2, screen_.bright(), name);
}

}  // namespace kro
