// The commands that answer an extension's questions about its host and the installed
// extensions: host environment and skin, the extension list, host capabilities, system
// folders as file URLs, the online state, localised texts and the installation dump. None
// changes any state of the library. Host thread.
#pragma once

#include "Commands/CmdExtensionCall.h"
#include "Commands/CommandSupport.h"
#include "Extension/IExtensionRegistry.h"
#include "Internal/IAppServices.h"
#include "Services/Host/IEnvironment.h"
#include "Services/InfoDumper/IInfoDumper.h"
#include "Services/Zorbel/ILocalizationService.h"
#include "Services/Zorbel/IPreferencesService.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKSet.h"
#include "kadrel/data/MutableList.h"

// A declaration is enough here because this header only handles pointers to the record; code that
// reads its fields needs the full definition.
struct ExtensionRecord;

namespace quaxo::services::zorbel {
class IPreferencesService;
class ILocalizationService;
}  // namespace quaxo::services::zorbel
namespace quaxo::extension {
class IExtensionRegistry;
}

namespace quaxo::commands {

using kadrel::data::IZKString;
using services::core::IServiceContext;

// A snapshot of the host for one extension: Execute collects the values and the getters only hand
// them out. Before that the text getters return null.
class CmdGetHostEnvironment : public CmdExtensionCall {
 public:
  virtual const IZKString* GetBuildVersion() const = 0;
  virtual const IZKString* GetFraxVersion() const = 0;
  virtual const IZKString* GetAppName() const = 0;
  virtual const IZKString* GetAppId() const = 0;
  virtual const IZKString* GetAppVersion() const = 0;
  virtual const IZKString* GetLocale() const = 0;
  virtual const IZKString* GetUILocale() const = 0;
  // The three flags are objects so that null can mean "not asked yet"; callers must test for it
  // before reading the value.
  virtual kadrel::data::IZKBool* IsAppOnline() const = 0;
  virtual kadrel::data::IZKBool* IsAdminOnline() const = 0;
  virtual kadrel::data::IZKBool* IsUserOnline() const = 0;
  // False when all three online flags are true; 24 "invalid parameters" before Execute.
  virtual bool IsOffline() const = 0;
  // The record AppServices owns, or null before Execute.
  virtual const ZorbelSkinInfo* GetSkinInfo() const = 0;
  // False before Execute as well, so it should be read together with GetSkinInfo, which is null in
  // that case.
  virtual bool IsSkinInfoValid() const = 0;
  virtual const IZKString* GetBaseFontFamily() const = 0;
  // Decimal text, not a number.
  virtual const IZKString* GetBaseFontSize() const = 0;
};

// Keeps copies of the texts but only a borrowed pointer to the skin, so the two parts of the
// answer have different lifetimes.
class CmdGetHostEnvironmentImpl final : public CmdGetHostEnvironment {
 public:
  static CmdGetHostEnvironmentImpl* Create(IServiceContext* context, const IZKString* extensionId);

  // Raises for an unknown extension and for a missing skin; if it returns at all, it returns
  // success.
  ZorbelErrorCode Execute() override;
  const IZKString* GetBuildVersion() const override { return m_buildVersion.Get(); }
  const IZKString* GetFraxVersion() const override { return m_fraxVersion.Get(); }
  const IZKString* GetAppName() const override { return m_appName.Get(); }
  const IZKString* GetAppId() const override { return m_appId.Get(); }
  const IZKString* GetAppVersion() const override { return m_appVersion.Get(); }
  const IZKString* GetLocale() const override { return m_locale.Get(); }
  const IZKString* GetUILocale() const override { return m_uiLocale.Get(); }
  kadrel::data::IZKBool* IsAppOnline() const override { return m_appOnline; }
  kadrel::data::IZKBool* IsAdminOnline() const override { return m_adminOnline; }
  kadrel::data::IZKBool* IsUserOnline() const override { return m_userOnline; }
  bool IsOffline() const override;
  const ZorbelSkinInfo* GetSkinInfo() const override { return m_skin; }
  bool IsSkinInfoValid() const override { return m_skinValid; }
  const IZKString* GetBaseFontFamily() const override { return m_baseFontFamily.Get(); }
  const IZKString* GetBaseFontSize() const override { return m_baseFontSize.Get(); }

