// A byte channel over a file, with a position that can be moved. Belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/io/IZKChannel.h"

namespace kadrel::io {

class IZKFileChannel : public IZKChannel {
 public:
  // `origin` 1 counts from the current position, 2 from the end, anything else from the start.
  virtual IZKFileChannel* Seek(int64_t offset, int32_t origin) = 0;
  virtual int64_t Position() = 0;
  virtual int64_t Size() = 0;
  // Cuts or extends the file; the position stays where it was.
  virtual void SetLength(int64_t length) = 0;
};

}  // namespace kadrel::io
