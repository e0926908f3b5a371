/*
 * Turns the extension records of a host application into sorted menus and keeps a copy of the
 * host's skin. Activate comes first: it sets the highlight flag that SetSkinInfo consults and
 * creates the panel menu that later calls fill. Records arrive through AppendRecord and positions
 * through AddMenuList; CreateExtensionMenuList then sorts the records by label and links copies of
 * their entries into the lists of matching position. CreatePluginPanelMenuList copies from those
 * filled lists, so it has to follow. Menus are singly linked chains with a remembered tail, and
 * ReleaseAll frees records, menus and skin for both Deactivate and the destructor.
 */
#include "AppServices.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "Internal/ExtensionRecord.h"
#include "Internal/ParseDecimalInt32.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Utility/TextConversion.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "win32posix/win32.h"

namespace {

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

void TraceStart(const char* function) { kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), function); }
void TraceEnd(const char* function) { kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), function); }

// Swallows whatever the logger throws, so that a failed log line cannot leave SetSkinInfo with a
// half-copied skin.
void SkinLine(const char* line) {
  try {
    kadrel::util::LogInfo("%s", line);
  } catch (...) {
  }
}

// Lets a null text count as the empty one, so AddMenuList and IndexOfRecordById treat the two
// alike.
const char* TextOf(const char* text) { return text != nullptr ? text : ""; }

ZorbelMenuItem* LastOf(ZorbelMenuItem* chain) {
  if (chain == nullptr) return nullptr;
  while (chain->next != nullptr) chain = chain->next;
  return chain;
}

// Appends `chain` behind the menu's last entry (or as its items) and moves `last`.
void AppendChain(MenuList* menu, ZorbelMenuItem* chain) {
  // Without this return, an empty chain would reset `last` to null while the menu still has items,
  // and the next append would go through that null pointer.
  if (chain == nullptr) return;
  if (menu->items == nullptr)
    menu->items = chain;
  else
    menu->last->next = chain;
  // The chain may hold several entries, so the new tail has to be looked up; the chain now belongs
  // to the menu and is freed with it.
  menu->last = LastOf(chain);
}

void FreeMenuList(MenuList* menu) {
  if (menu == nullptr) return;
  FreeMenuTree(&menu->items);
  delete menu;
}

// Depth first; an entry with a nested list is searched through that list only.
bool FindLabel(const ZorbelMenuItem* item, const char* menuId, std::string* label) {
  for (; item != nullptr; item = item->next) {
    if (item->submenu != nullptr) {
      if (FindLabel(item->submenu, menuId, label)) return true;
      // The id of an entry that has a nested list is not compared, so such an entry's own label is
      // not found by its id.
      continue;
    }
    // A match without a label does not end the search; a later entry with the same id and a
    // non-empty label can still supply the text.
    if (item->menuId != nullptr && std::strcmp(item->menuId, menuId) == 0 && item->nameUtf8 != nullptr &&
        item->nameUtf8[0] != '\0') {
      *label = item->nameUtf8;
      return true;
    }
  }
  return false;
}

// The collation of one locale by ICU (through the system's locale-aware comparison), without
// touching any process-wide locale that the host's other threads may be using.
class Collation {
 public:
  explicit Collation(const std::string& locale) {
    char16_t name[LOCALE_NAME_MAX_LENGTH + 1] = {};
    // Utf8ToWide returning 0 counts as success here. An empty, unconvertible or unknown locale
    // leaves m_valid false, and both methods then use the user's default locale.
    if (!locale.empty() && quaxo::utility::Utf8ToWide(locale, name, LOCALE_NAME_MAX_LENGTH + 1) == 0 &&
        IsValidLocaleName(name)) {
      m_name = name;
      m_valid = true;
    }
  }

  // Negative, 0 or positive; texts that cannot be compared fall back to their bytes.
  int Compare(const std::u16string& a, const std::u16string& b) const {
    int result =
        CompareStringEx(m_valid ? m_name.c_str() : LOCALE_NAME_USER_DEFAULT, 0, a.c_str(), static_cast<int>(a.size()),
                        b.c_str(), static_cast<int>(b.size()), nullptr, nullptr, 0);
    // CompareStringEx returns 0 only on failure, which must not be mistaken for equality; its
    // results are 1, 2 and 3, with CSTR_EQUAL being 2. Less-than thus becomes 1 - 2 = -1, equal 0
    // and greater 1.
    if (result == 0) return a.compare(b);
    return result - CSTR_EQUAL;
  }

