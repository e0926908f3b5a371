// Questions about files and folders, folder listings and creation, and whole-file reads. All
// raise ZKNullPtr for a null path; other failures are the system errors of the Win32 wrappers.
// No state: any thread may call. Results are autoreleased.
#pragma once

#include <cstdint>
#include <vector>

#include "win32posix/win32.h"

namespace kadrel::data {
class IZKString;
class MutableData;
class MutableList;
}  // namespace kadrel::data
namespace kadrel::util {
class Date;
}

namespace kadrel::io {

class Win32FileChannel;

// Links are followed, so a dangling link does not exist. Never raise for a non-null path.
bool FileExists(const data::IZKString* path);
bool IsDirectory(const data::IZKString* path);
// The names (not paths) of every entry of the folder, hidden ones included, without "." and
// "..", in the order the system gives them. A missing folder raises.
data::MutableList* ListDirectory(const data::IZKString* path);
// The same, with each entry's attributes as the listing found them (a link's own, marked
// FILE_ATTRIBUTE_REPARSE_POINT, not its target's), one per name in `attributes` (emptied first).
data::MutableList* ListDirectory(const data::IZKString* path, std::vector<DWORD>* attributes);
// Creates the folder and its missing parents unless it is already a folder.
void CreateDirectories(const data::IZKString* path);
// The file's last-write time.
util::Date* ModificationDate(const data::IZKString* path);
// The last-write time of attributes already queried, as ModificationDate gives it.
util::Date* ModificationDate(const WIN32_FILE_ATTRIBUTE_DATA& attributes);
// The whole file (at most 2147483647 bytes). With `sharedLock`, a shared lock over the whole
// file is held while reading, waiting while another process holds an exclusive one. A file
// that changes size while it is read raises instead of returning a short or padded buffer.
data::MutableData* ReadFileData(const data::IZKString* path, bool sharedLock);
// Tests only: called by ReadFileData between taking the size and reading, so that a test can
// change the file there. Null (the default) calls nothing. Not for production code.
using ReadFileDataHook = void (*)(const data::IZKString* path);
void SetReadFileDataHookForTesting(ReadFileDataHook hook);
// A file channel opened with the FileOpenFlags.
Win32FileChannel* OpenFileChannel(const data::IZKString* path, int32_t flags);
Win32FileChannel* OpenFileForReading(const data::IZKString* path);

}  // namespace kadrel::io
