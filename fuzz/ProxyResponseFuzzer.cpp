// The proxy service's response reader over any payload, as the bus delivers a
// "torvex.SuiteMessage.mirro.app.ProxySettingsResponse" message to it.
//
// Input: the payload bytes. Properties: nothing escapes the listener; credentials are accepted
// only with a user name; the bytes after the first zero change nothing; and no log line written
// while reading holds the credentials received. Limits: the input size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Services/Torvex/TorvexMessageRecord.h"
#include "Services/Zorbel/ProxyService.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/Log.h"

namespace {

constexpr size_t kMaxInputBytes = 16 * 1024;
// Shorter credentials would be found inside unrelated log text by chance.
constexpr size_t kShortestSearched = 4;

using quaxo::services::zorbel::ProxyService;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;
using zorbel::fuzz::FormattingLog;

struct Answer {
  bool received = false;
  std::string userName;
  std::string password;
  bool operator==(const Answer&) const = default;
};

Answer Read(const std::string& payload) {
  kadrel::ZKRef<ProxyService> service;
  ProxyService::Create(service.Out());
  quaxo::services::torvex::TorvexMessageRecord message;
  message.type = "torvex.SuiteMessage.mirro.app.ProxySettingsResponse";
  message.appId = "XORMDESK";
  message.payload = payload;
  try {
    ProxyService::OnProxySettingsResponse(&message, service.Get());
  } catch (...) {
    Fail("an exception escaped the response listener");
  }
  Answer answer;
  // Never activated, so never pending: the answer comes at once.
  answer.received = service->GetProxyCredentials(answer.userName, answer.password);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  static kadrel::impl::Immortal<FormattingLog> log(true);
  log.Get()->lines.clear();
  kadrel::util::SetDefaultLog(log.Get());

  const std::string payload(reinterpret_cast<const char*>(data), size);
  const Answer answer = Read(payload);
  if (answer.received) Check(!answer.userName.empty(), "credentials accepted without a user name");
  if (!answer.received) Check(answer.userName.empty() && answer.password.empty(), "outputs changed on false");

  for (const std::string& line : log.Get()->lines) {
    for (const std::string* secret : {&answer.userName, &answer.password}) {
      if (secret->size() >= kShortestSearched && line.find(*secret) != std::string::npos)
        Fail("a log line holds the credentials: " + line);
    }
  }

  const size_t zero = payload.find('\0');
  if (zero != std::string::npos && !(Read(payload.substr(0, zero)) == answer))
    Fail("the bytes after the first zero changed the answer");
  return 0;
}
