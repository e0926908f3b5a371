// The engine's named and listener requests over any name and parameter text: both come from
// the engine process.
//
// Input: the request name up to the first newline, the parameter text after it (up to its first
// zero byte). Both procedures are called directly on this thread, which is in no RPC call, so
// every request frame refuses at its caller check: what runs is the name's matching, the
// parameter reading before the frame and the catching and logging of what that raises.
// Properties: no exception leaves either procedure; invokeAsync always answers a text, and that
// text is "" or, for a listener request with its type, {"result":false} (nothing ran);
// invokeSync answers no text or, for the requests that answer even when refused, one of their
// fixed replies. Limits: the input size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Services/UI/HTML/Engine/NamedRequests.h"
#include "kadrel/base/AutoReleasePoolScope.h"

namespace {

constexpr size_t kMaxInputBytes = 16 * 1024;
constexpr const char* kUid = "00000000-0000-4000-8000-000000000000";

using zorbel::fuzz::Check;

bool IsRefusedReply(const std::string& reply) {
  return reply == "{\"result\":false}" || reply == "{\"result\":\"\"}" || reply == "{\"result\":\"\\\"\\\"\"}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  const size_t newline = input.find('\n');
  const std::string name = input.substr(0, newline);
  const std::string params = newline == std::string::npos ? "" : input.substr(newline + 1);
  kadrel::base::AutoReleasePoolScope pool;

  char* reply = nullptr;
  quaxo::services::ui::html::InvokeSync(kUid, name.c_str(), params.c_str(), &reply);
  if (reply != nullptr) {
    Check(IsRefusedReply(reply), "a refused named request answers only a fixed reply");
    std::free(reply);
  }
  reply = nullptr;
  quaxo::services::ui::html::InvokeAsync(kUid, name.c_str(), params.c_str(), "listener", &reply);
  Check(reply != nullptr && (reply[0] == '\0' || std::string(reply) == "{\"result\":false}"),
        "a refused listener request answers \"\" or false");
  std::free(reply);
  return 0;
}
