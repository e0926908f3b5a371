/*
 * Puts the key into the given format and throws the resulting text as the exception that failed
 * lookups and repeated registrations share.
 */
#include "Services/Core/NoSuchServiceException.h"

#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::services::core {

void ThrowNoSuchService(const char* format, const kadrel::data::IZKString* key) {
  kadrel::ZKRef<kadrel::data::IZKString> message;
  kadrel::data::FormatString(message.Out(), format, key);
  throw NoSuchServiceException(message.Get());
}

}  // namespace quaxo::services::core
