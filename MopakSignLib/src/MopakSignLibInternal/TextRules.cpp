/*
 * Cuts, rewrites and converts the text of a signature document by plain byte searches, and wraps
 * the Base64, hexadecimal and character set conversions built on them. The functions keep no state
 * and return new strings. A missing tag, damaged Base64 or a failed conversion shows up as a
 * shortened, empty or unchanged result and not as an error code, so callers must judge the result
 * themselves. Decoding passes through wrapBase64Lines, and the ANSI conversion goes by way of
 * UTF-16.
 */
#include "MopakSignLibInternal/TextRules.h"

#include <openssl/evp.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "win32posix/win32.h"

namespace mopaksign {

std::string textBetween(const std::string& text, const std::string& startTag, const std::string& endTag) {
  std::size_t begin = text.find(startTag);
  begin = begin == std::string::npos ? 0 : begin + startTag.size();
  // The search starts after the start tag, so an end tag that stands earlier is ignored:
  // "</a><a>x</a>" gives "x".
  std::size_t end = text.find(endTag, begin);
  if (end == std::string::npos) end = text.size();
  return text.substr(begin, end - begin);
}

std::string getAttribute(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(name + "=\"");
  if (at == std::string::npos) return {};
  // The 2 covers the equals sign and the opening quote.
  const std::size_t begin = at + name.size() + 2;
  std::size_t end = element.find('"', begin);
  if (end == std::string::npos) end = element.size();
  return element.substr(begin, end - begin);
}

std::string stripLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') result += c;
  }
  return result;
}

std::string removeInterTagText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    result += c;
    ++i;
    // Only a space directly after ">" starts a cut: "<a> x<b>" becomes "<a><b>", while a line
    // break after ">" keeps what follows it.
    if (c == '>' && i < text.size() && text[i] == ' ') {
      const std::size_t next = text.find('<', i);
      // Without another "<" the tail is not between tags and is kept.
      if (next == std::string::npos) {
        result.append(text, i, std::string::npos);
        break;
      }
      i = next;
    }
  }
  return result;
}

std::string expandEmptyElements(const std::string& text) {
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t close = text.find("/>", position);
    if (close == std::string::npos) {
      result.append(text, position, std::string::npos);
      break;
    }
    // The backward search for "<" stops here, so text already written is never scanned again and
    // the pass stays linear.
    const std::size_t pieceStart = result.size();
    result.append(text, position, close - position);
    result += '>';
    // The start tag lies inside the piece just appended; a "/>" with nothing to close is
    // consumed and the piece stays as it was.
    std::size_t open = result.size();
    while (open > pieceStart && result[open - 1] != '<') --open;
    if (open > pieceStart) {
      --open;
      // The name ends at the first space or else at the ">" just appended, so the second search
      // cannot fail.
      std::size_t nameEnd = result.find(' ', open);
      if (nameEnd == std::string::npos) nameEnd = result.find('>', open);
      const std::string name = result.substr(open + 1, nameEnd - open - 1);
      result += "</";
      result += name;
      result += '>';
    } else {
      // Takes back the added ">" and restores the original "/>".
      result.pop_back();
      result += "/>";
    }
    position = close + 2;
  }
  return result;
}

std::string wrapBase64Lines(const std::string& text) {
  const std::string flat = stripLineBreaks(text);
  std::string result;
  result.reserve(flat.size() + flat.size() / 64 + 1);
  // 130 characters give lines of 64, 64 and 2; the last one gets its line feed too.
  for (std::size_t i = 0; i < flat.size(); i += 64) {
    result.append(flat, i, 64);
    result += '\n';
  }
  return result;
}

std::string base64Decode(const std::string& text) {
  const std::string wrapped = wrapBase64Lines(text);
  // Room for three bytes from every four characters, with spare bytes so that the index of the
  // next write stays valid even for empty input.
  std::string result(wrapped.size() / 4 * 3 + 3, '\0');
  EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  if (context == nullptr) return {};
  EVP_DecodeInit(context);
  int written = 0;
  std::size_t total = 0;
  // Fed in slices: the decoder takes an int length.
  for (std::size_t offset = 0; offset < wrapped.size(); offset += 1 << 20) {
    const int slice = static_cast<int>(std::min<std::size_t>(wrapped.size() - offset, 1 << 20));
    const int status = EVP_DecodeUpdate(context, reinterpret_cast<unsigned char*>(&result[total]), &written,
                                        reinterpret_cast<const unsigned char*>(wrapped.data() + offset), slice);
    // Counted before the status is looked at, so bytes decoded ahead of the damage are kept.
    if (written > 0) total += static_cast<std::size_t>(written);
    if (status < 0) {
      EVP_ENCODE_CTX_free(context);
      result.resize(total);
      return result;
    }
  }
  written = 0;
  EVP_DecodeFinal(context, reinterpret_cast<unsigned char*>(&result[total]), &written);
  if (written > 0) total += static_cast<std::size_t>(written);
  EVP_ENCODE_CTX_free(context);
  result.resize(total);
  return result;
}

std::string base64Encode(const unsigned char* bytes, std::size_t length) {
  // The extra byte is for the null that EVP_EncodeBlock writes and the resize removes: one input
  // byte needs 5 and leaves 4.
  std::string result(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(result.data()), bytes, static_cast<int>(length));
  result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return result;
}

std::string toHex(const unsigned char* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  const std::size_t count = std::min<std::size_t>(length, 510);
  std::string result;
  result.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    result += digits[bytes[i] >> 4];
    result += digits[bytes[i] & 0x0F];
  }
  return result;
}

unsigned char hexByteValue(const std::string& text) {
  std::istringstream stream(text);
  unsigned short value = 0;
  // Text that is no number gives 0, and a value too large for 16 bits becomes 65535, so 255 is
  // returned.
  stream >> std::hex >> value;
  return static_cast<unsigned char>(value & 0xFF);
}

std::string wideToUtf8String(const std::u16string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call only measures. The length is passed explicitly, so no terminator is counted and
  // embedded nulls are converted like other characters.
  const int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, result.data(), size, nullptr, nullptr) !=
      size)
    return {};
  return result;
}

std::u16string utf8ToWideString(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::u16string result(static_cast<std::size_t>(size), u'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), size) != size) return {};
  return result;
}

std::string utf8ToAnsiString(const std::string& text) {
  const std::u16string wide = utf8ToWideString(text);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // No strict flag is passed here, unlike the UTF-8 conversions; malformed input has already been
  // turned into an empty string by utf8ToWideString.
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, wide.data(), length, result.data(), size, nullptr, nullptr) != size) return {};
  return result;
}

}  // namespace mopaksign
