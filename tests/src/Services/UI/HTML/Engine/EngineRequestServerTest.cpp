// The engine request server in process: a client thread of the host process calls the
// procedures through the layer's RPC runtime while the test thread pumps the host's queue, for
// extensions loaded through the exports with the engine stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Internal/DelayedFileLogger.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/UI/HTML/Engine/EngineCommands.h"
#include "Services/UI/HTML/Engine/EngineRequestFrame.h"
#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "Services/UI/HTML/Engine/HtmlEventListenerRegistry.h"
#include "Services/Zorbel/IKyroService.h"
#include "Services/Zorbel/Preferences.h"
#include "ZorbelCore.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/EngineRequestArguments.h"
#include "tests/src/EngineStandInRecords.h"
#include "tests/src/FakeKyroService.h"
#include "tests/src/MessagePump.h"
#include "tests/src/RecordingHost.h"
#include "tests/src/Services/Torvex/BusPeers.h"
#include "tests/src/Services/Torvex/DesktopServiceStandIn.h"
#include "tests/support/TestSupport.h"
#include "torvex/TorvexTesting.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

using namespace std::chrono_literals;
using namespace quaxo::services::ui::html;

// What one call answered: the call's status and each output.
struct Outputs {
  RPC_STATUS status = RPC_S_CALL_FAILED;
  std::vector<std::string> replies;  // "(null)" for no reply
  std::vector<int32_t> numbers;      // out longs and out smalls, in order
};

class EngineRequestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extensions = zorbel::test::MakeTestFolder("extensions");
    zorbel::test::SetPlayerDebugMode("1");
    ASSERT_TRUE(zorbel::test::PrepareTracedHtmlHost(host));
    ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
    ASSERT_EQ(zorbel::test::BindRequestEndpoint(&binding), RPC_S_OK);
  }
  void TearDown() override {
    SetRequestFrameFaultForTests(nullptr);
    Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), nullptr);
    RpcBindingFree(&binding);
    ZorbelTerminate();
  }
  // Loads an HTML extension without native window and gives its instance uid.
  std::string Load(const std::string& id) {
    zorbel::test::AddHtmlExtension(extensions, id);
    EXPECT_EQ(ZorbelLoadExtension(id.c_str()), ZorbelErrorCode_success);
    std::string uid = standIn.Uid(id);
    EXPECT_FALSE(uid.empty()) << "no engine for " << id;
    return uid;
  }
  HtmlExtension* Find(const std::string& uid) { return zorbel::test::FindHostedExtension(uid); }
  bool PumpUntil(const std::function<bool()>& done) {
    return zorbel::test::PumpUntil(done, std::chrono::milliseconds(4000), std::chrono::milliseconds(1));
  }
  // Calls `procedure` on a client thread while this thread pumps: the uid first, then `texts`
  // for the other in strings (each "a" when not given), 1 for numbers, `fields` for a count
  // and array.
  Outputs Call(uint32_t number, const std::string& uid, std::vector<std::string> texts = {},
               std::vector<const char*> fields = {"a", "b"}) {
    const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[number];
    zorbel::test::EngineRequestArguments call(procedure, "a", 1, {static_cast<int32_t>(fields.size()), fields.data()},
                                              0);
    size_t text = 0;
    texts.reserve(procedure.kindCount);  // the arguments point into it
    for (uint32_t i = 1; i < procedure.kindCount; ++i) {
      if (procedure.kinds[i] != WIN32POSIX_RPC_IN_STRING) continue;
      if (text >= texts.size()) texts.push_back("a");
      call.arguments[i].value.text = texts[text++].c_str();
    }
    if (procedure.kindCount > 0 && procedure.kinds[0] == WIN32POSIX_RPC_IN_STRING)
      call.arguments[0].value.text = uid.c_str();
    Outputs out;
    std::atomic<bool> done{false};
    std::thread client([&] {
      out.status =
          Win32PosixRpcCall(binding, &kEngineRequestInterface, number, call.arguments.data(), procedure.kindCount);
      done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); })) << procedure.name;
    client.join();
    for (uint32_t i = 0; i < procedure.kindCount; ++i) {
      if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_STRING) {
        out.replies.push_back(call.replies[i] != nullptr ? call.replies[i] : "(null)");
        std::free(call.replies[i]);
      } else if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_LONG) {
        out.numbers.push_back(call.longs[i]);
      } else if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_SMALL) {
        out.numbers.push_back(call.smalls[i]);
      }
    }
    return out;
  }
  std::string Sync(const std::string& uid, const std::string& name, const std::string& params) {
    Outputs out = Call(ProcedureNumber(EngineProcedure::invokeSync), uid, {name, params});
    EXPECT_EQ(out.status, RPC_S_OK);
    return out.replies.at(0);
  }
  std::string Async(const std::string& uid, const std::string& name, const std::string& params,
                    const std::string& listenerId) {
    Outputs out = Call(ProcedureNumber(EngineProcedure::invokeAsync), uid, {name, params, listenerId});
    EXPECT_EQ(out.status, RPC_S_OK);
    return out.replies.at(0);
  }
  std::string RecentLog() { return kadrel::util::ZKBufferLogger::Instance()->Text(); }
  bool LogHolds(const std::string& part) { return RecentLog().find(part) != std::string::npos; }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  zorbel::test::RecordingHost host;
  zorbel::test::EngineStandInRecords standIn;
  std::string extensions;
  RPC_BINDING_HANDLE binding = nullptr;
};

