// The reader of the frames in which window messages reach a process from another one
// (DecodeMessageFrame): any bytes a peer sends.
//
// Properties: reading never crashes; a frame that is read writes back to exactly the bytes it
// came from, so the reader takes nothing the writer would not make.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "MessageFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  win32posix::MessageFrame frame;
  if (!win32posix::DecodeMessageFrame(data, size, &frame)) return 0;
  std::vector<uint8_t> written = win32posix::EncodeMessageFrame(frame);
  zorbel::fuzz::Check(written == std::vector<uint8_t>(data, data + size), "a frame read back writes other bytes");
  return 0;
}
