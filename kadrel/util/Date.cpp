#include "kadrel/util/Date.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/impl/NumberSupport.h"

namespace kadrel::util {

namespace {

// The range the runtime library's 64-bit ctime accepts: 1970 to the end of the year 3000.
constexpr int64_t kLatestDescribable = 32535215999;

std::mutex g_localTimeLock;  // std::localtime shares one result buffer

}  // namespace

Date* Date::FromSeconds(double seconds) { return IZKType::AutoRelease(new Date(seconds)); }

int64_t Date::Milliseconds() const {
  const double scaled = m_seconds * 1000.0;
  return impl::TruncateToInt64(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

bool Date::Compare(const IZKDate* other) const {
  if (other == nullptr) base::ThrowNullPtr();
  return m_seconds > other->Seconds();
}

bool Date::Equals(const IZKType* other) const {
  if (other == this) return true;
  const auto* date = dynamic_cast<const IZKDate*>(other);
  return date != nullptr && date->Seconds() == m_seconds;
}

uint32_t Date::Hash() const { return static_cast<uint32_t>(impl::TruncateToInt64(m_seconds)); }

void Date::Describe(data::IZKStringAppender* out) const {
  const int64_t seconds = impl::TruncateToInt64(m_seconds);
  // Outside the accepted range the runtime library reports an error and leaves its buffer
  // empty: nothing is appended.
  if (seconds < 0 || seconds > kLatestDescribable) return;
  const auto time = static_cast<std::time_t>(seconds);
  char text[32] = {};
  {
    std::lock_guard<std::mutex> hold(g_localTimeLock);
    const std::tm* local = std::localtime(&time);
    if (local == nullptr || std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", local) == 0) return;
  }
  out->AppendASCII(text, 24);
}

}  // namespace kadrel::util
