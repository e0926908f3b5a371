// The bare floors that the cross-thread and request benchmarks measure against: a hand-off
// between two threads through a mutex and a condition variable (notified after unlocking), and
// whole reads and writes on a socket.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace bench {

struct Channel {
  std::mutex lock;
  std::condition_variable ready;
  bool full = false;
  void Put() {
    {
      std::lock_guard<std::mutex> held(lock);
      full = true;
    }
    ready.notify_one();
  }
  // False once `stop` is set.
  bool Take(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> held(lock);
    ready.wait(held, [&] { return full || stop.load(); });
    full = false;
    return !stop.load();
  }
};

inline bool ReadAll(int descriptor, char* data, size_t size) {
  while (size > 0) {
    ssize_t got = read(descriptor, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

inline bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t wrote = send(descriptor, data, size, MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace bench
