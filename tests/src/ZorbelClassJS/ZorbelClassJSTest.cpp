#include "ZorbelClassJS/ZorbelClassJS.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Extension/Bound.h"
#include "Extension/Runtime.h"
#include "Extension/Version.h"
#include "Extension/VersionRange.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Torvex/ITorvexService.h"
#include "Services/Zorbel/IKyroService.h"
#include "ZorbelClassJS/Builders.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/util/JSON.h"
#include "tests/src/Commands/CommandFixture.h"
#include "tests/src/Commands/ScriptEngineStandIn.h"
#include "tests/src/FakeKyroService.h"
#include "tests/support/TestSupport.h"

namespace {

using kadrel::data::IZKString;
using zorbel::test::CommandTest;
using zorbel::test::FakeKyroService;
using zorbel::test::FakeServiceContext;
using zorbel::test::Str;
using zorbel::test::Text;
namespace js = ZorbelClassJS;

// A parse error is reported with the text but does not stop the test; callers that index into the
// document assert its shape first.
rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

// Equal member by member, whatever the order.
void ExpectSameJSON(const std::string& actual, const std::string& expected) {
  // rapidjson compares objects by name, whatever the order, but arrays by position. Numbers are
  // compared by value, so 300 equals 300.0.
  EXPECT_TRUE(Parse(actual) == Parse(expected)) << actual << "\n   expected: " << expected;
}

// The order of the foundation map's members, worked out from its rule: a table of 8
// buckets doubled while fewer than count / 0.75; the mixed string hash picks the bucket; a
// new entry goes to the head of its chain; buckets are visited from 0.
uint32_t StringHash(const std::u16string& units) {
  // Unsigned arithmetic wraps at 32 bits, which is part of the hash. For "a" the start value is
  // the length 1, the unit gives 1 * 257 + 97 = 354, and the last step adds 354 shifted by 1,
  // making 1062.
  uint32_t length = static_cast<uint32_t>(units.size());
  uint32_t c = length;
  auto add = [&](char16_t unit) { c = c * 257u + unit; };
  // Strings longer than 16 units count only their first and last eight: with 17 units the one at
  // index 8 has no influence. The capability names such as EXTENDED_PANEL_MENU (19 units) take
  // this branch.
  if (length > 16) {
    for (size_t i = 0; i < 8; ++i) add(units[i]);
    for (size_t i = length - 8; i < length; ++i) add(units[i]);
  } else {
    for (char16_t unit : units) add(unit);
  }
  // Masking with 31 keeps the shift below the width of the type, as shifting a 32-bit value by 32
  // or more is undefined. A length of 32 thus shifts by 0 and doubles the value.
  return c + (c << (length & 31u));
}
// The bucket is taken from the low bits alone, so this step works the higher bits of the hash down
// into them.
uint32_t Mix(uint32_t h) {
  uint32_t a = h + ~(h << 9);
  a ^= a >> 14;
  a *= 17u;
  a ^= a >> 10;
  return a;
}
std::vector<std::string> MapOrder(const std::vector<std::string>& keys) {
  // The size stays a power of two. Six keys give 6 / 0.75 = 8, which is not more than 8, so the
  // table keeps 8 buckets; seven give 9 after truncation and double it to 16.
  uint32_t buckets = 8;
  while (buckets < static_cast<uint32_t>(keys.size() / 0.75)) buckets *= 2;
  std::vector<std::vector<std::string>> table(buckets);
  for (const std::string& key : keys) {
    // Widens byte by byte, which is right for ASCII keys only; a UTF-8 sequence would become
    // several wrong units and another hash.
    std::u16string units(key.begin(), key.end());
    // With a power of two, the mask buckets - 1 does the work of a remainder.
    auto& chain = table[Mix(StringHash(units)) & (buckets - 1)];
    // Inserting at the front makes the later of two keys in the same bucket come out first, so the
    // result depends on the order in which the members are given.
    chain.insert(chain.begin(), key);
  }
  std::vector<std::string> order;
  for (const auto& chain : table) order.insert(order.end(), chain.begin(), chain.end());
  return order;
}
// A compact JSON object with its members in the map's order; values are JSON texts.
std::string Obj(const std::vector<std::pair<std::string, std::string>>& members) {
  // The names go to MapOrder in the order given, which has to be the order in which the code under
  // test adds them to its map, because that decides the order within a shared bucket.
  std::vector<std::string> keys;
  for (const auto& member : members) keys.push_back(member.first);
  std::string text = "{";
  for (const std::string& key : MapOrder(keys)) {
    // The search always succeeds, as the keys were taken from the same members. Names should be
    // unique: a repeated one would be written twice with the first value.
    auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    // The text starts as "{", so a length above 1 means that a member has been written already.
    if (text.size() > 1) text += ",";
    // Keys are written without escaping, and values go in as they are, so strings must bring their
    // own quotes and nested objects can come from another Obj call.
    text += "\"" + key + "\":" + found->second;
  }
  return text + "}";
}

// Adds the bridge context to the command fixture. The base class is built first, so its service
// context exists by the time the bridge is asked for.
class BridgeTest : public CommandTest {
 protected:
  BridgeTest() { bridge = js::Instance(context); }
  // Needed after a change to the host data, which takes effect at start-up. The bridge is fetched
  // again so that it refers to the context in use after the restart.
  void RestartBridge() {
    Restart();
    bridge = js::Instance(context);
  }
  js::BridgeContext* bridge = nullptr;
};

TEST_F(BridgeTest, TheBridgeContextIsLetGoAtTeardownAndRenewedAfterwards) {
  // Asking with null gives the existing bridge and leaves its service context in place, as the
  // next line shows.
  EXPECT_EQ(js::Instance(nullptr), bridge);
  EXPECT_EQ(bridge->serviceContext.load(), context);
  ZorbelTerminate();
  // The bridge object itself is still read after termination: it outlives the library's shutdown
  // and only drops its pointer to the service context.
  EXPECT_EQ(bridge->serviceContext.load(), nullptr);
  SetUpLibrary();
  // After a new set-up, asking for the bridge again is what puts the current service context back.
  EXPECT_EQ(js::Instance(context)->serviceContext.load(), context);
}

// One call with its expected outcome. The call is stored as a function so that the loop can note
// the length of the log before running it.
struct CodeCase {
  const char* what;
  std::function<ZorbelErrorCode()> call;
  ZorbelErrorCode expected;
  const char* line;  // the error line, or null for none
};

TEST_F(BridgeTest, CodeFunctionsAnswerWithTheirCodesAndErrorLines) {
  // Record x stays as created while y is marked as loaded. The ids "none" and "z" are deliberately
  // left without a record.
  AddRecord("x");
  AddRecord("y")->isLoaded = true;
  // A bridge context built by default has no service context, which leads to other codes than a
  // context that merely lacks a service: kyroDisconnect gives 38 here but 40 there.
  js::BridgeContext noContext;
  // A code and its error line do not always go together: the refused bus query returns 38 without
  // a line. The label in a line is not always the function's name either, as with
  // CmdKyroLogoutUser. Event scopes are matched by case, so "Global" is refused with 24 and
  // "GLOBAL" is accepted.
  const CodeCase cases[] = {
      {"menu", [&] { return js::setPanelMenu(bridge, Str("x"), Str("<Menu><MenuItem Label=\"A\"/></Menu>")); }, 0,
       nullptr},
      {"menu of no record", [&] { return js::setPanelMenu(bridge, Str("none"), Str("")); }, 22,
       "ERROR setPanelMenu: ZorbelErrorCode_extensionNotFound (Extension not found: none)"},
      {"menu item of no record",
       [&] {
         return js::updatePanelMenuItem(bridge, Str("z"), Str("A"), kadrel::data::Bool::True(),
                                        kadrel::data::Bool::False());
       },
       22, "ERROR updatePanelMenuItem: ZorbelErrorCode_extensionNotFound (Extension not found: z)"},
      {"menu item",
       [&] {
         return js::updatePanelMenuItem(bridge, Str("x"), Str("A"), kadrel::data::Bool::True(),
                                        kadrel::data::Bool::False());
       },
       0, nullptr},
      {"event scope", [&] { return js::dispatchEvent(bridge, Str("t"), Str("Global"), Str("a"), Str("x"), nullptr); },
       24, "ERROR dispatchEvent: ZorbelErrorCode_invalidParam (Passed in event scope is unknown.)"},
      {"event", [&] { return js::dispatchEvent(bridge, Str("t"), Str("GLOBAL"), Str("a"), Str("x"), nullptr); }, 0,
       nullptr},
      {"open itself", [&] { return js::requestOpenExtension(bridge, Str("x"), Str("x"), Str("")); }, 40,
       "ERROR requestOpenExtension: Unknown Exception occured"},
      {"open without context", [&] { return js::requestOpenExtension(&noContext, Str("x"), Str("y"), Str("")); }, 24,
       "ERROR requestOpenExtension: ZorbelErrorCode_invalidParam (CmdLoadExtension: Context not set)"},
      {"identity without a service", [&] { return js::kyroDisconnect(bridge, Str("x"), Str("r")); }, 40,
       "ERROR kyroDisconnect: Unknown Exception occured"},
      {"identity without a context", [&] { return js::kyroDisconnect(&noContext, Str("x"), Str("r")); }, 38,
       "ERROR kyroDisconnect: ZorbelErrorCode_internalError (extension error)"},
      {"logout label", [&] { return js::kyroLogoutUser(bridge, Str(""), Str("r"), Str("c"), Str("u")); }, 24,
       "ERROR CmdKyroLogoutUser: ZorbelErrorCode_invalidParam (CmdKyroLogoutUserImpl, extensionID not specified)"},
      {"jump label",
       [&] {
         return js::kyroAttemptSSOJumpWorkflows(bridge, Str(""), Str("r"), kadrel::data::Bool::True(), Str("u"),
                                                Str("c"), Str("s"), Str("o"), Str("g"), Str("t"), Str("ts"), Str("tr"),
                                                Str("tl"));
       },
       24,
       "ERROR KyroAttemptSSOJumpWorkflows: ZorbelErrorCode_invalidParam (CmdKyroAttemptSSOJumpWorkflowsImpl, "
       "extensionID "
       "not specified)"},
      {"bus refused", [&] { return js::torvexIsAppInstalledEx(bridge, Str("B")); }, 38, nullptr},
      {"bus check", [&] { return js::torvexDispatchMessage(bridge, Str(""), Str(""), Str("a"), Str("1")); }, 24,
       "ERROR torvexDispatchMessage: ZorbelErrorCode_invalidParam (CmdTorvexDispatchMessageImpl, type not specified)"},
      {"token", [&] { return js::grendKyroFetchProfile(bridge, Str("x"), Str("t"), 1); }, 0, nullptr},
  };
  for (const CodeCase& each : cases) {
    // The log is shared by the whole table, so only the lines added after this point belong to the
    // case.
    size_t linesBefore = log->Lines().size();
    EXPECT_EQ(each.call(), each.expected) << each.what;
    std::vector<std::string> lines = log->Lines();
    std::vector<std::string> errors;
    for (size_t i = linesBefore; i < lines.size(); ++i)
      if (lines[i].rfind("ERROR ", 0) == 0) errors.push_back(lines[i]);
    if (each.line == nullptr) {
      // The message is put together only when the expectation fails, that is when there is a first
      // error line to show.
      EXPECT_TRUE(errors.empty()) << each.what << ": " << errors.front();
    } else {
      // Compares the whole list, so a second error line for the same failure also counts as wrong.
      EXPECT_EQ(errors, std::vector<std::string>{each.line}) << each.what;
    }
  }
}

TEST_F(BridgeTest, IdentityAndTokenFunctionsWriteTheirTimingLines) {
  FakeKyroService* kyro = FakeKyroService::New();
  kyro->result = 1234;
  // Without this registration the identity functions find no service and end in "Unknown Exception
  // occured", as the tables of failures show.
  quaxo::internal::Zorbel::Instance()->Locator()->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(),
                                                                  kyro);
  // The service's own result, 1234, comes back unchanged as the function's code and appears again
  // in the log line checked below.
  EXPECT_EQ(js::kyroFetchAccessToken(bridge, Str("x"), Str("r"), Str("c"), Str("s"), Str("u"), Str("v"), Str("o")),
            1234);
  // The empty extension id is refused while the command is being created, so nothing is executed.
  EXPECT_EQ(js::grendKyroFetchAccessToken(bridge, Str(""), Str("c"), Str("s"), Str("o"), 0), 24);
  std::vector<std::string> lines = log->Lines();
  // Gives the position of the first equal line, or the number of lines if there is none; both
  // outcomes are used below.
  auto indexOf = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const auto before = indexOf("INFO TEST-KYROLIB-PERFORMANCE, ZORBEL, Before CmdKyroFetchAccessToken executing");
  const auto request = indexOf("INFO KyroFetchAccessTokenRequest, ExtensionId = 'x'");
  const auto after = indexOf("INFO TEST-KYROLIB-PERFORMANCE, ZORBEL, After CmdKyroFetchAccessToken executing");
  const auto result = indexOf("INFO ZorbelClassJS::kyroFetchAccessToken 1234");
  // Together with the three comparisons after it this also proves that the lines exist: a missing
  // line would have the position lines.size(), which cannot be smaller than the next position. It
  // is an ASSERT because the result is used as an index further down.
  ASSERT_LT(result, static_cast<long>(lines.size()));
  EXPECT_LT(before, request);
  EXPECT_LT(request, after);
  EXPECT_LT(after, result);
  EXPECT_EQ(lines[result + 1], "INFO Returning RetVal");
  // A failed creation: no timing lines, but the last line all the same.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO Returning RetVal"), 2);
  // A position equal to the number of lines means not found.
  EXPECT_EQ(indexOf("INFO TEST-KYROLIB-PERFORMANCE, ZORBEL, Before CmdGrendKyroFetchAccessToken executing"),
            static_cast<long>(lines.size()));