  // Appends the text's sort key to `keys`: keys compared as bytes order as Compare orders the
  // texts. False, with `keys` as it was, when the locale cannot give one.
  bool AppendKey(const std::u16string& text, std::string* keys) const {
    const char16_t* name = m_valid ? m_name.c_str() : LOCALE_NAME_USER_DEFAULT;
    const int length = static_cast<int>(text.size());
    // With LCMAP_SORTKEY the output is a byte string and the size counts bytes, although the
    // parameter is typed as wide text; hence the cast.
    auto map = [&](char* bytes, size_t size) {
      return LCMapStringEx(name, LCMAP_SORTKEY, text.c_str(), length, reinterpret_cast<LPWSTR>(bytes),
                           static_cast<int>(size), nullptr, nullptr, 0);
    };
    // One call for a key that fits the usual room; a longer one asks for its size first.
    alignas(8) char room[256];
    int size = map(room, sizeof room);
    if (size > 0) {
      keys->append(room, static_cast<size_t>(size));
      return true;
    }
    // Only a lack of room is worth a second attempt. For a key of 300 bytes the first call fails,
    // the call with size 0 reports 300, and the key is then written straight into the grown tail
    // of `keys`.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    const int needed = map(nullptr, 0);
    if (needed <= 0) return false;
    const size_t start = keys->size();
    keys->resize(start + static_cast<size_t>(needed));
    size = map(keys->data() + start, static_cast<size_t>(needed));
    // Trims to the bytes really written, or back to the old end on failure, so that no padding
    // gets between one key and the next.
    keys->resize(size > 0 ? start + static_cast<size_t>(size) : start);
    return size > 0;
  }

 private:
  std::u16string m_name;
  bool m_valid = false;
};

std::u16string Wide(const char* text) {
  std::string utf8(text);
  // UTF-8 needs at least as many bytes as UTF-16 needs units (a four-byte character becomes two
  // units), so the byte count plus a terminator is enough room. The zero fill gives the length
  // search below its end.
  std::u16string wide(utf8.size() + 1, u'\0');
  quaxo::utility::Utf8ToWide(utf8, wide.data(), wide.size());
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  return wide;
}

// The record must have at least one menu entry, which FillMenuLists ensures by grouping only such
// records. Just the first item of the first entry supplies the sort label; null means there is
// none.
const char* FirstLabel(const ExtensionRecord* record) {
  const ZorbelMenuItem* first = record->menuEntries.front().items;
  return first != nullptr ? first->nameUtf8 : nullptr;
}

}  // namespace

AppServices* AppServices::New() { return kadrel::IZKType::AutoRelease(new AppServices()); }

AppServices::~AppServices() { ReleaseAll(); }

void AppServices::Activate(quaxo::services::core::IServiceContext* context) {
  TraceStart("AppServices::Activate");
  auto* environment = quaxo::services::core::GetServiceAs<quaxo::services::host::IEnvironment>(context);
  // Thrown before any member is changed, so a failed activation leaves the earlier state as it
  // was.
  if (environment == nullptr) kadrel::base::ThrowNullPtr();
  m_hasSystemHighlightColor = environment->HasSystemHighlightColor();
  m_appId = environment->GetAppId()->UTF8String();
  m_uiLocale = environment->GetUILocale()->UTF8String();
  // An existing panel menu is kept on a repeated activation, together with its items; the skin
  // below, in contrast, is dropped and must be set again.
  if (m_pluginPanelMenu == nullptr) m_pluginPanelMenu = new MenuList();
  m_supportedTypes = 0;
  if (m_skin != nullptr) {
    FreeSkinInfo(m_skin);
    delete m_skin;
    m_skin = nullptr;
  }
  m_hostMajorVersion = 0;
  m_hostMinorVersion = 0;
  const std::string version = environment->GetAppVersion()->UTF8String();
  if (!version.empty()) {
    // For "27.1.4" the first dot is at 2: the major number is read from "27", the rest is "1.4",
    // and the minor number is read from "1". Without a dot the whole text gives the major number
    // and the minor one stays 0.
    const size_t firstDot = version.find('.');
    m_hostMajorVersion = quaxo::internal::LeadingDigitsValue(version.substr(0, firstDot));
    if (firstDot != std::string::npos) {
      const std::string rest = version.substr(firstDot + 1);
      m_hostMinorVersion = quaxo::internal::LeadingDigitsValue(rest.substr(0, rest.find('.')));
    }
  }
  TraceEnd("AppServices::Activate");
}

