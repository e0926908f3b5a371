// Text rules of the signature document. The document is never parsed as XML: every rule works on
// its bytes, finds the first occurrence of a literal and compares bytes exactly. Pure functions,
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mopaksign {

// What follows the first `startTag` (the whole text when absent), cut before the first `endTag`
// after it (to the end when absent).
std::string textBetween(const std::string& text, const std::string& startTag, const std::string& endTag);

// The value of the first `name="..."` (also matching the end of a longer name); empty when absent.
std::string getAttribute(const std::string& element, const std::string& name);

std::string stripLineBreaks(const std::string& text);

// Removes what lies between a ">" followed by a space and the next "<"; one linear pass.
std::string removeInterTagText(const std::string& text);

// "<A B="1"/>" becomes "<A B="1"></A>"; one linear pass.
std::string expandEmptyElements(const std::string& text);

// Line breaks removed, then lines of 64 characters each ended by LF.
std::string wrapBase64Lines(const std::string& text);

// Standard Base64 through OpenSSL's streaming decoder; a damaged text gives what was decoded
// before the damage, never an error.
std::string base64Decode(const std::string& text);

// Standard Base64 with "=" padding, one line.
std::string base64Encode(const unsigned char* bytes, std::size_t length);

// "%02x" per byte for at most the first 510 bytes.
std::string toHex(const unsigned char* bytes, std::size_t length);

// The text read as an unsigned 16-bit hexadecimal number the way stream extraction reads it;
// its low 8 bits.
unsigned char hexByteValue(const std::string& text);

// UTF-16 to UTF-8 and UTF-8 to UTF-16, strict: empty when the text is not well formed.
std::string wideToUtf8String(const std::u16string& text);
std::u16string utf8ToWideString(const std::string& text);

// UTF-8 to the process's ANSI code page; empty when a conversion fails.
std::string utf8ToAnsiString(const std::string& text);

}  // namespace mopaksign
