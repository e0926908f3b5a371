/*
 * Opens the channel, marks an empty file as UTF-8 and only then wraps the channel in a log, so the
 * mark precedes the first line.
 */
#include "kadrel/util/OpenFileLog.h"

#include "kadrel/base/Throw.h"
#include "kadrel/io/FileOpenFlags.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Win32FileChannel.h"

namespace kadrel::util {

StdStreamLog* OpenFileLog(const data::IZKString* path, bool append) {
  if (path == nullptr) base::ThrowNullPtr();
  int32_t flags = io::FileOpenFlags::Write | io::FileOpenFlags::Append | io::FileOpenFlags::Create |
                  io::FileOpenFlags::WriteThrough;
  if (!append) flags |= io::FileOpenFlags::Truncate;
  io::Win32FileChannel* channel = io::OpenFileChannel(path, flags);
  // Tests the size, not append: an existing file of 0 bytes gets the mark too.
  if (channel->Size() == 0) {
    static const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    channel->Write(kByteOrderMark, sizeof kByteOrderMark);
  }
  return StdStreamLog::New(channel);
}

}  // namespace kadrel::util