  kyro->outText = "ref";
  EXPECT_EQ(Text(js::kyroConnectWithEndpoint(bridge, Str("x"), Str("undefined"))), "ref");
  EXPECT_EQ(kyro->calls.back().operation, "ConnectWithEndpoint");
  // The text "undefined", which a script gives for an argument left out, is passed on to the
  // service as zero rather than as an endpoint of that name.
  EXPECT_EQ(kyro->calls.back().arguments[1], 0u);
}

TEST_F(BridgeTest, FunctionsOnSuccessGiveTheCommandsResults) {
  ExtensionRecord* record = AddRecord("x");
  record->basePath = "/extensions/the x";
  host.currentUserId = "user-7";
  FakeKyroService* kyro = FakeKyroService::New();
  // Code functions must hand back this 5 and text functions the text below, so a fixed answer from
  // the bridge itself would be noticed.
  kyro->result = 5;
  kyro->outText = "text-from-service";
  quaxo::internal::Zorbel::Instance()->Locator()->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(),
                                                                  kyro);

  EXPECT_EQ(Text(js::getSystemPath(bridge, Str("x"), Str("extension"))), "file:///extensions/the%20x");
  EXPECT_EQ(Text(js::getSystemPath(bridge, Str("x"), Str("application"))), "file:///extensions/the%20x");
  // Only the file name is looked for; the folder in front of it is left open.
  EXPECT_NE(Text(js::dumpInstallationInfo(bridge)).find("Lumaro11-TestHost-dump.log"), std::string::npos);
  EXPECT_EQ(Text(js::getCurrentKyroUserId(bridge)), "user-7");
  EXPECT_EQ(Text(js::kyroConnect(bridge, Str("x"))), "text-from-service");
  EXPECT_EQ(Text(js::kyroFetchAccounts(bridge, Str("x"), Str("r"), Str("c"))), "text-from-service");
  EXPECT_EQ(Text(js::kyroFetchUserProfileData(bridge, Str("x"), Str("r"), Str("u"))), "text-from-service");
  EXPECT_EQ(js::kyroSetProxyCredentials(bridge, Str("x"), Str("user"), Str("")), 5);
  EXPECT_EQ(js::kyroDisconnect(bridge, Str("x"), Str("")), 5);
  // An empty extension id is accepted here, whereas kyroLogoutUser refuses one with code 24 in the
  // table above.
  EXPECT_EQ(
      js::kyroFetchContinueToken(bridge, Str(""), Str("r"), Str("b"), Str("t"), Str("u"), Str("s"), Str("o"), Str("l")),
      5);
  EXPECT_EQ(js::kyroLogoutUser(bridge, Str("x"), Str("r"), Str("c"), Str("u")), 5);
  for (const char* name : {"CmdKyroFetchContinueToken", "CmdKyroLogoutUser"}) {
    EXPECT_TRUE(log->Has(std::string("INFO TEST-KYROLIB-PERFORMANCE, ZORBEL, Before ") + name + " executing")) << name;
    EXPECT_TRUE(log->Has(std::string("INFO TEST-KYROLIB-PERFORMANCE, ZORBEL, After ") + name + " executing")) << name;
  }
  // This one does not return the service's 5: it goes to the host's own callback, which is counted
  // two lines below, and gives 0.
  EXPECT_EQ(js::grendKyroFetchContinueToken(bridge, Str("x"), Str("b"), Str("t"), Str("r"), Str("s"), Str("o")), 0);
  EXPECT_TRUE(log->Has("INFO TEST-KYROLIB-PERFORMANCE, ZORBEL, After CmdGrendKyroFetchContinueToken executing"));
  EXPECT_EQ(host.CallsOf("GrendGetKyroContinueTokenAsync").size(), 1u);
  // Looks through the whole log, set-up included, so an error line from any of the calls fails the
  // test even when its result was right.
  for (const std::string& line : log->Lines()) EXPECT_EQ(line.rfind("ERROR ", 0), std::string::npos) << line;
}

