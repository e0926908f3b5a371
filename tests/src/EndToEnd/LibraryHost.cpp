/*
 * Plays the host application for the end-to-end tests: it loads the library, hands it a host-data
 * record and keeps what comes back through the callbacks. The registration and menu callbacks get
 * no context pointer, so they write to process-wide objects reached through Host() and Table(),
 * which a test reads once the library call has returned. Zorbel() fills the table of exports on
 * first use, and a HostData has to exist before Setup can be given its record. The other functions
 * prepare or read the surroundings of a run: bundles on disk, the log level, the log file and
 * pending messages.
 */
#include "LibraryHost.h"

#include <cstdlib>
#include <sstream>

namespace zorbel::e2e {
namespace {

// Keeps a null pointer apart from an empty string in the records, and avoids building a
// std::string from null, which is undefined.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// Copies the strings during the call, so the entry stays readable whatever the library later does
// with its own data. With null data only the id and the trust are filled in.
ZorbelErrorCode OnRegister(const char* id, const char* trust, ZorbelExtensionData* data) {
  Registration entry;
  entry.id = Text(id);
  entry.trust = Text(trust);
  if (data != nullptr) {
    entry.windowType = data->windowType;
    entry.menuName = Text(data->menuName);
    entry.mainPath = Text(data->mainUTF8Path);
    entry.bundleId = Text(data->bundleId);
    entry.basePath = Text(data->basePath);
    entry.showWindowOnCreate = data->showWindowOnCreate;
    if (data->version != nullptr) entry.version = Text(data->version->text);
    // A width of 320 and a height of 240 give "320x240"; without a geometry the text stays empty.
    if (data->defaultGeometry != nullptr)
      entry.size = std::to_string(data->defaultGeometry->width) + "x" + std::to_string(data->defaultGeometry->height);
    for (int32_t i = 0; i < data->hostCount; ++i) {
      const ZorbelExtensionHostInfo& host = data->hostList[i];
      // An "i" marks a bound that belongs to the range and an "x" one that does not: [1.0,3.0) for
      // TestHost becomes "TestHost 1.0.0i 3.0.0x [1.0,3.0)".
      std::ostringstream text;
      text << Text(host.title) << " " << host.lower.major << "." << host.lower.minor << "." << host.lower.micro
           << (host.lower.inclusive ? "i" : "x") << " " << host.upper.major << "." << host.upper.minor << "."
           << host.upper.micro << (host.upper.inclusive ? "i" : "x") << " " << Text(host.versionStr);
      entry.hosts.push_back(text.str());
    }
  }
  // Stored before the refusal is decided, so a refused extension still counts among the
  // registrations.
  Host().registrations.push_back(entry);
  zorbel::test::RecordingHost::Record("RegisterExtension", {entry.id, entry.trust});
  for (const std::string& refused : Host().refuse) {
    if (refused == entry.id) return ZorbelErrorCode_extensionRegistrationFailed;
  }
  return ZorbelErrorCode_success;
}

// Follows the linked list to its null end, so null items give a call with no entries. The call is
// recorded even when setMenuResult makes it fail.
ZorbelErrorCode OnSetMenu(const char* id, const char* position, ZorbelMenuItem* items) {
  MenuCallRecord call{Text(id), Text(position), {}};
  for (ZorbelMenuItem* item = items; item != nullptr; item = item->next)
    call.items.push_back(Text(item->menuId) + ":" + Text(item->nameUtf8) + ":" + Text(item->extensionId));
  Host().menus.push_back(call);
  zorbel::test::RecordingHost::Record("SetMenu",
                                      {call.extensionId, call.position, zorbel::test::RecordingHost::MenuText(items)});
  return Host().setMenuResult;
}

ZorbelErrorCode OnUnregister(const char* id) {
  Host().unregistered.push_back(Text(id));
  return zorbel::test::RecordingHost::Record("UnregisterExtension", {Text(id)});
}

// The whole struct is cleared first, so HTML extensions are the one capability reported, whatever
// the caller's memory held.
ZorbelErrorCode OnCapabilities(ZorbelHostCapabilities* capabilities) {
  zorbel::test::RecordingHost::Record("GetHostCapabilities", {});
  *capabilities = ZorbelHostCapabilities{};
  capabilities->SUPPORT_HTML_EXTENSIONS = true;
  return 0;
}

}  // namespace

// Goes through Zorbel(), so the first call also loads the library. Unlike the lookup there, a
// missing name gives null without failing the test.
FARPROC FindExport(const char* name) { return GetProcAddress(Zorbel().module, name); }

const Library& Zorbel() {
  // The initializer runs once even when loading fails: later callers get the same table of null
  // pointers, with no second attempt and no second report.
  static Library library = [] {
    Library loaded;
    loaded.module = LoadLibraryA(ZORBEL_LIBRARY_PATH);
    if (loaded.module == nullptr) {
      ADD_FAILURE() << "cannot load " << ZORBEL_LIBRARY_PATH << " (" << GetLastError() << ")";
      return loaded;
    }
    // The slot is a reference, so the reference is stripped to get the function-pointer type for
    // the cast. A missing export adds a non-fatal failure and the search goes on, so one run
    // reports every missing name.
    auto find = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(loaded.module, name));
      if (slot == nullptr) ADD_FAILURE() << "libZorbel.so does not export " << name;
    };
    find(loaded.Setup, "ZorbelSetup");
    find(loaded.Terminate, "ZorbelTerminate");
    find(loaded.LoadExtension, "ZorbelLoadExtension");
    find(loaded.LoadExtensionEx, "ZorbelLoadExtensionEx");
    find(loaded.UnloadExtension, "ZorbelUnloadExtension");
    find(loaded.AddEventListener, "ZorbelAddEventListener");
    find(loaded.RemoveEventListener, "ZorbelRemoveEventListener");
    find(loaded.DispatchEvent, "ZorbelDispatchEvent");
    find(loaded.FlyoutMenuOpened, "ZorbelFlyoutMenuOpened");
    find(loaded.FlyoutMenuClosed, "ZorbelFlyoutMenuClosed");
    find(loaded.MenuCall, "ZorbelMenuCall");
    find(loaded.NotifyStateChange, "ZorbelNotifyStateChange");
    find(loaded.SetScaleFactor, "ZorbelSetScaleFactor");
    find(loaded.GetVersion, "ZorbelGetVersion");
    find(loaded.GetJobs, "ZorbelGetJobs");
    find(loaded.PurgeJobs, "ZorbelPurgeJobs");
    find(loaded.DumpInstallationInfo, "ZorbelDumpInstallationInfo");
    find(loaded.CollectRecentLogs, "ZorbelCollectRecentLogs");
    find(loaded.ExtensionCall, "ZorbelExtensionCall");
    find(loaded.SetBlinkoPanelList, "ZorbelSetBlinkoPanelList");
    find(loaded.RequestUrl, "ZorbelRequestUrl");
    find(loaded.AliasAddEventListener, "AddEventListener");
    find(loaded.AliasDispatchEvent, "DispatchEvent");
    find(loaded.AliasLoadExtension, "LoadExtension");
    find(loaded.AliasLoadExtensionEx, "LoadExtensionEx");
    find(loaded.AliasRemoveEventListener, "RemoveEventListener");
    find(loaded.AliasUnloadExtension, "UnloadExtension");
    return loaded;
  }();
  return library;
}