 private:
  // Lets BuildCommand reach the private constructor and Init, which keeps the order "construct,
  // then Init, then hand out" in one place for the commands here.
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdGetHostEnvironmentImpl(const IZKString* extensionId) : m_extensionId(CopyText(extensionId)) {}
  // Must run before Execute, which uses the three services without testing them.
  void Init(IServiceContext* context);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IEnvironment> m_environment;
  kadrel::ZKRef<services::zorbel::IPreferencesService> m_preferences;
  // Used by Init for the presence check and by Execute to confirm that the extension has a record.
  TextRef m_extensionId;
  TextRef m_buildVersion, m_fraxVersion, m_appName, m_appId, m_appVersion, m_locale, m_uiLocale;
  // The immortal boolean objects, so not counted.
  kadrel::data::IZKBool* m_appOnline = nullptr;
  kadrel::data::IZKBool* m_adminOnline = nullptr;
  kadrel::data::IZKBool* m_userOnline = nullptr;
  // Not released by this class. It may be used only as long as its owner keeps the structure,
  // which a command held for long cannot ensure.
  const ZorbelSkinInfo* m_skin = nullptr;
  bool m_skinValid = false;
  // Copied out of the skin, so these two stay readable independently of m_skin.
  TextRef m_baseFontFamily, m_baseFontSize;
};

// One host record as the extension list shows it. Every getter reads the record afresh; the
// record belongs to AppServices.
class IExtensionResult : public kadrel::IZKType {
 public:
  virtual const IZKString* GetId() const = 0;
  virtual const IZKString* GetName() const = 0;
  virtual const IZKString* GetMainPath() const = 0;
  virtual const IZKString* GetBasePath() const = 0;
  // The type's name as text, taken from the record.
  virtual const IZKString* GetWindowType() const = 0;
  // Absent (null) when the manifest gives no such size.
  virtual kadrel::data::IZKNumber* GetWidth() const = 0;
  virtual kadrel::data::IZKNumber* GetHeight() const = 0;
  virtual kadrel::data::IZKNumber* GetMinWidth() const = 0;
  virtual kadrel::data::IZKNumber* GetMinHeight() const = 0;
  virtual kadrel::data::IZKNumber* GetMaxWidth() const = 0;
  virtual kadrel::data::IZKNumber* GetMaxHeight() const = 0;
  // This and the next getter return text taken from the record as it stands; no XML is parsed or
  // checked here.
  virtual const IZKString* GetDefaultExtensionDataXML() const = 0;
  virtual const IZKString* GetSpecialExtensionDataXML() const = 0;
  // The record's list of quaxo::extension::Runtime, or null.
  virtual kadrel::data::IZKList* GetRequiredRuntimeList() const = 0;
  virtual bool IsAutoVisible() const = 0;
  virtual bool IsPluginExtension() const = 0;
};

// A thin view that stores nothing but the record pointer, so a change to the record shows at the
// next getter call.
class Extension final : public IExtensionResult {
 public:
  // Autoreleased; the record is not owned.
  static Extension* New(const ExtensionRecord* record);

  const IZKString* GetId() const override;
  const IZKString* GetName() const override;
  const IZKString* GetMainPath() const override;
  const IZKString* GetBasePath() const override;
  const IZKString* GetWindowType() const override;
  kadrel::data::IZKNumber* GetWidth() const override;
  kadrel::data::IZKNumber* GetHeight() const override;
  kadrel::data::IZKNumber* GetMinWidth() const override;
  kadrel::data::IZKNumber* GetMinHeight() const override;
  kadrel::data::IZKNumber* GetMaxWidth() const override;
  kadrel::data::IZKNumber* GetMaxHeight() const override;
  const IZKString* GetDefaultExtensionDataXML() const override;
  const IZKString* GetSpecialExtensionDataXML() const override;
  kadrel::data::IZKList* GetRequiredRuntimeList() const override;
  bool IsAutoVisible() const override;
  bool IsPluginExtension() const override;

