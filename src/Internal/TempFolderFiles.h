// The library's own files in the per-user temporary folder (the log file and the installation
// dump). Names made from host texts cannot leave the folder, an existing link at a file's name
// is never followed, and a replaced file is replaced whole. No state; any thread may call.
#pragma once

#include <string>

namespace kadrel::data {
class IZKString;
}
namespace kadrel::io {
class Win32FileChannel;
}

namespace quaxo::internal {

// The text with every path separator ('/' and '\'), control character and ':' turned into
// '_' and every ".." into "__", so that it can only ever be part of one file name.
std::string SafeFileNamePart(const std::string& text);

// The file at `path` opened for writing at its end, emptied, created when missing; autoreleased.
// Null, with nothing written or emptied, when the name is a symbolic link (or any other name
// for a file that is not a plain file with one name). Other failures raise the file errors.
kadrel::io::Win32FileChannel* OpenPlainFileForWriting(const kadrel::data::IZKString* path);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so that a reader sees
// the old file or the new one, never a mix. False, leaving `path` as it was, when `path` is a
// symbolic link or the file cannot be written or renamed.
bool ReplaceFileWhole(const kadrel::data::IZKString* path, const std::string& bytes);

}  // namespace quaxo::internal
