// The failure of a command's own step (the load and set-menu commands): a message with a
// result code and a kind (always 2 here). It is not a ZorbelException, so the bridge's
// catch-all answers it; nothing catches it by its type.
#pragma once

#include <cstdint>

#include "Zorbel.h"
#include "kadrel/base/ZKException.h"

namespace quaxo::services::extensioncalls::commands {

class CommandException : public kadrel::base::ZKException {
 public:
  CommandException(const kadrel::data::IZKString* message, ZorbelErrorCode code, int32_t kind)
      : ZKException(message), m_code(code), m_kind(kind) {}

  ZorbelErrorCode Code() const { return m_code; }
  int32_t Kind() const { return m_kind; }

 private:
  ZorbelErrorCode m_code;
  int32_t m_kind;
};

// Formats the message with the foundation formatter and throws the exception.
[[noreturn]] void ThrowCommandException(int32_t kind, ZorbelErrorCode code, const char* format, ...);

}  // namespace quaxo::services::extensioncalls::commands
