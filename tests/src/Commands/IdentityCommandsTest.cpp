// The identity commands against the fake identity service, the user-id command and the
// token commands against the recording host (the token commands through the real token
// service, up to the completion's event).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/GrendCommands.h"
#include "Commands/KyroCommands.h"
#include "Internal/ZorbelException.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/Bool.h"
#include "tests/src/Commands/CommandFixture.h"
#include "tests/src/FakeKyroService.h"
#include "tests/src/MessagePump.h"

namespace {

using namespace quaxo::commands;
using kadrel::data::IZKString;
using zorbel::test::FakeKyroService;
using zorbel::test::FakeServiceContext;
using zorbel::test::Str;
using zorbel::test::Text;

// The texts the service was given (valid while the commands live), for operations without
// an out text; the jump's flag, the third argument, as "flag=0" or "flag=1".
std::vector<std::string> TextsOf(const FakeKyroService::Call& call) {
  // The fake records its arguments as raw machine words, so this helper has to know which of them
  // are pointers to texts and which are plain values.
  std::vector<std::string> texts;
  for (size_t index = 0; index < call.arguments.size(); ++index) {
    uintptr_t argument = call.arguments[index];
    // The flag is a number, not an address: read as a pointer it would mean a text at address 0 or
    // 1. The index is tied to the operation name because other operations have a text in third
    // place.
    if (call.operation == "AttemptSSOJumpWorkflows/12" && index == 2) {
      texts.push_back("flag=" + std::to_string(argument));
    } else {
      // A null pointer gets a text of its own, so that a missing text and an empty one ("")
      // compare as different. Building a std::string from null would be undefined.
      texts.push_back(argument == 0 ? "(null)" : reinterpret_cast<const char*>(argument));
    }
  }
  return texts;
}

// Puts the fake service into the context under the service's key, where the commands look it up,
// so these tests need no host. Tests steer the fake through result and outText and read back what
// it was given from calls.
class IdentityCommandsTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers below, so both kyro and context exist here.
  IdentityCommandsTest() { context->Put(quaxo::services::zorbel::IKyroService::ServiceKey(), kyro); }

  // Declared first, so the pool is open while the other members are created and, as members go in
  // reverse order, drains after them.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  FakeKyroService* kyro = FakeKyroService::New();
  FakeServiceContext* context = FakeServiceContext::New();
};