TEST_F(BridgeTest, TextFunctionsGiveTheirFixedFailureTexts) {
  js::BridgeContext noContext;
  // Here the service context exists but holds null for the bus service, a different failure from a
  // bridge without any context.
  FakeServiceContext* noBus = FakeServiceContext::New();
  noBus->Put(quaxo::services::torvex::ITorvexService::ServiceKey(), nullptr);
  js::BridgeContext withoutBus{noBus};
  struct TextCase {
    const char* what;
    std::function<const IZKString*()> call;
    const char* expected;
  };
  // Failures come back as one of three texts: the name of the error code, "Unknown Exception
  // occured", or an empty string for the user id and the bus functions. The rows that expect "[]"
  // or an endPoint element are successful calls, kept here to tell an empty list from an empty
  // failure text.
  const TextCase cases[] = {
      {"user id without text", [&] { return js::getCurrentKyroUserId(bridge); }, ""},
      {"connect without a service", [&] { return js::kyroConnect(bridge, Str("x")); }, "Unknown Exception occured"},
      {"connect without a context", [&] { return js::kyroConnect(&noContext, Str("x")); },
       "ZorbelErrorCode_internalError"},
      {"accounts without a service", [&] { return js::kyroFetchAccounts(bridge, Str("x"), Str("r"), Str("c")); },
       "Unknown Exception occured"},
      {"environment of no record", [&] { return js::getHostEnvironment(bridge, Str("none")); },
       "ZorbelErrorCode_extensionNotFound"},
      {"capabilities of an empty id", [&] { return js::getHostCapabilities(bridge, Str("")); },
       "ZorbelErrorCode_invalidParam"},
      {"path without a record's id", [&] { return js::getSystemPath(bridge, Str(""), Str("extension")); },
       "ZorbelErrorCode_invalidParam"},
      {"bus path check", [&] { return js::torvexGetAppPathEx(bridge, Str("")); }, ""},
      {"bus path without a bus", [&] { return js::torvexGetAppPathEx(&withoutBus, Str("B")); }, ""},
      {"bus specifiers without a bus", [&] { return js::torvexGetTargetSpecifiersEx(&withoutBus); }, ""},
      {"bus end points without a context", [&] { return js::torvexGetEndPoints(&noContext, 1); }, ""},
      {"bus specifiers", [&] { return js::torvexGetTargetSpecifiersEx(bridge); }, "[]"},
      {"bus own end point", [&] { return js::torvexGetEndPoints(bridge, 0); },
       "<endPoint><appId>TestHost</appId><appVersion>2.0.0</appVersion></endPoint>"},
      {"bus end points", [&] { return js::torvexGetEndPoints(bridge, 1); }, "[]"},
      {"localised values of no extension", [&] { return js::initResourceBundle(bridge, Str("none")); },
       "Unknown Exception occured"},
  };
  // A kind the bridge does not know makes no command and no line. The set-up's proxy request
  // may still be writing its own line from its thread.
  const size_t linesBefore = log->Lines().size();
  // The kind is matched by case: "extension" is accepted elsewhere, "Extension" is not, and the
  // answer is a text of the bridge rather than an error code's name.
  EXPECT_EQ(Text(js::getSystemPath(bridge, Str("x"), Str("Extension"))), "Invalid Input Params");
  const std::vector<std::string> lines = log->Lines();
  for (size_t i = linesBefore; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], "INFO Norvane Desktop Service is not running!") << "a line of the call";
  for (const TextCase& each : cases) EXPECT_EQ(Text(each.call()), each.expected) << each.what;
  // The label in this line is spelled differently from the function's name, and the comparison is
  // exact.
  EXPECT_TRUE(log->Has("ERROR getHostEnviroment: ZorbelErrorCode_extensionNotFound (Extension not found: none)"));
  // The caller sees only an empty string for this failure; the log line is the one place where it
  // can be told from a user id that is empty.
  EXPECT_TRUE(log->Has("ERROR getCurrentKyroUserId: Unknown Exception occured"));
  EXPECT_TRUE(
      log->Has("ERROR torvexGetAppPathEx: ZorbelErrorCode_invalidParam (CmdTorvexGetAppPathExImpl, "
               "productQADICodeSpecifier not specified)"));
}

