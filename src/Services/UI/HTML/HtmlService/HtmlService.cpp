/*
 * Keeps one retained extension per id in m_loaded and takes it through load, show, hide and
 * unload. LoadExtension shows a known extension again, or checks, creates and prepares a new one,
 * which enters the map only after PrepareLoad succeeds. The folder tests at the end decide whether
 * a vendor package may go without the signature check. UnloadExtension either reports a hidden
 * extension or takes it out of the map, and UnloadAllExtensions empties the map for Deactivate.
 * Activate has to run first, since loads use the peers it stores.
 */
#include "Services/UI/HTML/HtmlService/HtmlService.h"

#include <cctype>
#include <string>
#include <vector>

#include "Commands/MenuEventCommands.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/UI/HTML/Engine/IdentityRequestThread.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Services/Zorbel/VerificationService/IVerificationService.h"
#include "Utility/ProductFolders.h"
#include "Utility/TextConversion.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "win32posix/handles.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {
namespace {

using internal::Report;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;
using kadrel::util::kLogWarn;

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

// The trace lines of an operation, written when tracing is on.
class ServiceTrace {
 public:
  // Both pointers are kept, not copied, so the texts must outlive the scope. The destructor writes
  // the closing line on every return and also when an exception leaves the operation.
  ServiceTrace(const char* name, const char* extensionId) : m_name(name), m_extensionId(extensionId) {
    Write("starts");
  }
  ~ServiceTrace() { Write("ends"); }

 private:
  void Write(const char* what) {
    if (m_extensionId != nullptr) {
      kadrel::util::WriteTraceLine("%s| Service %s %s. ExtensionID: %s", SourceFile(), m_name, what, m_extensionId);
    } else {
      kadrel::util::WriteTraceLine("%s| Service %s %s", SourceFile(), m_name, what);
    }
  }
  const char* m_name;
  const char* m_extensionId;
};

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // UTF-8 bytes above 127 become where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A path lies in a folder when it is the folder or continues after it with a separator, so
// ".../extensions-x" is not inside ".../extensions".
bool LiesIn(const std::string& path, const std::string& root) {
  // An empty root stands for a folder that was not found and must match nothing; root.back() below
  // also relies on this test.
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  // A root such as "c:\" already ends with a separator, so "c:\x" matches without a look at the
  // next character. For root "c:\ext" the character at index 6 decides: "c:\ext\a" matches,
  // "c:\ext-a" does not.
  return path.size() == root.size() || IsSeparator(root.back()) || IsSeparator(path[root.size()]);
}

std::string ExtensionsFolderOf(const kadrel::data::IZKString* productFolder) {
  if (productFolder == nullptr) return {};
  return Lower(kadrel::io::CombinePath(productFolder, KADREL_LITERAL("extensions"))->UTF8String());
}

std::string SystemExtensionsFolder() {
  try {
    return ExtensionsFolderOf(utility::CommonFilesProductFolder());
  } catch (const kadrel::base::ZKNullPtr&) {
    return {};  // no common-files folder at all
  }
}

std::string Narrow(const char16_t* text) { return utility::WideToUtf8(text, -1); }

// "c:\" of "c:\windows", "/" of a POSIX folder.
std::string RootOf(const std::string& folder) {
  if (folder.size() >= 3 && folder[1] == ':' && IsSeparator(folder[2])) return folder.substr(0, 3);
  if (!folder.empty() && IsSeparator(folder[0])) return folder.substr(0, 1);
  return folder;
}

}  // namespace

void HtmlService::Create(HtmlService** out, int32_t unloadOnDialogClose) {
  *out = new HtmlService(unloadOnDialogClose);
}

HtmlService::~HtmlService() {
  // Only drops the references the map still holds and prepares no unload. After Deactivate the map
  // is already empty.
  for (auto& [id, extension] : m_loaded) kadrel::IZKType::Release(extension);
}

void HtmlService::Activate(core::IServiceContext* context) {
  ServiceTrace trace("quaxo::services::ui::html::HtmlService::Activate", nullptr);
  auto* verification = core::GetServiceAs<zorbel::IVerificationService>(context);
  auto* environment = core::GetServiceAs<host::IEnvironment>(context);
  auto* appServices = core::GetServiceAs<IAppServices>(context);
  // Kept only once every peer is found: a context kept by a failed activation would hold the
  // service and be held by it.
  m_context.ResetRetaining(context);
  m_verification.ResetRetaining(verification);
  m_environment.ResetRetaining(environment);
  m_appServices.ResetRetaining(appServices);
}

