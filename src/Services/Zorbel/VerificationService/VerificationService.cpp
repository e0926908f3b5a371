/*
 * Decides whether an extension may load by checking its package signature, and records a good
 * result through a host command. Verify first asks ShouldSkipVerification, then whether the engine
 * does the check itself, and only then calls the signature library on the extension's folder. The
 * signer details it gets back decide, through SignedByVendor, whether the extension is also marked
 * as the vendor's. Activate must have run before a package can be recorded, as the command is
 * created with the stored context.
 */
#include "Services/Zorbel/VerificationService/VerificationService.h"

#include <cstring>
#include <exception>
#include <string>

#include "Commands/MenuEventCommands.h"
#include "Internal/ErrorCodeName.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/Report.h"
#include "MopakSignLib/MopakSignLib.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/Preferences.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::services::zorbel {

namespace {

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

constexpr const char* kVerifyName = "quaxo::services::zorbel::VerificationService::Verify";

// The common name of the certificate the vendor signs its own extensions with. Empty in the
// shipped library, like its list of vendor extensions: an empty name matches no certificate.
std::string& VendorSigningName() {
  // Made on the first call, so its use does not depend on the order in which static objects are
  // initialised.
  static std::string name;
  return name;
}

void Marker(const char* text) {
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  internal::Report(kadrel::util::kLogInfo, "%s", text);
}

// Needs a trusted root as well as an exact, case-sensitive match of the common name. A validly
// signed package from another signer gives false here, yet Verify still records it as signed.
bool SignedByVendor(const PackageSignerInfo& info) {
  const std::string& vendor = VendorSigningName();
  return info.rootTrusted == 1 && info.commonName != nullptr && !vendor.empty() &&
         std::strcmp(info.commonName, vendor.c_str()) == 0;
}

}  // namespace

void SetVendorSigningNameForTests(const std::string& name) { VendorSigningName() = name; }

VerificationService* VerificationService::New() { return kadrel::IZKType::AutoRelease(new VerificationService()); }

VerificationService::~VerificationService() = default;

void VerificationService::Activate(core::IServiceContext* context) {
  kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), "quaxo::services::zorbel::VerificationService::Activate");
  // Looked up before either member is set, so a lookup that raises leaves both as they were.
  auto* environment =
      core::GetServiceAs<host::IEnvironment>(context, KADREL_LITERAL("quaxo::services::environment::IHostEnvironment"));
  m_context = kadrel::ZKRef<core::IServiceContext>(kadrel::IZKType::Retain(context));
  m_environment = kadrel::ZKRef<host::IEnvironment>(kadrel::IZKType::Retain(environment));
  kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), "quaxo::services::zorbel::VerificationService::Activate");
}

void VerificationService::Deactivate(core::IServiceContext*) {
  kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(),
                               "quaxo::services::zorbel::VerificationService::Deactivate");
  m_environment.Reset(nullptr);
  m_context.Reset(nullptr);
  kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), "quaxo::services::zorbel::VerificationService::Deactivate");
}

// The preference is read on every call, so switching debug mode takes effect at the next check.
// The null test stands before the panel flag because the flag is read through the record.
bool VerificationService::ShouldSkipVerification(ExtensionRecord* record) {
  if (PlayerDebugModePreference()) return true;
  if (m_environment && m_environment->IsVerificationDisabled()) return true;
  return record == nullptr || record->isPluginPanel;
}

ZorbelErrorCode VerificationService::Verify(ExtensionRecord* record, const char* extensionId) {
  const char* id = extensionId != nullptr ? extensionId : "";
  kadrel::util::WriteTraceLine("%s| Service %s starts Extension ID: %s", SourceFile(), kVerifyName, id);
  // A null record always leaves here, which is why the code below can use the record without a
  // test of its own.
  if (ShouldSkipVerification(record)) return ZorbelErrorCode_success;
  // Only the exact value 1 hands the check to the engine; any other value goes on to the local
  // check.
  if (m_environment && m_environment->IsVerificationDelegatedToEngine() == 1) {
    kadrel::util::WriteTraceLine("%s| Service %s ends Extension ID: %s Return value: %s", SourceFile(), kVerifyName, id,
                                 ErrorCodeName(ZorbelErrorCode_success).c_str());
    return ZorbelErrorCode_success;
  }

  // The result when verifyPackage returns anything but ok; the host record is then not touched by
  // this method.
  ZorbelErrorCode result = ZorbelErrorCode_invalidSignature;
  // Zeroed so that freeSignerInfo below gets defined fields even if an exception comes before the
  // library fills them.
  PackageSignerInfo info{};
  try {
    kadrel::base::AutoReleasePoolScope pool;
    Marker("TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Verify signature begin.");
    const int code = verifyPackage(record->basePath.c_str(), nullptr, 0, &info, true);
    Marker("TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Verify signature end.");
    if (code == PackageVerifyResult_ok) {
      // Runs inside the try block, so a good package whose record update raises ends as an
      // internal error, not as success.
      commands::CmdSetIsSignedImpl::Create(m_context.Get(), kadrel::data::StringFromUTF8(extensionId), true,
                                           SignedByVendor(info))
          ->Execute();
      result = ZorbelErrorCode_success;
    }
  } catch (...) {
    result = ZorbelErrorCode_internalError;
  }
  // Placed after the try block to run on both the normal and the exception path, and after
  // SignedByVendor has read the common name that info holds.
  freeSignerInfo(&info);
  kadrel::util::WriteTraceLine("%s| Service %s ends Extension ID: %s Return value: %s", SourceFile(), kVerifyName, id,
                               ErrorCodeName(result).c_str());
  return result;
}

}  // namespace quaxo::services::zorbel