constexpr const char* kUnknownUid = "00000000-0000-4000-8000-000000000000";

// The procedures with outputs whose effect a refusal would change; the posted ones, the
// requests by name and the script request have tests of their own.
TEST_F(EngineRequestServerTest, ProceduresAnswerForAnOpenExtensionAndNothingForARefusedRequest) {
  const std::string open = Load("com.test.open");
  const std::string closing = Load("com.test.closing");
  ASSERT_NE(Find(closing), nullptr);
  Find(closing)->SetCloseType(kCloseTypeEngineRequest);
  const uint32_t kSentTexts[] = {3, 4, 5, 10, 11, 12, 13, 23};
  const uint32_t kWithOutputs[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23};
  for (uint32_t number : kSentTexts) {
    SCOPED_TRACE(kEngineRequestInterface.procedures[number].name);
    Outputs out = Call(number, open);
    ASSERT_EQ(out.status, RPC_S_OK);
    EXPECT_NE(out.replies.at(0), "(null)");  // the command ran and its text came back
  }
  EXPECT_EQ(Call(7, open, {"com.test.event", "l1"}).numbers.at(0), 1);
  EXPECT_EQ(Call(8, open, {"com.test.event", "l1"}).numbers.at(0), 1);
  EXPECT_EQ(Call(6, open, {}, {"a", "b", "c"}).numbers.at(0), 0);  // three fields dispatch nothing
  EXPECT_EQ(Call(9, open, {"com.test.other", ""}).numbers.at(0), 0);

  struct Refusal {
    const char* what;
    std::string uid;
    bool otherUser;
  };
  const Refusal refusals[] = {{"unknown uid", kUnknownUid, false},
                              {"closing extension", closing, false},
                              {"another user's caller", open, true}};
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    if (refusal.otherUser) Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), u"somebody-else");
    const std::string before = RecentLog();
    for (uint32_t number : kWithOutputs) {
      SCOPED_TRACE(kEngineRequestInterface.procedures[number].name);
      Outputs out = Call(number, refusal.uid, {}, {"a", "b", "c", "d", "e"});
      ASSERT_EQ(out.status, RPC_S_OK);
      for (const std::string& reply : out.replies) EXPECT_EQ(reply, "(null)");
      for (int32_t value : out.numbers) EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(RecentLog(), before);  // refusals are silent
    Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), nullptr);
  }
}

