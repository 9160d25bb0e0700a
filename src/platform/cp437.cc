#include "platform/cp437.h"

#include <cstring>

namespace {

const char* const kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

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

// Single-character strings for the printable ASCII range.
char g_ascii[128][2];

}  // namespace

const char* cp437_glyph(uint8_t c) {
  if (c < 0x20) return kLow[c];
  if (c == 0x7F) return "⌂";
  if (c >= 0x80) return kHigh[c - 0x80];
  g_ascii[c][0] = static_cast<char>(c);
  g_ascii[c][1] = '\0';
  return g_ascii[c];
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

bool utf8_to_cp437(const std::string& text, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The glyph whose UTF-8 form begins here; the longest wins.
    int best = -1;
    size_t best_length = 0;
    for (int b = 0; b < 256; ++b) {
      if (b >= 0x20 && b < 0x7F) continue;
      const char* glyph = cp437_glyph(static_cast<uint8_t>(b));
      const size_t n = std::strlen(glyph);
      if (n > best_length && text.compare(i, n, glyph) == 0) {
        best = b;
        best_length = n;
      }
    }
    if (best < 0) return false;
    out->push_back(static_cast<char>(best));
    i += best_length;
  }
  return true;
}
