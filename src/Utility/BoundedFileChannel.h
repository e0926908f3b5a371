// Reading a file that comes from outside (a manifest, a messages file) with bounded work.
//
// Only a regular file is opened: a folder, a device, or a link to one is refused before any
// open, and a file whose size reads as 0 (which is also what a FIFO or socket reports) is not
// opened at all but read as empty, so that a planted FIFO cannot block the host's thread. At
// most `maxBytes` are read; a file that is or grows larger raises. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "kadrel/base/ZKRef.h"
#include "kadrel/io/IZKChannel.h"
#include "win32posix/win32.h"

namespace kadrel::data {
class IZKString;
}
namespace kadrel::io {
class Win32FileChannel;
}

namespace quaxo::extension {

class BoundedFileChannel final : public kadrel::io::IZKChannel {
 public:
  // Autoreleased. Raises ZKIllegalArgument "'%@' is not a regular file" or "'%@' is larger
  // than %lld bytes", or the system error of the attribute query or the open.
  static BoundedFileChannel* Open(const kadrel::data::IZKString* path, int64_t maxBytes);
  // The same for a caller that has just queried the path's own attributes (not following a
  // link), so that they are not asked for again.
  static BoundedFileChannel* Open(const kadrel::data::IZKString* path, int64_t maxBytes,
                                  const WIN32_FILE_ATTRIBUTE_DATA& attributes);

  // Raises "'%@' is larger than %lld bytes" once more than the bound would have been read.
  int32_t Read(void* buffer, int32_t count) override;
  // Not writable: raises ZKUnsupportedOperation.
  int32_t Write(const void* buffer, int32_t count) override;
  void Flush() override {}
  void Close() override;
  HANDLE Handle() const override;

 private:
  BoundedFileChannel(const kadrel::data::IZKString* path, kadrel::io::Win32FileChannel* file, int64_t maxBytes);
  ~BoundedFileChannel() override;

  kadrel::ZKRef<const kadrel::data::IZKString> m_path;
  kadrel::ZKRef<kadrel::io::Win32FileChannel> m_file;  // null for a file read as empty
  int64_t m_remaining;
  int64_t m_maxBytes;
};

// The whole file through a BoundedFileChannel, as bytes.
std::string ReadBoundedFile(const kadrel::data::IZKString* path, int64_t maxBytes);
// The same into `bytes` (emptied first), reusing its storage.
void ReadBoundedFile(const kadrel::data::IZKString* path, int64_t maxBytes, std::string* bytes);
// The same with the path's attributes already queried, as Open takes them.
void ReadBoundedFile(const kadrel::data::IZKString* path, int64_t maxBytes, const WIN32_FILE_ATTRIBUTE_DATA& attributes,
                     std::string* bytes);

}  // namespace quaxo::extension