TEST_F(IdentityCommandsTest, EachCommandPassesItsTextsInOrderAndKeepsTheServiceCode) {
  // The value differs from the initial code 1 and from the 0 that Execute returns, so the three
  // checks in the loop can't pass by mixing them up.
  kyro->result = 7;
  struct Case {
    // A factory rather than a finished command, so that a command comes into being just before the
    // loop runs it.
    std::function<CmdKyroResultCode*()> create;
    const char* operation;
    std::vector<std::string> texts;  // with the jump's flag as "1"
    // Null for a command from which no line is expected.
    const char* line;
  };
  // Within a row the texts differ from one another, so two swapped arguments would show as a wrong
  // list. Empty texts stand in some rows to prove that they arrive as "" and don't turn into null.
  const Case cases[] = {
      {[&] { return CmdKyroDisconnectImpl::Create(context, Str("e"), Str("")); },
       "Disconnect",
       {"e", ""},
       "INFO KyroDisconnectRequest, ExtensionId = 'e'"},
      {[&] {
         return CmdKyroFetchAccessTokenImpl::Create(context, Str("e"), Str("r"), Str("c"), Str("s"), Str("u"), Str("v"),
                                                    Str("o"));
       },
       "FetchAccessToken/7",
       {"e", "r", "c", "s", "u", "v", "o"},
       "INFO KyroFetchAccessTokenRequest, ExtensionId = 'e'"},
      {[&] {
         return CmdKyroFetchContinueTokenImpl::Create(context, Str(""), Str("r"), Str("b"), Str("t"), Str("u"),
                                                      Str("s"), Str("o"), Str("l"));
       },
       "FetchContinueToken/8",
       {"", "r", "b", "t", "u", "s", "o", "l"},
       "INFO KyroFetchContinueTokenRequest, ExtensionId = ''"},
      {[&] { return CmdKyroLogoutUserImpl::Create(context, Str("e"), Str("r"), Str("c"), Str("u")); },
       "LogoutUser/4",
       {"e", "r", "c", "u"},
       "INFO CmdKyroLogoutUser, ExtensionId = 'e'"},
      {[&] { return CmdKyroSetProxyCredentialsImpl::Create(context, Str("e"), Str("user"), Str("")); },
       "SetProxyCredentials",
       {"e", "user", ""},
       nullptr},
      {[&] {
         return CmdKyroAttemptSSOJumpWorkflowsImpl::Create(context, Str("e"), Str("r"), kadrel::data::Bool::True(),
                                                           Str("u"), Str("c"), Str("s"), Str("o"), Str("g"), Str("t"),
                                                           Str("ts"), Str("tr"), Str("tl"));
       },
       "AttemptSSOJumpWorkflows/12",
       {"e", "r", "flag=1", "u", "c", "s", "o", "g", "t", "ts", "tr", "tl"},
       "INFO CmdKyroAttemptSSOJumpWorkflows, ExtensionId = 'e'"},
  };
  for (const Case& each : cases) {
    CmdKyroResultCode* command = each.create();
    // Before Execute the code reads 1, so a command that never ran can't be taken for one that
    // succeeded.
    EXPECT_EQ(command->GetResultCode(), 1) << each.operation;
    // Execute returns 0 although the service answered 7: the service's answer is reported through
    // GetResultCode alone.
    EXPECT_EQ(command->Execute(), 0) << each.operation;
    EXPECT_EQ(command->GetResultCode(), 7) << each.operation;
    // Fatal on purpose, since back() on an empty vector is undefined.
    ASSERT_FALSE(kyro->calls.empty());
    const FakeKyroService::Call& call = kyro->calls.back();
    EXPECT_EQ(call.operation, each.operation);
    EXPECT_EQ(TextsOf(call), each.texts) << each.operation;
    if (each.line != nullptr) {
      EXPECT_TRUE(log->Has(each.line)) << each.line;
    }
  }
  // The credentials command writes no line at all.
  for (const std::string& line : log->Lines()) EXPECT_EQ(line.find("user"), std::string::npos) << line;
}

// Covers the two connect commands, whose result is the reference text that the service hands out
// and not its code.
TEST_F(IdentityCommandsTest, ConnectTakesTheReferenceAndAnUndefinedEndpointIsNone) {
  kyro->outText = "ref-1";
  CmdKyroConnectImpl* connect = CmdKyroConnectImpl::Create(context, Str("e"));
  EXPECT_EQ(Text(connect->GetResult()), "");
  EXPECT_EQ(connect->Execute(), 0);
  EXPECT_EQ(Text(connect->GetResult()), "ref-1");
  EXPECT_TRUE(log->Has("INFO KyroConnectRequest, ExtensionId = 'e'"));
  // The match is case-sensitive: "undefined" reaches the service as a null endpoint, while
  // "Undefined" is passed on as an ordinary text.
  for (const char* endpoint : {"undefined", "Undefined"}) {
    CmdKyroConnectWithEndpointImpl* command = CmdKyroConnectWithEndpointImpl::Create(context, Str("e"), Str(endpoint));
    EXPECT_EQ(command->Execute(), 0);
    EXPECT_EQ(Text(command->GetResult()), "ref-1");
    // The last argument is the out text, so only the endpoint is read.
    const auto* given = reinterpret_cast<const char*>(kyro->calls.back().arguments[1]);
    EXPECT_EQ(given == nullptr ? "(null)" : std::string(given),
              std::string(endpoint) == "undefined" ? "(null)" : endpoint);
    // The log line shows the endpoint as the caller gave it, even where the service received null.
    EXPECT_TRUE(log->Has(std::string("INFO KyroConnectWithEndpointRequest, ExtensionId = 'e', kyroEndpoint = '") +
                         endpoint + "'"));
  }
  // A service that leaves the reference null fails the command.
  kyro->outText = nullptr;
  EXPECT_THROW(CmdKyroConnectImpl::Create(context, Str("e"))->Execute(), kadrel::base::ZKNullPtr);
}

