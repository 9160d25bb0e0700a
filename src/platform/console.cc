#include "platform/console.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "platform/host.h"
#include "platform/text.h"

namespace {

const char* const kHighHalf[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

bool g_translate = false;

void emit(const char* bytes, size_t length) {
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->console_sink != nullptr) {
    seam->console_sink->append(bytes, length);
  } else {
    std::fwrite(bytes, 1, length, stdout);
  }
}

}  // namespace

void console_begin() {
  const HostSeam* seam = host_seam();
  if (seam != nullptr && seam->console_utf8 >= 0) {
    g_translate = seam->console_utf8 == 1;
    return;
  }
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  g_translate = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void console_write(const char* bytes, size_t length) {
  if (!g_translate) {
    emit(bytes, length);
    return;
  }
  size_t plain = 0;  // start of the run of bytes below 0x80 not yet written
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) continue;
    emit(bytes + plain, i - plain);
    const char* wide = kHighHalf[c - 0x80];
    emit(wide, std::strlen(wide));
    plain = i + 1;
  }
  emit(bytes + plain, length - plain);
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  console_write(text.data(), text.size());
}

void console_flush() { std::fflush(stdout); }