TEST_F(BridgeTest, CapabilitiesAfterAFailedExecuteAreTheFlagsAsTheyStand) {
  // Exact text is expected, so the order of the members is checked as well. The flags have to be
  // listed here in the order in which the bridge adds them.
  const std::string allFalse = Obj({{"EXTENDED_PANEL_MENU", "false"},
                                    {"EXTENDED_PANEL_ICONS", "false"},
                                    {"DELEGATE_FRAX_ENGINE", "false"},
                                    {"SUPPORT_HTML_EXTENSIONS", "false"},
                                    {"DISABLE_BLINKO_EXTENSIONS", "false"}});
  // This context offers the environment but not the host callbacks, so the command can be made and
  // then fails when it runs.
  FakeServiceContext* withoutCallbacks = FakeServiceContext::New();
  withoutCallbacks->Put(quaxo::services::host::IEnvironment::ServiceKey(),
                        quaxo::services::core::GetServiceAs<quaxo::services::host::IEnvironment>(context));
  js::BridgeContext partial{withoutCallbacks};
  // A failed execute does not turn the answer into an error text: the caller still gets a complete
  // object with the flags at false, and the failure is seen in the log alone.
  EXPECT_EQ(Text(js::getHostCapabilities(&partial, Str("x"))), allFalse);
  EXPECT_TRUE(log->Has("ERROR getHostCapabilities: Unknown Exception occured"));

  host.capabilities.SUPPORT_HTML_EXTENSIONS = true;
  ExpectSameJSON(Text(js::getHostCapabilities(bridge, Str("x"))),
                 "{\"EXTENDED_PANEL_MENU\":false,\"EXTENDED_PANEL_ICONS\":false,\"DELEGATE_FRAX_ENGINE\":false,"
                 "\"SUPPORT_HTML_EXTENSIONS\":true,\"DISABLE_BLINKO_EXTENSIONS\":false}");
  // The flag set above is still true in the host, yet the answer goes back to false for it,
  // because without the callback the host's flags are never fetched.
  host.records.hostData.GetHostCapabilities = nullptr;
  RestartBridge();
  EXPECT_EQ(Text(js::getHostCapabilities(bridge, Str("x"))), allFalse);
}

