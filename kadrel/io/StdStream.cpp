#include "kadrel/io/StdStream.h"

#include <cstdio>

#include "kadrel/impl/Immortal.h"

namespace kadrel::io {

// The platform layer has no standard handles yet: standard error is reached through the C++
// runtime's unbuffered stream, which writes each call in one piece.

StdStream* StdStream::StdErr() {
  static impl::Immortal<StdStream> instance(kStdError);
  return instance.Get();
}

int32_t StdStream::Read(void*, int32_t) { return 0; }

int32_t StdStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || buffer == nullptr || m_closed.load(std::memory_order_relaxed)) return 0;
  return static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), stderr));
}

void StdStream::Close() { m_closed.store(true, std::memory_order_relaxed); }

HANDLE StdStream::Handle() const {
  // The standard-handle number, as GetStdHandle takes it.
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(m_standardHandle));
}

}  // namespace kadrel::io
