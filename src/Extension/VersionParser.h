// Version and range texts.
//
// A version text is one to three dot-separated numbers (each up to 999999999; leading zeros do
// not count) and an optional special text after a third dot. A range text is "[" or "(", a
// version, ",", a version, and "]" or ")"; both bounds are required and blanks are allowed
// only inside special texts. Faults raise ZKIllegalArgument; where a digit is expected and
// another character is found, "Wrong symbol '%c' in version: Must be a number" is logged at
// ERROR first. No state: any thread may call. Results are autoreleased.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::extension {

class IVersion;
class IVersionRange;

// Null, without an error, when the text's first character is not a digit.
IVersion* ParseVersion(const kadrel::data::IZKString* text);
// A text with a comma is a bracketed range; any other text is a version, meaning that version
// or any later one (null when ParseVersion gives null).
IVersionRange* ParseVersionRange(const kadrel::data::IZKString* text);

}  // namespace quaxo::extension