TEST_F(EngineRequestServerTest, ACloseRequestRefusesLaterRequestsAndUnloadsOnce) {
  const std::string uid = Load("com.test.close");
  ASSERT_NE(Call(3, uid).replies.at(0), "(null)");
  ASSERT_EQ(Call(ProcedureNumber(EngineProcedure::closeExtension), uid).status, RPC_S_OK);
  EXPECT_EQ(Call(3, uid).replies.at(0), "(null)");
  EXPECT_EQ(Call(ProcedureNumber(EngineProcedure::closeExtension), uid).status, RPC_S_OK);
  EXPECT_TRUE(PumpUntil([&] { return Find(uid) == nullptr; }));
  EXPECT_EQ(ZorbelUnloadExtension("com.test.close"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(EngineRequestServerTest, TheReservedProceduresAnswerWhileARequestHoldsTheLock) {
  const std::string uid = Load("com.test.lock");
  // A sent request waits for the host thread, which this test does not pump meanwhile.
  std::atomic<bool> sentDone{false};
  char* sentReply = nullptr;
  std::thread sent([&] {
    win32posix::rpc::Call(binding, kEngineRequestInterface, 3, uid.c_str(), &sentReply);
    sentDone = true;
  });
  std::this_thread::sleep_for(50ms);
  int32_t out = -1;
  auto reserved = [&] {
    EXPECT_EQ(win32posix::rpc::Call(binding, kEngineRequestInterface, 1, uid.c_str()), RPC_S_OK);
    out = 0;
    EXPECT_EQ(
        win32posix::rpc::Call(binding, kEngineRequestInterface, 21, uid.c_str(), "a", "b", "c", "d", "e", "f", &out),
        RPC_S_OK);
  };
  std::thread other(reserved);
  other.join();  // returned although the host thread was never pumped
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(sentDone.load());
  EXPECT_TRUE(PumpUntil([&] { return sentDone.load(); }));
  sent.join();
  EXPECT_NE(sentReply, nullptr);
  std::free(sentReply);
}

void RaiseInTheFrame() { throw std::runtime_error("frame fault"); }

// A numbered procedure that raises on the worker fails the call; the named and listener
// procedures catch and log it and answer. Either way both locks are free afterwards and the
// server goes on.
TEST_F(EngineRequestServerTest, ARequestThatRaisesOnTheWorkerLeavesBothLocksFree) {
  const std::string uid = Load("com.test.raise");
  struct Row {
    uint32_t number;
    std::vector<std::string> texts;
    RPC_STATUS status;
    const char* reply;  // of the first output string, if any
    const char* line;   // nullptr: no error line
  };
  const Row rows[] = {
      {ProcedureNumber(EngineProcedure::initContent), {}, RPC_S_CALL_FAILED, nullptr, nullptr},
      {ProcedureNumber(EngineProcedure::getHostEnvironment), {}, RPC_S_CALL_FAILED, "(null)", nullptr},
      {ProcedureNumber(EngineProcedure::addEventListener), {"com.test.e", "l1"}, RPC_S_CALL_FAILED, nullptr, nullptr},
      {ProcedureNumber(EngineProcedure::kyroConnect), {}, RPC_S_CALL_FAILED, "(null)", nullptr},
      {ProcedureNumber(EngineProcedure::closeExtension), {}, RPC_S_CALL_FAILED, nullptr, nullptr},
      {ProcedureNumber(EngineProcedure::openURLInDefaultBrowser),
       {"https://example.test/"},
       RPC_S_CALL_FAILED,
       nullptr,
       nullptr},
      {ProcedureNumber(EngineProcedure::invokeSync),
       {"getHostEnvironment", "{}"},
       RPC_S_OK,
       "(null)",
       "invokeSync - fName: getHostEnvironment, params:{}, exception:(frame fault)"},
      {ProcedureNumber(EngineProcedure::invokeSync),
       {"kyroSetProxyCredentials", "{\"proxyUsername\":\"u\",\"proxyPassword\":\"hunter2\"}"},
       RPC_S_OK,
       "(null)",
       "invokeSync - fName: kyroSetProxyCredentials, params:, exception:(frame fault)"},
      {ProcedureNumber(EngineProcedure::invokeAsync),
       {"addEventListener", "{\"type\":\"com.test.e\"}", "l1"},
       RPC_S_OK,
       "",
       "invokeAsync - fName: addEventListener, params:{\"type\":\"com.test.e\"}, exception:(frame fault)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(kEngineRequestInterface.procedures[row.number].name);
    const std::string before = RecentLog();
    SetRequestFrameFaultForTests(&RaiseInTheFrame);
    Outputs out = Call(row.number, uid, row.texts);
    SetRequestFrameFaultForTests(nullptr);
    EXPECT_EQ(out.status, row.status);
    if (row.reply != nullptr) {
      EXPECT_EQ(out.replies.at(0), row.reply);
    }
    const std::string added = RecentLog().substr(before.size());
    if (row.line != nullptr) {
      EXPECT_NE(added.find(row.line), std::string::npos) << added;
    } else {
      EXPECT_EQ(added.find("frame fault"), std::string::npos) << added;
      EXPECT_EQ(added.find(" ERROR "), std::string::npos) << added;
    }
    // Neither lock is held by the worker any more.
    ASSERT_TRUE(EngineRequestLock().try_lock());
    EngineRequestLock().unlock();
    ASSERT_TRUE(HtmlExtension::InstanceMapMutex().try_lock());
    HtmlExtension::InstanceMapMutex().unlock();
    EXPECT_FALSE(Find(uid)->IsClosing());
    EXPECT_NE(Call(ProcedureNumber(EngineProcedure::getHostEnvironment), uid).replies.at(0), "(null)");
  }
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(Find(uid), "com.test.e", "l1"), nullptr);  // nothing was added
  EXPECT_FALSE(LogHolds("hunter2"));
}

TEST_F(EngineRequestServerTest, NamedAndListenerRequests) {
  const std::string uid = Load("com.test.named");
  struct Row {
    const char* name;
    const char* params;
    const char* reply;  // exact; nullptr: any reply but none
  };
  const Row rows[] = {
      {"getSystemPath", "{\"pathType\":3}", "(null)"},
      {"getSystemPath", "not json", "(null)"},
      {"getSystemPath", "[1]", "(null)"},
      {"getSystemPath", "{}", "(null)"},
      {"getSystemPath", "{\"pathType\":\"bogus\"}", nullptr},
      {"getHostEnvironment", "not json", nullptr},
      {"noSuchRequest", "{}", "(null)"},
      {"getScaleFactor", "", "0"},
      {"isWindowVisible", "", "false"},
      {"kyroAttemptSSOJumpWorkflows",
       "{\"kyroRef\":\"r\",\"openBrowser\":\"TRUE\",\"url\":\"u\",\"clientId\":\"c\",\"clientSecret\":\"s\","
       "\"scope\":\"o\",\"userAccountGuid\":\"g\",\"targetClientId\":\"t\",\"targetScope\":\"ts\","
       "\"targetResponseType\":\"tr\"}",
       "{\"result\":false}"},
      {"getProxyCredentials", "",
       "<proxyCredentials><result>false</result><username></username><password></password></proxyCredentials>"},
      {"setWindowTitle", "My Panel", "(null)"},
      {"torvexDispatchMessage", "{\"torvexMessage\":{\"type\":\"a\"}}", "(null)"},
      {"dispatchEvent", "{\"event\":{\"type\":\"a\",\"scope\":\"APPLICATION\"}}", "{\"result\":true}"},
      {"dispatchEvent", "{\"event\":{\"type\":\"a\"}}", "(null)"},
      {"dispatchEvent", "{\"event\":\"a\"}", "(null)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.params);
    std::string reply = Sync(uid, row.name, row.params);
    if (row.reply != nullptr)
      EXPECT_EQ(reply, row.reply);
    else
      EXPECT_NE(reply, "(null)");
  }
  EXPECT_TRUE(LogHolds("invokeSync - fName: getSystemPath, params:not json, exception:(Bad JSON data)"));
  EXPECT_TRUE(LogHolds("invokeSync - fName: getSystemPath, params:[1], exception:(Cannot cast"));

  struct AsyncRow {
    const char* name;
    const char* params;
    const char* listenerId;
    const char* reply;
  };
  const AsyncRow asyncRows[] = {
      {"addEventListener", "{}", "l1", ""},
      {"addEventListener", "{\"type\":1}", "l1", ""},
      {"addEventListener", "not json", "l1", ""},
      {"addEventListener", "[1]", "l1", ""},
      {"addEventListener", "{\"type\":\"com.test.e\"}", "l1", "{\"result\":true}"},
      {"addEventListener", "{\"type\":\"com.test.e\"}", "l1", "{\"result\":true}"},  // the same again
      {"removeEventListener", "{}", "l1", ""},
      {"removeEventListener", "{\"type\":\"com.test.never\"}", "l1", "{\"result\":true}"},
      {"removeEventListener", "{\"type\":\"com.test.e\"}", "l1", "{\"result\":true}"},
      {"torvexAddMessageListener", "{\"type\":true}", "m1", ""},
      {"torvexAddMessageListener", "{\"type\":\"com.test.m\"}", "m1", "{\"result\":true}"},
      {"torvexAddMessageListener", "{\"type\":\"com.test.m\"}", "m1", "{\"result\":true}"},  // the same again
      {"torvexRemoveMessageListener", "not json", "m1", ""},
      {"torvexRemoveMessageListener", "{\"type\":\"com.test.never\"}", "m1", "{\"result\":false}"},
      {"torvexRemoveMessageListener", "{\"type\":\"com.test.m\"}", "m1", "{\"result\":true}"},
      {"torvexRemoveMessageListener", "{\"type\":\"com.test.m\"}", "m1", "{\"result\":false}"},  // gone
      {"noSuchRequest", "{\"type\":\"x\"}", "l1", ""},
  };
  for (const AsyncRow& row : asyncRows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.params);
    EXPECT_EQ(Async(uid, row.name, row.params, row.listenerId), row.reply);
  }
  EXPECT_TRUE(LogHolds("invokeAsync - fName: addEventListener, params:not json, exception:(Bad JSON data)"));
  EXPECT_TRUE(LogHolds("invokeAsync - fName: addEventListener, params:[1], exception:(Cannot cast"));
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(Find(uid), "com.test.e", "l1"), nullptr);
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(Find(uid), "com.test.m", "m1"), nullptr);
}

TEST_F(EngineRequestServerTest, EachEnginesSubscriptionsAreItsOwn) {
  const std::string first = Load("com.test.first");
  const std::string second = Load("com.test.second");
  const char* type = "{\"type\":\"com.test.shared\"}";
  struct Kind {
    const char* add;
    const char* remove;
    const char* noneLeft;  // the answer of a removal that finds nothing
  };
  const Kind kinds[] = {{"addEventListener", "removeEventListener", "{\"result\":true}"},
                        {"torvexAddMessageListener", "torvexRemoveMessageListener", "{\"result\":false}"}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.add);
    EXPECT_EQ(Async(first, kind.add, type, "l1"), "{\"result\":true}");
    EXPECT_EQ(Async(second, kind.add, type, "l1"), "{\"result\":true}");
    // The second engine's removal takes its own record and leaves the first one's listed.
    EXPECT_EQ(Async(second, kind.remove, type, "l1"), "{\"result\":true}");
    EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(Find(second), "com.test.shared", "l1"), nullptr);
    EXPECT_NE(HtmlEventListenerRegistry::FindFirst(Find(first), "com.test.shared", "l1"), nullptr);
    EXPECT_EQ(Async(second, kind.remove, type, "l1"), kind.noneLeft);
    EXPECT_NE(HtmlEventListenerRegistry::FindFirst(Find(first), "com.test.shared", "l1"), nullptr);
    EXPECT_EQ(Async(first, kind.remove, type, "l1"), "{\"result\":true}");
    EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(Find(first), "com.test.shared", "l1"), nullptr);
  }
}

