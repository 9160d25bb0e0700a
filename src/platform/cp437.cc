/*
 * Converts text between code page 437 and UTF-8 and folds the case of code page 437 letters. Two
 * glyph tables and an ASCII table answer byte to character through cp437_glyph; the way back
 * searches that same function's results, so the two directions cannot drift apart. utf8_character
 * is the one decoder beneath both the validity check and the conversion back, and it relies on a
 * NUL after the text.
 */
#include "platform/cp437.h"

#include <cstring>

#include "platform/text.h"

namespace {

const char* const kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// Indexed by byte minus 0x80, so order is meaning: 0x9B is entry 27, "¢". The last entry is a
// no-break space, escaped because it would look like a plain blank.
const char* const kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

// Single-character strings for the ASCII range, each a character and its
// terminating NUL: the printable ones are read from here.
struct AsciiStrings {
  char text[128][2];
  constexpr AsciiStrings() : text{} {
    for (int c = 0; c < 128; ++c) text[c][0] = static_cast<char>(c);
  }
};
constexpr AsciiStrings kAscii;

}  // namespace

const char* cp437_glyph(uint8_t c) {
  if (c < 0x20) return kLow[c];
  if (c == 0x7F) return "⌂";
  if (c >= 0x80) return kHigh[c - 0x80];
  return kAscii.text[c];
}

std::string cp437_to_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(ch);
    } else {
      out += cp437_glyph(c);
    }
  }
  return out;
}

// For E2 98 BA the lead byte leaves 2, the next makes 0x98 and the last 0x263A (☺), length 3. On a
// result of 0, *code may hold a partial value.
size_t utf8_character(const unsigned char* p, uint32_t* code) {
  const unsigned char c = p[0];
  size_t n = 0;
  uint32_t min = 0;
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    // The smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    min = 0x80;
    *code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
    *code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
    *code = c & 0x07;
  } else {
    // A continuation byte (0x80-0xBF) in lead position, or 0xF8 and above.
    return 0;
  }
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // a NUL ends it too
    *code = (*code << 6) | (p[i] & 0x3F);
  }
  const bool surrogate = *code >= 0xD800 && *code <= 0xDFFF;
  return *code < min || *code > 0x10FFFF || surrogate ? 0 : n;
}

bool is_utf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t code = 0;
    const size_t n = utf8_character(p, &code);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

namespace {

// The code page 437 byte whose character is `code`; false when none is.
bool cp437_of(uint32_t code, uint8_t* byte) {
  if (code >= 0x20 && code < 0x7F) {
    *byte = static_cast<uint8_t>(code);
    return true;
  }
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;  // 0x00's blank is the space's
    uint32_t glyph = 0;
    const char* text = cp437_glyph(static_cast<uint8_t>(b));
    if (utf8_character(reinterpret_cast<const unsigned char*>(text), &glyph) == std::strlen(text) && glyph == code) {
      *byte = static_cast<uint8_t>(b);
      return true;
    }
  }
  return false;
}

}  // namespace

// `out` must not be `text` itself, since it is emptied before the reading starts. On failure it
// keeps the characters converted so far.
bool utf8_to_cp437(const std::string& text, std::string* out) {
  out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t code = 0;
    const size_t n = utf8_character(p, &code);
    uint8_t byte = 0;
    if (n == 0 || !cp437_of(code, &byte)) return false;
    out->push_back(static_cast<char>(byte));
    p += n;
  }
  return true;
}

bool typed_to_cp437(const std::string& typed, std::string* out) {
  // A lone 0x82 is not UTF-8, so it stays as the byte for é. Valid UTF-8 that fails to convert is
  // not retried as raw bytes.
  if (is_utf8(typed)) return utf8_to_cp437(typed, out);
  *out = typed;
  return true;
}

char cp437_upper(char c) {
  // The code page's accented letters that have a capital in it; the
  // others (â, à, ÿ, ß, ...) have none there.
  static constexpr struct {
    unsigned char lower, upper;
  } kPairs[] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - ('a' - 'A'));
  // Where char is signed, 0x82 would be negative and equal no entry of the table.
  const auto u = static_cast<unsigned char>(c);
  for (const auto& pair : kPairs) {
    if (u == pair.lower) return static_cast<char>(pair.upper);
  }
  return c;
}

bool cp437_equal_blind(const std::string& a, const std::string& b) { return equal_blind(a, b, cp437_upper); }

// One byte becomes one byte, so the length never changes.
std::string cp437_upper_text(std::string text) {
  for (char& c : text) c = cp437_upper(c);
  return text;
}