TEST_F(BridgeTest, ExtensionListsByIdsWithSizesAndRuntimes) {
  ExtensionRecord* sized = AddRecord("a");
  // The record holds a pointer to the geometry, so Keep has to store the temporary for as long as
  // the record uses it.
  sized->extensionData.defaultGeometry = sized->Keep(ZorbelWindowGeometry{0, 0, 300, 200});
  // Comes out as isAutoVisible; record b leaves it unset and shows false.
  sized->extensionData.showWindowOnCreate = 1;
  sized->defaultExtensionData = "<d/>";
  auto* runtimes = kadrel::data::MutableList::New();
  using quaxo::extension::Bound;
  using quaxo::extension::Version;
  // A range with a lower bound only. The missing upper bound is left out of the JSON instead of
  // being written as null, and so is versionRange for the runtime without a range.
  runtimes->Add(quaxo::extension::Runtime::New(
      Str("Engine"),
      quaxo::extension::VersionRange::New(Bound::New(Version::New(1, 2, 3, Str("beta")), true), nullptr)));
  runtimes->Add(quaxo::extension::Runtime::New(Str("Plain"), nullptr));
  sized->SetRequiredRuntimeList(runtimes);
  // Has limits but no default size, the reverse of record a. Width and height are therefore absent
  // for b, as the minimum and maximum members are for a.
  ExtensionRecord* limited = AddRecord("b");
  limited->extensionData.minSize = limited->Keep(ZorbelWindowGeometry{0, 0, 10, 20});
  limited->extensionData.maxSize = limited->Keep(ZorbelWindowGeometry{0, 0, 30, 40});
  limited->isPluginPanel = true;

  const std::string a =
      "{\"id\":\"a\",\"name\":\"a\",\"mainPath\":\"/extensions/a/index.html\",\"basePath\":\"/extensions/a\","
      "\"windowType\":\"Panel\",\"width\":300,\"height\":200,\"defaultExtensionDataXML\":\"<d/>\","
      "\"specialExtensionDataXML\":\"\",\"requiredRuntimeList\":[{\"name\":\"Engine\",\"versionRange\":{\"lowerBound\":"
      "{\"version\":{\"major\":1,\"minor\":2,\"micro\":3,\"special\":\"beta\"},\"inclusive\":true}}},{\"name\":"
      "\"Plain\"}],"
      "\"isAutoVisible\":true,\"isPluginExtension\":false}";
  const std::string b =
      "{\"id\":\"b\",\"name\":\"b\",\"mainPath\":\"/extensions/b/index.html\",\"basePath\":\"/extensions/b\","
      "\"windowType\":\"Panel\",\"minWidth\":10,\"minHeight\":20,\"maxWidth\":30,\"maxHeight\":40,"
      "\"defaultExtensionDataXML\":\"\",\"specialExtensionDataXML\":\"\",\"requiredRuntimeList\":[],"
      "\"isAutoVisible\":false,\"isPluginExtension\":true}";
  // An empty string and an empty array both ask for the full list.
  ExpectSameJSON(Text(js::getExtensions(bridge, Str(""))), "[" + a + "," + b + "]");
  ExpectSameJSON(Text(js::getExtensions(bridge, Str("[]"))), "[" + a + "," + b + "]");
  ExpectSameJSON(Text(js::getExtensions(bridge, Str("[\"b\"]"))), "[" + b + "]");
  // Unknown ids are skipped without an error, and ids are matched by case, so "A" does not find
  // the record "a".
  EXPECT_EQ(Text(js::getExtensions(bridge, Str("[\"nope\",\"A\"]"))), "[]");
  // Anything but an array of strings is refused as a whole: in ["a",null] the valid first id does
  // not save the call.
  for (const char* refused : {"{}", "[1]", "[\"a\",null]", "not json", "\"a\""})
    EXPECT_EQ(Text(js::getExtensions(bridge, Str(refused))), "Unknown Exception occured") << refused;
}