// Commands made without an owner have no bridge context: they keep their start values and call
// nothing in the host or the identity service, although both would answer.
TEST_F(EngineRequestServerTest, CommandsWithoutAnOwnerKeepTheirStartValues) {
  zorbel::test::FakeKyroService* fake = zorbel::test::FakeKyroService::New();
  quaxo::internal::Zorbel::Instance()->Locator()->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(),
                                                                  fake);
  host.currentUserId = "user-1";
  host.calls.clear();
  const std::vector<std::string> values(11, "v");
  for (int at = static_cast<int>(BridgeCall::getHostEnvironment); at <= static_cast<int>(BridgeCall::torvexLaunchAppEx);
       ++at) {
    const auto call = static_cast<BridgeCall>(at);
    SCOPED_TRACE(at);
    kadrel::ZKRef<BridgeCommand> command;
    BridgeCommand::Create(command.Out(), nullptr, call, values, {1, 1, 1});
    command->Execute();
    EXPECT_EQ(command->GetTextResult(), "");
    EXPECT_FALSE(command->GetYesNoResult());
    if (ResultKindOf(call) == CommandResultKind::code) {
      const bool menu = call == BridgeCall::setPanelMenu || call == BridgeCall::updatePanelMenuItem;
      EXPECT_EQ(command->GetCodeResult(), menu ? ZorbelErrorCode_success : ZorbelErrorCode_internalError);
    }
  }
  const char* fields[] = {"com.test.event", "APPLICATION", "a", "e", "data"};
  kadrel::ZKRef<BridgeCommand> dispatch;
  CreateDispatchEventCommand(dispatch.Out(), nullptr, 5, fields);
  dispatch->Execute();
  EXPECT_FALSE(dispatch->GetYesNoResult());
  for (ListenerCall call : {ListenerCall::addEventListener, ListenerCall::removeEventListener,
                            ListenerCall::torvexAddMessageListener, ListenerCall::torvexRemoveMessageListener}) {
    kadrel::ZKRef<ListenerCommand> command;
    ListenerCommand::Create(command.Out(), nullptr, call, "com.test.event", "l1");
    command->Execute();
    EXPECT_FALSE(command->GetYesNoResult()) << static_cast<int>(call);
  }
  zorbel::test::PumpMessages();
  EXPECT_TRUE(host.calls.empty()) << host.calls.front().callback;
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(EngineRequestServerTest, TwoClientsAreServedOneAfterTheOther) {
  const std::string uid = Load("com.test.two.clients");
  std::atomic<int> done{0};
  std::vector<std::thread> clients;
  char* replies[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i)
    clients.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        std::free(replies[i]);
        replies[i] = nullptr;
        win32posix::rpc::Call(binding, kEngineRequestInterface, 3, uid.c_str(), &replies[i]);
      }
      ++done;
    });
  EXPECT_TRUE(PumpUntil([&] { return done.load() == 2; }));
  for (std::thread& client : clients) client.join();
  for (char* reply : replies) {
    EXPECT_NE(reply, nullptr);
    std::free(reply);
  }
}

