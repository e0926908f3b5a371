/*
 * Makes and releases extension records and the data they own. Memory comes from three places: the
 * record from a shared slab pool, its texts and small parts from its own store, and the flyout
 * menu and load geometry from the heap. Only the heap parts need explicit release in the
 * destructor; the store goes last, since it is declared before the members that use it.
 */
#include "Internal/ExtensionRecord.h"

#include <cstring>
#include <utility>

#include "Internal/RecordHelpers.h"
#include "kadrel/base/SlabPool.h"
#include "kadrel/data/IZKList.h"

namespace {

// Never destroyed: records may outlive every other static.
kadrel::base::SlabPool& Records() {
  static auto* pool = new kadrel::base::SlabPool(sizeof(ExtensionRecord), 32);
  return *pool;
}

}  // namespace

// The struct is final: every record is of the pool's size.
void* ExtensionRecord::operator new(size_t) { return Records().Allocate(); }

void ExtensionRecord::operator delete(void* record) noexcept { Records().Free(record); }

ExtensionRecord::ExtensionRecord() {
  // Clears the pointers and numbers in one go, so it must come before the defaults below.
  std::memset(&extensionData, 0, sizeof extensionData);
  extensionData.inPlayerType = ZorbelExtensionPlayerType_HTML;
  extensionData.windowType = ZorbelWindowType_Panel;
  extensionData.showWindowOnCreate = 0;
}

ExtensionRecord::~ExtensionRecord() {
  delete loadGeometry;
  FreeMenuTree(&flyoutMenu);
}

// The reference holds only until the next entry is added, since the vector may move its elements;
// the item stays in place in the store.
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