TEST_F(BridgeTest, HostEnvironmentAndNetworkPreferencesAsJSON) {
  AddRecord("x");
  ZorbelColor srgb{};
  srgb.type = ZorbelColorType_Gradient;
  // The colour refers to these stops and the skin to the colour by pointer, so they are locals of
  // the test and stay in place until the calls are done.
  ZorbelGradientStop stops[2] = {{0.5f, 1, 2, 3, 4}, {1, 9, 9, 9, 9}};
  srgb.value.gradient = {ZorbelGradientType_Linear, 0.25f, 0.75f, 2, stops};
  // Works on a copy of the host's skin and replaces one colour in it; the other SRGB colour stays
  // plain and covers that form in the same answer.
  ZorbelSkinInfo skin = host.records.skin;
  skin.appBarBackgroundColorSRGB = &srgb;
  appServices->SetSkinInfo(&skin);
  // The JSON of a plain RGB colour with full alpha, for the colours that the skin holds unchanged.
  auto color = [](int r, int g, int b) {
    return "{\"type\":1,\"antialiasLevel\":0,\"color\":{\"red\":" + std::to_string(r) +
           ",\"green\":" + std::to_string(g) + ",\"blue\":" + std::to_string(b) + ",\"alpha\":255}}";
  };
  const std::string text = Text(js::getHostEnvironment(bridge, Str("x")));
  rapidjson::Document environment = Parse(text);
  // These checks stop the test early, because rapidjson's operator[] must not be used on a value
  // that is no object or for a member that is missing.
  ASSERT_TRUE(environment.IsObject()) << text;
  ASSERT_TRUE(environment.HasMember("appSkinInfo"));
  rapidjson::Value& highlight = environment["appSkinInfo"]["systemHighlightColor"];
  ASSERT_TRUE(highlight.IsObject());
  EXPECT_EQ(highlight["alpha"].GetDouble(), 255.0);
  // The system's colour: whatever it is, the rest is compared with it.
  const std::string highlightText = "{\"red\":" + std::to_string(highlight["red"].GetDouble()) +
                                    ",\"green\":" + std::to_string(highlight["green"].GetDouble()) +
                                    ",\"blue\":" + std::to_string(highlight["blue"].GetDouble()) + ",\"alpha\":255}";
  // The highlight values were written by std::to_string with six decimals, such as 51.000000. That
  // still matches, since the comparison goes by value.
  ExpectSameJSON(text,
                 "{\"appId\":\"TestHost\",\"appLocale\":\"en_US\",\"appName\":\"TestHost\",\"appUILocale\":\"en_US\","
                 "\"isAppOnline\":true,\"appVersion\":\"2.0.0\",\"appSkinInfo\":{\"baseFontFamily\":\"Tahoma\","
                 "\"baseFontSize\":12,\"appBarBackgroundColor\":" +
                     color(10, 20, 30) + ",\"panelBackgroundColor\":" + color(40, 50, 60) +
                     ",\"appBarBackgroundColorSRGB\":{\"type\":2,\"antialiasLevel\":0,\"color\":{\"type\":0,"
                     "\"direction\":{\"x\":0.25,\"y\":0.75},\"numStops\":2,\"arrGradientStop\":{\"offset\":0.5,"
                     "\"color\":{\"red\":1,\"green\":2,\"blue\":3,\"alpha\":4}}}},\"systemHighlightColor\":" +
                     highlightText + ",\"panelBackgroundColorSRGB\":" + color(40, 50, 60) + "}}");

  ExpectSameJSON(Text(js::getNetworkPreferences(bridge, Str("x"))),
                 "{\"isAppOnline\":true,\"isUserOnline\":true,\"isAdminOnline\":true}");
  // Only isAppOnline follows this switch; the user and admin flags stay true.
  appServices->SetOnline(false);
  EXPECT_EQ(Text(js::getNetworkPreferences(bridge, Str("x"))),
            Obj({{"isAppOnline", "false"}, {"isUserOnline", "true"}, {"isAdminOnline", "true"}}));
}

