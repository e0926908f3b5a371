/*
 * Translates event scopes to names and back, and result codes to names. An unknown scope throws,
 * whereas an unknown code still yields a printable name.
 */
#include "Event/EventScope.h"

#include <cstring>

namespace quaxo::event {

const char* EventScopeName(int32_t scope) {
  if (scope == 0) return "GLOBAL";
  if (scope == 1) return "APPLICATION";
  throw EventScopeException();
}

int32_t EventScopeFromName(const char* name) {
  // The null test must precede strcmp, which requires a valid string; null thus falls through to
  // the throw.
  if (name != nullptr && std::strcmp(name, "GLOBAL") == 0) return 0;
  if (name != nullptr && std::strcmp(name, "APPLICATION") == 0) return 1;
  throw EventScopeException();
}

const char* EventErrorCodeName(int32_t code) {
  switch (code) {
    case kEventErrorCode_Success:
      return "kEventErrorCode_Success";
    case kEventErrorCode_OperationFailed:
      return "kEventErrorCode_OperationFailed";
    case kEventErrorCode_LastValue:
      return "kEventErrorCode_LastValue";
    default:
      return "kEventErrorCode_Unknown";
  }
}

}  // namespace quaxo::event
