/*
 * Turns the host's start-up record into an environment service that answers from its own strings
 * and flags. Create checks the required fields, and the constructor then takes over each value,
 * letting the record's version decide which newer fields count. Later queries mostly return these
 * stored values; the folder and version queries ask helper functions or give fixed texts. Only the
 * scale factor can change after construction.
 */
#include "Services/Host/Environment.h"
#include "Services/Host/SystemPathNames.h"

#include <cmath>

#include "Utility/GetSystemPathStrategy.h"
#include "Utility/ProductFolders.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::services::host {
namespace {

constexpr const char* kConstructorName = "quaxo::services::host::Environment::Environment";

// Record versions from which a field exists.
constexpr int32_t kHtmlEngineFolderVersion = 4;
// Covers two fields, the host extension folder and the stage manager folder.
constexpr int32_t kFoldersVersion = 5;
constexpr int32_t kKyroLibVersion = 6;
constexpr int32_t kScaleFactorVersion = 10;
constexpr int32_t kVerificationDelegatedVersion = 13;
constexpr int32_t kHighlightVersion = 15;
constexpr int32_t kTraceVersion = 20;

// Null stays null, so an absent text can be told from an empty one. Otherwise the caller owns the
// returned reference; here it goes into a Reset, which takes it over.
const kadrel::data::IZKString* RetainedText(const char* text) {
  if (text == nullptr) return nullptr;
  return kadrel::IZKType::Retain(kadrel::data::StringFromUTF8(text));
}

// A field newer than the record gives null, just like one the host left null. With version 4 the
// HTML engine folder is taken (4 >= 4), but the extension folder is null (4 < 5).
const kadrel::data::IZKString* TextFrom(const ZorbelHostData* hostData, int32_t minimumVersion, const char* text) {
  return hostData->version >= minimumVersion ? RetainedText(text) : nullptr;
}

// A scale factor that is not a finite number would spread through every size computed from it.
float UsableScaleFactor(float factor) { return std::isfinite(factor) ? factor : 1.0f; }

}  // namespace

void Environment::Create(Environment** out, const ZorbelHostData* hostData) {
  // The record is tested first because the other tests read through it. The constructor relies on
  // these checks: it would quietly store a null name, version or locale.
  if (hostData == nullptr || hostData->appName == nullptr || hostData->appVersion == nullptr ||
      hostData->locale == nullptr)
    kadrel::base::ThrowNullPtr();
  *out = new Environment(hostData);
}

Environment::Environment(const ZorbelHostData* hostData) {
  kadrel::util::WriteTraceLine("%s | %s starts", kadrel::util::SourceBaseName(__FILE__), kConstructorName);
  // Set first, because the version tests further down compare against this member.
  m_recordVersion = hostData->version;
  m_appName.Reset(RetainedText(hostData->appName));
  m_appVersion.Reset(RetainedText(hostData->appVersion));
  m_locale.Reset(RetainedText(hostData->locale));
  // Falls back to the main locale, so m_locale must be set before this line. Retained() gives the
  // second member a reference of its own to the same string.
  m_uiLocale.Reset(hostData->userInterfaceLocale != nullptr ? RetainedText(hostData->userInterfaceLocale)
                                                            : m_locale.Retained());
  // A missing value becomes an empty string here, whereas the folders below stay null.
  m_fraxVersion.Reset(hostData->fraxVersion != nullptr ? RetainedText(hostData->fraxVersion)
                                                       : kadrel::IZKType::Retain(kadrel::data::EmptyString()));
  m_htmlEngineFolder.Reset(TextFrom(hostData, kHtmlEngineFolderVersion, hostData->hostLumaroHtmlEngineDirectory));
  m_hostExtensionFolder.Reset(TextFrom(hostData, kFoldersVersion, hostData->hostExtensionDirectory));
  m_stageManagerFolder.Reset(TextFrom(hostData, kFoldersVersion, hostData->hostStageManagerDirectory));
  m_kyroLibPath.Reset(TextFrom(hostData, kKyroLibVersion, hostData->kyroLibPath));
  if (m_recordVersion >= kScaleFactorVersion) {
    float initial = UsableScaleFactor(hostData->initialScaleFactor);
    // Zero or a negative value leaves the default of 1.0 in place, while NaN has already become
    // 1.0 in the line above.
    if (initial > 0.0f) m_scaleFactor.store(initial, std::memory_order_relaxed);
  }
  if (m_recordVersion >= kVerificationDelegatedVersion)
    m_verificationDelegated = hostData->verificationDelegatedToEngine ? 1 : 0;
  if (m_recordVersion >= kHighlightVersion) m_highlight = hostData->hasSystemHighlightColor ? 1 : 0;
  if (m_recordVersion >= kTraceVersion) m_trace = hostData->traceEnabled ? 1 : 0;
  kadrel::util::WriteTraceLine("%s | %s ends", kadrel::util::SourceBaseName(__FILE__), kConstructorName);
}

Environment::~Environment() = default;

// Nothing to do in either call: the constructor has already set up all that the getters need.
void Environment::Activate(core::IServiceContext*) {}

void Environment::Deactivate(core::IServiceContext*) {}

const kadrel::data::IZKString* Environment::GetBuildVersion() const {
  return kadrel::data::StringWithFormat("%d.%d.%d.%d", 11, 5, 3, 133);
}

const kadrel::data::IZKString* Environment::GetPlatformVersion() const { return KADREL_LITERAL("11.0.0"); }

const kadrel::data::IZKString* Environment::GetSystemPath(uint32_t kind) const {
  return utility::GetSystemPathStrategy::New()->GetSystemPath(static_cast<int32_t>(kind));
}

const kadrel::data::IZKString* Environment::GetSystemExtensionFolder() const {
  return utility::CommonFilesProductFolder();
}

const kadrel::data::IZKString* Environment::GetAdditionalExtensionFolder() const {
  return utility::CommonFilesProductFolder64();
}

const kadrel::data::IZKString* Environment::GetUserExtensionFolder() const { return utility::UserProductFolder(); }

ZorbelErrorCode Environment::SetScaleFactor(float factor) {
  // The value is logged as the host sent it, before any correction. A failure to log is swallowed
  // so that the new factor still takes effect.
  try {
    kadrel::util::LogInfo("Environment: Scale factor from host is set to %f", static_cast<double>(factor));
  } catch (...) {
  }
  factor = UsableScaleFactor(factor);
  // Factors below 1.0 are raised to 1.0: 0.75 becomes 1.0 and 2.0 stays. The finite check must
  // come first, since NaN < 1.0f is false and NaN would pass this test. Relaxed order is enough
  // because no other data is published along with the value.
  m_scaleFactor.store(factor < 1.0f ? 1.0f : factor, std::memory_order_relaxed);
  return ZorbelErrorCode_success;
}

// These functions return only the names of the paths; no folder is looked up here.
const kadrel::data::IZKString* UserDataPathName() { return KADREL_LITERAL("ZorbelUserDataPath"); }
const kadrel::data::IZKString* CommonFilesPathName() { return KADREL_LITERAL("ZorbelCommonFilesPath"); }
const kadrel::data::IZKString* MyDocumentsPathName() { return KADREL_LITERAL("ZorbelMyDocumentsPath"); }
const kadrel::data::IZKString* ApplicationPathName() { return KADREL_LITERAL("ZorbelApplicationPath"); }
const kadrel::data::IZKString* HostApplicationPathName() { return KADREL_LITERAL("ZorbelHostApplicationPath"); }

}  // namespace quaxo::services::host
