// The records of the extensions the host knows ("AppServices"), the menu lists the host's
// extension menus are built from, the menu of host-supplied panels, and a few host facts.
// Every operation runs on the host thread; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

struct ExtensionRecord;
struct ExtensionMenuEntry;

// One menu of the host: its position text and a chain of items, with its last entry.
struct MenuList {
  std::string menuPosition;
  ZorbelMenuItem* items = nullptr;  // owned
  ZorbelMenuItem* last = nullptr;
};

class IAppServices : public quaxo::services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("AppServices"); }

  // Fills the menu lists from the records: grouped by the first entry's position, sorted
  // within a group by the first label in the collation of the user-interface locale (records
  // without a label last, equal labels in record order).
  virtual void CreateExtensionMenuList() = 0;
  // Removes and destroys the record; an index out of range does nothing.
  virtual void RemoveRecordAt(int32_t index) = 0;
  virtual void DeletePluginExtensionMenu() = 0;
  virtual void CreatePluginPanelMenuList() = 0;
  // Appends the chain (taking it over) to the host-panel menu; kind 2 remembers its entries.
  virtual void AddPluginPanelMenuList(ZorbelMenuItem* items, int32_t kind) = 0;
  // Takes over the record.
  virtual void AppendRecord(ExtensionRecord* record) = 0;
  virtual void UnloadService(const char* extensionId) = 0;
  virtual void DeletePluginPanelMenuList(int32_t kind) = 0;
  // "" when there is none, also for a null record.
  virtual std::string GetFlyoutMenuItemName(const ExtensionRecord* record, const char* menuId) = 0;
  virtual std::string GetMenuItemNameInLists(const std::pmr::vector<ExtensionMenuEntry>* entries,
                                             const char* menuId) = 0;
  virtual std::string GetAppId() = 0;
  // Null past the end.
  virtual ExtensionRecord* GetRecordAt(int32_t index) = 0;
  // Null is read as "".
  virtual ExtensionRecord* FindRecordById(const char* extensionId) = 0;
  // -1 when none.
  virtual int32_t IndexOfRecordById(const char* extensionId) = 0;
  virtual int32_t GetHostMajorVersion() = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual int32_t GetHostMinorVersion() = 0;
  virtual bool IsOnline() = 0;
  // The skin copy (owned here) or null; see AppServices.
  virtual ZorbelSkinInfo* GetSkinInfo(bool refreshHighlight) = 0;
  // A copy of the list; the menu lists themselves are shared.
  virtual std::vector<MenuList*> GetMenuLists() = 0;
  virtual MenuList* GetPluginPanelMenu() = 0;
  virtual bool IsScriptEngineInUse(const char* engineId, const char* leaveOutExtensionId) = 0;
  virtual void SetOnline(bool online) = 0;
  virtual void SetSupportedTypes(int32_t types) = 0;
  virtual void SetSkinInfo(const ZorbelSkinInfo* skin) = 0;
  // Adds an empty menu list for the position unless one with the same text exists.
  virtual void AddMenuList(const char* menuPosition) = 0;
};
