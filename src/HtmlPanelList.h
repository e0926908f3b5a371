// HTML panels that the host supplies itself (ZorbelSetHtmlPanelList): every node of the host's
// list that names an existing ".html" or ".htm" page becomes a host-panel record of
// AppServices, registered with the host and given one item of the host-panel menu, which is
// then handed to the host. A call that registers at least one panel replaces the panels of the
// previous call; one that registers none leaves them in place. Host panels skip the package
// signature check (their records are marked `isPluginPanel`).
//
// Host thread only: the counters are plain process-wide values. The host keeps ownership of
// its list, which is read during the call only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Zorbel.h"

class IAppServices;

namespace quaxo::services::host {
class IApplicationCallbacks;
class IEnvironment;
}  // namespace quaxo::services::host

namespace quaxo::internal {

// The core's services that the panel list works with; any may be null when the core has none.
struct HtmlPanelServices {
  IAppServices* appServices = nullptr;
  services::host::IApplicationCallbacks* callbacks = nullptr;
  services::host::IEnvironment* environment = nullptr;
};

class HtmlPanelList {
 public:
  // Nodes read from one list at most; a longer list is cut there with a WARN line.
  static constexpr size_t kMaxNodes = 4096;

  // The process-wide list state: its id counters are never reset, so record, script engine
  // and menu ids are never reused within a process.
  static HtmlPanelList& Instance();

  // The export's body: 38 without AppServices (thrown); 52, changing nothing, while a host
  // panel is loaded; 25 when no node was registered; 23 when the host refuses the menu, else
  // the host's 0. The list is walked once per node: a node met again (a cyclic list) ends
  // the walk with a WARN line, as does the node limit.
  ZorbelErrorCode SetList(const HtmlPanelServices& services, const char* menuPosition, const ZorbelHtmlPanel* list);

  HtmlPanelList() = default;
  HtmlPanelList(const HtmlPanelList&) = delete;
  HtmlPanelList& operator=(const HtmlPanelList&) = delete;

 private:
  // Turns one node into a registered record, or skips it (a WARN line for an invalid page).
  void RegisterHostPanel(const HtmlPanelServices& services, const ZorbelHtmlPanel* node, const char* position);

  uint32_t m_idCounter = 0;
  uint32_t m_engineIdCounter = 0;
  uint32_t m_menuIdCounter = 0;
  // Per call: a node got past the page check; the previous host panels were removed.
  bool m_added = false;
  bool m_cleared = false;
};

// True when the data asks for a Panel whose page exists as a file and ends, in any case, in
// ".html" or ".htm". Never throws: a page path that cannot be read is no page.
bool IsHtmlPanelData(const ZorbelExtensionData* data);

// Unregisters from the host and removes every host-panel record of the player type; a refused
// unregistration is logged at WARN and the record removed all the same. Does nothing when
// either service is null.
void UnregisterPluginRecords(IAppServices* appServices, services::host::IApplicationCallbacks* callbacks,
                             int32_t playerType);

}  // namespace quaxo::internal
