/*
 * Runs the commands for panel menus, event dispatch, loading and unloading, and signed flags
 * against a recording host. An extension is first registered with AddRecord, a command then finds
 * it by its id, and the tests check three places: the calls the host received, the fields left on
 * the record and the events that came out. Events are gathered by Listen into a global list, which
 * is read after PumpMessages has run the message loop. Menus are compared as text in the form
 * id|label|on or off|checked or unchecked, with a submenu in square brackets. Failures come as two
 * exception types, so there is one helper for each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/CommandException.h"
#include "Commands/MenuEventCommands.h"
#include "Internal/RecordHelpers.h"
#include "Internal/ZorbelException.h"
#include "kadrel/data/Bool.h"
#include "kadrel/io/Path.h"
#include "tests/src/Commands/CommandFixture.h"
#include "tests/src/MessagePump.h"

namespace {

using namespace quaxo::commands;
using kadrel::data::IZKString;
using quaxo::services::extensioncalls::commands::CommandException;
using zorbel::test::CommandTest;
using zorbel::test::ExpectZorbelFailure;
using zorbel::test::RecordingHost;
using zorbel::test::Str;
using zorbel::test::Text;

// Expects a CommandException with this code and message, and kind 2. Any other exception, a
// ZorbelException thrown in its place for example, isn't caught here and so fails the test.
template <class Body>
void ExpectCommandFailure(Body body, ZorbelErrorCode code, const std::string& message) {
  try {
    body();
    // Reached when the body returned normally; without it a command that doesn't fail would pass
    // unnoticed.
    ADD_FAILURE() << "no failure";
  } catch (const CommandException& failure) {
    EXPECT_EQ(failure.Code(), code);
    EXPECT_EQ(failure.Kind(), 2);
    EXPECT_EQ(Text(failure.Message()), message);
  }
}

// Copies of an event's texts, which stay readable after the listener has returned.
struct Delivered {
  std::string type, appId, extensionId, data;
  int32_t scope;
};
// Shared by all tests that listen, since the listener is a plain function; the fixture empties it
// before each of its tests.
std::vector<Delivered> g_delivered;
// One listener serves several event types, so the type is stored along with the data to tell them
// apart.
void Listen(const ZorbelEvent* event, void*) {
  g_delivered.push_back({event->type, event->appId, event->extensionId, event->data, event->scope});
}

class MenuEventCommandsTest : public CommandTest {
 protected:
  MenuEventCommandsTest() { g_delivered.clear(); }
};

// Calls the menu reader directly, without a host or a record, so it opens its own pool instead of
// using the fixture.
TEST(MenuReaderTest, ItemsNumberedBeforeTheirSubmenusWithTheirAttributes) {
  kadrel::base::AutoReleasePoolScope pool;
  struct Case {
    const char* xml;
    const char* menu;
  };
  // A generated id is the prefix, "_MenuID_" and a running number. In the second row A and its
  // first child A1 both take 1, A2 takes 2 and B goes on with 4, so a later sibling's number
  // depends on the submenu before it. An item's own Id replaces the generated one. Enabled turns
  // an item off just for the exact text "false", and Checked needs the exact "true": "False",
  // "True", "yes" and "" leave the defaults. An empty label still makes an item, and a child
  // element of another name is ignored.
  const Case cases[] = {
      {"<Menu><MenuItem Label=\"A\"/><MenuItem Label=\"B\"/></Menu>",
       "x_MenuID_1|A|on|unchecked,x_MenuID_2|B|on|unchecked"},
      {"<Menu><MenuItem Label=\"A\"><MenuItem Label=\"A1\"/><MenuItem Label=\"A2\"/></MenuItem><MenuItem "
       "Label=\"B\"/></Menu>",
       "x_MenuID_1|A|on|unchecked[x_MenuID_1|A1|on|unchecked,x_MenuID_2|A2|on|unchecked],x_MenuID_4|B|on|unchecked"},
      // A node without a label makes no item but uses up a number.
      {"<Menu><MenuItem Id=\"skipped\"/><MenuItem Label=\"B\"/></Menu>", "x_MenuID_2|B|on|unchecked"},
      {"<Menu><MenuItem Label=\"A\" Id=\"mine\"/></Menu>", "mine|A|on|unchecked"},
      {"<Menu><MenuItem Label=\"A\" Enabled=\"false\" Checked=\"true\"/></Menu>", "x_MenuID_1|A|off|checked"},
      {"<Menu><MenuItem Label=\"A\" Enabled=\"False\" Checked=\"True\"/></Menu>", "x_MenuID_1|A|on|unchecked"},
      {"<Menu><MenuItem Label=\"A\" Enabled=\"\" Checked=\"yes\"/></Menu>", "x_MenuID_1|A|on|unchecked"},
      {"<Menu><MenuItem Label=\"\"/></Menu>", "x_MenuID_1||on|unchecked"},
      {"<Menu><MenuItem Label=\"&lt;b&gt;\"><Other/></MenuItem></Menu>", "x_MenuID_1|<b>|on|unchecked"},
  };
  for (const Case& each : cases) {
    ZorbelMenuItem* menu = CmdSetPanelMenuImpl::ReadMenu(Str("x"), Str(each.xml));
    EXPECT_EQ(RecordingHost::MenuText(menu), each.menu) << each.xml;
    // The tree returned by ReadMenu belongs to the caller, who has to free it.
    FreeMenuTree(&menu);
  }
  // A menu without a single MenuItem is reported just like broken XML: same code, same message.
  for (const char* invalid : {"<Menu/>", "<Menu></Menu>", "<Menu><Item Label=\"A\"/></Menu>", "not xml", "<Menu>"})
    ExpectZorbelFailure([&] { CmdSetPanelMenuImpl::ReadMenu(Str("x"), Str(invalid)); }, 24, "Invalid MenuItem(s)");
}

// The order matters here: the host is asked first, and the record takes the new menu after the
// host has accepted it.
TEST_F(MenuEventCommandsTest, TheHostGetsTheMenuAndTheRecordKeepsItOnceAccepted) {
  ExtensionRecord* record = AddRecord("x");
  const char* xml = "<Menu><MenuItem Label=\"A\"/></Menu>";
  EXPECT_EQ(CmdSetPanelMenuImpl::Create(context, Str("x"), Str(xml))->Execute(), 0);
  ASSERT_EQ(host.CallsOf("SetMenu").size(), 1u);
  // The second argument reaches the host as a null text, the third is the menu that was read.
  EXPECT_EQ(host.CallsOf("SetMenu")[0], (std::vector<std::string>{"x", "(null)", "x_MenuID_1|A|on|unchecked"}));
  EXPECT_EQ(RecordingHost::MenuText(record->flyoutMenu), "x_MenuID_1|A|on|unchecked");

  // A refused menu leaves the accepted one in place.
  host.answers["SetMenu"] = 3;
  // The exception carries the host's own code, 3, not a fixed one.
  ExpectCommandFailure(
      [&] { CmdSetPanelMenuImpl::Create(context, Str("x"), Str("<Menu><MenuItem Label=\"B\"/></Menu>"))->Execute(); },
      3, "SetPanelMenu: IApplicationCallbacks::SetMenu() failed.");
  EXPECT_EQ(RecordingHost::MenuText(record->flyoutMenu), "x_MenuID_1|A|on|unchecked");
  // XML that can't be read fails before the host is called, so the call count stays at the two
  // earlier ones.
  ExpectZorbelFailure([&] { CmdSetPanelMenuImpl::Create(context, Str("x"), Str("<Menu/>"))->Execute(); }, 24,
                      "Invalid MenuItem(s)");
  EXPECT_EQ(host.CallsOf("SetMenu").size(), 2u);

  // Accepting again, otherwise the clearing below would be refused with 3.
  host.answers["SetMenu"] = 0;
  // Both the empty text and the word "null" clear the menu: the host gets an empty one and the
  // record's pointer becomes null.
  for (const char* clearing : {"", "null"}) {
    EXPECT_EQ(CmdSetPanelMenuImpl::Create(context, Str("x"), Str(clearing))->Execute(), 0);
    EXPECT_EQ(host.CallsOf("SetMenu").back()[2], "");
    EXPECT_EQ(record->flyoutMenu, nullptr);
  }
  // Clearing still needs a known extension, so an empty menu doesn't get past the lookup.
  ExpectZorbelFailure([&] { CmdSetPanelMenuImpl::Create(context, Str("y"), Str(""))->Execute(); }, 22,
                      "Extension not found: y");
}

// An update is just forwarded. The record's tree isn't changed with it, so after an update the
// tree may differ from what the host shows.
TEST_F(MenuEventCommandsTest, AMenuItemUpdateReachesTheHostAndLeavesTheTree) {
  ExtensionRecord* record = AddRecord("x");
  CmdSetPanelMenuImpl::Create(context, Str("x"), Str("<Menu><MenuItem Label=\"A\"/></Menu>"))->Execute();
  // Here the host's code comes back as Execute's return value, whereas a refused SetMenu throws.
  host.answers["UpdateMenuItem"] = 9;
  EXPECT_EQ(CmdUpdatePanelMenuItemImpl::Create(context, Str("x"), Str("A"), kadrel::data::Bool::False(),
                                               kadrel::data::Bool::True())
                ->Execute(),
            9);
  EXPECT_EQ(host.CallsOf("UpdateMenuItem")[0], (std::vector<std::string>{"x", "A", "false", "true"}));
  // The update asked for disabled and checked, yet the tree still reads on and unchecked.
  EXPECT_EQ(RecordingHost::MenuText(record->flyoutMenu), "x_MenuID_1|A|on|unchecked");
  ExpectZorbelFailure(
      [&] {
        CmdUpdatePanelMenuItemImpl::Create(context, Str("y"), Str("A"), kadrel::data::Bool::True(),
                                           kadrel::data::Bool::True())
            ->Execute();
      },
      22, "Extension not found: y");
}

TEST_F(MenuEventCommandsTest, EventsGoOutForTheTwoScopeNamesOnly) {
  ASSERT_EQ(ZorbelAddEventListener("my.event", Listen, nullptr), 0);
  // Scope names are matched exactly: "Global" is refused where "GLOBAL" is accepted.
  ExpectZorbelFailure(
      [&] {
        CmdDispatchEventImpl::Create(context, Str("my.event"), Str("Global"), Str("app"), Str("x"), nullptr)->Execute();
      },
      24, "Passed in event scope is unknown.");
  EXPECT_EQ(
      CmdDispatchEventImpl::Create(context, Str("my.event"), Str("GLOBAL"), Str("app"), Str("x"), Str("d"))->Execute(),
      0);
  // Events between extensions are meant to work: type, appId and id go out as given.
  EXPECT_EQ(CmdDispatchEventImpl::Create(context, Str("my.event"), Str("APPLICATION"), Str("Other"), Str("other.ext"),
                                         nullptr)
                ->Execute(),
            0);
  zorbel::test::PumpMessages();
  // Both dispatches returned 0, but this listener gets just the APPLICATION event. Its null data
  // arrives as an empty text.
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].appId, "Other");
  EXPECT_EQ(g_delivered[0].extensionId, "other.ext");
  EXPECT_EQ(g_delivered[0].scope, 1);
  EXPECT_EQ(g_delivered[0].data, "");
}

// Walks through the checks that stop a load. The calling extension is looked up first and fails
// with a ZorbelException; the checks on the extension to be opened fail with a CommandException
// and code 24.
TEST_F(MenuEventCommandsTest, OpeningAnExtensionFailsWithItsCommandExceptions) {
  AddRecord("a");
  ExtensionRecord* other = AddRecord("b");
  // This player type is what makes "b" unfit to be opened in the last case.
  other->extensionData.inPlayerType = 1;
  // The target "a" exists, so the failure can come just from the unknown caller "z".
  ExpectZorbelFailure([&] { CmdLoadExtensionImpl::Create(context, Str("z"), Str("a"), nullptr)->Execute(); }, 22,
                      "Extension not found: z");
  ExpectCommandFailure([&] { CmdLoadExtensionImpl::Create(context, Str("a"), Str("a"), Str("p"))->Execute(); }, 24,
                       "LoadExtension: Extension is trying to load itself a second time.");
  ExpectCommandFailure([&] { CmdLoadExtensionImpl::Create(context, Str("a"), Str("c"), nullptr)->Execute(); }, 24,
                       "LoadExtension: Extension <c> not found.");
  ExpectCommandFailure([&] { CmdLoadExtensionImpl::Create(context, Str("a"), Str("b"), nullptr)->Execute(); }, 24,
                       "LoadExtension: invalidate extension type.");
}

// The event data is XML built from the id and the start parameters, so markup characters in them
// must be escaped or the receiver couldn't parse it. For example a<b>&c becomes a&lt;b&gt;&amp;c,
// and quotes become &quot;.
TEST_F(MenuEventCommandsTest, LoadedAndUnloadedEventsCarryEscapedTexts) {
  ASSERT_EQ(ZorbelAddEventListener("com.norvane.quaxo.events.ExtensionLoaded", Listen, nullptr), 0);
  ASSERT_EQ(ZorbelAddEventListener("com.norvane.quaxo.events.ExtensionUnloaded", Listen, nullptr), 0);
  ExtensionRecord* record = AddRecord("a<b>&c");
  record->startParameters = "mode=\"x\"&y<z>";
  const IZKString* id = Str("a<b>&c");
  EXPECT_EQ(CmdSetIsLoadedImpl::Create(context, id, true)->Execute(), 0);
  EXPECT_TRUE(record->isLoaded);
  // Set before the unload, because the unloaded event reports it as ClosingType.
  record->extensionData.closeType = 4;
  EXPECT_EQ(CmdSetIsLoadedImpl::Create(context, id, false)->Execute(), 0);
  EXPECT_FALSE(record->isLoaded);
  zorbel::test::PumpMessages();
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].type, "com.norvane.quaxo.events.ExtensionLoaded");
  EXPECT_EQ(g_delivered[0].data,
            "<ExtensionLoadedEvent><Id>a&lt;b&gt;&amp;c</Id><Params>mode=&quot;x&quot;&amp;y&lt;z&gt;</Params>"
            "</ExtensionLoadedEvent>");
  // The event is sent in the host's name: application scope, the host's id and no extension id.
  // The extension concerned is named in the data alone.
  EXPECT_EQ(g_delivered[0].scope, 1);
  EXPECT_EQ(g_delivered[0].appId, "TestHost");
  EXPECT_EQ(g_delivered[0].extensionId, "");
  EXPECT_EQ(g_delivered[1].type, "com.norvane.quaxo.events.ExtensionUnloaded");
  EXPECT_EQ(g_delivered[1].data,
            "<ExtensionUnloadedEvent><Id>a&lt;b&gt;&amp;c</Id><ClosingType>4</ClosingType></ExtensionUnloadedEvent>");
  // The log line holds the id unescaped, unlike the event.
  EXPECT_TRUE(log->Has("INFO UnloadExtension called for extension : a<b>&c"));
}

// Checks that unloading undoes what loading and running scripts left on the record, and that an
// unload of an extension that isn't loaded resets the record before it fails.
TEST_F(MenuEventCommandsTest, UnloadCleansUpAndASecondUnloadStillResetsTheRecord) {
  ExtensionRecord* record = AddRecord("a");
  // The flags are raised by hand, as if a script had already run, so that the unload has something
  // to undo.
  record->isLoaded = true;
  record->includePathAdded = true;
  record->scriptFileEvaluated = true;
  record->hasFocus = true;
  record->scriptPath = "/extensions/a/js/main.js";
  record->scriptEngineId = "a_Engine_Id";
  record->scriptEngineAllocated = true;
  CmdSetPanelMenuImpl::Create(context, Str("a"), Str("<Menu><MenuItem Label=\"A\"/></Menu>"))->Execute();
  EXPECT_EQ(CmdSetIsLoadedImpl::Create(context, Str("a"), false)->Execute(), 0);
  // The expected folder comes from the same path function as the product code uses elsewhere, so
  // the comparison doesn't depend on how the platform writes paths.
  const std::string folder = kadrel::io::ParentDirectory(Str(record->scriptPath.c_str()))->UTF8String();
  EXPECT_EQ(host.CallsOf("RemoveScriptEngineIncludeSearchPath"),
            (std::vector<std::vector<std::string>>{{"a_Engine_Id", folder}}));
  EXPECT_EQ(host.CallsOf("DisposeEvalScriptEngine"), (std::vector<std::vector<std::string>>{{"a_Engine_Id"}}));
  EXPECT_FALSE(record->scriptEngineAllocated);
  EXPECT_FALSE(record->includePathAdded || record->scriptFileEvaluated || record->hasFocus || record->isLoaded);
  EXPECT_EQ(record->flyoutMenu, nullptr);

  // Menu and focus are set once more while isLoaded is false, to show that the failing call below
  // still clears them.
  CmdSetPanelMenuImpl::Create(context, Str("a"), Str("<Menu><MenuItem Label=\"A\"/></Menu>"))->Execute();
  record->hasFocus = true;
  // The exception comes after the clean-up, not in place of it.
  ExpectZorbelFailure([&] { CmdSetIsLoadedImpl::Create(context, Str("a"), false)->Execute(); }, 28,
                      "SetIsLoaded: Extension <a> currently not loaded");
  EXPECT_EQ(record->flyoutMenu, nullptr);
  EXPECT_FALSE(record->hasFocus);
  // Still one call in all: the engine was given back by the first unload and must not be disposed
  // twice.
  EXPECT_EQ(host.CallsOf("DisposeEvalScriptEngine").size(), 1u);
}

// A clean-up step that fails must not keep an extension loaded: in each case Execute returns 0 and
// isLoaded ends false, and the trouble is found in the log.
TEST_F(MenuEventCommandsTest, CleanUpFailuresAreLoggedAndTheUnloadGoesOn) {
  struct Case {
    ZorbelErrorCode removeAnswer, disposeAnswer;
    std::vector<std::string> lines;  // expected among the log's lines
    bool allocatedAfter;
  };
  // Code 49 from the path removal is logged as information, since the host merely lacks the
  // feature; 7 is logged as an error, but the engine is still disposed. When the disposal itself
  // fails, the record goes on counting the engine as allocated.
  const Case cases[] = {
      {49, 0, {"INFO Remove of include search path for JS scripts is not supported by this host application"}, false},
      {7,
       0,
       {"ERROR An error occurred while trying to clean up an unloaded extension: EvalScript: Failed to remove search "
        "include path <FOLDER> on script engine <e1>"},
       false},
      {0,
       5,
       {"ERROR SetIsLoaded: Failed to dispose scripting engine <e1>. The error code is "
        "ZorbelErrorCode_disposeEvalScriptEngineCallbackNotFound"},
       true},
  };
  ExtensionRecord* record = AddRecord("a");
  record->scriptPath = "/extensions/a/main.js";
  record->scriptEngineId = "e1";
  const std::string folder = kadrel::io::ParentDirectory(Str(record->scriptPath.c_str()))->UTF8String();
  for (const Case& each : cases) {
    // The previous case cleared these flags; without raising them again the next unload would have
    // nothing to clean up.
    record->isLoaded = true;
    record->includePathAdded = true;
    record->scriptEngineAllocated = true;
    host.answers["RemoveScriptEngineIncludeSearchPath"] = each.removeAnswer;
    host.answers["DisposeEvalScriptEngine"] = each.disposeAnswer;
    EXPECT_EQ(CmdSetIsLoadedImpl::Create(context, Str("a"), false)->Execute(), 0);
    for (std::string line : each.lines) {
      // Works on a copy of the line, as the table is constant. 6 is the length of "FOLDER".
      if (auto at = line.find("FOLDER"); at != std::string::npos) line.replace(at, 6, folder);
      EXPECT_TRUE(log->Has(line)) << line;
    }
    EXPECT_EQ(record->scriptEngineAllocated, each.allocatedAfter);
    EXPECT_FALSE(record->isLoaded);
  }
}

// Two loaded extensions can name the same engine id. Disposing the engine when the first of them
// goes would take it away from the other, so the disposal waits for the last one.
TEST_F(MenuEventCommandsTest, AScriptEngineSharedWithAnotherLoadedExtensionIsKept) {
  ExtensionRecord* first = AddRecord("first");
  ExtensionRecord* second = AddRecord("second");
  for (ExtensionRecord* record : {first, second}) {
    record->isLoaded = true;
    record->scriptEngineId = "shared";
    record->scriptEngineAllocated = true;
  }
  // "first" is still loaded and uses the same engine, so the host must not be asked to dispose it.
  EXPECT_EQ(CmdSetIsLoadedImpl::Create(context, Str("second"), false)->Execute(), 0);
  EXPECT_TRUE(host.CallsOf("DisposeEvalScriptEngine").empty());
  // The unloaded one no longer holds the engine, so the last one to go gives it back.
  EXPECT_FALSE(second->scriptEngineAllocated);
  EXPECT_FALSE(second->isLoaded);
  EXPECT_EQ(CmdSetIsLoadedImpl::Create(context, Str("first"), false)->Execute(), 0);
  EXPECT_EQ(host.CallsOf("DisposeEvalScriptEngine"), (std::vector<std::vector<std::string>>{{"shared"}}));
}

// The two flags are given different values, so a mix-up between them would show. A null id fails
// with 24 before any record is searched; an unknown id fails with 22.
TEST_F(MenuEventCommandsTest, SignedFlagsAreSetOnTheRecord) {
  ExtensionRecord* record = AddRecord("a");
  EXPECT_EQ(CmdSetIsSignedImpl::Create(context, Str("a"), false, true)->Execute(), 0);
  EXPECT_FALSE(record->isSigned);
  EXPECT_TRUE(record->isSignedByVendor);
  ExpectZorbelFailure([&] { CmdSetIsSignedImpl::Create(context, nullptr, true, true)->Execute(); }, 24,
                      "CmdSetIsSigned: m_targetExtensionId must not be NULL");
  ExpectZorbelFailure([&] { CmdSetIsSignedImpl::Create(context, Str("b"), true, true)->Execute(); }, 22,
                      "Extension not found: b");
}

}  // namespace
