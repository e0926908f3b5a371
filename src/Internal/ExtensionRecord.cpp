#include "Internal/ExtensionRecord.h"

#include <cstring>
#include <utility>

#include "Internal/RecordHelpers.h"
#include "kadrel/data/IZKList.h"

ExtensionRecord::ExtensionRecord() {
  std::memset(&extensionData, 0, sizeof extensionData);
  extensionData.inPlayerType = ZorbelExtensionPlayerType_HTML;
  extensionData.windowType = ZorbelWindowType_Panel;
  extensionData.showWindowOnCreate = 0;
}

ExtensionRecord::~ExtensionRecord() {
  delete loadGeometry;
  FreeMenuTree(&flyoutMenu);
}

ExtensionMenuEntry& ExtensionRecord::AddMenuEntry(std::string position, const char* menuId, const char* name,
                                                  const char* extensionId) {
  ZorbelMenuItem item{};
  item.menuId = CopyText(menuId);
  item.nameUtf8 = CopyText(name);
  item.extensionId = CopyText(extensionId);
  return menuEntries.emplace_back(ExtensionMenuEntry{std::move(position), Keep(item)});
}

char* ExtensionRecord::CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(m_store.allocate(size, 1));
  std::memcpy(copy, text, size);
  return copy;
}

void ExtensionRecord::SetEngineParameters(kadrel::data::IZKList* parameters) {
  engineParameters.ResetRetaining(parameters);
}

void ExtensionRecord::SetRequiredRuntimeList(kadrel::data::IZKList* runtimes) {
  requiredRuntimeList.ResetRetaining(runtimes);
}
