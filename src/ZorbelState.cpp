#include "ZorbelState.h"

#include <atomic>
#include <mutex>

#include "IZorbel.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::internal {
namespace {

std::atomic<bool> g_zorbelTerminating{false};
std::atomic<uint32_t> g_setupGeneration{0};

std::mutex& CoreLock() {
  static std::mutex lock;
  return lock;
}

// The exports' one long-lived reference to the core object. When the library is unloaded
// while it is still set, its destruction releases the core then.
kadrel::ZKRef<IZorbel> g_zorbel;

}  // namespace

bool IsTerminating() { return g_zorbelTerminating.load(std::memory_order_acquire); }

void SetTerminating(bool terminating) { g_zorbelTerminating.store(terminating, std::memory_order_release); }

uint32_t SetupGeneration() { return g_setupGeneration.load(std::memory_order_acquire); }

IZorbel* CurrentCore() {
  std::lock_guard<std::mutex> guard(CoreLock());
  return g_zorbel.Get();
}

void WithCore(const std::function<void(IZorbel*)>& work) {
  std::lock_guard<std::mutex> guard(CoreLock());
  work(g_zorbel.Get());
}

void InstallCore(IZorbel* core) {
  std::lock_guard<std::mutex> guard(CoreLock());
  g_zorbel.Reset(kadrel::IZKType::Retain(core));
  g_setupGeneration.fetch_add(1, std::memory_order_acq_rel);
}

IZorbel* TakeCore() {
  std::lock_guard<std::mutex> guard(CoreLock());
  return g_zorbel.Detach();
}

}  // namespace quaxo::internal
