/*
 * Keeps one list of listener records for the whole process and owns the records in it. Add takes a
 * record over, FindFirst and At hand out plain pointers to listed ones, and Drop unlists and
 * frees. Each method locks for its own duration, so a pointer it returned is good only until that
 * record is dropped.
 */
#include "Services/UI/HTML/Engine/HtmlEventListenerRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quaxo::services::ui::html {

namespace {

struct Registry {
  std::recursive_mutex lock;
  std::vector<EngineListenerRecord*> records;

  ~Registry() {
    for (EngineListenerRecord* record : records) delete record;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Compares the extension by address without reading through it.
bool SameSubscription(const EngineListenerRecord* listed, const IHtmlExtension* extension, const std::string& type,
                      const std::string& listenerId) {
  return listed->extension == extension && listed->type == type && listed->listenerId == listenerId;
}

}  // namespace

bool HtmlEventListenerRegistry::Add(EngineListenerRecord* record) {
  if (record == nullptr) return false;
  Registry& registry = TheRegistry();
  // One hold covers the search and the insertion, so two threads cannot both add the same
  // subscription.
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  for (const EngineListenerRecord* listed : registry.records)
    if (SameSubscription(listed, record->extension, record->type, record->listenerId)) return false;
  registry.records.push_back(record);
  return true;
}

EngineListenerRecord* HtmlEventListenerRegistry::FindFirst(const IHtmlExtension* extension, const std::string& type,
                                                           const std::string& listenerId) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  for (EngineListenerRecord* listed : registry.records)
    if (SameSubscription(listed, extension, type, listenerId)) return listed;
  return nullptr;
}

void HtmlEventListenerRegistry::Drop(EngineListenerRecord* record) {
  if (record == nullptr) return;
  Registry& registry = TheRegistry();
  {
    std::lock_guard<std::recursive_mutex> hold(registry.lock);
    auto& records = registry.records;
    // Runs under the lock, while the delete waits until no lookup can find the record.
    records.erase(std::remove(records.begin(), records.end(), record), records.end());
  }
  delete record;
}

int32_t HtmlEventListenerRegistry::Count() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  return static_cast<int32_t>(registry.records.size());
}

EngineListenerRecord* HtmlEventListenerRegistry::At(int32_t position) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  // With three records, positions 0 to 2 give a record, while -1 and 3 give null.
  if (position < 0 || static_cast<size_t>(position) >= registry.records.size()) return nullptr;
  return registry.records[static_cast<size_t>(position)];
}

}  // namespace quaxo::services::ui::html