void HtmlService::Deactivate(core::IServiceContext*) {
  ServiceTrace trace("quaxo::services::ui::html::HtmlService::Deactivate", nullptr);
  // The extensions are unloaded first, while the context, the identity thread and the request
  // server are still there.
  UnloadAllExtensions();
  m_context.Reset(nullptr);
  m_verification.Reset(nullptr);
  m_environment.Reset(nullptr);
  StopKyroCallThread();
  HtmlExtension::StopEngineRequestServer();
}

ZorbelErrorCode HtmlService::LoadExtension(ZorbelExtensionData* data, bool) {
  // The data and its id must not be null: the id becomes the map key.
  const char* id = data->extensionId;
  ServiceTrace trace("quaxo::services::ui::html::HtmlService::LoadExtension", id);
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, LoadExtension %s begin.", id);
  ZorbelErrorCode result = ZorbelErrorCode_success;
  auto loaded = m_loaded.find(id);
  if (loaded != m_loaded.end()) {
    // A custom-window extension that is already loaded counts as success at once, with no window
    // shown and no event sent.
    if (data->windowType == ZorbelWindowType_Custom) return ZorbelErrorCode_success;
    Report(kLogInfo, "Extension %s already loaded, activating it...", id);
    window::INativeWindow* window = loaded->second->GetNativeWindow();
    if (window != nullptr) {
      window->Show();
      // Hiding such an extension was reported as an unload although it stayed in the map, so
      // showing it again has to report a load.
      if (data->hideOnClose != 0) SendExtensionLoadUnloadEvent(id, true);
    }
  } else {
    ExtensionRecord* record = m_appServices->FindRecordById(id);
    if (record == nullptr) {
      Report(kLogError, "Unable to find extension %s", id);
      result = ZorbelErrorCode_extensionNotFound;
    } else {
      // Only a vendor package outside the user places goes unchecked. With isVendorExtension set
      // and a base path in the system extensions folder, both tests normally give false and Verify
      // is not called; the same package under the user's folder is verified.
      bool userPlace = IsInUserExtensionsFolder(data->basePath) || IsUserWritableLocation(data->basePath);
      bool checked = !data->isVendorExtension || userPlace;
      if (checked) {
        ZorbelErrorCode verified = m_verification->Verify(record, id);
        if (verified != ZorbelErrorCode_success) {
          Report(kLogError, "Signature verification failed for extension %s", id);
          return verified;
        }
      }
      // Without a skin or a panel colour the engine gets all zeros.
      PanelColor color{0, 0, 0, 0};
      ZorbelSkinInfo* skin = m_appServices->GetSkinInfo(false);
      if (skin != nullptr && skin->panelBackgroundColor != nullptr) {
        const auto& rgb = skin->panelBackgroundColor->value.rgb;
        color = {rgb.red, rgb.green, rgb.blue, rgb.alpha};
      }
      Report(kLogInfo, "RED %f, GREEN %f, BLUE %f, ALPHA %f", static_cast<double>(color.red),
             static_cast<double>(color.green), static_cast<double>(color.blue), static_cast<double>(color.alpha));
      // This reference is the sole one held here until the map takes its own. If PrepareLoad
      // fails, it is released on leaving the block and the map stays unchanged.
      kadrel::ZKRef<HtmlExtension> extension;
      HtmlExtension::Create(extension.Out(), data, m_unloadOnDialogClose, m_context.Get());
      Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, PrepareLoad begin.");
      result = extension->PrepareLoad(color);
      Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, PrepareLoad end.");
      if (result == ZorbelErrorCode_success) {
        m_loaded[id] = kadrel::IZKType::Retain(extension.Get());
        // The report is held back only when all three conditions fail: the package was checked,
        // verification is not to be skipped for the record, and the environment returns 1 for
        // delegation.
        bool reportNow = !checked || m_verification->ShouldSkipVerification(record) ||
                         m_environment->IsVerificationDelegatedToEngine() != 1;
        // Otherwise the engine's own package check reports the load.
        if (reportNow) SendExtensionLoadUnloadEvent(id, true);
      }
    }
  }
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, LoadExtension %s end.", id);
  return result;
}

