/*
 * Converts text between UTF-16 and UTF-8 in both directions without failing: input that is not
 * well formed becomes U+FFFD in the output. The overloads without a length find the terminator and
 * hand over to the ones with a length, which also accept embedded zeros. A null pointer is
 * accepted just by the overloads without a length and gives an empty string.
 */
#include <cstring>

#include "Internal.h"

namespace win32posix {

std::string Utf8FromUtf16(const WCHAR* text) {
  if (text == nullptr) return {};
  size_t length = 0;
  while (text[length] != 0) ++length;
  return Utf8FromUtf16(text, length);
}

std::string Utf8FromUtf16(const WCHAR* text, size_t length) {
  // Paths and names are mostly ASCII: that part is copied unit by unit without the encoder.
  size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  if (ascii == length) return out;
  // Reserves three bytes for each remaining unit, the worst case. A surrogate pair needs four
  // bytes for its two units, so it fits too.
  out.reserve(length + (length - ascii) * 2);
  for (size_t i = ascii; i < length; ++i) {
    uint32_t unit = text[i];
    uint32_t code = unit;
    // A high surrogate counts as half of a pair only with a low one right behind it. D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone half of either kind falls to the next
    // branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16FromUtf8(const char* text) {
  if (text == nullptr) return {};
  return Utf16FromUtf8(text, std::strlen(text));
}

std::u16string Utf16FromUtf8(const char* text, size_t length) {
  std::u16string out;
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char lead = bytes[i];
    uint32_t code;
    size_t need;
    uint32_t minimum;
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      // C0 and C1 are left out of the range below because they could start only overlong forms. F5
      // and above would exceed U+10FFFF.
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F, need = 1, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F, need = 2, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07, need = 3, minimum = 0x10000;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // A sequence ends at the first byte that is not a continuation byte; only the bytes that
    // belong to it are consumed, so a '/' after a bad lead byte survives.
    size_t taken = 1;
    while (taken <= need && i + taken < length && (bytes[i + taken] & 0xC0) == 0x80) {
      code = (code << 6) | (bytes[i + taken] & 0x3F);
      ++taken;
    }
    // Refuses sequences cut short, overlong forms, surrogates and values past U+10FFFF. E0 80 80
    // decodes to 0, below its minimum of 0x800, so all three bytes become one U+FFFD.
    if (taken != need + 1 || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out += u'\uFFFD';
      i += taken;
      continue;
    }
    i += taken;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

}  // namespace win32posix
