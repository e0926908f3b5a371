/*
 * Passes loads and unloads on to the HTML service if the host permits HTML extensions. The
 * constructor copies the host data and asks the host once for its capabilities; the answer in
 * m_htmlAllowed gates both calls for the life of the object. Activate then looks up the HTML
 * service and Deactivate lets it go, so calls that pass the gate work only between the two.
 */
#include "Services/UI/UIService/UIService.h"

#include <cstring>

#include "Internal/ErrorCodeName.h"
#include "Internal/RecordHelpers.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::services::ui {
namespace {

constexpr int32_t kCapabilitiesVersion = 3;

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

void TraceServiceStart(const char* function, const char* extensionId) {
  kadrel::util::WriteTraceLine("%s| Service %s starts Extension ID: %s", SourceFile(), function, extensionId);
}

void TraceServiceEnd(const char* function, const char* extensionId, ZorbelErrorCode result) {
  // Leaves early when tracing is off, so that no name text is built for the result.
  if (!kadrel::util::ZKBufferLogger::IsEnabled()) return;
  kadrel::util::WriteTraceLine("%s| Service %s ends Extension ID: %s Return value: %s", SourceFile(), function,
                               extensionId, ErrorCodeName(result).c_str());
}

}  // namespace

void UIService::Create(UIService** out, const ZorbelHostData* hostData) { *out = new UIService(hostData); }

UIService::UIService(const ZorbelHostData* hostData) {
  // Zeroing comes first because an older host data version may fill only the front of the
  // structure. The remaining fields then read as zero or null, and null host data as version 0.
  std::memset(&m_hostData, 0, sizeof(m_hostData));
  if (hostData != nullptr) std::memcpy(&m_hostData, hostData, HostDataSizeForVersion(hostData->version));
  // Hosts below version 3, or without the callback, are never asked.
  if (m_hostData.version < kCapabilitiesVersion || m_hostData.GetHostCapabilities == nullptr) return;
  ZorbelHostCapabilities capabilities{};
  ZorbelErrorCode result = m_hostData.GetHostCapabilities(&capabilities);
  // The flag counts only when the call itself succeeded.
  m_htmlAllowed = result == ZorbelErrorCode_success && capabilities.SUPPORT_HTML_EXTENSIONS;
}

UIService::~UIService() = default;

void UIService::Activate(core::IServiceContext* context) {
  kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), "quaxo::services::ui::UIService::Activate");
  try {
    auto* htmlService = core::GetServiceAs<html::IHtmlService>(context);
    m_htmlService.ResetRetaining(htmlService);
  } catch (const core::NoSuchServiceException&) {
    kadrel::util::LogError("Unable to find one of the dependent services.");
  }
  kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), "quaxo::services::ui::UIService::Activate");
}

void UIService::Deactivate(core::IServiceContext*) {
  kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), "quaxo::services::ui::UIService::Deactivate");
  m_htmlService.Reset(nullptr);
  kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), "quaxo::services::ui::UIService::Deactivate");
}

ZorbelErrorCode UIService::LoadExtension(ZorbelExtensionData* data, bool flag) {
  static constexpr const char* kFunction = "quaxo::services::ui::UIService::LoadExtension";
  // The id is read here for the trace lines only, which is why null data is tolerated at this
  // point.
  const char* extensionId = data != nullptr ? data->extensionId : nullptr;
  TraceServiceStart(kFunction, extensionId);
  ZorbelErrorCode result = ZorbelErrorCode_internalError;
  if (m_htmlAllowed) {
    // The exception skips the closing trace line; a refusal by the host returns the same code
    // normally and is traced.
    if (m_htmlService == nullptr) internal::ThrowZorbelException(ZorbelErrorCode_internalError, "Service is NULL");
    result = m_htmlService->LoadExtension(data, flag);
  }
  TraceServiceEnd(kFunction, extensionId, result);
  return result;
}

ZorbelErrorCode UIService::UnloadExtension(const char* extensionId) {
  static constexpr const char* kFunction = "quaxo::services::ui::UIService::UnloadExtension";
  TraceServiceStart(kFunction, extensionId);
  ZorbelErrorCode result = ZorbelErrorCode_internalError;
  // The same gate as for loads: without host support the HTML service is not called and the
  // internal error is returned.
  if (m_htmlAllowed) {
    if (m_htmlService == nullptr) internal::ThrowZorbelException(ZorbelErrorCode_internalError, "Service is NULL");
    result = m_htmlService->UnloadExtension(extensionId);
  }
  TraceServiceEnd(kFunction, extensionId, result);
  return result;
}

}  // namespace quaxo::services::ui
