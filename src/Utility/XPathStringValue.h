// A one-shot XPath lookup of a string in an XML text.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// The string value of the first node that the expression selects in the text: null when the
// text is null or does not parse (a document type declaration included), or when the result
// or its first node is not valid; "" when nothing is selected or the expression cannot be
// evaluated. A null expression raises ZKNullPtr.
const kadrel::data::IZKString* XPathStringValue(const kadrel::data::IZKString* text,
                                                const kadrel::data::IZKString* expression);

}  // namespace quaxo::utility
