// Lexical path text shared by the file functions and the shell path functions.
#pragma once

#include <string>
#include <string_view>

#include "win32posix/types.h"

namespace win32posix {

// Folds a '/' path without looking at the file system: repeated '/' and "." components go, ".."
// removes the component before it (dropped at the root, kept at the start of a relative path),
// a trailing '/' stays. A non-empty relative path that folds away entirely gives ".".
// True when FoldPath would give the path back unchanged: no empty, "." or ".." part.
bool IsFoldedPath(std::u16string_view path);
std::u16string FoldPath(std::u16string_view path);

// Windows' convention for a text returned in a caller's buffer: the length without the
// terminator when it fits `size` units with its terminator, else the size needed with it (the
// buffer then untouched).
DWORD CopyTextOut(const std::u16string& text, DWORD size, LPWSTR buffer);

// The current folder in UTF-16; false with the last error set.
bool CurrentFolder(std::u16string* folder);

}  // namespace win32posix