void AppServices::Deactivate(quaxo::services::core::IServiceContext*) {
  TraceStart("AppServices::Deactivate");
  ReleaseAll();
  TraceEnd("AppServices::Deactivate");
}

// Leaves each pointer null and each container empty, so the destructor can run it again after
// Deactivate and find nothing to free. Application id, locale and host version are kept.
void AppServices::ReleaseAll() {
  for (auto menu = m_menuLists.rbegin(); menu != m_menuLists.rend(); ++menu) FreeMenuList(*menu);
  m_menuLists.clear();
  if (m_pluginPanelMenu != nullptr) {
    // Frees the items and also forgets the remembered pointers into them, which must not outlive
    // the menu.
    DeletePluginExtensionMenu();
    delete m_pluginPanelMenu;
    m_pluginPanelMenu = nullptr;
  }
  if (m_skin != nullptr) {
    FreeSkinInfo(m_skin);
    delete m_skin;
    m_skin = nullptr;
  }
  if (!m_records.empty()) {
    TraceStart("AppServices::DeleteServicesList");
    std::vector<ExtensionRecord*> records;
    // The member is emptied before the first delete, so it does not hold pointers to records that
    // are already gone.
    records.swap(m_records);
    for (ExtensionRecord* record : records) delete record;
    TraceEnd("AppServices::DeleteServicesList");
  }
}

// A position is listed once; repeating it changes nothing. Lists must be added before
// CreateExtensionMenuList runs, since entries without a list of their position are skipped there.
void AppServices::AddMenuList(const char* menuPosition) {
  const std::string position = TextOf(menuPosition);
  for (const MenuList* menu : m_menuLists)
    if (menu->menuPosition == position) return;
  auto* menu = new MenuList();
  menu->menuPosition = position;
  m_menuLists.push_back(menu);
}

// Appends to the lists without clearing them, so another run adds the entries again. An exception
// ends here with a report, and whatever was linked before it stays in the menus.
void AppServices::CreateExtensionMenuList() {
  TraceStart("AppServices::CreateExtensionMenuList");
  try {
    FillMenuLists();
  } catch (...) {
    quaxo::internal::Report(kadrel::util::kLogError, "Registering the extensions in the menu failed");
  }
  TraceEnd("AppServices::CreateExtensionMenuList");
}

