/*
 * Turns the host's linked list of HTML pages into extension records and menu items. SetList walks
 * the nodes and gives each one to RegisterHostPanel, which builds the record and a menu copy
 * privately before it touches AppServices. The first node that gets that far also clears out the
 * panels of the previous call. After the walk SetList hands the collected menu to the host. The
 * two flags m_cleared and m_added carry this progress from node to node, while the id counters
 * live on across calls.
 */
#include "HtmlPanelList.h"

#include <memory>
#include <string>
#include <unordered_set>

#include "Application/RegisterWithHost.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "SetupLogs.h"
#include "Utility/Paths.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/Log.h"

namespace quaxo::internal {
namespace {

constexpr const char* kIdPrefix = "htmlpanel-";
constexpr const char* kEngineIdPrefix = "htmlpanelengine-";
constexpr const char* kMenuIdPrefix = "htmlpanelmenu-";

// Null must not reach std::string, whose constructor and operators require a real text.
const char* TextOf(const char* text) { return text != nullptr ? text : ""; }

// The counters are printed as the 32-bit signed numbers they are; they wrap instead of
// overflowing.
std::string CounterText(uint32_t counter) { return std::to_string(static_cast<int32_t>(counter)); }

// On the default log; a failing log never stops the panel list.
#define PANEL_WARN(...) kadrel::util::LogTo(kadrel::util::DefaultLog(), kadrel::util::kLogWarn, __VA_ARGS__)

bool IsExistingFile(const std::string& path) {
  const kadrel::data::IZKString* name = kadrel::data::StringFromUTF8(path.c_str());
  return kadrel::io::FileExists(name) && !kadrel::io::IsDirectory(name);
}

// The size is compared first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The suffix test needs only ASCII letters, so the ASCII lower case of the path suffices.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The full path of an optional file the node names, stored as a record text when the file
// exists; left unset (null) otherwise.
char* CopyExistingFilePath(ExtensionRecord* record, const char* path) {
  if (path == nullptr) return nullptr;
  const std::string full = quaxo::utility::AbsolutePath(path);
  return IsExistingFile(full) ? record->CopyText(full.c_str()) : nullptr;
}

// Only width and height are taken from the host; the position stays 0, 0. A null size stays null,
// so the record shows that no limit was given.
ZorbelWindowGeometry* SizeOnly(ExtensionRecord* record, const ZorbelWindowGeometry* size) {
  if (size == nullptr) return nullptr;
  return record->Keep(ZorbelWindowGeometry{0, 0, size->width, size->height});
}

// FreeMenuTree takes the address of a pointer, so the deleter passes that of its own parameter.
struct MenuItemDeleter {
  void operator()(ZorbelMenuItem* item) const { FreeMenuTree(&item); }
};
using OwnedMenuItem = std::unique_ptr<ZorbelMenuItem, MenuItemDeleter>;

}  // namespace

HtmlPanelList& HtmlPanelList::Instance() {
  static HtmlPanelList list;
  return list;
}

// The checks that need no file access come first. A path such as "Index.HTM" is lowered before the
// suffix test and so passes, while "page.html.txt" fails.
bool IsHtmlPanelData(const ZorbelExtensionData* data) {
  if (data == nullptr || data->windowType != ZorbelWindowType_Panel || data->mainUTF8Path == nullptr) return false;
  try {
    const std::string full = quaxo::utility::AbsolutePath(data->mainUTF8Path);
    if (!IsExistingFile(full)) return false;
    const std::string lower = AsciiLower(full);
    return EndsWith(lower, ".html") || EndsWith(lower, ".htm");
  } catch (...) {
    return false;
  }
}

void UnregisterPluginRecords(IAppServices* appServices, services::host::IApplicationCallbacks* callbacks,
                             int32_t playerType) {
  if (appServices == nullptr || callbacks == nullptr) return;
  // The index moves on only past a record that is kept: after a removal the next record stands at
  // the same index, and stepping on would skip it.
  for (int32_t index = 0; index < appServices->GetRecordCount();) {
    ExtensionRecord* record = appServices->GetRecordAt(index);
    if (!record->isPluginPanel || record->extensionData.inPlayerType != playerType) {
      ++index;
      continue;
    }
    // The log line reads the id from the record, so it must come before the removal.
    if (callbacks->UnregisterExtension(record->extensionId.c_str()) != ZorbelErrorCode_success)
      PANEL_WARN("Service : %s not unregistered properly.", record->extensionId.c_str());
    appServices->RemoveRecordAt(index);
  }
}

ZorbelErrorCode HtmlPanelList::SetList(const HtmlPanelServices& services, const char* menuPosition,
                                       const ZorbelHtmlPanel* list) {
  IAppServices* appServices = services.appServices;
  CheckOrThrow(appServices != nullptr, ZorbelErrorCode_internalError, "AppServices not available");
  // This check precedes every change, so a refused call leaves the flags, the records and the menu
  // as they were.
  for (int32_t index = 0; index < appServices->GetRecordCount(); ++index) {
    const ExtensionRecord* record = appServices->GetRecordAt(index);
    if (record->isPluginPanel && record->extensionData.inPlayerType == ZorbelExtensionPlayerType_HTML &&
        record->isLoaded)
      return ZorbelErrorCode_needToClosePreviousHtmlPanels;
  }
  // Both flags describe the current call only. Left over from an earlier call, they would keep the
  // old panels in place and report success for an empty list.
  m_added = false;
  m_cleared = false;

  const char* position = TextOf(menuPosition);
  // The host's list is walked once per node: a cycle or an endless chain must not hang the
  // host's thread.
  std::unordered_set<const ZorbelHtmlPanel*> seen;
  for (const ZorbelHtmlPanel* node = list; node != nullptr; node = node->next) {
    // Tested before the insertion, so exactly 4096 nodes are handled and the next one ends the
    // walk. Skipped nodes count as well.
    if (seen.size() == kMaxNodes) {
      PANEL_WARN("HTML panel list longer than %d nodes; the rest is ignored.", static_cast<int32_t>(kMaxNodes));
      break;
    }
    if (!seen.insert(node).second) {
      PANEL_WARN("HTML panel list links back to an earlier node; the rest is ignored.");
      break;
    }
    RegisterHostPanel(services, node, position);
  }

  // Nothing was added, so the host's menu is not touched either.
  if (!m_added) return ZorbelErrorCode_unexpectedValue;
  MenuList* menu = appServices->GetPluginPanelMenu();
  // The host receives menuPosition as it was passed, null included, whereas the nodes were given
  // an empty text for null.
  ZorbelErrorCode result = services.callbacks != nullptr
                               ? services.callbacks->SetMenu("", menuPosition, menu != nullptr ? menu->items : nullptr)
                               : ZorbelErrorCode_setMenuCallbackNotFound;
  if (result != ZorbelErrorCode_success) {
    PANEL_WARN("Unable to create Extension Menu for Plugin Html Panels");
    return ZorbelErrorCode_extensionMenuCreationFailed;
  }
  return result;
}

// Works in two stages. Up to the end of the try block only local objects and the id counters
// change, so a failure drops this node and the walk goes on. After it the finished menu copy and
// record are handed to AppServices, and the host is told last.
void HtmlPanelList::RegisterHostPanel(const HtmlPanelServices& services, const ZorbelHtmlPanel* node,
                                      const char* position) {
  IAppServices* appServices = services.appServices;
  if (appServices == nullptr || services.environment == nullptr) return;
  const ZorbelExtensionData& source = node->data;
  if (!IsHtmlPanelData(&source)) {
    PANEL_WARN("Invalid HTML path : '%s'. Skipping extension.", source.mainUTF8Path);
    return;
  }

  auto record = std::make_unique<ExtensionRecord>();
  OwnedMenuItem menuCopy;
  try {
    // Every pointer stored in this data comes from the record's CopyText or Keep, because the
    // host's own texts and sizes may be gone after the call.
    ZorbelExtensionData& data = record->extensionData;
    data.inPlayerType = ZorbelExtensionPlayerType_HTML;
    data.windowType = ZorbelWindowType_Panel;
    data.showWindowOnCreate = source.showWindowOnCreate;
    const std::string page = quaxo::utility::AbsolutePath(source.mainUTF8Path);
    data.mainUTF8Path = record->CopyText(page.c_str());

    // A missing script does not reject the panel; the record's script path is just left unset.
    if (node->scriptPath != nullptr) {
      const std::string script = quaxo::utility::AbsolutePath(node->scriptPath);
      if (IsExistingFile(script)) record->scriptPath = script;
    }
    data.iconPathNormal = CopyExistingFilePath(record.get(), source.iconPathNormal);
    data.iconPathRollOver = CopyExistingFilePath(record.get(), source.iconPathRollOver);
    data.iconPathDisable = CopyExistingFilePath(record.get(), source.iconPathDisable);
    data.iconPathDarkNormal = CopyExistingFilePath(record.get(), source.iconPathDarkNormal);
    data.iconPathDarkRollOver = CopyExistingFilePath(record.get(), source.iconPathDarkRollOver);

    // Unlike the two limits below, the default geometry is always present, with zeros when the
    // host gives none.
    data.defaultGeometry = record->Keep(ZorbelWindowGeometry{});
    if (source.defaultGeometry != nullptr) {
      data.defaultGeometry->width = source.defaultGeometry->width;
      data.defaultGeometry->height = source.defaultGeometry->height;
    }
    data.minSize = SizeOnly(record.get(), source.minSize);
    data.maxSize = SizeOnly(record.get(), source.maxSize);
    data.menuName = record->CopyText(TextOf(source.menuName));

    // Built as a string of its own length, so a host id of any length gives a distinct id
    // for every counter value; ids of existing records are skipped.
    const std::string idStem = std::string(kIdPrefix) + TextOf(source.extensionId) + "-";
    // The counter advances on each try. With the host id "demo" and the counter at 0 the first
    // candidate is "htmlpanel-demo-0"; if a record has that id, "htmlpanel-demo-1" follows.
    std::string id;
    do {
      id = idStem + CounterText(m_idCounter++);
    } while (appServices->FindRecordById(id.c_str()) != nullptr);
    record->extensionId = id;
    data.extensionId = record->CopyText(id.c_str());

    // The engine id has a counter of its own, so its number can differ from the one in the
    // extension id.
    record->scriptEngineId =
        std::string(kEngineIdPrefix) + TextOf(source.extensionId) + "-" + CounterText(m_engineIdCounter++);
    record->displayName = TextOf(source.menuName);
    record->trust = "Trusted";
    record->windowTypeName = "Panel";
    record->basePath = kadrel::io::ParentDirectory(kadrel::data::StringFromUTF8(page.c_str()))->UTF8String();
    record->isSigned = true;
    record->isSignedByVendor = true;
    // SetList and UnregisterPluginRecords recognize host panels by this mark; without it the next
    // call would not replace this one.
    record->isPluginPanel = true;

    const std::string menuId = std::string(kMenuIdPrefix) + CounterText(m_menuIdCounter++);
    const ExtensionMenuEntry& entry =
        record->AddMenuEntry(position, menuId.c_str(), record->displayName.c_str(), id.c_str());
    // The record keeps its own menu entry and the shared menu gets a copy, so each can be freed
    // without the other. Until the reset below no owner holds the copy, so a tree left half built
    // by an exception is freed by hand.
    ZorbelMenuItem* copy = nullptr;
    try {
      CopyMenuTree(entry.items, &copy);
    } catch (...) {
      FreeMenuTree(&copy);
      throw;
    }
    menuCopy.reset(copy);
  } catch (...) {
    return;
  }

  // Done once per call, and only now that a replacement is ready. On later nodes it would remove
  // the panels this same call has just added.
  if (!m_cleared) {
    UnregisterPluginRecords(appServices, services.callbacks, 0);
    UnregisterPluginRecords(appServices, services.callbacks, ZorbelExtensionPlayerType_HTML);
    appServices->DeletePluginExtensionMenu();
    // The panel menu list is created anew only for an empty position, after the old menu was
    // deleted.
    if (*position == '\0') appServices->CreatePluginPanelMenuList();
    m_cleared = true;
  }
  if (!m_added) {
    const MenuList* menu = appServices->GetPluginPanelMenu();
    // The separator goes in once, ahead of this call's first item, and only when the menu already
    // has items for it to divide.
    if (*position == '\0' && menu != nullptr && menu->items != nullptr) {
      OwnedMenuItem separator(NewMenuItem(nullptr, "---", nullptr));
      appServices->AddPluginPanelMenuList(separator.release(), 2);
    }
    m_added = true;
  }
  appServices->AddPluginPanelMenuList(menuCopy.release(), 2);
  ExtensionRecord* added = record.get();
  // The record is released only after the append has returned, so an exception in between still
  // frees it. From then on it is reached through the plain pointer.
  appServices->AppendRecord(added);
  record.release();

  Report(kadrel::util::kLogInfo, "Register Extension called for extension : %s", added->extensionId.c_str());
  Report(kadrel::util::kLogInfo, "%s", "----------------------------------------------------------");
  LogPanelExtensionData(added);

  // Without callbacks the record and its menu item stay in AppServices; only the registration with
  // the host is left out.
  if (services.callbacks == nullptr) return;
  zorbel::application::RegisterWithHost(
      services.callbacks, appServices, added, zorbel::application::OnRefusal::kKeepRecord,
      [&] { PANEL_WARN("Service : %s not registered properly.", added->extensionId.c_str()); });
}

}  // namespace quaxo::internal