// A refused request ran no command: the code it replies is read into the identity commands'
// start value, and a listener request's bool into false.
TEST_F(EngineRequestServerTest, RefusedCodeAndListenerRequestsAnswerFalse) {
  const std::string closing = Load("com.test.codes");
  Find(closing)->SetCloseType(kCloseTypeEngineRequest);
  const std::string open = Load("com.test.codes.open");
  const std::pair<const char*, const char*> requests[] = {
      {"kyroFetchContinueToken",
       "{\"kyroRef\":\"r\",\"bearerToken\":\"b\",\"targetClientId\":\"t\",\"redirectUri\":\"u\",\"scope\":\"s\","
       "\"responseType\":\"p\",\"locale\":\"l\"}"},
      {"grendKyroFetchContinueToken",
       "{\"bearerToken\":\"b\",\"targetClientId\":\"t\",\"redirectUri\":\"u\",\"scope\":\"s\",\"responseType\":\"p\"}"},
      {"grendKyroFetchProfile", "{\"accessToken\":\"a\",\"forceRefresh\":true}"},
      {"kyroLogoutUser", "{\"kyroRef\":\"r\",\"clientId\":\"c\",\"userAccountGuid\":\"g\"}"},
      {"kyroAttemptSSOJumpWorkflows",
       "{\"kyroRef\":\"r\",\"openBrowser\":\"true\",\"url\":\"u\",\"clientId\":\"c\",\"clientSecret\":\"s\","
       "\"scope\":\"o\",\"userAccountGuid\":\"g\",\"targetClientId\":\"t\",\"targetScope\":\"ts\","
       "\"targetResponseType\":\"tr\",\"targetLocale\":\"tl\"}"},
  };
  const char* listenerRequests[] = {"addEventListener", "removeEventListener", "torvexAddMessageListener",
                                    "torvexRemoveMessageListener"};
  auto allAnswerFalse = [&](const std::string& uid) {
    for (const auto& [name, params] : requests) EXPECT_EQ(Sync(uid, name, params), "{\"result\":false}") << name;
    for (const char* name : listenerRequests)
      EXPECT_EQ(Async(uid, name, "{\"type\":\"com.test.r\"}", "l1"), "{\"result\":false}") << name;
  };
  {
    SCOPED_TRACE("unknown uid");
    allAnswerFalse(kUnknownUid);
  }
  {
    SCOPED_TRACE("closing extension");
    allAnswerFalse(closing);
  }
  Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), u"somebody-else");
  {
    SCOPED_TRACE("another user's caller");
    allAnswerFalse(open);
  }
  Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), nullptr);
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(Find(open), "com.test.r", "l1"), nullptr);
}