void AppServices::FillMenuLists() {
  // Groups in the byte order of their position names.
  std::map<std::string, std::vector<ExtensionRecord*>> groups;
  // A record belongs to one group, chosen by its first entry's position, even if its other entries
  // name different positions.
  for (ExtensionRecord* record : m_records)
    if (!record->menuEntries.empty()) groups[record->menuEntries.front().menuPosition].push_back(record);
  const Collation collation(m_uiLocale);
  // Every label's sort key, back to back: at thousands of extensions the sort reads them many
  // times, and one block of keys stays in the caches where a string for each would not.
  std::string keys;
  for (auto& [position, records] : groups) {
    // A record without a label sorts after every other, and a stable sort keeps records of
    // equal labels in record order. (Treating a missing label as equal to everything would not
    // be an ordering at all.) Each label's sort key is made once, so that the sort compares
    // bytes; should a key fail, the labels themselves are compared.
    struct Entry {
      ExtensionRecord* record;
      // An offset, not a pointer, because `keys` may move its storage while later labels are
      // added.
      uint32_t keyStart;
      int32_t keyLength;  // -1: no label
    };
    std::vector<Entry> entries;
    entries.reserve(records.size());
    keys.clear();
    bool byKey = true;
    for (ExtensionRecord* record : records) {
      const char* label = FirstLabel(record);
      Entry entry{record, static_cast<uint32_t>(keys.size()), label != nullptr ? 0 : -1};
      // After one failed key the rest are not attempted. Labelled records still keep a length of 0
      // or more, so the comparison can tell them from those with -1.
      if (byKey && label != nullptr) {
        byKey = collation.AppendKey(Wide(label), &keys);
        entry.keyLength = static_cast<int32_t>(keys.size() - entry.keyStart);
      }
      entries.push_back(entry);
    }
    // Taken only once all keys are in place; further growth of `keys` would invalidate the view.
    const std::string_view keyBytes(keys);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      // Labelled before unlabelled gives true, the reverse false, and two unlabelled records give
      // false both ways, which makes them equal and keeps their order.
      if (a.keyLength < 0 || b.keyLength < 0) return a.keyLength >= 0 && b.keyLength < 0;
      if (byKey)
        return keyBytes.substr(a.keyStart, static_cast<size_t>(a.keyLength)) <
               keyBytes.substr(b.keyStart, static_cast<size_t>(b.keyLength));
      // The slower path converts both labels anew for each comparison. It applies to the whole
      // group, because mixing keys and labels in one sort could give contradictory orders.
      return collation.Compare(Wide(FirstLabel(a.record)), Wide(FirstLabel(b.record))) < 0;
    });
    for (const Entry& sorted : entries) {
      // All entries of the record are placed here, each by its own position. With groups "A" and
      // "B", an "A" record whose second entry names "B" therefore lands in list "B" ahead of the
      // records grouped under "B".
      for (const ExtensionMenuEntry& entry : sorted.record->menuEntries) {
        if (entry.items == nullptr) continue;
        auto menu = std::find_if(m_menuLists.begin(), m_menuLists.end(),
                                 [&](const MenuList* list) { return list->menuPosition == entry.menuPosition; });
        if (menu == m_menuLists.end()) continue;
        ZorbelMenuItem* copy = nullptr;
        try {
          // The record keeps its own items: linking them in directly would rewrite their `next`
          // pointers and have them freed along with the menu.
          CopyMenuTree(entry.items, &copy);
        } catch (...) {
          // Hands over whatever part of the copy exists, so that the menu owns and later frees it;
          // AppendChain ignores a null one.
          AppendChain(*menu, copy);
          throw;
        }
        AppendChain(*menu, copy);
      }
    }
  }
}

void AppServices::RemoveRecordAt(int32_t index) {
  // Also absorbs the -1 that IndexOfRecordById gives for an unknown id, which UnloadService relies
  // on.
  if (index < 0 || index >= GetRecordCount()) return;
  ExtensionRecord* record = m_records[static_cast<size_t>(index)];
  // Later records move down by one index, and pointers to this record obtained from GetRecordAt or
  // FindRecordById end their life here.
  m_records.erase(m_records.begin() + index);
  delete record;
}

// Empties the panel menu but keeps the MenuList object, so that it can be filled again without
// another Activate.
void AppServices::DeletePluginExtensionMenu() {
  TraceStart("AppServices::DeletePluginExtensionMenu");
  if (m_pluginPanelMenu != nullptr) {
    FreeMenuTree(&m_pluginPanelMenu->items);
    m_pluginPanelMenu->last = nullptr;
    m_pluginPanelMenu->menuPosition.clear();
  }
  m_pluginPanelItems.clear();
  TraceEnd("AppServices::DeletePluginExtensionMenu");
}

// Takes its items from the list with the empty position. They are assigned, not appended, so this
// step belongs on an empty panel menu, ahead of AddPluginPanelMenuList.
void AppServices::CreatePluginPanelMenuList() {
  TraceStart("AppServices::CreatePluginPanelMenuList");
  auto source = std::find_if(m_menuLists.begin(), m_menuLists.end(),
                             [](const MenuList* list) { return list->menuPosition.empty(); });
  if (source != m_menuLists.end() && m_pluginPanelMenu != nullptr) {
    m_pluginPanelMenu->menuPosition.clear();
    ZorbelMenuItem* copy = nullptr;
    CopyMenuTree((*source)->items, &copy);
    if (copy != nullptr) {
      m_pluginPanelMenu->items = copy;
      m_pluginPanelMenu->last = LastOf(copy);
    }
  }
  TraceEnd("AppServices::CreatePluginPanelMenuList");
}