HostRecorder& Host() {
  static HostRecorder recorder;
  return recorder;
}

zorbel::test::RecordingHost& Table() {
  static zorbel::test::RecordingHost table;
  return table;
}

// The record points into this object's own copy of the folder, so the object must live as long as
// the record is used. A copied HostData would still point into the first one's string.
HostData::HostData(const std::string& extensionFolder) : folder(extensionFolder) {
  record.version = 20;
  record.appName = const_cast<char*>("TestHost");
  record.appVersion = const_cast<char*>("2.0.0");
  record.locale = const_cast<char*>("en_US");
  record.supportedTypes = ZorbelExtensionPlayerType_HTML;
  Table();  // the table exists before the library can call into it
  zorbel::test::RecordingHost::Fill(record);
  // These assignments come after Fill so that they replace whatever it put in the same fields.
  record.ZorbelRegisterExtension = OnRegister;
  record.ZorbelSetMenu = OnSetMenu;
  record.ZorbelUnregisterExtension = OnUnregister;
  record.GetHostCapabilities = OnCapabilities;
  record.hostExtensionDirectory = folder.empty() ? nullptr : const_cast<char*>(folder.c_str());
  record.initialScaleFactor = 1.0f;
}

// The info record points at this object's own colours, so a test can change appBar or panel
// afterwards and Setup sees the change.
Skin::Skin() {
  appBar.type = ZorbelColorType_RGB;
  appBar.value.rgb = {10, 20, 30, 255};
  panel.type = ZorbelColorType_RGB;
  panel.value.rgb = {40, 50, 60, 255};
  info.baseFontSize = 12;
  info.appBarBackgroundColor = &appBar;
  info.panelBackgroundColor = &panel;
}