TEST_F(EngineRequestServerTest, SecretsStayOutOfTheLog) {
  const std::string uid = Load("com.test.secrets");
  const char* secretRequests[] = {
      "kyroSetProxyCredentials",     "kyroFetchAccessToken",  "grendKyroFetchAccessToken",  "kyroFetchContinueToken",
      "grendKyroFetchContinueToken", "grendKyroFetchProfile", "kyroAttemptSSOJumpWorkflows"};
  for (const char* name : secretRequests) {
    Sync(uid, name, "hunter2-not-json");
    Sync(uid, name, "[\"hunter2-list\"]");
    Sync(uid, name,
         "{\"proxyUsername\":\"u\",\"proxyPassword\":\"hunter2-pw\",\"clientSecret\":\"hunter2-cs\","
         "\"accessToken\":\"hunter2-at\",\"bearerToken\":\"hunter2-bt\"}");
  }
  EXPECT_TRUE(LogHolds("invokeSync - fName: kyroSetProxyCredentials, params:, exception:(Bad JSON data)"));
  EXPECT_FALSE(LogHolds("hunter2"));
  ASSERT_EQ(ZorbelTerminate(), 0);
  const kadrel::data::IZKString* path = DelayedFileLogger::Install(nullptr)->FilePath();
  ASSERT_NE(path, nullptr);
  const std::string file = zorbel::test::ReadTextFile(path->UTF8String());
  EXPECT_NE(file.find("fName: kyroSetProxyCredentials, params:,"), std::string::npos);
  EXPECT_EQ(file.find("hunter2"), std::string::npos);
}

TEST_F(EngineRequestServerTest, IdentityRequestsRunOnTheIdentityThreadAndCarryTheirResults) {
  const std::string uid = Load("com.test.identity");
  zorbel::test::FakeKyroService* fake = zorbel::test::FakeKyroService::New();
  quaxo::internal::Zorbel::Instance()->Locator()->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(),
                                                                  fake);
  std::vector<std::thread::id> threads;
  std::vector<std::string> logoutTexts;
  fake->failure = [&] {
    threads.push_back(std::this_thread::get_id());
    const auto& call = fake->calls.back();
    if (call.operation != "LogoutUser/4") return;
    logoutTexts.clear();
    for (uintptr_t argument : call.arguments) logoutTexts.push_back(reinterpret_cast<const char*>(argument));
  };
  fake->outText = "ref1";
  EXPECT_EQ(Sync(uid, "kyroConnectWithEndpoint", "{\"kyroEndpoint\":\"e\"}"), "{\"result\":\"\\\"ref1\\\"\"}");
  EXPECT_EQ(Sync(uid, "kyroLogoutUser", "{\"kyroRef\":\"r\",\"clientId\":\"c\",\"userAccountGuid\":\"g\"}"),
            "{\"result\":true}");
  fake->result = 7;
  EXPECT_EQ(Sync(uid, "kyroLogoutUser", "{\"kyroRef\":\"r\",\"clientId\":\"c\",\"userAccountGuid\":\"g\"}"),
            "{\"result\":false}");
  // The values in the order the command keeps them: the user account guid before the client id.
  EXPECT_EQ(logoutTexts, (std::vector<std::string>{"com.test.identity", "r", "g", "c"}));
  ASSERT_EQ(threads.size(), 3u);
  for (const std::thread::id& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(threads[0], threads[2]);  // one identity thread for all
}

TEST_F(EngineRequestServerTest, AClosingExtensionStillOpensItsAddressInTheBrowser) {
  const std::string folder = zorbel::test::MakeTestFolder("xdg");
  std::filesystem::create_symlink(WIN32POSIX_PROBE, folder + "/xdg-open");
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", (folder + ":/usr/bin:/bin").c_str()));
  ASSERT_TRUE(SetEnvironmentVariableA("OPENED", (folder + "/opened").c_str()));
  const std::string uid = Load("com.test.browser");
  Find(uid)->SetCloseType(kCloseTypeEngineRequest);
  const uint32_t open = ProcedureNumber(EngineProcedure::openURLInDefaultBrowser);
  ASSERT_EQ(Call(open, uid, {"https://example.test/page"}).status, RPC_S_OK);
  // The task runs from the host loop.
  EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(folder + "/opened"); }));
  EXPECT_NE(zorbel::test::ReadTextFile(folder + "/opened").find("https://example.test/page"), std::string::npos);
  ASSERT_TRUE(SetEnvironmentVariableA("OPENED", (folder + "/unknown").c_str()));
  ASSERT_EQ(Call(open, kUnknownUid, {"https://example.test/other"}).status, RPC_S_OK);
  int rounds = 0;
  PumpUntil([&] { return ++rounds > 200; });
  EXPECT_FALSE(std::filesystem::exists(folder + "/unknown"));
}

