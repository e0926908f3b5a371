// Times one load of a known extension and sends the "ExtensionInfo" usage record when it ends,
// normally or by an exception. A scope object, host thread.
#pragma once
#include "kadrel/base/ZKRef.h"

#include <cstdint>

struct ExtensionRecord;

namespace quaxo::services::core {
class IServiceLocator;
}

namespace quaxo::internal {

class ExtensionInfoLogger {
 public:
  ExtensionInfoLogger() = default;
  // Ends the timer when it was started and not ended yet.
  virtual ~ExtensionInfoLogger();
  ExtensionInfoLogger(const ExtensionInfoLogger&) = delete;
  ExtensionInfoLogger& operator=(const ExtensionInfoLogger&) = delete;

  // Keeps the record (not retained) and retains the locator.
  void Start(ExtensionRecord* record, services::core::IServiceLocator* locator);
  // Computes the loading time and sends the usage record (only with a record and a locator);
  // releases the locator. Never throws.
  void End();

  int32_t LoadingTime() const { return m_loadingTime; }

 private:
  int64_t m_start = 0;
  int64_t m_end = 0;
  int32_t m_loadingTime = 0;
  ExtensionRecord* m_record = nullptr;
  kadrel::ZKRef<services::core::IServiceLocator> m_locator;
};

// The "ExtensionInfo" usage record of one load; logs its own failure.
void SendExtensionInfo(services::core::IServiceLocator* locator, const ExtensionRecord* record, int32_t loadingTime);

}  // namespace quaxo::internal
