// Joining, normalising and splitting paths. Paths are the platform's: on this POSIX build '/'
// separates, and where Windows code turns '/' into '\' these functions turn '\' into '/' (the
// mirror rule), so a Windows-style name cannot hide a separator. Every function raises
// ZKNullPtr for a null path and returns autoreleased strings; none keeps state.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace kadrel::io {

// `a` and `b` joined by the shell's PathCombineW after `ToBackslashes`, every foreign
// separator of the result turned into the platform's. Raises "PathCombine('%@, %@') failed"
// when the shell refuses (for example a result longer than its buffer).
const data::IZKString* CombinePath(const data::IZKString* a, const data::IZKString* b);
// A path that starts or ends with a foreign separator is copied with every foreign separator
// turned into the platform's; any other path is returned unchanged.
const data::IZKString* ToBackslashes(const data::IZKString* path);
// The canonical form without its last component; the empty string for an empty path. Raises
// "PathCanonicalize('%@') failed" when the shell refuses.
const data::IZKString* ParentDirectory(const data::IZKString* path);
// The absolute, lexically folded path (links are not resolved).
const data::IZKString* FullPath(const data::IZKString* path);
// The last component, without one trailing separator of either kind. Never raises for a
// non-null path.
const data::IZKString* FileName(const data::IZKString* path);

}  // namespace kadrel::io
