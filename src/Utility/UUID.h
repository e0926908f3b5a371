// Random UUID text.
#pragma once

#include <string>

namespace quaxo::utility {

// A random (version 4, RFC 4122 variant) UUID from 16 bytes of the system's cryptographic
// generator, as 36 lower-case characters in the 8-4-4-4-12 form. A failing generator raises
// boost::uuids::entropy_error naming "BCryptOpenAlgorithmProvider" or "BCryptGenRandom", with
// the status as its code. Any thread may call.
std::string NewUUIDString();

}  // namespace quaxo::utility