// Links in the given chain itself, not a copy, so ownership passes to the panel menu. With no
// items or no panel menu nothing is taken over.
void AppServices::AddPluginPanelMenuList(ZorbelMenuItem* items, int32_t kind) {
  static constexpr const char* kName = "AppServices::AddPluginPanelMenuList";
  const char* extensionId = items != nullptr ? items->extensionId : nullptr;
  kadrel::util::WriteTraceLine("%s| Service %s starts. Extension ID: %s", SourceFile(), kName, extensionId);
  if (items != nullptr && m_pluginPanelMenu != nullptr) {
    AppendChain(m_pluginPanelMenu, items);
    // Only the top-level entries of kind 2 are remembered, for DeletePluginPanelMenuList to cut
    // out later; nested lists go with their parents.
    if (kind == 2)
      for (ZorbelMenuItem* item = items; item != nullptr; item = item->next) m_pluginPanelItems.push_back(item);
  }
  kadrel::util::WriteTraceLine("%s| Service %s ends. Extension ID: %s", SourceFile(), kName, extensionId);
}

void AppServices::DeletePluginPanelMenuList(int32_t kind) {
  TraceStart("AppServices::DeletePluginPanelMenuList");
  MenuList* menu = m_pluginPanelMenu;
  // Everything from the first to the last remembered entry is cut as one run, including whatever
  // was linked between them. In A, B, C, D with B and C remembered, `before` is A and `after` is
  // D; A is joined to D and the tail stays D.
  if (kind == 2 && !m_pluginPanelItems.empty() && menu != nullptr && menu->items != nullptr) {
    ZorbelMenuItem* first = m_pluginPanelItems.front();
    ZorbelMenuItem* lastOfRun = m_pluginPanelItems.back();
    ZorbelMenuItem* before = nullptr;
    for (ZorbelMenuItem* item = menu->items; item != nullptr && item != first; item = item->next) before = item;
    ZorbelMenuItem* after = lastOfRun->next;
    // Compared before unlinking, because `last` must move back to `before`, or to null for an
    // emptied menu, when the run included the tail.
    const bool endedAtLast = lastOfRun == menu->last;
    if (before == nullptr) {
      menu->items = after;
      if (endedAtLast) menu->last = nullptr;
    } else {
      before->next = after;
      if (endedAtLast) menu->last = before;
    }
    // Ends the detached run; otherwise freeing it would carry on into the entries that stay in the
    // menu.
    lastOfRun->next = nullptr;
    FreeMenuTree(&first);
    m_pluginPanelItems.clear();
  }
  TraceEnd("AppServices::DeletePluginPanelMenuList");
}

// Takes ownership of the record. Null is refused because the lookups dereference each stored
// pointer unchecked.
void AppServices::AppendRecord(ExtensionRecord* record) {
  if (record != nullptr) m_records.push_back(record);
}

void AppServices::UnloadService(const char* extensionId) {
  static constexpr const char* kName = "AppServices::UnloadService";
  kadrel::util::WriteTraceLine("%s| Service %s starts Service ID %s", SourceFile(), kName, extensionId);
  RemoveRecordAt(IndexOfRecordById(extensionId));
  kadrel::util::WriteTraceLine("%s| Service %s ends Service ID %s", SourceFile(), kName, extensionId);
}

std::string AppServices::GetFlyoutMenuItemName(const ExtensionRecord* record, const char* menuId) {
  std::string label;
  if (record != nullptr && menuId != nullptr) FindLabel(record->flyoutMenu, menuId, &label);
  return label;
}

// Searches the lists in order and stops at the first labelled match; the result is empty when
// there is none or an argument is null.
std::string AppServices::GetMenuItemNameInLists(const std::pmr::vector<ExtensionMenuEntry>* entries,
                                                const char* menuId) {
  std::string label;
  if (entries == nullptr || menuId == nullptr) return label;
  for (const ExtensionMenuEntry& entry : *entries)
    if (FindLabel(entry.items, menuId, &label)) break;
  return label;
}

// The record stays owned by this object; the caller must not delete it.
ExtensionRecord* AppServices::GetRecordAt(int32_t index) {
  if (index < 0 || index >= GetRecordCount()) return nullptr;
  return m_records[static_cast<size_t>(index)];
}

ExtensionRecord* AppServices::FindRecordById(const char* extensionId) {
  return GetRecordAt(IndexOfRecordById(extensionId));
}

// With duplicate ids the earliest appended record wins, so UnloadService removes that one and a
// later duplicate becomes the one found.
int32_t AppServices::IndexOfRecordById(const char* extensionId) {
  const char* id = TextOf(extensionId);
  for (size_t index = 0; index < m_records.size(); ++index)
    if (m_records[index]->extensionId == id) return static_cast<int32_t>(index);
  return -1;
}

