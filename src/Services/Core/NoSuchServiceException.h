// Raised for a lookup of an unknown key ("Service not found: %@") and for a key registered
// twice ("Service already registered: %@").
#pragma once

#include "kadrel/base/ZKException.h"

namespace quaxo::services::core {

class NoSuchServiceException : public kadrel::base::ZKException {
 public:
  using kadrel::base::ZKException::ZKException;
};

// Throws the exception with the formatted message.
[[noreturn]] void ThrowNoSuchService(const char* format, const kadrel::data::IZKString* key);

}  // namespace quaxo::services::core
