// Decimal numbers of the registry and the host as 32-bit values. The runtime's strtol is 64 bits
// here, so a text beyond the 32-bit range would wrap when narrowed; these saturate instead.
#pragma once

#include <cstdint>
#include <string>

namespace quaxo::internal {

// strtol's rules in base 10 (leading white space, an optional sign, then digits; text that is
// not a number gives 0), saturated to INT32_MIN..INT32_MAX.
int32_t ParseDecimalInt32(const std::string& text);

// The value of the text's leading decimal digits (no sign, no white space), 0 when there are
// none, saturated to INT32_MAX.
int32_t LeadingDigitsValue(const std::string& text);

}  // namespace quaxo::internal
