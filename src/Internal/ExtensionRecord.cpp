#include "Internal/ExtensionRecord.h"

#include <cstring>

#include "Internal/RecordHelpers.h"
#include "kadrel/data/IZKList.h"

namespace {

void FreeBound(ZorbelVersionBound* bound) {
  FreeRecordText(bound->special);
  bound->special = nullptr;
}

void FreeExtensionData(ZorbelExtensionData* data) {
  for (char** text : {&data->mainUTF8Path, &data->iconPathNormal, &data->iconPathRollOver, &data->iconPathDisable,
                      &data->iconPathDarkNormal, &data->iconPathDarkRollOver, &data->menuName, &data->extensionId,
                      &data->bundleId, &data->basePath}) {
    FreeRecordText(*text);
    *text = nullptr;
  }
  for (ZorbelWindowGeometry** geometry : {&data->defaultGeometry, &data->minSize, &data->maxSize}) {
    delete *geometry;
    *geometry = nullptr;
  }
  if (data->version != nullptr) {
    FreeRecordText(data->version->text);
    delete data->version;
    data->version = nullptr;
  }
  if (data->hostList != nullptr) {
    for (int32_t index = 0; index < data->hostCount; ++index) {
      ZorbelExtensionHostInfo& host = data->hostList[index];
      FreeRecordText(host.title);
      FreeRecordText(host.versionStr);
      FreeBound(&host.lower);
      FreeBound(&host.upper);
    }
    delete[] data->hostList;
    data->hostList = nullptr;
  }
  data->hostCount = 0;
}

}  // namespace

ExtensionRecord::ExtensionRecord() {
  std::memset(&extensionData, 0, sizeof extensionData);
  extensionData.inPlayerType = ZorbelExtensionPlayerType_HTML;
  extensionData.windowType = ZorbelWindowType_Panel;
  extensionData.showWindowOnCreate = 0;
}

ExtensionRecord::~ExtensionRecord() {
  FreeExtensionData(&extensionData);
  delete loadGeometry;
  FreeMenuTree(&flyoutMenu);
  for (ExtensionMenuEntry& entry : menuEntries) FreeMenuTree(&entry.items);
}

void ExtensionRecord::SetEngineParameters(kadrel::data::IZKList* parameters) {
  engineParameters.ResetRetaining(parameters);
}

void ExtensionRecord::SetRequiredRuntimeList(kadrel::data::IZKList* runtimes) {
  requiredRuntimeList.ResetRetaining(runtimes);
}
