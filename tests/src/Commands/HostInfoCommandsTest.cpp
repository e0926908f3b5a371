/*
 * Runs the commands that report on the host, its extensions, capabilities, network state and
 * paths, against a library set up with a recording host. A test arranges host data, extension
 * records or a registry value, creates a command from the fixture's context, calls Execute and
 * then reads the getters. The getters have a defined state before Execute too, and several tests
 * pin it down. Failures arrive in two ways, as a code returned by Execute or as a ZorbelException,
 * and which one applies depends on the command.
 */
#include <gtest/gtest.h>

#include <string>

#include "Commands/HostInfoCommands.h"
#include "Internal/ZorbelException.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/MutableSet.h"
#include "tests/src/Commands/CommandFixture.h"
#include "win32posix/win32.h"

namespace {

using namespace quaxo::commands;
using kadrel::data::IZKString;
using zorbel::test::CommandTest;
using zorbel::test::ExpectZorbelFailure;
using zorbel::test::Str;
using zorbel::test::Text;

// Builds the id filter for the extensions command. The cast is needed because Add takes a pointer
// to non-const, while Str returns a const string.
kadrel::data::MutableSet* IdSet(std::initializer_list<const char*> ids) {
  auto* set = kadrel::data::MutableSet::New();
  for (const char* id : ids) set->Add(const_cast<IZKString*>(Str(id)));
  return set;
}

// Writes the machine-wide online default as text. The helper returns void because ASSERT_EQ leaves
// the function with a plain return.
void SetMachineOnlineDefault(const char* value) {
  HKEY key = nullptr;
  // RegCreateKeyExA opens the key if it exists and creates it otherwise, so repeated calls work.
  // KEY_WOW64_32KEY selects the 32-bit view of the registry.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating null, so "0" is stored with 2 bytes and
  // "00" with 3.
  RegSetValueExA(key, "NorvaneOnlineDefault", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                 static_cast<DWORD>(strlen(value) + 1));
  RegCloseKey(key);
}

using HostInfoCommandsTest = CommandTest;

TEST_F(HostInfoCommandsTest, HostEnvironmentCopiesTheHostAndSkin) {
  AddRecord("ext.a");
  CmdGetHostEnvironmentImpl* command = CmdGetHostEnvironmentImpl::Create(context, Str("ext.a"));
  EXPECT_EQ(command->GetAppName(), nullptr);
  EXPECT_EQ(command->GetSkinInfo(), nullptr);
  // Before Execute the getters above answer with null, but IsOffline raises code 24 instead of
  // giving an answer that has not been fetched.
  ExpectZorbelFailure([&] { command->IsOffline(); }, 24, "invalid parameters");

  // An ASSERT, because the lines below dereference results that are null until Execute has
  // succeeded.
  ASSERT_EQ(command->Execute(), 0);
  EXPECT_EQ(Text(command->GetAppName()), "TestHost");
  EXPECT_EQ(Text(command->GetAppId()), "TestHost");
  EXPECT_EQ(Text(command->GetAppVersion()), "2.0.0");
  EXPECT_EQ(Text(command->GetLocale()), "en_US");
  EXPECT_EQ(Text(command->GetUILocale()), "en_US");
  EXPECT_EQ(Text(command->GetBuildVersion()), "11.5.3.133");
  EXPECT_TRUE(command->IsAppOnline()->Value());
  EXPECT_TRUE(command->IsAdminOnline()->Value());
  EXPECT_TRUE(command->IsUserOnline()->Value());
  EXPECT_FALSE(command->IsOffline());
  ASSERT_NE(command->GetSkinInfo(), nullptr);
  EXPECT_TRUE(command->IsSkinInfoValid());
  EXPECT_EQ(Text(command->GetBaseFontFamily()), "Tahoma");
  EXPECT_EQ(Text(command->GetBaseFontSize()), "12");
  // The current system highlight colour was asked for.
  ASSERT_NE(command->GetSkinInfo()->systemHighlightColor, nullptr);
  EXPECT_EQ(command->GetSkinInfo()->systemHighlightColor->value.rgb.alpha, 255.0f);
}

TEST_F(HostInfoCommandsTest, HostEnvironmentOfAnOfflineHostWithoutFontFamily) {
  AddRecord("ext.a");
  // A copy, so that clearing the font family leaves the fixture's own skin record as it was.
  ZorbelSkinInfo skin = host.records.skin;
  skin.baseFontFamily = nullptr;
  appServices->SetSkinInfo(&skin);
  appServices->SetOnline(false);
  CmdGetHostEnvironmentImpl* command = CmdGetHostEnvironmentImpl::Create(context, Str("ext.a"));
  ASSERT_EQ(command->Execute(), 0);
  // Text would give "(absent)" for null, so this shows that a missing font family reaches the
  // caller as an empty string.
  EXPECT_EQ(Text(command->GetBaseFontFamily()), "");
  EXPECT_TRUE(command->IsOffline());
  // Creation accepts any id that is not empty. That no record has this id is noticed in Execute,
  // which raises 22.
  ExpectZorbelFailure([&] { CmdGetHostEnvironmentImpl::Create(context, Str("nope"))->Execute(); }, 22,
                      "Extension not found: nope");
}

// The filter decides which records are returned, while the order comes from the records
// themselves.
TEST_F(HostInfoCommandsTest, ExtensionsSelectsRecordsByExactIdInRecordOrder) {
  ExtensionRecord* a = AddRecord("ext.a");
  AddRecord("ext.b");
  ExtensionRecord* panel = AddRecord("host.panel");
  // Marked as a plug-in panel to show that such a record is still listed and can be selected by
  // its id.
  panel->isPluginPanel = true;

  struct Case {
    kadrel::data::MutableSet* ids;
    std::vector<std::string> expected;
  };
  // An empty set means no filter and gives all three records. Asking for host.panel and ext.a
  // gives ext.a first, as it was added first. "EXT.A" differs in case and ext.c does not exist, so
  // the last case gives nothing.
  const Case cases[] = {
      {IdSet({}), {"ext.a", "ext.b", "host.panel"}},
      {IdSet({"host.panel", "ext.a"}), {"ext.a", "host.panel"}},
      {IdSet({"EXT.A", "ext.c"}), {}},
  };
  for (const Case& each : cases) {
    CmdGetExtensionsImpl* command = CmdGetExtensionsImpl::Create(context, each.ids);
    EXPECT_EQ(command->GetResult()->Count(), 0);
    ASSERT_EQ(command->Execute(), 0);
    EXPECT_EQ(Text(command->GetAppId()), "TestHost");
    std::vector<std::string> ids;
    for (int32_t i = 0; i < command->GetResult()->Count(); ++i)
      ids.push_back(Text(static_cast<IExtensionResult*>(command->GetResult()->ObjectAt(i))->GetId()));
    EXPECT_EQ(ids, each.expected);
  }

  CmdGetExtensionsImpl* command = CmdGetExtensionsImpl::Create(context, IdSet({"ext.a"}));
  command->Execute();
  auto* result = static_cast<IExtensionResult*>(command->GetResult()->ObjectAt(0));
  // No default geometry has been set on the record yet, and that is reported as null rather than
  // as a width of 0.
  EXPECT_EQ(result->GetWidth(), nullptr);
  EXPECT_EQ(result->GetRequiredRuntimeList(), nullptr);
  // Read from the record at every call.
  a->displayName = "Renamed";
  // The third and fourth values are the width and height read back below. The minimum width stays
  // null, as it is not taken from the default geometry.
  a->extensionData.defaultGeometry = a->Keep(ZorbelWindowGeometry{0, 0, 300, 200});
  EXPECT_EQ(Text(result->GetName()), "Renamed");
  ASSERT_NE(result->GetWidth(), nullptr);
  EXPECT_EQ(result->GetWidth()->Int(), 300);
  EXPECT_EQ(result->GetHeight()->Int(), 200);
  EXPECT_EQ(result->GetMinWidth(), nullptr);
  EXPECT_EQ(Text(result->GetWindowType()), "Panel");
  EXPECT_FALSE(result->IsPluginExtension());
}

TEST_F(HostInfoCommandsTest, CapabilitiesComeFromTheHostOrStayFalse) {
  host.capabilities.EXTENDED_PANEL_MENU = true;
  host.capabilities.DISABLE_BLINKO_EXTENSIONS = true;
  // No record was added in this test, so the command does not need the id to belong to a known
  // extension.
  CmdGetHostCapabilitiesImpl* command = CmdGetHostCapabilitiesImpl::Create(context, Str("ext.a"));
  ASSERT_EQ(command->Execute(), 0);
  EXPECT_EQ(Text(command->GetResultXML()),
            "<capabilities><capability name=\"EXTENDED_PANEL_MENU\" value=\"true\"/>"
            "<capability name=\"EXTENDED_PANEL_ICONS\" value=\"false\"/>"
            "<capability name=\"DELEGATE_FRAX_ENGINE\" value=\"false\"/>"
            "<capability name=\"SUPPORT_HTML_EXTENSIONS\" value=\"false\"/>"
            "<capability name=\"DISABLE_BLINKO_EXTENSIONS\" value=\"true\"/></capabilities>");
  EXPECT_TRUE(static_cast<kadrel::data::IZKBool*>(command->GetResult()->Get(Str("EXTENDED_PANEL_MENU")))->Value());
  EXPECT_FALSE(static_cast<kadrel::data::IZKBool*>(command->GetResult()->Get(Str("EXTENDED_PANEL_ICONS")))->Value());

  host.records.hostData.GetHostCapabilities = nullptr;
  // Clearing the callback in the host's data takes a new set-up to have effect. Restart also
  // replaces the context, so the command has to be created again from the new one.
  Restart();
  command = CmdGetHostCapabilitiesImpl::Create(context, Str("ext.a"));
  // Without the callback Execute returns 16 and still leaves a complete list. The two flags set to
  // true above are now reported as false, since the host can no longer be asked.
  EXPECT_EQ(command->Execute(), 16);
  EXPECT_EQ(Text(command->GetResultXML()),
            "<capabilities><capability name=\"EXTENDED_PANEL_MENU\" value=\"false\"/>"
            "<capability name=\"EXTENDED_PANEL_ICONS\" value=\"false\"/>"
            "<capability name=\"DELEGATE_FRAX_ENGINE\" value=\"false\"/>"
            "<capability name=\"SUPPORT_HTML_EXTENSIONS\" value=\"false\"/>"
            "<capability name=\"DISABLE_BLINKO_EXTENSIONS\" value=\"false\"/></capabilities>");
}

// The value is compared as text, not as a number: "00" still counts as online and just "0" turns
// the flag off. It affects the admin flag alone; the user and application flags stay true.
TEST_F(HostInfoCommandsTest, NetworkPreferencesAreFalseOnlyForExactlyZero) {
  CmdGetNetworkPreferencesImpl* command = CmdGetNetworkPreferencesImpl::Create(context, Str("any"));
  ASSERT_EQ(command->Execute(), 0);
  EXPECT_TRUE(command->IsAppOnline());
  EXPECT_TRUE(command->IsAdminOnline());
  EXPECT_TRUE(command->IsUserOnline());

  SetMachineOnlineDefault("00");
  command = CmdGetNetworkPreferencesImpl::Create(context, Str("any"));
  command->Execute();
  EXPECT_TRUE(command->IsAdminOnline());

  SetMachineOnlineDefault("0");
  command = CmdGetNetworkPreferencesImpl::Create(context, Str("any"));
  command->Execute();
  EXPECT_FALSE(command->IsAdminOnline());
  EXPECT_TRUE(command->IsUserOnline());
  EXPECT_TRUE(command->IsAppOnline());
}

TEST_F(HostInfoCommandsTest, SystemPathsBecomeFileUrls) {
  ExtensionRecord* record = AddRecord("ext.a");
  record->basePath = "/extensions/A B";
  // Creates and runs the command for one kind of path and returns the URL as text. An exception is
  // turned into a test failure, so one bad kind does not keep the others from being tried.
  auto urlOf = [&](const char* extension, const char* kind) {
    CmdGetSystemPathImpl* command = CmdGetSystemPathImpl::Create(context, Str(extension), Str(kind));
    EXPECT_EQ(command->GetResult(), nullptr);
    try {
      EXPECT_EQ(command->Execute(), 0);
    } catch (const kadrel::base::IZKException& failure) {
      ADD_FAILURE() << kind << ": " << Text(failure.Message());
    }
    return Text(command->GetResult());
  };
  EXPECT_EQ(urlOf("ext.a", "ZorbelApplicationPath"), "file:///extensions/A%20B");
  // An unknown extension is not an error here: Execute returns 0 and the URL is the bare scheme
  // with no path.
  EXPECT_EQ(urlOf("nope", "ZorbelApplicationPath"), "file://");
  const std::string executable = urlOf("ext.a", "ZorbelHostApplicationPath");
  EXPECT_EQ(executable.rfind("file:///", 0), 0u) << executable;
  // The host application is the running test program, so this text has to follow if the test
  // binary is renamed.
  EXPECT_NE(executable.find("src_Commands_tests"), std::string::npos) << executable;
  for (const char* kind : {"ZorbelUserDataPath", "ZorbelMyDocumentsPath", "ZorbelCommonFilesPath"})
    EXPECT_EQ(urlOf("ext.a", kind).rfind("file:///", 0), 0u) << kind;
  // Kinds are matched with regard to case, so a lower-case first letter makes this one unknown.
  // Creation checks just that a kind is given; the refusal comes from Execute.
  ExpectZorbelFailure(
      [&] { CmdGetSystemPathImpl::Create(context, Str("ext.a"), Str("zorbelApplicationPath"))->Execute(); }, 24,
      "GetSystemPath: Unknown path type <zorbelApplicationPath>");
}

// The same code 22 that the host environment command raises as an exception is a return value
// here, so a caller has to look at the result of Execute.
TEST_F(HostInfoCommandsTest, LocalizedValuesOfAnUnknownExtensionGive22WithoutRaising) {
  CmdGetLocalizedValuesImpl* command = CmdGetLocalizedValuesImpl::Create(context, Str("nope"));
  EXPECT_EQ(command->Execute(), 22);
  EXPECT_EQ(command->GetResult(), nullptr);
}

TEST_F(HostInfoCommandsTest, DumpGivesTheDumpFilesPath) {
  CmdDumpInstallationInfoImpl* command = CmdDumpInstallationInfoImpl::Create(context);
  // Unlike the path and localized values commands, this one starts with an empty string and not
  // with null.
  EXPECT_EQ(Text(command->GetResult()), "");
  EXPECT_EQ(command->Execute(), 0);
  const std::string path = Text(command->GetResult());
  // The file name contains the host's name, TestHost. Just the name is searched for, because the
  // folder depends on the machine.
  EXPECT_NE(path.find("Lumaro11-TestHost-dump.log"), std::string::npos) << path;
}

}  // namespace
