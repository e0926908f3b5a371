// The kernel object behind a file handle (CreateFileW, GetStdHandle).
#pragma once

#include <string>

#include "Handles.h"

namespace win32posix {

class FileObject : public KernelObject {
 public:
  FileObject(int descriptor, bool ownsDescriptor, std::string path, DWORD access, DWORD shareMode, DWORD flags,
             bool regular)
      : descriptor(descriptor),
        ownsDescriptor(ownsDescriptor),
        path(std::move(path)),
        access(access),
        shareMode(shareMode),
        flags(flags),
        regular(regular) {}
  // Closed with the object, not at the last CloseHandle: a call still running on another thread
  // keeps the object, and so its descriptor, alive.
  ~FileObject() override;

  const int descriptor;
  // False for the standard handles, whose descriptors stay open.
  const bool ownsDescriptor;
  const std::string path;
  const DWORD access;
  const DWORD shareMode;  // recorded only: POSIX cannot refuse another opener
  const DWORD flags;
  // A regular file or block device: reads loop to the whole count. A pipe or terminal gives
  // what one read has, as a Windows pipe or console read does.
  const bool regular;

  bool CanRead() const;
  bool CanWrite() const;
};

}  // namespace win32posix