TEST_F(BridgeTest, WhileTracingTheErrorLinesAlsoGoToTheRecentLogBuffer) {
  // Tracing is read at start-up, hence the restart right after it.
  host.records.hostData.traceEnabled = true;
  RestartBridge();
  EXPECT_EQ(js::setPanelMenu(bridge, Str("none"), Str("")), 22);
  std::string recent;
  ASSERT_EQ(ZorbelCollectRecentLogs(recent), 0);
  // The recent log buffer is searched for the line without a level in front, while the ordinary
  // log below has it with "ERROR ".
  EXPECT_NE(recent.find("setPanelMenu: ZorbelErrorCode_extensionNotFound (Extension not found: none)"),
            std::string::npos)
      << recent;
  EXPECT_TRUE(log->Has("ERROR setPanelMenu: ZorbelErrorCode_extensionNotFound (Extension not found: none)"));
}

// A bundle of two extensions in the host's extension folder; only the first has messages.
std::string WriteLocalizedBundle() {
  const std::string root = zorbel::test::MakeTestFolder("host-extensions");
  // Both bundles are made from this one text, so they differ only in their ids and in the message
  // file. The host name and the range [1.0,3.0) have to cover the test host, TestHost 2.0.0.
  std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"com.test.b\" ExtensionBundleVersion=\"1.0.0\">\n"
      "  <ExtensionList><Extension Id=\"com.test.said\" Version=\"1.0.0\"/></ExtensionList>\n"
      "  <ExecutionEnvironment><HostList><Host Name=\"TestHost\" Version=\"[1.0,3.0)\"/></HostList>\n"
      "    <LocaleList><Locale Code=\"All\"/></LocaleList>\n"
      "    <RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"[2.0,12.0)\"/></RequiredRuntimeList>\n"
      "  </ExecutionEnvironment>\n  <DispatchInfoList>\n"
      "    <Extension Id=\"com.test.said\"><DispatchInfo><Resources><MainPath>./html/index.html</MainPath></Resources>"
      "<Lifecycle></Lifecycle><UI><Type>Panel</Type><Geometry><Size><Height>200</Height><Width>300</Width></Size></"
      "Geometry></UI></DispatchInfo></Extension>\n"
      "  </DispatchInfoList>\n</ExtensionManifest>\n";
  zorbel::test::WriteTextFile(root + "/said/quaxo/manifest.xml", manifest);
  zorbel::test::WriteTextFile(root + "/said/html/index.html", "<html></html>\n");
  // The quotes in the greeting are there to show that messages are escaped when they are turned
  // into JSON.
  zorbel::test::WriteTextFile(root + "/said/locale/messages.properties", "greeting=Hello \"you\"\nfarewell=Bye\n");
  std::string other = manifest;
  // The old and new words are both four letters long, and the new one does not contain the old, so
  // the search can go on from the same place and comes to an end.
  for (size_t at = other.find("said"); at != std::string::npos; at = other.find("said", at))
    other.replace(at, 4, "mute");
  // The bundle id does not contain the replaced word, so it needs its own change; otherwise two
  // bundles would share one id.
  other.replace(other.find("com.test.b"), 10, "com.test.c");
  zorbel::test::WriteTextFile(root + "/mute/quaxo/manifest.xml", other);
  zorbel::test::WriteTextFile(root + "/mute/html/index.html", "<html></html>\n");
  return root;
}

