// AppServices: owns the extension records in the order they were appended, the menu lists,
// the host-panel menu and a private deep copy of the host's skin record.
#pragma once

#include "Internal/IAppServices.h"

class AppServices final : public IAppServices {
 public:
  // Autoreleased; online, no records.
  static AppServices* New();

  // Takes the highlight rule, application id and user-interface locale from the host
  // environment (a missing one raises the locator's exception) and parses the host version.
  void Activate(quaxo::services::core::IServiceContext* context) override;
  // Releases the menu lists, the host-panel menu, the skin copy and every record.
  void Deactivate(quaxo::services::core::IServiceContext* context) override;
  void CreateExtensionMenuList() override;
  void RemoveRecordAt(int32_t index) override;
  void DeletePluginExtensionMenu() override;
  void CreatePluginPanelMenuList() override;
  void AddPluginPanelMenuList(ZorbelMenuItem* items, int32_t kind) override;
  void AppendRecord(ExtensionRecord* record) override;
  void UnloadService(const char* extensionId) override;
  void DeletePluginPanelMenuList(int32_t kind) override;
  std::string GetFlyoutMenuItemName(const ExtensionRecord* record, const char* menuId) override;
  std::string GetMenuItemNameInLists(const std::pmr::vector<ExtensionMenuEntry>* entries, const char* menuId) override;
  std::string GetAppId() override { return m_appId; }
  ExtensionRecord* GetRecordAt(int32_t index) override;
  ExtensionRecord* FindRecordById(const char* extensionId) override;
  int32_t IndexOfRecordById(const char* extensionId) override;
  int32_t GetHostMajorVersion() override { return m_hostMajorVersion; }
  int32_t GetRecordCount() override { return static_cast<int32_t>(m_records.size()); }
  int32_t GetHostMinorVersion() override { return m_hostMinorVersion; }
  bool IsOnline() override { return m_online; }
  // With refreshHighlight, no host highlight colour and a copy present, the copy's highlight
  // colour is first replaced by the current system colour.
  ZorbelSkinInfo* GetSkinInfo(bool refreshHighlight) override;
  std::vector<MenuList*> GetMenuLists() override { return m_menuLists; }
  MenuList* GetPluginPanelMenu() override { return m_pluginPanelMenu; }
  bool IsScriptEngineInUse(const char* engineId, const char* leaveOutExtensionId) override;
  void SetOnline(bool online) override { m_online = online; }
  void SetSupportedTypes(int32_t types) override { m_supportedTypes = types; }
  void SetSkinInfo(const ZorbelSkinInfo* skin) override;
  void AddMenuList(const char* menuPosition) override;

  std::string GetUILocale() const { return m_uiLocale; }

 private:
  AppServices() = default;
  ~AppServices() override;

  void ReleaseAll();
  void FillMenuLists();

  std::vector<ExtensionRecord*> m_records;
  std::vector<MenuList*> m_menuLists;
  MenuList* m_pluginPanelMenu = nullptr;
  std::vector<ZorbelMenuItem*> m_pluginPanelItems;  // remembered, not owned
  std::string m_appId;
  std::string m_uiLocale;
  int32_t m_hostMajorVersion = 0;
  int32_t m_hostMinorVersion = 0;
  bool m_online = true;
  int32_t m_supportedTypes = 0;
  ZorbelSkinInfo* m_skin = nullptr;
  bool m_hasSystemHighlightColor = false;
};
