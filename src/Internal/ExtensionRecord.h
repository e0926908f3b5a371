// The per-extension record that AppServices owns: the extension's ZorbelExtensionData (held
// inside), its flags, texts and menus. A plain record, not reference counted; host thread.
//
// Ownership: every text and sub-record that `extensionData` points to is the record's, made
// with CopyText (texts) and Keep / KeepArray (geometries, version, the host-list array), as are
// the strings and the menu entries' items (AddMenuEntry); the flyout menu's items are made by
// NewMenuItem and freed by FreeMenuTree; `engineParameters` and `requiredRuntimeList` are
// retained. The destructor
// releases all of it.
//
// Records are made at set-up by the thousand and freed together at teardown, so each keeps what
// it owns in a store of its own, whose first kilobyte lies inside the record: a record is made
// and freed in a few allocations rather than a few dozen. The records themselves come from
// slabs of their own, side by side in the order they are made.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <string>
#include <type_traits>
#include <vector>

#include "Zorbel.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKList;
}

// One menu placement of an extension: the menu position and the items to show there.
struct ExtensionMenuEntry {
  std::string menuPosition;
  ZorbelMenuItem* items = nullptr;  // the record's
};

struct ExtensionRecord final {
 private:
  // Enough for the texts of a typical extension; more goes to blocks of the store's own. First,
  // so that the record's texts can be made from it.
  alignas(std::max_align_t) std::byte m_storeStart[1024];
  std::pmr::monotonic_buffer_resource m_store{m_storeStart, sizeof m_storeStart};

 public:
  ExtensionRecord();
  ~ExtensionRecord();
  static void* operator new(size_t);
  static void operator delete(void* record) noexcept;
  ExtensionRecord(const ExtensionRecord&) = delete;
  ExtensionRecord& operator=(const ExtensionRecord&) = delete;

  // A copy of `text` (null stays null) and copies of parts of the extension data, all in the
  // record's store: they live as long as the record and are never freed one by one.
  char* CopyText(const char* text);
  template <typename Part>
  Part* Keep(const Part& part) {
    static_assert(std::is_trivially_copyable_v<Part>, "the store never runs destructors");
    return new (m_store.allocate(sizeof(Part), alignof(Part))) Part(part);
  }
  // `count` value-initialised parts.
  template <typename Part>
  Part* KeepArray(size_t count) {
    static_assert(std::is_trivially_copyable_v<Part>, "the store never runs destructors");
    auto* parts = static_cast<Part*>(m_store.allocate(sizeof(Part) * count, alignof(Part)));
    std::uninitialized_value_construct_n(parts, count);
    return parts;
  }

  // Adds a menu placement that shows one item; the item and its texts (nulls stay null) are
  // the record's.
  ExtensionMenuEntry& AddMenuEntry(std::string position, const char* menuId, const char* name, const char* extensionId);

  // Replaces the engine parameter list (retained; null allowed).
  void SetEngineParameters(kadrel::data::IZKList* parameters);
  void SetRequiredRuntimeList(kadrel::data::IZKList* runtimes);

  bool isSigned = true;
  bool isSignedByVendor = true;
  std::pmr::string extensionId{&m_store};
  std::pmr::string displayName{&m_store};
  std::pmr::string trust{&m_store};
  std::pmr::string windowTypeName{&m_store};
  std::pmr::string basePath{&m_store};
  ZorbelExtensionData extensionData;
  bool scriptEngineAllocated = false;
  bool scriptFileEvaluated = false;
  bool includePathAdded = false;
  bool isLoaded = false;
  bool hasFocus = false;
  bool isPluginPanel = false;
  std::pmr::string scriptPath{&m_store};
  kadrel::ZKRef<kadrel::data::IZKList> engineParameters;
  std::pmr::string scriptEngineId{&m_store};
  std::pmr::string startParameters{&m_store};  // "" unless set; the loaded event's "Params"
  std::pmr::string defaultExtensionData{&m_store};
  std::pmr::string hostExtensionData{&m_store};
  ZorbelMenuItem* flyoutMenu = nullptr;          // owned
  ZorbelWindowGeometry* loadGeometry = nullptr;  // owned
  kadrel::ZKRef<kadrel::data::IZKList> requiredRuntimeList;
  std::pmr::vector<ExtensionMenuEntry> menuEntries{&m_store};
};
