// CP437 <-> Unicode. The table is the IBM PC code page 437 as the video BIOS
// font draws it, with the graphic glyphs of the control range.
#include "platform/cp437.h"

#include <array>

namespace kro {
namespace {

constexpr std::array<char32_t, 256> kTable = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Unicode back to the byte: the code points the table holds lie in a few
// pages of 256, so a page index and those pages find any byte in two steps.
// A byte whose glyph two bytes share is the lower one, and Greek beta is
// drawn by the glyph of sharp s. 0 in a page: no byte (byte 0 draws a blank,
// which is the space's).
constexpr size_t kPageSpan = 0x27;  // pages 0x00-0x26 hold every code point above ASCII
constexpr char32_t kBeta = 0x03B2;

constexpr size_t count_pages() {
  bool used[kPageSpan] = {};
  used[kBeta >> 8] = true;
  for (int i = 1; i < 256; ++i)
    if (kTable[i] >= 0x80) used[kTable[i] >> 8] = true;
  size_t n = 0;
  for (bool u : used) n += u ? 1 : 0;
  return n;
}

struct ReverseMap {
  std::array<uint8_t, kPageSpan> page_of{};  // 1 + index in pages, 0 = no page
  std::array<std::array<uint8_t, 256>, count_pages()> pages{};
};

constexpr ReverseMap kReverse = [] {
  ReverseMap r{};
  size_t next = 0;
  auto put = [&](char32_t cp, uint8_t byte) {
    uint8_t& page = r.page_of[cp >> 8];
    if (page == 0) page = static_cast<uint8_t>(++next);
    r.pages[page - 1u][cp & 0xFF] = byte;
  };
  put(kBeta, 0xE1);
  // Downwards, so that the lower of two bytes with one glyph is kept.
  for (int i = 255; i >= 1; --i)
    if (kTable[i] >= 0x80) put(kTable[i], static_cast<uint8_t>(i));
  return r;
}();

// The byte for a code point above ASCII, 0 when there is none.
inline uint8_t reverse_byte(char32_t cp) {
  if ((cp >> 8) >= kPageSpan) return 0;
  uint8_t page = kReverse.page_of[cp >> 8];
  return page == 0 ? 0 : kReverse.pages[page - 1u][cp & 0xFF];
}

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) {
  return kTable[byte];
}

int unicode_to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  uint8_t byte = reverse_byte(cp);
  return byte == 0 ? -1 : byte;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {
// One UTF-8 sequence at p (n bytes left, n > 0): its length, 0 when invalid.
// Overlong forms and surrogates are invalid, so that CP437 text is not misread.
inline size_t decode_at(const unsigned char* p, size_t n, char32_t& cp) {
  const unsigned char b0 = p[0];
  auto tail = [p](size_t i) { return (p[i] & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    if (n < 2 || !tail(1)) return 0;
    char32_t v = (char32_t{b0} & 0x1F) << 6 | (p[1] & 0x3F);
    if (v < 0x80) return 0;
    cp = v;
    return 2;
  }
  if ((b0 & 0xF0) == 0xE0) {
    if (n < 3 || !tail(1) || !tail(2)) return 0;
    char32_t v = (char32_t{b0} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return 3;
  }
  if ((b0 & 0xF8) == 0xF0) {
    if (n < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
    char32_t v = (char32_t{b0} & 0x07) << 18 | char32_t{p[1] & 0x3Fu} << 12 |
                 char32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3F);
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    cp = v;
    return 4;
  }
  return 0;
}
}  // namespace

size_t decode_utf8(std::string_view text, size_t pos, char32_t& cp) {
  if (pos >= text.size()) return 0;
  return decode_at(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos,
                   cp);
}

void append_as_cp437(std::string& out, std::string_view line) {
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  const size_t start = out.size();
  out.append(line);
  size_t pos = 0;
  while (pos < n && in[pos] < 0x80) ++pos;
  if (pos == n) return;
  // Each character gives one byte: the result fits in the copy, which holds
  // the ASCII start already.
  char* o = out.data() + start + pos;
  while (pos < n) {
    if (in[pos] < 0x80) {
      *o++ = static_cast<char>(in[pos++]);
      continue;
    }
    char32_t cp;
    size_t len = decode_at(in + pos, n - pos, cp);
    if (len == 0) {  // not UTF-8: the line is CP437 already
      out.replace(start, out.size() - start, line);
      return;
    }
    uint8_t b = reverse_byte(cp);
    *o++ = static_cast<char>(b == 0 ? '?' : b);
    pos += len;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::string utf8_or_cp437_to_cp437(std::string_view line) {
  std::string out;
  append_as_cp437(out, line);
  return out;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace kro