TEST_F(EngineRequestServerTest, TitleRequestsOfAnExtensionWithoutWindow) {
  const std::string uid = Load("com.test.title");
  EXPECT_EQ(Sync(uid, "setWindowTitle", "My Panel"), "(null)");
  EXPECT_EQ(Sync(uid, "getWindowTitle", ""), "Error getting title: Window is destroyed");
}

// A sent command waits for the host thread's loop; a bus command runs on the RPC worker and
// answers while the host thread is not pumped.
TEST_F(EngineRequestServerTest, SentCommandsRunOnTheHostThreadAndBusCommandsOnTheWorker) {
  const std::string uid = Load("com.test.threads");
  host.currentUserId = "user-1";
  std::atomic<bool> sentDone{false};
  char* sentReply = nullptr;
  std::thread sent([&] {
    win32posix::rpc::Call(binding, kEngineRequestInterface, ProcedureNumber(EngineProcedure::getCurrentKyroUserId),
                          uid.c_str(), &sentReply);
    sentDone = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(sentDone.load());
  EXPECT_TRUE(host.CallsOf("GetCurrentKyroUserId").empty());
  EXPECT_TRUE(PumpUntil([&] { return sentDone.load(); }));
  sent.join();
  EXPECT_EQ(host.CallsOf("GetCurrentKyroUserId").size(), 1u);  // recorded by this, the pumping thread
  ASSERT_NE(sentReply, nullptr);
  EXPECT_STREQ(sentReply, "user-1");
  std::free(sentReply);

  const char* busRequests[][2] = {{"torvexIsAppRunningEx", "{\"productQADICodeSpecifier\":\"XORMDESK\"}"},
                                  {"torvexGetTargetSpecifiersEx", "{}"}};
  for (const auto& [name, params] : busRequests) {
    SCOPED_TRACE(name);
    std::atomic<bool> busDone{false};
    char* busReply = nullptr;
    std::thread bus([&, name = name, params = params] {
      win32posix::rpc::Call(binding, kEngineRequestInterface, ProcedureNumber(EngineProcedure::invokeSync), uid.c_str(),
                            name, params, &busReply);
      busDone = true;
    });
    bus.join();  // never pumped
    EXPECT_TRUE(busDone.load());
    EXPECT_NE(busReply, nullptr);
    std::free(busReply);
  }
}

// The values each row hands its bridge function, in their order, as the host receives them.
TEST_F(EngineRequestServerTest, BridgeRowsPassTheirValuesInOrder) {
  const std::string uid = Load("com.test.values");
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* callback;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {"grendKyroFetchAccessToken procedure",
       [&] {
         Call(ProcedureNumber(EngineProcedure::grendKyroFetchAccessToken), uid, {"cid", "secret", "scope"});
       },
       "GrendGetKyroAccessTokenAsync",
       {"cid", "secret", "scope", "true"}},
      {"grendKyroFetchProfile procedure",
       [&] { Call(ProcedureNumber(EngineProcedure::grendKyroFetchProfile), uid, {"token"}); },
       "GrendGetKyroProfileAsync",
       {"token", "true"}},
      {"grendKyroFetchAccessToken request",
       [&] {
         Sync(uid, "grendKyroFetchAccessToken",
              "{\"clientId\":\"c\",\"clientSecret\":\"s\",\"scope\":\"o\",\"forceRefresh\":false}");
       },
       "GrendGetKyroAccessTokenAsync",
       {"c", "s", "o", "false"}},
      {"grendKyroFetchContinueToken request",
       [&] {
         Sync(uid, "grendKyroFetchContinueToken",
              "{\"bearerToken\":\"b\",\"targetClientId\":\"t\",\"redirectUri\":\"u\",\"scope\":\"s\","
              "\"responseType\":\"p\"}");
       },
       "GrendGetKyroContinueTokenAsync",
       {"t", "s", "u", "p", "b"}},
      {"grendKyroFetchProfile request",
       [&] { Sync(uid, "grendKyroFetchProfile", "{\"accessToken\":\"a\",\"forceRefresh\":false}"); },
       "GrendGetKyroProfileAsync",
       {"a", "false"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host.calls.clear();
    row.call();
    auto calls = host.CallsOf(row.callback);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], row.arguments);
  }
}

namespace bus = norvane::torvex::api5::test;

// The desktop service's answer may carry markup in the credentials.
class ProxyReplyTest : public EngineRequestServerTest {
 protected:
  void SetUp() override {
    zorbel::test::DesktopServiceAnswersProxySettings(
        "<proxyuser>a&lt;b&amp;c</proxyuser><proxypassword>&lt;/password&gt;&amp;x</proxypassword>");
    EngineRequestServerTest::SetUp();
  }
  void TearDown() override {
    EngineRequestServerTest::TearDown();
    bus::ResetBus();
    bus::ResetController();
  }
};

TEST_F(ProxyReplyTest, TheCredentialsAreEscapedIntoWellFormedXml) {
  const std::string uid = Load("com.test.proxy");
  ASSERT_TRUE(PumpUntil([] { return !bus::SentMessages().empty(); }));
  ASSERT_TRUE(bus::WaitForDeliveries(5000));
  zorbel::test::PumpMessages();
  const std::string reply = Sync(uid, "getProxyCredentials", "");
  EXPECT_EQ(reply,
            "<proxyCredentials><result>true</result><username>a&lt;b&amp;c</username><password>&lt;/password&gt;"
            "&amp;x</password></proxyCredentials>");
  // xmllint judges it too.
  const std::string folder = zorbel::test::MakeTestFolder("proxy");
  zorbel::test::WriteTextFile(folder + "/reply.xml", reply);
  EXPECT_EQ(std::system(("xmllint --noout " + folder + "/reply.xml").c_str()), 0);
  EXPECT_FALSE(LogHolds("&lt;/password"));
}

}  // namespace

