// Escaping of text for XML content and attribute values.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// '"' becomes "&quot;", '&' "&amp;", '\'' "&apos;", '<' "&lt;", '>' "&gt;"; every other
// UTF-16 unit is copied. An autoreleased immutable string; null raises ZKNullPtr.
const kadrel::data::IZKString* XmlEscape(const kadrel::data::IZKString* text);

}  // namespace quaxo::utility
