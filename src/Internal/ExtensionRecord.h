// The per-extension record that AppServices owns: the extension's ZorbelExtensionData (held
// inside), its flags, texts and menus. A plain record, not reference counted; host thread.
//
// Ownership: every text and sub-record that `extensionData` points to is the record's, made
// with CopyRecordText (texts) and `new` (geometry, version and the host-list array); menu
// lists are made by CopyMenuTree; `engineParameters` and `requiredRuntimeList` are retained.
// The destructor releases all of it.
#pragma once

#include <string>
#include <vector>

#include "Zorbel.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKList;
}

// One menu placement of an extension: the menu position and the items to show there.
struct ExtensionMenuEntry {
  std::string menuPosition;
  ZorbelMenuItem* items = nullptr;  // owned
};

struct ExtensionRecord {
  ExtensionRecord();
  ~ExtensionRecord();
  ExtensionRecord(const ExtensionRecord&) = delete;
  ExtensionRecord& operator=(const ExtensionRecord&) = delete;

  // Replaces the engine parameter list (retained; null allowed).
  void SetEngineParameters(kadrel::data::IZKList* parameters);
  void SetRequiredRuntimeList(kadrel::data::IZKList* runtimes);

  bool isSigned = true;
  bool isSignedByVendor = true;
  std::string extensionId;
  std::string displayName;
  std::string trust;
  std::string windowTypeName;
  std::string basePath;
  ZorbelExtensionData extensionData;
  bool scriptEngineAllocated = false;
  bool scriptFileEvaluated = false;
  bool includePathAdded = false;
  bool isLoaded = false;
  bool hasFocus = false;
  bool isPluginPanel = false;
  std::string scriptPath;
  kadrel::ZKRef<kadrel::data::IZKList> engineParameters;
  std::string scriptEngineId;
  std::string startParameters;  // "" unless set; the loaded event's "Params"
  std::string defaultExtensionData;
  std::string hostExtensionData;
  ZorbelMenuItem* flyoutMenu = nullptr;          // owned
  ZorbelWindowGeometry* loadGeometry = nullptr;  // owned
  kadrel::ZKRef<kadrel::data::IZKList> requiredRuntimeList;
  std::vector<ExtensionMenuEntry> menuEntries;  // owned items
};
