// Conversion between JSON text and trees of foundation objects, done by RapidJSON.
//
// ParseJSON: an object becomes a MutableMap (members added in text order with AddIfAbsent, so
// the first of two equal names wins), an array a MutableList, a string an immutable string cut
// at its first zero character, a number an Int (32- or 64-bit), a Uint (2^63 to 2^64 - 1) or a
// Double (fraction, exponent or beyond 64 bits; zero becomes Int 0), true/false the Bool
// objects and null Nil. Nesting deeper than kMaxJSONDepth is refused like any bad text.
//
// WriteJSON: compact text of a map or a list. Members follow the map's iteration order. A
// string value that holds one JSON value other than a number is written as that value (the
// string "true" becomes true, "[1,2]" an array); any other string is written as a JSON string
// of its whole text (a zero character as \u0000).
//
// Both work on their own local state and may run on several threads at once; the tree given
// to WriteJSON must not change while it is written. Results are autoreleased.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace kadrel::util {

// Arrays and objects nested deeper than this are refused: the text may come from another
// process, and neither the conversion nor the writer may run out of stack on it.
inline constexpr int kMaxJSONDepth = 512;

// The root object of `text` (a map, a list or a scalar object). A null text throws
// ZKIllegalArgument "Empty JSON string"; text that is not exactly one JSON value (white space
// around it allowed) throws ZKIllegalArgument "Bad JSON data".
IZKType* ParseJSON(const data::IZKString* text);

// The compact JSON text of a map or a list. Throws ZKIllegalArgument: "Bad type (must be
// IZKList or IZKMap): %&" for another root, "Bad JSON map key type: %&" for a key that is not a
// string, "Bad JSON object Type: %&" for a value of any other class, "Bad JSON number: %@" for
// NaN or an infinity (JSON has no form for them) and "JSON nesting deeper than %d" for a tree
// nested deeper than kMaxJSONDepth (a list that holds itself included). A number object that
// is neither double, unsigned nor signed is logged as an error and written as null.
data::IZKString* WriteJSON(const IZKType* root);

}  // namespace kadrel::util
