/*
 * Runs the Torvex commands and checks their return codes, their results and what they ask of the
 * bus service. Most tests put a fake bus into a fake service context: a test sets the fake's
 * answers, creates a command on that context, calls Execute, then reads GetResult and the requests
 * the fake wrote down. A bus that answers false shows up as code 38, and an absent bus as 68 for
 * the queries, while listing end points still succeeds with an empty list. The last test uses the
 * bus service of the shared command fixture instead, to check how listeners are held and called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/TorvexCommands.h"
#include "Services/Torvex/TorvexService.h"
#include "Utility/Base64.h"
#include "kadrel/data/MutableString.h"
#include "tests/src/Commands/CommandFixture.h"

namespace {

using namespace quaxo::commands;
using kadrel::data::IZKString;
using quaxo::services::torvex::TorvexEndPoint;
using quaxo::services::torvex::TorvexMessageRecord;
using zorbel::test::FakeServiceContext;
using zorbel::test::Str;
using zorbel::test::Text;

// A bus that records what it is asked and answers as set.
class FakeTorvexService final : public quaxo::services::torvex::ITorvexService {
 public:
  // The object is autoreleased, so an autorelease pool must be in place before the call and must
  // outlive every use of the pointer.
  static FakeTorvexService* New() { return kadrel::IZKType::AutoRelease(new FakeTorvexService()); }
  void Activate(quaxo::services::core::IServiceContext*) override {}
  void Deactivate(quaxo::services::core::IServiceContext*) override {}
  bool AddTorvexMessageListener(const char* type, quaxo::services::torvex::TorvexMessageListenerFn, void*) override {
    asked.push_back(std::string("add ") + type);
    return answer;
  }
  bool RemoveTorvexMessageListener(const char* type, quaxo::services::torvex::TorvexMessageListenerFn, void*) override {
    asked.push_back(std::string("remove ") + type);
    return answer;
  }
  // Keeps a copy of the message, also when `answer` is false, so a test can inspect it after the
  // call. The expectation inside checks on every send that the command declares its payload as
  // Base64.
  bool SendTorvexMessage(const TorvexMessageRecord& message, bool payloadIsBase64) override {
    sent.push_back(message);
    EXPECT_TRUE(payloadIsBase64);
    return answer;
  }
  bool DispatchTorvexMessageLocallyAsync(const TorvexMessageRecord&) override { return answer; }
  // Hands out the same list for both values of the flag. Any difference between the "all" and
  // "own" results therefore comes from the command.
  std::vector<TorvexEndPoint> GetEndPoints(bool all) override {
    asked.push_back(all ? "end points all" : "end points own");
    return endPoints;
  }
  std::vector<std::string> GetTargetSpecifiers() override { return specifiers; }
  // The command line is appended after a space even when it is empty, so launching B with focus
  // and no arguments is recorded as "launch B focus " with a trailing space.
  bool LaunchApp(const char* code, bool focus, const char* commandLine) override {
    asked.push_back(std::string("launch ") + code + (focus ? " focus " : " nofocus ") + commandLine);
    return answer;
  }
  bool IsAppRunning(const char* code) override {
    asked.push_back(std::string("running ") + code);
    return answer;
  }
  bool IsAppInstalled(const char* code) override {
    asked.push_back(std::string("installed ") + code);
    return answer;
  }
  std::string GetAppPath(const char* code) override {
    asked.push_back(std::string("path ") + code);
    return path;
  }

  // Shared by the methods that return bool. End points, specifiers and the path have their own
  // fields and are not affected when this is false.
  bool answer = true;
  std::vector<std::string> asked;
  std::vector<TorvexMessageRecord> sent;
  std::vector<TorvexEndPoint> endPoints;
  std::vector<std::string> specifiers;
  std::string path;

 private:
  FakeTorvexService() = default;
};

void Listener(const TorvexMessageRecord*, void*) {}

// Gives the encoded text as a string of its own; "ABC" becomes "QUJD".
std::string Base64Of(const char* text) {
  auto* out = kadrel::data::MutableString::New(0);
  EXPECT_TRUE(quaxo::utility::Base64Encode(text, out));
  return out->UTF8String();
}

class TorvexCommandsTest : public ::testing::Test {
 protected:
  // The body runs after the members below are initialized, so `bus` and `context` are already set
  // here. `pool` has to stay the first member: the two New calls autorelease into it, and being
  // first it is also destroyed last.
  TorvexCommandsTest() { context->Put(quaxo::services::torvex::ITorvexService::ServiceKey(), bus); }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  FakeTorvexService* bus = FakeTorvexService::New();
  FakeServiceContext* context = FakeServiceContext::New();
};

TEST_F(TorvexCommandsTest, ThePayloadIsTheTextBetweenTheFirstTagsOnly) {
  const std::string abc = Base64Of("ABC");
  struct Case {
    std::string data;
    std::string payload;
  };
  // With "QUJD" as the encoded text, the first row yields "QUJD" and drops the text around the
  // tags. A closing tag counts only after the opening one, so the third row yields nothing. In the
  // last row the first closing tag follows the opening one directly, so the payload is empty
  // although more text and another closing tag come later.
  const Case cases[] = {
      {"<data>before<payload>" + abc + "</payload>after</data>", abc},
      {"<payload>" + abc + "</payload><payload>second</payload>", abc},
      {"</payload>x<payload>" + abc, ""},
      {"<payload></payload>", ""},
      {"<payload>" + abc, ""},
      {"no tags at all", ""},
      {"", ""},
      {"<payload></payload>" + abc + "</payload>", ""},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(CmdTorvexDispatchMessageImpl::Create(context, Str("t"), Str(each.data.c_str()), Str("App"), Str("1.0"))
                  ->Execute(),
              0)
        << each.data;
    // Messages pile up over the cases, so the last one belongs to the current case. The assertion
    // stops the test before back() is called on an empty vector.
    ASSERT_FALSE(bus->sent.empty());
    EXPECT_EQ(bus->sent.back().payload, each.payload) << each.data;
    EXPECT_EQ(bus->sent.back().type, "t");
    EXPECT_EQ(bus->sent.back().appId, "App");
    EXPECT_EQ(bus->sent.back().appVersion, "1.0");
  }
  bus->answer = false;
  EXPECT_EQ(CmdTorvexDispatchMessageImpl::Create(context, Str("t"), Str(""), Str("App"), Str("1.0"))->Execute(), 38);
}

TEST_F(TorvexCommandsTest, EndPointTextsEscapeTheIdsOtherParticipantsGive) {
  bus->endPoints = {{"App<One>", "1&2"}, {"Two", "3.0"}};
  // Before Execute the result is already readable and is the empty text, not "[]".
  CmdTorvexGetEndPointsImpl* all = CmdTorvexGetEndPointsImpl::Create(context, true);
  EXPECT_EQ(Text(all->GetResult()), "");
  EXPECT_EQ(all->Execute(), 0);
  EXPECT_EQ(Text(all->GetResult()),
            "[\"<endPoint><appId>App&lt;One&gt;</appId><appVersion>1&amp;2</appVersion></endPoint>\","
            "\"<endPoint><appId>Two</appId><appVersion>3.0</appVersion></endPoint>\"]");
  // The fake still returns two end points, but this form gives just the first, as bare markup
  // without the array brackets and quotes.
  CmdTorvexGetEndPointsImpl* own = CmdTorvexGetEndPointsImpl::Create(context, false);
  EXPECT_EQ(own->Execute(), 0);
  EXPECT_EQ(Text(own->GetResult()),
            "<endPoint><appId>App&lt;One&gt;</appId><appVersion>1&amp;2</appVersion></endPoint>");
  EXPECT_EQ(bus->asked, (std::vector<std::string>{"end points all", "end points own"}));

  // No end points is not an error: the "all" form gives an empty array and the "own" form an empty
  // text.
  bus->endPoints.clear();
  all = CmdTorvexGetEndPointsImpl::Create(context, true);
  all->Execute();
  EXPECT_EQ(Text(all->GetResult()), "[]");
  own = CmdTorvexGetEndPointsImpl::Create(context, false);
  own->Execute();
  EXPECT_EQ(Text(own->GetResult()), "");
}

TEST_F(TorvexCommandsTest, QueriesPassTheCodeAndTurnRefusalsInto38) {
  bus->specifiers = {"a.1", "b.2"};
  bus->path = "C:\\Apps\\B";
  CmdTorvexGetTargetSpecifiersExImpl* specifiers = CmdTorvexGetTargetSpecifiersExImpl::Create(context);
  EXPECT_EQ(specifiers->GetResult()->Count(), 0);
  EXPECT_EQ(specifiers->Execute(), 0);
  ASSERT_EQ(specifiers->GetResult()->Count(), 2);
  EXPECT_EQ(Text(static_cast<IZKString*>(specifiers->GetResult()->ObjectAt(1))), "b.2");
  CmdTorvexGetAppPathExImpl* path = CmdTorvexGetAppPathExImpl::Create(context, Str("B"));
  // The path is null until Execute has run, unlike the specifiers, which start as an empty array.
  EXPECT_EQ(path->GetResult(), nullptr);
  EXPECT_EQ(path->Execute(), 0);
  EXPECT_EQ(Text(path->GetResult()), "C:\\Apps\\B");
  EXPECT_EQ(CmdTorvexIsAppInstalledExImpl::Create(context, Str("B"))->Execute(), 0);
  EXPECT_EQ(CmdTorvexIsAppRunningExImpl::Create(context, Str("B"))->Execute(), 0);
  // Focus is given for the exact text "true" alone; "True" and "true " with a trailing space both
  // launch without it.
  EXPECT_EQ(CmdTorvexLaunchAppExImpl::Create(context, Str("B"), Str("true"), Str(""))->Execute(), 0);
  EXPECT_EQ(CmdTorvexLaunchAppExImpl::Create(context, Str("B"), Str("True"), Str("-x"))->Execute(), 0);
  EXPECT_EQ(CmdTorvexLaunchAppExImpl::Create(context, Str("B"), Str("true "), Str("-x"))->Execute(), 0);
  EXPECT_EQ(CmdTorvexAddMessageListenerImpl::Create(context, Str("m"), Listener, nullptr)->Execute(), 0);
  EXPECT_EQ(CmdTorvexRemoveMessageListenerImpl::Create(context, Str("m"), Listener, nullptr)->Execute(), 0);
  // The specifier query leaves no entry because the fake does not record it.
  EXPECT_EQ(bus->asked, (std::vector<std::string>{"path B", "installed B", "running B", "launch B focus ",
                                                  "launch B nofocus -x", "launch B nofocus -x", "add m", "remove m"}));

  bus->answer = false;
  EXPECT_EQ(CmdTorvexIsAppInstalledExImpl::Create(context, Str("B"))->Execute(), 38);
  EXPECT_EQ(CmdTorvexIsAppRunningExImpl::Create(context, Str("B"))->Execute(), 38);
  EXPECT_EQ(CmdTorvexLaunchAppExImpl::Create(context, Str("B"), Str("false"), Str(""))->Execute(), 38);
  EXPECT_EQ(CmdTorvexAddMessageListenerImpl::Create(context, Str("m"), Listener, nullptr)->Execute(), 38);
  EXPECT_EQ(CmdTorvexRemoveMessageListenerImpl::Create(context, Str("m"), Listener, nullptr)->Execute(), 38);
  // An empty path is not treated as a refusal: the command returns 0 and an empty text.
  bus->path.clear();
  path = CmdTorvexGetAppPathExImpl::Create(context, Str("B"));
  EXPECT_EQ(path->Execute(), 0);
  EXPECT_EQ(Text(path->GetResult()), "");
}

TEST_F(TorvexCommandsTest, WithoutABusServiceTheQueriesGive68AndSaySo) {
  context->Put(quaxo::services::torvex::ITorvexService::ServiceKey(), nullptr);
  struct Case {
    const char* name;
    // The factories differ in arguments and return type, so each is wrapped to give the common
    // base pointer, and the command is created inside the loop.
    std::function<CmdExtensionCall*()> create;
  };
  const Case cases[] = {
      {"CmdTorvexGetAppPathExImpl", [&] { return CmdTorvexGetAppPathExImpl::Create(context, Str("B")); }},
      {"CmdTorvexGetTargetSpecifiersExImpl", [&] { return CmdTorvexGetTargetSpecifiersExImpl::Create(context); }},
      {"CmdTorvexIsAppInstalledExImpl", [&] { return CmdTorvexIsAppInstalledExImpl::Create(context, Str("B")); }},
      {"CmdTorvexIsAppRunningExImpl", [&] { return CmdTorvexIsAppRunningExImpl::Create(context, Str("B")); }},
      {"CmdTorvexLaunchAppExImpl",
       [&] { return CmdTorvexLaunchAppExImpl::Create(context, Str("B"), Str("true"), Str("")); }},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(each.create()->Execute(), 68) << each.name;
    // The class name in the table is also the start of the expected log line, so the two must
    // match exactly.
    EXPECT_TRUE(log->Has(std::string("ERROR ") + each.name + "::Execute() -  ZorbelErrorCode_TorvexServicesNotFound"))
        << each.name;
  }
  CmdTorvexGetEndPointsImpl* endPoints = CmdTorvexGetEndPointsImpl::Create(context, true);
  EXPECT_EQ(endPoints->Execute(), 0);
  EXPECT_EQ(Text(endPoints->GetResult()), "[]");
}

// Against the bus service as it stands (no bus library behind it yet).
using TorvexServiceCommandsTest = zorbel::test::CommandTest;

// Keeps its value between tests in the same process, so a test that uses it sets it to zero first.
int g_received = 0;
void Count(const TorvexMessageRecord*, void*) { ++g_received; }

TEST_F(TorvexServiceCommandsTest, AListenerAddedTwiceIsHeldOnceAndRemovedOnce) {
  g_received = 0;
  auto* bus = quaxo::services::core::GetServiceAs<quaxo::services::torvex::TorvexService>(context);
  EXPECT_EQ(CmdTorvexAddMessageListenerImpl::Create(context, Str("m"), Count, nullptr)->Execute(), 0);
  EXPECT_EQ(CmdTorvexAddMessageListenerImpl::Create(context, Str("m"), Count, nullptr)->Execute(), 0);
  TorvexMessageRecord message;
  message.type = "m";
  // Both adds returned 0, yet one dispatch raises the count to 1, not 2. A single remove is then
  // enough: the second dispatch leaves it at 1.
  bus->DispatchTorvexMessageLocally(message);
  EXPECT_EQ(g_received, 1);
  EXPECT_EQ(CmdTorvexRemoveMessageListenerImpl::Create(context, Str("m"), Count, nullptr)->Execute(), 0);
  bus->DispatchTorvexMessageLocally(message);
  EXPECT_EQ(g_received, 1);
  // Without a bus library, sending is refused.
  EXPECT_EQ(CmdTorvexDispatchMessageImpl::Create(context, Str("m"), Str(""), Str("A"), Str("1"))->Execute(), 38);
}

}  // namespace
