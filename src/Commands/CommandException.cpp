/*
 * Builds the message for a failed command step from printf-like arguments and throws it with its
 * code and kind.
 */
#include "Commands/CommandException.h"

#include <cstdarg>

#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::services::extensioncalls::commands {

void ThrowCommandException(int32_t kind, ZorbelErrorCode code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const kadrel::data::IZKString* message = kadrel::data::StringWithFormatV(format, arguments);
  // Must come before the throw, which leaves the function.
  va_end(arguments);
  throw CommandException(message, code, kind);
}

}  // namespace quaxo::services::extensioncalls::commands