// Unlike a connect, these commands accept that the service gives no text: the getter then yields
// an empty text and Execute still returns 0.
TEST_F(IdentityCommandsTest, AccountsAndProfileTextsAreTakenOnlyWhenGiven) {
  // No outText is set for the first command, so just the code 3 comes back from the service.
  kyro->result = 3;
  CmdKyroFetchAccountsImpl* accounts = CmdKyroFetchAccountsImpl::Create(context, Str("e"), Str("r"), Str("c"));
  EXPECT_EQ(accounts->Execute(), 0);
  EXPECT_EQ(Text(accounts->GetAccounts()), "");
  EXPECT_EQ(accounts->GetResultCode(), 3);
  EXPECT_TRUE(log->Has("INFO KyroFetchAccountsImpl, ExtensionId = 'e'"));
  kyro->outText = "{\"profile\":1}";
  CmdKyroFetchUserProfileDataImpl* profile =
      CmdKyroFetchUserProfileDataImpl::Create(context, Str("e"), Str("r"), Str("u"));
  EXPECT_EQ(profile->Execute(), 0);
  EXPECT_EQ(Text(profile->GetProfile()), "{\"profile\":1}");
  EXPECT_TRUE(log->Has("INFO CmdKyroFetchUserProfileData, ExtensionId = 'e'"));
}

using HostIdentityCommandsTest = zorbel::test::CommandTest;

TEST_F(HostIdentityCommandsTest, TheCurrentUserIdComesFromTheHost) {
  host.currentUserId = "user-42";
  CmdGetCurrentKyroUserIdImpl* command = CmdGetCurrentKyroUserIdImpl::Create(context);
  EXPECT_EQ(Text(command->GetResult()), "");
  EXPECT_EQ(command->Execute(), 0);
  EXPECT_EQ(Text(command->GetResult()), "user-42");
  // A host that has no user id to give makes the command throw rather than return an empty text.
  host.currentUserId.reset();
  EXPECT_THROW(CmdGetCurrentKyroUserIdImpl::Create(context)->Execute(), kadrel::base::ZKNullPtr);

  // A host without the callback ends in the same exception. The record is changed first and
  // Restart() follows, before the next command is created.
  host.records.hostData.GetCurrentKyroUserId = nullptr;
  Restart();
  EXPECT_THROW(CmdGetCurrentKyroUserIdImpl::Create(context)->Execute(), kadrel::base::ZKNullPtr);
}

// Holds its own copies of the texts, so they can be read after the listener has returned.
struct TokenEvent {
  std::string extensionId, data;
};
// Global because the listener is a plain function and makes no use of its user pointer.
std::vector<TokenEvent> g_tokenEvents;
void ListenForTokens(const ZorbelEvent* event, void*) { g_tokenEvents.push_back({event->extensionId, event->data}); }