// Returns the owned copy, or null before the first SetSkinInfo. SetSkinInfo refills the same
// object, whereas Activate and Deactivate delete it, so the pointer should not be kept across
// those.
ZorbelSkinInfo* AppServices::GetSkinInfo(bool refreshHighlight) {
  if (refreshHighlight && !m_hasSystemHighlightColor && m_skin != nullptr) {
    FreeColor(m_skin->systemHighlightColor);
    m_skin->systemHighlightColor = SystemHighlightColor();
  }
  return m_skin;
}

bool AppServices::IsScriptEngineInUse(const char* engineId, const char* leaveOutExtensionId) {
  if (engineId == nullptr || *engineId == '\0') return false;
  for (const ExtensionRecord* record : m_records) {
    // A record that names the engine counts only while its allocated flag is set. The left-out id
    // lets a caller ask whether any other extension still uses the engine.
    if (record->scriptEngineId != engineId || !record->scriptEngineAllocated) continue;
    if (leaveOutExtensionId != nullptr && record->extensionId == leaveOutExtensionId) continue;
    return true;
  }
  return false;
}

// Null keeps the present copy. The argument must not be the object GetSkinInfo returned, since
// that one is reset before its fields are read.
void AppServices::SetSkinInfo(const ZorbelSkinInfo* skin) {
  if (skin == nullptr) return;
  if (m_skin == nullptr) {
    m_skin = new ZorbelSkinInfo{};
  } else {
    FreeSkinInfo(m_skin);
    *m_skin = ZorbelSkinInfo{};
  }
  m_skin->baseFontSize = skin->baseFontSize;
  if (skin->baseFontFamily != nullptr) m_skin->baseFontFamily = CopyRecordText(skin->baseFontFamily);
  if (skin->appBarBackgroundColor != nullptr) {
    SkinLine("Copy RGB Background Color Information for AppBar");
    m_skin->appBarBackgroundColor = CopyColor(skin->appBarBackgroundColor);
    // RGB and sRGB stand in for each other, each as a separate copy so that no colour is shared by
    // two fields. Given only the RGB colour, this fills both and the sRGB block below is skipped;
    // given both, each is copied once; given neither, both stay null.
    if (skin->appBarBackgroundColorSRGB == nullptr) {
      SkinLine("Fallback: Copy RGB Background Color Information for AppBar for sRGB usage");
      m_skin->appBarBackgroundColorSRGB = CopyColor(skin->appBarBackgroundColor);
    }
  }
  if (skin->panelBackgroundColor != nullptr) {
    SkinLine("Copy RGB Background Color Information for Panel");
    m_skin->panelBackgroundColor = CopyColor(skin->panelBackgroundColor);
    if (skin->panelBackgroundColorSRGB == nullptr) {
      SkinLine("Fallback: Copy RGB Background Color Information for Panel for sRGB usage");
      m_skin->panelBackgroundColorSRGB = CopyColor(skin->panelBackgroundColor);
    }
  }
  if (skin->appBarBackgroundColorSRGB != nullptr) {
    SkinLine("Copy sRGB Background Color Information for AppBar");
    m_skin->appBarBackgroundColorSRGB = CopyColor(skin->appBarBackgroundColorSRGB);
    if (skin->appBarBackgroundColor == nullptr) {
      SkinLine("Fallback: Copy sRGB Background Color Information for AppBar for RGB usage");
      m_skin->appBarBackgroundColor = CopyColor(skin->appBarBackgroundColorSRGB);
    }
  }
  if (skin->panelBackgroundColorSRGB != nullptr) {
    SkinLine("Copy sRGB Background Color Information for Panel");
    m_skin->panelBackgroundColorSRGB = CopyColor(skin->panelBackgroundColorSRGB);
    if (skin->panelBackgroundColor == nullptr) {
      SkinLine("Fallback: Copy sRGB Background Color Information for Panel for RGB usage");
      m_skin->panelBackgroundColor = CopyColor(skin->panelBackgroundColorSRGB);
    }
  }
  // The host's colour counts only if Activate found that the host has one and the skin supplies
  // it; in all other cases the system colour fills the field.
  if (m_hasSystemHighlightColor && skin->systemHighlightColor != nullptr) {
    SkinLine("Copy RGB Highlight Color Information for Panel");
    m_skin->systemHighlightColor = CopyColor(skin->systemHighlightColor);
  } else {
    m_skin->systemHighlightColor = SystemHighlightColor();
  }
}
