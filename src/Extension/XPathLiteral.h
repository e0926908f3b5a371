// Texts from a manifest put into XPath expressions.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::extension {

// The text as an XPath string literal that selects exactly that text: between single quotes
// when it has none, else between double quotes when it has none, else a concat() of pieces
// that each lack one kind of quote. So a manifest id cannot change what an expression selects.
// Null raises ZKNullPtr. Autoreleased.
const kadrel::data::IZKString* XPathLiteral(const kadrel::data::IZKString* text);

}  // namespace quaxo::extension
