// The commands that change something for an extension or for the library: its flyout menu,
// one menu item, an application event, opening another extension, the loaded state (with
// the clean-up and events of an unload) and the signed state. None has getters: the result
// is Execute's code and what it changed. Host thread.
#pragma once

#include <cstdint>

#include "Commands/CmdExtensionCall.h"
#include "Commands/CommandSupport.h"
#include "Event/IEventManager.h"
#include "Internal/IAppServices.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKList.h"

struct ExtensionRecord;

namespace quaxo::services::ui::html {
class IHtmlService;
}

namespace quaxo::commands {

using kadrel::data::IZKString;
using services::core::IServiceContext;

class CmdSetPanelMenu : public CmdExtensionCall {};

class CmdSetPanelMenuImpl final : public CmdSetPanelMenu {
 public:
  static CmdSetPanelMenuImpl* Create(IServiceContext* context, const IZKString* extensionId, const IZKString* xml);

  // Hands the host the menu of the XML ("" and "null" clear it) and keeps it in the record
  // once the host accepted it; a refused menu leaves the record's menu in place.
  ZorbelErrorCode Execute() override;

  // The menu tree of a menu XML text that is neither "" nor "null", owned by the caller
  // (FreeMenuTree); 24 "Invalid MenuItem(s)" for text that is not XML or has no
  // "/Menu/MenuItem". Ids the XML does not give are made from `extensionId`.
  static ZorbelMenuItem* ReadMenu(const IZKString* extensionId, const IZKString* xml);

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdSetPanelMenuImpl(const IZKString* extensionId, const IZKString* xml)
      : m_extensionId(CopyText(extensionId)), m_xml(CopyText(xml)) {}
  void Init(IServiceContext* context);
  // The items of one level; `counter` is shared by every level.
  static ZorbelMenuItem* BuildMenu(const IZKString* extensionId, kadrel::data::IZKList* nodes, int32_t& counter);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  TextRef m_extensionId;
  TextRef m_xml;
};

class CmdUpdatePanelMenuItem : public CmdExtensionCall {};

class CmdUpdatePanelMenuItemImpl final : public CmdUpdatePanelMenuItem {
 public:
  static CmdUpdatePanelMenuItemImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                            const IZKString* label, kadrel::data::IZKBool* enable,
                                            kadrel::data::IZKBool* check);

  // The host's code (15 without its callback); the record's menu tree is not changed.
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdUpdatePanelMenuItemImpl(const IZKString* extensionId, const IZKString* label, kadrel::data::IZKBool* enable,
                             kadrel::data::IZKBool* check);
  void Init(IServiceContext* context);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  TextRef m_extensionId;
  TextRef m_label;
  kadrel::ZKRef<kadrel::data::IZKBool> m_enable;
  kadrel::ZKRef<kadrel::data::IZKBool> m_check;
};

class CmdDispatchEvent : public CmdExtensionCall {};

// Dispatches whatever type, appId and extension id the extension gives: events between
// extensions are meant to work.
class CmdDispatchEventImpl final : public CmdDispatchEvent {
 public:
  // `data` may be absent or empty.
  static CmdDispatchEventImpl* Create(IServiceContext* context, const IZKString* type, const IZKString* scope,
                                      const IZKString* appId, const IZKString* extensionId, const IZKString* data);

  // 24 "Passed in event scope is unknown." for a scope other than "GLOBAL" and "APPLICATION".
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdDispatchEventImpl(const IZKString* type, const IZKString* scope, const IZKString* appId,
                       const IZKString* extensionId, const IZKString* data)
      : m_type(CopyText(type)),
        m_scope(CopyText(scope)),
        m_appId(CopyText(appId)),
        m_extensionId(CopyText(extensionId)),
        m_data(CopyText(data)) {}
  void Init(IServiceContext* context);

  TextRef m_type, m_scope, m_appId, m_extensionId, m_data;
  kadrel::ZKRef<event::IEventManager> m_eventManager;
};

class CmdLoadExtension : public CmdExtensionCall {};

class CmdLoadExtensionImpl final : public CmdLoadExtension {
 public:
  // `startParameters` is kept and not used.
  static CmdLoadExtensionImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                      const IZKString* extensionToLoad, const IZKString* startParameters);

  // Its own failures leave as CommandException.
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdLoadExtensionImpl(const IZKString* extensionId, const IZKString* extensionToLoad, const IZKString* startParameters)
      : m_extensionId(CopyText(extensionId)),
        m_extensionToLoad(CopyText(extensionToLoad)),
        m_startParameters(CopyText(startParameters)) {}
  void Init(IServiceContext* context);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::ui::html::IHtmlService> m_htmlService;
  TextRef m_extensionId;
  TextRef m_extensionToLoad;
  TextRef m_startParameters;
};

class CmdSetIsLoaded : public CmdExtensionCall {};

class CmdSetIsLoadedImpl final : public CmdSetIsLoaded {
 public:
  // The target id is not retained: the caller keeps it alive while the command exists.
  static CmdSetIsLoadedImpl* Create(IServiceContext* context, const IZKString* targetExtensionId, bool loaded);

  // Marks the record and sends "com.norvane.quaxo.events.ExtensionLoaded" or
  // "...ExtensionUnloaded"; an unload cleans up first (its failures are only logged). A
  // record already marked unloaded is reset all the same and gives 28.
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdSetIsLoadedImpl(const IZKString* targetExtensionId, bool loaded)
      : m_targetExtensionId(targetExtensionId), m_loaded(loaded) {}
  void Init(IServiceContext* context);

  void CleanUpUnloaded(ExtensionRecord* record);
  void RemoveIncludeSearchPath(ExtensionRecord* record);
  void DisposeScriptEngine(ExtensionRecord* record);
  void SendLoadedEvent(ExtensionRecord* record);
  void SendUnloadedEvent(ExtensionRecord* record);
  void SendEvent(const char* type, const IZKString* data);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  kadrel::ZKRef<event::IEventManager> m_eventManager;
  kadrel::ZKRef<services::host::IEnvironment> m_environment;
  const IZKString* m_targetExtensionId;  // not retained
  bool m_loaded;
};

class CmdSetIsSigned : public CmdExtensionCall {};

class CmdSetIsSignedImpl final : public CmdSetIsSigned {
 public:
  // The target id is not retained: the caller keeps it alive while the command exists.
  static CmdSetIsSignedImpl* Create(IServiceContext* context, const IZKString* targetExtensionId, bool isSigned,
                                    bool isSignedByVendor);

  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdSetIsSignedImpl(const IZKString* targetExtensionId, bool isSigned, bool isSignedByVendor)
      : m_targetExtensionId(targetExtensionId), m_isSigned(isSigned), m_isSignedByVendor(isSignedByVendor) {}
  void Init(IServiceContext* context);

  kadrel::ZKRef<IAppServices> m_appServices;
  const IZKString* m_targetExtensionId;  // not retained
  bool m_isSigned;
  bool m_isSignedByVendor;
};

}  // namespace quaxo::commands