// Follows three requests from the command through the token service to the host, and two of their
// completions back to events that name the requesting extension.
TEST_F(HostIdentityCommandsTest, TokenRequestsReachTheHostAndTheirAnswersTheRequestingExtension) {
  // The list outlives a single test, so it starts empty here.
  g_tokenEvents.clear();
  ASSERT_EQ(ZorbelAddEventListener("com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus", ListenForTokens,
                                   nullptr),
            0);
  // Just the continue-token call is refused. Its command still returns 0 from Execute and shows
  // the 9 as its result code, while the access-token command shows 0.
  host.answers["GrendGetKyroContinueTokenAsync"] = 9;
  CmdGrendKyroFetchAccessTokenImpl* access = CmdGrendKyroFetchAccessTokenImpl::Create(
      context, Str("ext.a"), Str("client"), Str("secret"), Str("openid"), true);
  EXPECT_EQ(access->GetResultCode(), 1);
  EXPECT_EQ(access->Execute(), 0);
  EXPECT_EQ(access->GetResultCode(), 0);
  CmdGrendKyroFetchContinueTokenImpl* next = CmdGrendKyroFetchContinueTokenImpl::Create(
      context, Str(""), Str("bearer"), Str("target"), Str("uri"), Str("scope"), Str("code"));
  EXPECT_EQ(next->Execute(), 0);
  EXPECT_EQ(next->GetResultCode(), 9);
  CmdGrendKyroFetchProfileImpl* profile =
      CmdGrendKyroFetchProfileImpl::Create(context, Str("ext.c"), Str("token"), false);
  EXPECT_EQ(profile->Execute(), 0);
  // The host isn't told the extension id. It comes back in the events below, so the service side
  // must keep it with the completion.
  EXPECT_EQ(host.CallsOf("GrendGetKyroAccessTokenAsync"),
            (std::vector<std::vector<std::string>>{{"client", "secret", "openid", "true"}}));
  // The host's order differs from the command's: bearer, target, uri, scope, code go in and
  // target, scope, uri, code, bearer come out.
  EXPECT_EQ(host.CallsOf("GrendGetKyroContinueTokenAsync"),
            (std::vector<std::vector<std::string>>{{"target", "scope", "uri", "code", "bearer"}}));
  EXPECT_EQ(host.CallsOf("GrendGetKyroProfileAsync"), (std::vector<std::vector<std::string>>{{"token", "false"}}));
  EXPECT_TRUE(log->Has("INFO GrendKyroFetchAccessTokenRequest, ExtensionId = 'ext.a'"));
  EXPECT_TRUE(log->Has("INFO KyroFetchContinueTokenRequest, ExtensionId = ''"));
  EXPECT_TRUE(log->Has("INFO GrendKyroFetchProfileRequest, ExtensionId = 'ext.c'"));

  // The refused request also left a completion, at index 1. It is never called here, which is why
  // two events are expected and not three.
  ASSERT_EQ(host.completions.size(), 3u);
  // The details travel as Base64: "abc" becomes "YWJj".
  host.completions[0](0, "abc");
  // The host's code 5 appears in the event as status 4001, and null details become an empty
  // element.
  host.completions[2](5, nullptr);
  // The events are checked after the message loop has run, because the completions alone don't
  // promise a delivered event.
  zorbel::test::PumpMessages();
  ASSERT_EQ(g_tokenEvents.size(), 2u);
  EXPECT_EQ(g_tokenEvents[0].extensionId, "ext.a");
  EXPECT_EQ(g_tokenEvents[0].data,
            "<data><status>0</status><details>YWJj</details><extensionId>ext.a</extensionId></data>");
  EXPECT_EQ(g_tokenEvents[1].extensionId, "ext.c");
  EXPECT_EQ(g_tokenEvents[1].data,
            "<data><status>4001</status><details></details><extensionId>ext.c</extensionId></data>");

  // A missing token callback doesn't throw, as the missing user-id callback does: Execute returns
  // 0 and the result code is 67.
  host.records.hostData.GrendGetKyroProfileAsync = nullptr;
  Restart();
  profile = CmdGrendKyroFetchProfileImpl::Create(context, Str("ext.c"), Str("token"), false);
  EXPECT_EQ(profile->Execute(), 0);
  EXPECT_EQ(profile->GetResultCode(), 67);
}

}  // namespace
