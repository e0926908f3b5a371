// Names of the event scopes and of the event result codes, for the script bridge, the engine's
// event forwarding and logs. No state; any thread may call.
#pragma once

#include <cstdint>
#include <exception>

namespace quaxo::event {

// A scope value or name that is neither GLOBAL nor APPLICATION. Carries no message.
class EventScopeException : public std::exception {};

// "GLOBAL" for 0, "APPLICATION" for 1; any other value throws EventScopeException.
const char* EventScopeName(int32_t scope);
// 0 for exactly "GLOBAL", 1 for exactly "APPLICATION"; null or any other text (no case folding,
// no trimming) throws EventScopeException.
int32_t EventScopeFromName(const char* name);

// Results of the exported listener and dispatch functions.
enum EventErrorCode : int32_t {
  kEventErrorCode_Success = 0,
  kEventErrorCode_OperationFailed = 1,
  kEventErrorCode_LastValue = 0x7FFFFFFF,
};

// "kEventErrorCode_Success", "kEventErrorCode_OperationFailed", "kEventErrorCode_LastValue";
// "kEventErrorCode_Unknown" for any other value.
const char* EventErrorCodeName(int32_t code);

}  // namespace quaxo::event
