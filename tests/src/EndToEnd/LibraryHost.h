// A recording host for the end-to-end tests: loads libZorbel.so as a host does (through the
// platform's LoadLibrary, by path), finds its exports, fills a host-data record whose callbacks
// record what the library asks, writes extension bundles and pumps the set-up thread's
// messages. Each test runs in its own process, so the library's process-wide state is fresh.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Zorbel.h"
#include "src/RecordingHost.h"
#include "support/TestSupport.h"
#include "win32posix/win32.h"

namespace zorbel::e2e {

struct Library {
  HMODULE module = nullptr;
  decltype(&::ZorbelSetup) Setup = nullptr;
  decltype(&::ZorbelTerminate) Terminate = nullptr;
  decltype(&::ZorbelLoadExtension) LoadExtension = nullptr;
  decltype(&::ZorbelLoadExtensionEx) LoadExtensionEx = nullptr;
  decltype(&::ZorbelUnloadExtension) UnloadExtension = nullptr;
  decltype(&::ZorbelAddEventListener) AddEventListener = nullptr;
  decltype(&::ZorbelRemoveEventListener) RemoveEventListener = nullptr;
  decltype(&::ZorbelDispatchEvent) DispatchEvent = nullptr;
  decltype(&::ZorbelFlyoutMenuOpened) FlyoutMenuOpened = nullptr;
  decltype(&::ZorbelFlyoutMenuClosed) FlyoutMenuClosed = nullptr;
  decltype(&::ZorbelMenuCall) MenuCall = nullptr;
  decltype(&::ZorbelNotifyStateChange) NotifyStateChange = nullptr;
  decltype(&::ZorbelSetScaleFactor) SetScaleFactor = nullptr;
  decltype(&::ZorbelGetVersion) GetVersion = nullptr;
  decltype(&::ZorbelGetJobs) GetJobs = nullptr;
  decltype(&::ZorbelPurgeJobs) PurgeJobs = nullptr;
  decltype(&::ZorbelDumpInstallationInfo) DumpInstallationInfo = nullptr;
  decltype(&::ZorbelCollectRecentLogs) CollectRecentLogs = nullptr;
  decltype(&::ZorbelExtensionCall) ExtensionCall = nullptr;
  decltype(&::ZorbelSetBlinkoPanelList) SetBlinkoPanelList = nullptr;
  decltype(&::ZorbelRequestUrl) RequestUrl = nullptr;
  decltype(&::AddEventListener) AliasAddEventListener = nullptr;
  decltype(&::DispatchEvent) AliasDispatchEvent = nullptr;
  decltype(&::LoadExtension) AliasLoadExtension = nullptr;
  decltype(&::LoadExtensionEx) AliasLoadExtensionEx = nullptr;
  decltype(&::RemoveEventListener) AliasRemoveEventListener = nullptr;
  decltype(&::UnloadExtension) AliasUnloadExtension = nullptr;
};

// Loads the library once per process; a missing export fails the test that asked.
const Library& Zorbel();
// The address of an export by name, or null.
FARPROC FindExport(const char* name);

struct Registration {
  std::string id;
  std::string trust;
  int32_t windowType = 0;
  std::string menuName;
  std::string mainPath;
  std::string bundleId;
  std::string version;  // "" without a version
  std::string basePath;
  std::string size;                // "WxH" or ""
  std::vector<std::string> hosts;  // "title lower upper text"
  int32_t showWindowOnCreate = 0;
};

struct MenuCallRecord {
  std::string extensionId;         // "(null)" for the main menu
  std::string position;            // "(null)" for the default position
  std::vector<std::string> items;  // "id:name:extension"
};

struct DeliveredEvent {
  std::string type;
  int32_t scope = 0;
  std::string appId;
  std::string extensionId;
  std::string data;
};

// What the host saw, and how it answers, in detail for registrations and menus.
struct HostRecorder {
  std::vector<Registration> registrations;
  std::vector<MenuCallRecord> menus;
  std::vector<std::string> unregistered;
  std::vector<DeliveredEvent> events;
  std::vector<std::string> refuse;  // ids whose registration fails
  ZorbelErrorCode setMenuResult = 0;
};
HostRecorder& Host();
// The one table every callback of HostData records into (the commands' callbacks answer
// from it); it lives for the process, a test clears it as it needs.
zorbel::test::RecordingHost& Table();

// A version-20 host-data record of "TestHost" 2.0.0 (en_US) whose callbacks record into Host()
// (the commands' callbacks into its table);
// `extensionFolder` may be empty.
struct HostData {
  explicit HostData(const std::string& extensionFolder = "");
  ZorbelHostData record{};
  std::string folder;
};

// A valid RGB skin.
struct Skin {
  Skin();
  ZorbelColor appBar{};
  ZorbelColor panel{};
  ZorbelSkinInfo info{};
};

void RecordEvent(const ZorbelEvent* event, void* context);

// Dispatches the calling thread's pending messages until none is left.
int Pump();

// One extension of a manifest written by WriteBundle.
struct ExtensionSpec {
  std::string id;
  std::string type = "Panel";
  std::string menu;       // "" for none
  std::string placement;  // "" for none
  std::vector<std::string> startOn;
  std::string size = "300x200";
  std::string version = "1.0.0";
};

// An extension of the given id with the defaults above.
inline ExtensionSpec Named(const std::string& id) {
  ExtensionSpec spec;
  spec.id = id;
  return spec;
}

struct BundleSpec {
  std::string folder;  // bundle folder name
  std::string bundleId;
  std::string bundleVersion = "1.0.0";
  std::string manifestVersion = "7.0";
  std::string hostName = "TestHost";
  std::string hostRange = "[1.0,3.0)";
  std::string otherHosts;  // extra <Host .../> elements, verbatim
  std::string subfolder = "quaxo";
  std::vector<ExtensionSpec> extensions;
};

// Writes <root>/<folder>/<subfolder>/manifest.xml with an html/index.html main page; returns
// the manifest's path.
std::string WriteBundle(const std::string& root, const BundleSpec& spec);

// The library's log file of the host "TestHost" (its text, "" when there is none).
std::string LibraryLog();
// Sets the LogLevel preference of the isolated user hive, before set-up.
void SetLogLevelPreference(int level);

}  // namespace zorbel::e2e