TEST_F(BridgeTest, LocalizedValuesOfAnExtensionAreItsMessagesAsJSON) {
  const std::string folder = WriteLocalizedBundle();
  // The host data keeps a bare pointer into this string, so the string is a local that lasts for
  // the whole test.
  host.records.hostData.hostExtensionDirectory = const_cast<char*>(folder.c_str());
  RestartBridge();
  ExpectSameJSON(Text(js::initResourceBundle(bridge, Str("com.test.said"))),
                 "{\"greeting\":\"Hello \\\"you\\\"\",\"farewell\":\"Bye\"}");
  // A known extension without messages gives an empty object, in contrast to an unknown one, which
  // gives "Unknown Exception occured" in the table of failure texts.
  EXPECT_EQ(Text(js::initResourceBundle(bridge, Str("com.test.mute"))), "{}");
}

TEST(BuilderTest, EachBuilderWritesItsMembersInTheMapsOrder) {
  // This is a plain test without a fixture, so it opens its own pool for the objects made below.
  kadrel::base::AutoReleasePoolScope pool;
  using quaxo::extension::Bound;
  using quaxo::extension::Version;
  auto json = [](const kadrel::IZKType* tree) { return Text(kadrel::util::WriteJSON(tree)); };

  EXPECT_EQ(js::VersionToObject(nullptr), nullptr);
  EXPECT_EQ(json(js::VersionToObject(Bound::New(Version::New(1, 2, 3, Str("rc")), false))),
            Obj({{"version", Obj({{"major", "1"}, {"minor", "2"}, {"micro", "3"}, {"special", "\"rc\""}})},
                 {"inclusive", "false"}}));
  // A version without a special part leaves the member out altogether; it is not written as null
  // or as an empty string.
  EXPECT_EQ(json(js::VersionToObject(Bound::New(Version::New(4, 0, 0, nullptr), true))),
            Obj({{"version", Obj({{"major", "4"}, {"minor", "0"}, {"micro", "0"}})}, {"inclusive", "true"}}));

  ZorbelColor rgb{};
  rgb.type = ZorbelColorType_RGB;
  rgb.antialiasLevel = 2;
  // The fractions are exact in binary, so the JSON text can be compared character by character,
  // and they show that the channels are not rounded to whole numbers.
  rgb.value.rgb = {10.5f, 20.25f, 30.5f, 127.5f};
  EXPECT_EQ(json(js::ColorToObject(&rgb)),
            Obj({{"type", "1"},
                 {"antialiasLevel", "2"},
                 {"color", Obj({{"red", "10.5"}, {"green", "20.25"}, {"blue", "30.5"}, {"alpha", "127.5"}})}}));
  ZorbelColor none{};
  // A colour of type 0 has no colour value to show, so the member is left out while type and level
  // are still written.
  EXPECT_EQ(json(js::ColorToObject(&none)), Obj({{"type", "0"}, {"antialiasLevel", "0"}}));
  EXPECT_EQ(js::ColorToObject(nullptr), nullptr);
}

class BridgeEvalScriptTest : public zorbel::test::ScriptCommandTest {
 protected:
  BridgeEvalScriptTest() { bridge = js::Instance(context); }
  js::BridgeContext* bridge = nullptr;
};

// The script's result, or "EvalScript error." with the bridge's error line for every failure.
TEST_F(BridgeEvalScriptTest, ResultTextOrEvalScriptError) {
  engine.results["6*7"] = "42";
  AddScriptRecord("E");
  js::BridgeContext noContext;
  // A context that exists but offers no services; it ends in the unknown exception, while a
  // missing context is reported as an invalid parameter.
  FakeServiceContext* withoutServices = FakeServiceContext::New();
  js::BridgeContext partial{withoutServices};
  struct Case {
    const char* what;
    js::BridgeContext* bridge;
    const char* id;
    ZorbelErrorCode evalAnswer;
    std::string text;
    const char* line;  // or null for none
  };
  const Case cases[] = {
      {"result", bridge, "E", 0, "42", nullptr},
      {"evaluation failed", bridge, "E", 9, "EvalScript error.",
       "ERROR evalScript: ZorbelErrorCode_evalScriptCallbackFailed (EvalRawScript: Failed to evaluate script for "
       "engine <E_Engine_Id>)"},
      {"no record", bridge, "none", 0, "EvalScript error.",
       "ERROR evalScript: ZorbelErrorCode_extensionNotFound (EvalRawScript: Extension not found: none)"},
      {"no service context", &noContext, "E", 0, "EvalScript error.",
       "ERROR evalScript: ZorbelErrorCode_invalidParam (EvalRawScript: context may not be NULL)"},
      {"no services", &partial, "E", 0, "EvalScript error.", "ERROR evalScript: Unknown Exception occured"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Set anew for each case, so the failing answer 9 of the second row does not carry over into
    // the later ones.
    host.answers["EvalScript"] = test.evalAnswer;
    EXPECT_EQ(Text(js::evalScript(test.bridge, Str(test.id), Str("6*7"), Str("cb1"))), test.text);
    // The log grows over the whole table, but the expected lines differ from row to row, so one
    // found here cannot come from an earlier case.
    if (test.line != nullptr) {
      EXPECT_TRUE(log->Has(test.line)) << test.line;
    }
  }
}

}  // namespace