void RecordEvent(const ZorbelEvent* event, void*) {
  Host().events.push_back(
      {Text(event->type), event->scope, Text(event->appId), Text(event->extensionId), Text(event->data)});
}

// Messages posted while another is being dispatched are handled in the same run, so a handler that
// keeps posting keeps this loop going.
int Pump() {
  int count = 0;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    ++count;
  }
  return count;
}

// Texts go into the XML unescaped, so a test can pass character references or whole elements; a
// bare "&" or "<" in a field breaks the manifest.
std::string WriteBundle(const std::string& root, const BundleSpec& spec) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<ExtensionManifest Version=\"" << spec.manifestVersion << "\" ExtensionBundleId=\"" << spec.bundleId
      << "\" ExtensionBundleVersion=\"" << spec.bundleVersion << "\">\n  <ExtensionList>\n";
  for (const ExtensionSpec& extension : spec.extensions)
    xml << "    <Extension Id=\"" << extension.id << "\" Version=\"" << extension.version << "\"/>\n";
  xml << "  </ExtensionList>\n  <ExecutionEnvironment>\n    <HostList>\n      <Host Name=\"" << spec.hostName
      << "\" Version=\"" << spec.hostRange << "\"/>\n"
      << spec.otherHosts << "    </HostList>\n    <LocaleList><Locale Code=\"All\"/></LocaleList>\n"
      << "    <RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"[2.0,12.0)\"/></RequiredRuntimeList>\n"
      << "  </ExecutionEnvironment>\n  <DispatchInfoList>\n";
  for (const ExtensionSpec& extension : spec.extensions) {
    // "300x200" gives width 300 and height 200. Without an "x" both get the whole text, because
    // npos + 1 wraps to 0.
    std::string width = extension.size.substr(0, extension.size.find('x'));
    std::string height = extension.size.substr(extension.size.find('x') + 1);
    xml << "    <Extension Id=\"" << extension.id << "\">\n      <DispatchInfo>\n"
        << "        <Resources><MainPath>./html/index.html</MainPath></Resources>\n        <Lifecycle>";
    if (!extension.startOn.empty()) {
      xml << "<StartOn>";
      for (const std::string& type : extension.startOn) xml << "<Event>" << type << "</Event>";
      xml << "</StartOn>";
    }
    xml << "</Lifecycle>\n        <UI><Type>" << extension.type << "</Type>";
    // A placement is an attribute of the menu, so it is dropped when the menu is empty.
    if (!extension.menu.empty()) {
      xml << "<Menu";
      if (!extension.placement.empty()) xml << " Placement=\"" << extension.placement << "\"";
      xml << ">" << extension.menu << "</Menu>";
    }
    xml << "<Geometry><Size><Height>" << height << "</Height><Width>" << width
        << "</Width></Size></Geometry></UI>\n      </DispatchInfo>\n    </Extension>\n";
  }
  xml << "  </DispatchInfoList>\n</ExtensionManifest>\n";
  std::string bundle = root + "/" + spec.folder;
  std::string manifest = bundle + "/" + spec.subfolder + "/manifest.xml";
  zorbel::test::WriteTextFile(manifest, xml.str());
  zorbel::test::WriteTextFile(bundle + "/html/index.html", "<html></html>\n");
  return manifest;
}

// The temp path already ends in a separator, so the name is appended directly. A file that cannot
// be opened leaves the text empty.
std::string LibraryLog() {
  char folder[4096] = {};
  GetTempPathA(sizeof(folder), folder);
  std::ifstream file(std::string(folder) + "Lumaro11-TestHost.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The assertion returns from this function only; the calling test goes on without the preference.
void SetLogLevelPreference(int level) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr);
  zorbel::test::WriteTextFile(std::string(config) + "/win32posix/registry/HKEY_CURRENT_USER.reg",
                              "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\n\"LogLevel\"=\"" +
                                  std::to_string(level) + "\"\n");
}

}  // namespace zorbel::e2e