 private:
  explicit Extension(const ExtensionRecord* record) : m_record(record) {}
  // Neither retained nor copied: a list item must not be read after its record has gone, even if
  // the item itself is still retained.
  const ExtensionRecord* m_record;
};

// Returns the application id along with the list, so a caller needs no second command for it.
class CmdGetExtensions : public CmdExtensionCall {
 public:
  virtual const IZKString* GetAppId() const = 0;
  // IExtensionResult objects in the records' order.
  virtual kadrel::data::IZKList* GetResult() const = 0;
};

// The set is the filter and the list the answer. Both exist once the command is built, while the
// application id is filled in by Execute.
class CmdGetExtensionsImpl final : public CmdGetExtensions {
 public:
  // An empty set asks for every record.
  static CmdGetExtensionsImpl* Create(IServiceContext* context, const kadrel::data::IZKSet* extensionIds);

  // Ids that match no record are not reported as errors; a caller has to compare the list with
  // what it asked for.
  ZorbelErrorCode Execute() override;
  const IZKString* GetAppId() const override { return m_appId.Get(); }
  kadrel::data::IZKList* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdGetExtensionsImpl(const kadrel::data::IZKSet* extensionIds);
  void Init(IServiceContext* context);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IEnvironment> m_environment;
  // Null only if Create was given null, and Init refuses such a command, so Execute can count the
  // set without a test.
  kadrel::ZKRef<const kadrel::data::IZKSet> m_extensionIds;
  TextRef m_appId;
  // Mutable for Execute, but handed out as a plain list. GetResult returns this same object, not a
  // copy, so a caller that outlives the command must retain it.
  kadrel::ZKRef<kadrel::data::MutableList> m_result;
};

// Offers the same flags in two forms, as XML text and as a map.
class CmdGetHostCapabilities : public CmdExtensionCall {
 public:
  // "<capabilities><capability name=\"...\" value=\"true|false\"/>...</capabilities>".
  virtual const IZKString* GetResultXML() const = 0;
  // The five names to booleans; autoreleased.
  virtual kadrel::data::IZKMap* GetResult() const = 0;
};

// Stores the host's answer as a structure and converts it only when a getter is called.
class CmdGetHostCapabilitiesImpl final : public CmdGetHostCapabilities {
 public:
  static CmdGetHostCapabilitiesImpl* Create(IServiceContext* context, const IZKString* extensionId);

  // The host's code; 16 and every flag false without the host's callback.
  ZorbelErrorCode Execute() override;
  // Both getters build a new object from m_capabilities at each call; before Execute they show all
  // five flags as false.
  const IZKString* GetResultXML() const override;
  kadrel::data::IZKMap* GetResult() const override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdGetHostCapabilitiesImpl(const IZKString* extensionId) : m_extensionId(CopyText(extensionId)) {}
  void Init(IServiceContext* context);

  // Kept in place of a single service, because the callbacks are looked up only when Execute runs.
  kadrel::ZKRef<IServiceContext> m_context;
  TextRef m_extensionId;
  // The empty braces set the flags to false, so the getters have defined values even if the host's
  // callback is never reached.
  ZorbelHostCapabilities m_capabilities{};
};

// The same three flags as in CmdGetHostEnvironment, but as plain bools and without needing a skin
// or an existing record.
class CmdGetNetworkPreferences : public CmdExtensionCall {
 public:
  virtual bool IsAppOnline() const = 0;
  virtual bool IsAdminOnline() const = 0;
  virtual bool IsUserOnline() const = 0;
};

class CmdGetNetworkPreferencesImpl final : public CmdGetNetworkPreferences {
 public:
  static CmdGetNetworkPreferencesImpl* Create(IServiceContext* context, const IZKString* extensionId);

