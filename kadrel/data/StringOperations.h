// The free functions through which the library makes, inspects and converts strings.
//
// They work on any kadrel::data::IZKString and return autoreleased objects. Any thread may call them on strings it
// may read. Number parsing reads at most the first 31 units of a text, up to its first unit
// that is not ASCII, with the 32-bit meanings of the runtime library's strtol (a value beyond
// the int32 range gives INT32_MAX or INT32_MIN).
#pragma once

#include <cstdint>

#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/ZKRange.h"

namespace kadrel::data {

class IZKMutableString;
class MutableList;
class MutableString;

// Factories beyond kadrel/data/StringFactories.h. A null string throws ZKNullPtr.
IZKString* Concat(const IZKString* first, const IZKString* second);
MutableString* MutableCopy(const IZKString* string);
// The text of a mutable string as an immutable one; the mutable string is empty afterwards.
IZKString* TakeString(IZKMutableString* string);

// Queries and pieces. A null "other" string throws ZKNullPtr; ranges outside the string throw
// ZKOutOfRange "Index out of bounds %d  [%d:%d]".
bool IsEmpty(const IZKString* string);
bool StartsWith(const IZKString* string, const IZKString* prefix);
bool EndsWith(const IZKString* string, const IZKString* suffix);
// The first occurrence, or {-1, 0}.
ZKRange RangeOf(const IZKString* string, const IZKString* needle);
// The first occurrence wholly inside `range`; an empty needle gives {range.location, 0}.
ZKRange RangeOfInRange(const IZKString* string, const IZKString* needle, ZKRange range);
IZKString* Substring(const IZKString* string, ZKRange range);
IZKString* SubstringFrom(const IZKString* string, int64_t index);
// The pieces between the separators, empty ones included (an empty string gives one empty
// piece). An empty separator gives the whole string as the one piece.
MutableList* Split(const IZKString* string, const IZKString* separator);

// Conversions.
// strtol in base 10; 0 when nothing can be read. Never throws.
int32_t IntValue(const IZKString* string);
// strtod; 0 when nothing can be read. Never throws.
double DoubleValue(const IZKString* string);
// strtol in `base`; when nothing can be read, the system error of "strtol".
int32_t ToInt(const IZKString* string, int32_t base);
// strtod; when nothing can be read, the system error of "strtod".
double ToDouble(const IZKString* string);
// A lower-cased copy, by the system's mapping (LCMapStringW).
IZKString* ToLower(const IZKString* string);
// Without white space (iswspace) at both ends; the string's own Clone when there is none.
IZKString* Trim(const IZKString* string);
// Percent-encoding of 8-bit text: letters, digits and "-._~" stay; a blank becomes "+" when
// `spaceAsPlus`; every other byte "%" and two lower-case hexadecimal digits.
IZKString* URLEncode(const char* text, bool spaceAsPlus);
// Replaces every occurrence of `find` (never searching inside an inserted replacement) and
// returns the number of replacements; an empty `find` replaces nothing.
int64_t ReplaceAll(IZKMutableString* string, const IZKString* find, const IZKString* replacement);

}  // namespace kadrel::data
