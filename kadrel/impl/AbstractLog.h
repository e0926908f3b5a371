// Base of the logs that keep a level (3 INFO when created). The level may be read and changed
// from any thread.
#pragma once

#include <atomic>

#include "kadrel/util/IZKLog.h"

namespace kadrel::impl {

class AbstractLog : public util::IZKLog {
 public:
  int32_t GetLevel() const override { return m_level.load(std::memory_order_relaxed); }
  void SetLevel(int32_t level) override { m_level.store(level, std::memory_order_relaxed); }
  // The default description followed by " { level = %s }".
  void Describe(data::IZKStringAppender* out) const override;

 protected:
  bool Passes(int32_t level) const { return level <= GetLevel(); }

 private:
  std::atomic<int32_t> m_level{util::kLogInfo};
};

}  // namespace kadrel::impl
