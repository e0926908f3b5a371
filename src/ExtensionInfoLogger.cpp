/*
 * Measures a load with the performance counter and reports it to the usage service. Start notes
 * the record, the locator and the first reading; End takes the second, turns the difference into
 * milliseconds and passes it to SendExtensionInfo. The destructor calls End too, so leaving the
 * scope early still reports the load.
 */
#include "ExtensionInfoLogger.h"

#include <atomic>
#include <cstring>

#include "Internal/ExtensionRecord.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/Vistrel/IVistrelService.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/JSON.h"
#include "kadrel/util/Log.h"
#include "win32posix/win32.h"

namespace quaxo::internal {
namespace {

// Read once per process by the first timer; 0 until then.
std::atomic<int64_t> g_frequency{0};

// The result is in ticks, so only the difference of two readings, divided by the frequency, is a
// time.
int64_t Counter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

}  // namespace

ExtensionInfoLogger::~ExtensionInfoLogger() { End(); }

void ExtensionInfoLogger::Start(ExtensionRecord* record, services::core::IServiceLocator* locator) {
  m_record = record;
  m_locator.ResetRetaining(locator);
  // The frequency is fixed while the system runs, so threads that race here store the same value
  // and relaxed order is enough.
  if (g_frequency.load(std::memory_order_relaxed) == 0) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    g_frequency.store(frequency.QuadPart, std::memory_order_relaxed);
  }
  // Read last, so that the set-up above is not counted as loading time.
  m_start = Counter();
}

void ExtensionInfoLogger::End() {
  if (m_record != nullptr && m_locator != nullptr) {
    const int64_t frequency = g_frequency.load(std::memory_order_relaxed);
    // Guards the division; without a frequency the record is still sent, with the loading time
    // unchanged.
    if (frequency != 0) {
      m_end = Counter();
      // Multiplying first keeps the fraction of a second: 2,500,000 ticks at 10,000,000 per second
      // give 250 ms.
      m_loadingTime = static_cast<int32_t>((m_end - m_start) * 1000 / frequency);
    }
    SendExtensionInfo(m_locator.Get(), m_record, m_loadingTime);
  }
  // Clearing both makes a second End, such as the destructor's after an explicit call, send
  // nothing.
  m_record = nullptr;
  m_locator.Reset(nullptr);
}

void SendExtensionInfo(services::core::IServiceLocator* locator, const ExtensionRecord* record, int32_t loadingTime) {
  // The null checks throw into the handler below, so a failed report costs one log line and no
  // exception reaches End or the destructor.
  try {
    if (locator == nullptr || record == nullptr) kadrel::base::ThrowNullPtr();
    auto* usage = services::core::GetServiceAs<services::vistrel::IVistrelService>(locator);
    if (usage == nullptr) kadrel::base::ThrowNullPtr();
    const ZorbelExtensionData& data = record->extensionData;
    int32_t group = usage->NewDataGroup("Lumaro", "Extension", "ExtensionInfo");
    const char* type = "Unknown";
    if (data.inPlayerType == ZorbelExtensionPlayerType_HTML) {
      if (data.extensionId != nullptr) usage->AddToGroup(group, "id", data.extensionId);
      if (data.menuName != nullptr) usage->AddToGroup(group, "name", data.menuName);
      type = "HTML";
    }
    usage->AddToGroup(group, "type", type);
    usage->AddToGroup(group, "windowType", WindowTypeName(data.windowType));
    usage->AddToGroup(group, "loadingTime",
                      kadrel::data::StringWithFormat("%u", static_cast<unsigned>(loadingTime))->UTF8String());
    // The switches are searched as plain text in the whole JSON, wherever they stand in it.
    // Without parameters the empty text makes both flags "0".
    const char* parameters = record->engineParameters != nullptr
                                 ? kadrel::util::WriteJSON(record->engineParameters.Get())->UTF8String()
                                 : "";
    usage->AddToGroup(group, "nodejsEnabled", std::strstr(parameters, "--enable-nodejs") != nullptr ? "1" : "0");
    usage->AddToGroup(group, "mixedContext", std::strstr(parameters, "--mixed-context") != nullptr ? "1" : "0");
  } catch (...) {
    Report(kadrel::util::kLogError, "Vistrel service fails to log extension data.");
  }
}

}  // namespace quaxo::internal
