// Standard Base64 (A-Z, a-z, 0-9, "+", "/", "=" padding). No state; any thread may call.
#pragma once

#include <string>

namespace kadrel::data {
class IZKMutableString;
}

namespace quaxo::utility {

// Appends the Base64 form of the text's bytes (up to its terminator) to `out`, with CR LF
// before a group whenever the line already holds 72 characters; the text never ends with a
// line break. False, with nothing appended, for a null text or string or when the encoder
// fails. Never raises.
bool Base64Encode(const char* text, kadrel::data::IZKMutableString* out);
// The bytes of the Base64 text. Characters outside the alphabet (line breaks, blanks) are
// skipped. The output is sized from the input.
std::string Base64Decode(const std::string& text);

}  // namespace quaxo::utility
