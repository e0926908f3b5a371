// A byte channel. A channel belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"
#include "win32posix/win32.h"

namespace kadrel::io {

class IZKChannel : public IZKType {
 public:
  // Returns the bytes read; 0 at the end.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Returns the bytes written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual void Flush() = 0;
  virtual void Close() = 0;
  virtual HANDLE Handle() const = 0;
};

}  // namespace kadrel::io