  // Takes all three values anew, so running the command again refreshes them.
  ZorbelErrorCode Execute() override;
  bool IsAppOnline() const override { return m_appOnline; }
  bool IsAdminOnline() const override { return m_adminOnline; }
  bool IsUserOnline() const override { return m_userOnline; }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdGetNetworkPreferencesImpl(const IZKString* extensionId) : m_extensionId(CopyText(extensionId)) {}
  void Init(IServiceContext* context);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::zorbel::IPreferencesService> m_preferences;
  TextRef m_extensionId;
  // The flags start as true, so a command that has not run reports "online". CmdGetHostEnvironment
  // raises from IsOffline in that state instead; here the caller must make sure to run Execute
  // first.
  bool m_appOnline = true;
  bool m_adminOnline = true;
  bool m_userOnline = true;
};

// Translates a symbolic folder name into a URL.
class CmdGetSystemPath : public CmdExtensionCall {
 public:
  // The "file://" URL, or null before Execute.
  virtual const IZKString* GetResult() const = 0;
};

// The services are fetched in Init whatever the kind, although a single run uses at most one of
// them.
class CmdGetSystemPathImpl final : public CmdGetSystemPath {
 public:
  // `kind` is one of the names of Services/Host/SystemPathNames.h.
  static CmdGetSystemPathImpl* Create(IServiceContext* context, const IZKString* extensionId, const IZKString* kind);

  // Raises for a kind it does not know; an extension without a record is not an error and gives a
  // URL with no path.
  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdGetSystemPathImpl(const IZKString* extensionId, const IZKString* kind)
      : m_extensionId(CopyText(extensionId)), m_kind(CopyText(kind)) {}
  void Init(IServiceContext* context);

  kadrel::ZKRef<services::host::IEnvironment> m_environment;
  kadrel::ZKRef<IAppServices> m_appServices;
  TextRef m_extensionId;
  // Compared as a whole with the known names in Execute; Init only makes sure that it is not
  // empty.
  TextRef m_kind;
  TextRef m_result;
};

// Gives the texts of an extension's messages file for the current user-interface locale.
class CmdGetLocalizedValues : public CmdExtensionCall {
 public:
  // Absent until Execute found the extension.
  virtual kadrel::data::IZKMap* GetResult() const = 0;
};

// Brings three services together: the registry gives the extension's folder, the environment the
// locale, and the localization service the map read for that file.
class CmdGetLocalizedValuesImpl final : public CmdGetLocalizedValues {
 public:
  static CmdGetLocalizedValuesImpl* Create(IServiceContext* context, const IZKString* extensionId);

  // 22, without raising, when the registry has no such extension.
  ZorbelErrorCode Execute() override;
  kadrel::data::IZKMap* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdGetLocalizedValuesImpl(const IZKString* extensionId) : m_extensionId(CopyText(extensionId)) {}
  // Raises for a missing context, id or service, in contrast to Execute, which returns a code for
  // an unknown extension.
  void Init(IServiceContext* context);

  kadrel::ZKRef<services::zorbel::ILocalizationService> m_localization;
  kadrel::ZKRef<services::host::IEnvironment> m_environment;
  kadrel::ZKRef<extension::IExtensionRegistry> m_registry;
  TextRef m_extensionId;
  // The command's own copy of the map; after a run that did not find the extension it is
  // unchanged, so null on a first run.
  kadrel::ZKRef<kadrel::data::IZKMap> m_result;
};

// The one command here that concerns no particular extension, which is why Create takes only the
// context.
class CmdDumpInstallationInfo : public CmdExtensionCall {
 public:
  virtual const IZKString* GetResult() const = 0;
};

// Hands the work to the dumper service and keeps only the path it reports.
class CmdDumpInstallationInfoImpl final : public CmdDumpInstallationInfo {
 public:
  static CmdDumpInstallationInfoImpl* Create(IServiceContext* context);

  // The dumper's code; the result is the dump file's path.
  ZorbelErrorCode Execute() override;
  // An empty text, not null, before Execute.
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  // Defined in the source file because it gives m_result its initial empty text.
  CmdDumpInstallationInfoImpl();
  void Init(IServiceContext* context);

  kadrel::ZKRef<services::infodumper::IInfoDumper> m_dumper;
  // Replaced after each Dump that returns, also when its code reports a failure; an exception from
  // Dump leaves the earlier text in place.
  TextRef m_result;
};

}  // namespace quaxo::commands
