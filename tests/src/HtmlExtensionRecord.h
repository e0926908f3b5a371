// The record of an HTML extension whose page is <base>/index.html, handed to the set-up's
// AppServices, which owns it from then on. Header only, so that benchmarks use it too.
#pragma once

#include <string>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Services/Core/IServiceLocator.h"
#include "ZorbelCore.h"

namespace zorbel::test {

inline ExtensionRecord* AppendHtmlRecord(const std::string& id, const std::string& base,
                                         ZorbelWindowType windowType = ZorbelWindowType_Tooltip) {
  auto* appServices = quaxo::services::core::GetServiceAs<IAppServices>(quaxo::internal::Zorbel::Instance()->Locator());
  auto* record = new ExtensionRecord;
  record->extensionId = id;
  record->basePath = base;
  ZorbelExtensionData& data = record->extensionData;
  data.inPlayerType = ZorbelExtensionPlayerType_HTML;
  data.windowType = windowType;
  data.extensionId = record->CopyText(id.c_str());
  data.basePath = record->CopyText(base.c_str());
  data.mainUTF8Path = record->CopyText((base + "/index.html").c_str());
  appServices->AppendRecord(record);
  return record;
}

}  // namespace zorbel::test