ZorbelErrorCode HtmlService::UnloadExtension(const char* extensionId) {
  ServiceTrace trace("quaxo::services::ui::html::HtmlService::UnloadExtension", extensionId);
  auto found = m_loaded.find(extensionId != nullptr ? extensionId : "");
  if (found == m_loaded.end()) {
    Report(kLogError, "Failed to unload extension %s as it is not loaded", extensionId != nullptr ? extensionId : "");
    return ZorbelErrorCode_extensionNotFound;
  }
  // The key lives in the map entry erased below, so the id is copied, and the extra reference
  // keeps the extension alive after the map's one is released.
  std::string id = found->first;
  kadrel::ZKRef<HtmlExtension> extension(kadrel::IZKType::Retain(found->second));
  ZorbelExtensionData data{};
  extension->GetExtensionData(&data);
  Report(kLogInfo, "Debug: hideOnClose is set to %d", static_cast<int>(data.hideOnClose));
  // With hideOnClose set, the extension stays loaded and prepared; only the unload event goes out,
  // and a later load finds it in the map.
  if (data.hideOnClose == 0) {
    kadrel::IZKType::Release(found->second);
    // The entry goes before PrepareUnload runs, so a nested unload of the same id finds nothing.
    // If script commands are still pending, the entry is put back with a new reference and no
    // event is sent, which lets a later unload try again.
    m_loaded.erase(found);
    if (extension->PrepareUnload() == ZorbelErrorCode_needToWaitFinishExecutingEvalScript) {
      m_loaded[id] = kadrel::IZKType::Retain(extension.Get());
      return ZorbelErrorCode_needToWaitFinishExecutingEvalScript;
    }
  }
  SendExtensionLoadUnloadEvent(id.c_str(), false);
  return ZorbelErrorCode_success;
}

void HtmlService::UnloadAllExtensions() {
  ServiceTrace trace("quaxo::services::ui::html::HtmlService::UnloadAllExtensions", nullptr);
  // Every extension is prepared for deactivation before the first one is unloaded. A failure is
  // logged and does not stop the teardown.
  for (auto& [id, extension] : m_loaded) {
    if (extension->PrepareDeactivate() != ZorbelErrorCode_success) {
      Report(kLogWarn, "HtmlService::UnloadAllExtensions(): PrepareDeactivate() failed for extension %s!", id.c_str());
    }
  }
  while (!m_loaded.empty()) {
    // Each round takes the first entry afresh, so no iterator is held across PrepareUnload. Unlike
    // in UnloadExtension, a waiting extension is not put back, so the loop always ends.
    auto first = m_loaded.begin();
    std::string id = first->first;
    kadrel::ZKRef<HtmlExtension> extension(first->second);  // the map's reference
    m_loaded.erase(first);
    if (extension->PrepareUnload() != ZorbelErrorCode_success) {
      Report(kLogWarn,
             "HtmlService::UnloadAllExtensions(): PrepareUnload() needs to wait for eval script completion for "
             "extension %s!",
             id.c_str());
    }
  }
}

void HtmlService::SendExtensionLoadUnloadEvent(const char* extensionId, bool loaded) {
  ServiceTrace trace("quaxo::services::ui::html::HtmlService::SendExtensionLoadUnloadEvent", extensionId);
  const kadrel::data::IZKString* id = kadrel::data::StringFromUTF8(extensionId);
  // The command is retained for the length of the call and executed at once, so its exception
  // reaches whoever loads or unloads.
  kadrel::ZKRef<commands::CmdSetIsLoadedImpl> command(
      kadrel::IZKType::Retain(commands::CmdSetIsLoadedImpl::Create(m_context.Get(), id, loaded)));
  command->Execute();
}

bool HtmlService::IsInSystemExtensionsFolder(const char* path) {
  // Null counts as outside here but as inside in the two user tests, so a package without a path
  // is verified.
  if (path == nullptr) return false;
  std::string lowered = Lower(path);
  // There can be two common-files product folders; the 64-bit one may be null, and a match in
  // either is enough.
  if (const kadrel::data::IZKString* native = utility::CommonFilesProductFolder64()) {
    if (LiesIn(lowered, ExtensionsFolderOf(native))) return true;
  }
  return LiesIn(lowered, SystemExtensionsFolder());
}

bool HtmlService::IsInUserExtensionsFolder(const char* path) {
  if (path == nullptr) return true;
  return LiesIn(Lower(path), ExtensionsFolderOf(utility::UserProductFolder()));
}

bool HtmlService::IsUserWritableLocation(const char* path) {
  if (path == nullptr) return true;
  if (IsInSystemExtensionsFolder(path)) return false;
  std::string lowered = Lower(path);
  std::vector<char16_t> buffer(4096, u'\0');
  UINT length = GetWindowsDirectoryW(buffer.data(), 260);
  // On success the length leaves out the terminating zero, so 260 or more means that the path did
  // not fit the stated size.
  if (length == 0 || length >= 260) return true;
  std::string systemRoot = Lower(RootOf(Narrow(buffer.data())));
  if (!LiesIn(lowered, systemRoot)) return true;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  DWORD size = 260;
  std::fill(buffer.begin(), buffer.end(), u'\0');
  bool haveProfile = GetUserProfileDirectoryW(token, buffer.data(), &size) != FALSE;
  // The token is closed before the result is tested, so the failure return does not leak it.
  CloseHandle(token);
  if (!haveProfile) return true;
  return LiesIn(lowered, Lower(Narrow(buffer.data())));
}

}  // namespace quaxo::services::ui::html