namespace {

std::atomic<int> evaluations{0};
ZorbelErrorCode EvalAnswering42(const char*, const char*, char** outResult) {
  ++evaluations;
  static char answer[] = "42";  // the host keeps its result text
  *outResult = answer;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode AllocateEngine(const char*, ZorbelExtensionPlayerType) { return ZorbelErrorCode_success; }

class ScriptRequestTest : public EngineRequestServerTest {
 protected:
  void SetUp() override {
    host.records.hostData.ZorbelEvalScriptFn = EvalAnswering42;
    host.records.hostData.ZorbelAllocateEvalScriptEngineType = AllocateEngine;
    EngineRequestServerTest::SetUp();
  }
  bool EngineReceived(const std::string& id, const std::string& part) {
    return PumpUntil([&] { return standIn.Text(id).find(part) != std::string::npos; });
  }
};

TEST_F(ScriptRequestTest, ASynchronousHostsResultReachesTheEngineAfterTheCallbackId) {
  std::string uid = Load("com.test.script");
  ASSERT_FALSE(uid.empty());
  Outputs out = Call(ProcedureNumber(EngineProcedure::evalScript), uid, {"6*7", "cb1"});
  EXPECT_EQ(out.status, RPC_S_OK);
  EXPECT_TRUE(PumpUntil([] { return evaluations.load() == 1; }))
      << RecentLog().substr(RecentLog().size() > 3000 ? RecentLog().size() - 3000 : 0);
  EXPECT_TRUE(EngineReceived("com.test.script", "cb1&&&42"));
  EXPECT_EQ(Async(uid, "evalScript", "{\"script\":\"6*7\"}", "cb2"), "");
  EXPECT_TRUE(EngineReceived("com.test.script", "cb2&&&42"));
}

}  // namespace

namespace {

std::atomic<ZorbelEvalScriptAsyncCompletion> pendingCompletion{nullptr};
std::atomic<void*> pendingContext{nullptr};

std::atomic<ZorbelErrorCode> startAnswer{ZorbelErrorCode_success};

ZorbelErrorCode EvalLater(const char*, const char*, ZorbelEvalScriptAsyncCompletion completion, void* context) {
  if (startAnswer.load() != ZorbelErrorCode_success) return startAnswer.load();
  pendingContext = context;
  pendingCompletion = completion;
  return ZorbelErrorCode_success;
}

class AsyncScriptRequestTest : public ScriptRequestTest {
 protected:
  void SetUp() override {
    host.records.hostData.ZorbelEvalScriptAsyncFn = EvalLater;
    host.records.hostData.asyncEvalScriptEnabled = true;
    pendingCompletion = nullptr;
    startAnswer = ZorbelErrorCode_success;
    ScriptRequestTest::SetUp();
  }
};

TEST_F(AsyncScriptRequestTest, AnEnabledAsynchronousHostIsPostedToWithTheOwnerBusyUntilTheCompletion) {
  std::string uid = Load("com.test.async");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(Call(ProcedureNumber(EngineProcedure::evalScript), uid, {"6*7", "cb3"}).status, RPC_S_OK);
  ASSERT_TRUE(PumpUntil([] { return pendingCompletion.load() != nullptr; }));
  EXPECT_TRUE(Find(uid)->IsBusy());
  pendingCompletion.load()(pendingContext.load(), ZorbelErrorCode_success, "42");
  EXPECT_TRUE(EngineReceived("com.test.async", "cb3&&&42"));
  EXPECT_FALSE(Find(uid)->IsBusy());
}

}  // namespace

namespace {

// No completion follows a refused start: the request answers the engine and frees the owner.
TEST_F(AsyncScriptRequestTest, ARefusedStartAnswersTheErrorTextAndLeavesTheOwnerFree) {
  std::string uid = Load("com.test.refused");
  ASSERT_FALSE(uid.empty());
  startAnswer = ZorbelErrorCode_internalError;
  EXPECT_EQ(Call(ProcedureNumber(EngineProcedure::evalScript), uid, {"6*7", "cb4"}).status, RPC_S_OK);
  EXPECT_TRUE(EngineReceived("com.test.refused", "cb4&&&EvalScript error."));
  EXPECT_FALSE(Find(uid)->IsBusy());
}

}  // namespace
