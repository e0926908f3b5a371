// Intake of a package: paths, the verifier's private temporary folders and the unpacking of an
// archive. Any thread, one verification at a time (the current folder is process-wide).
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace mopaksign {

// Largest number of bytes an archive may unpack to, counted as they are written.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;

// UTF-16 paths of the interfaces as file-system paths (UTF-8 bytes), and back.
boost::filesystem::path toPath(const std::u16string& path);
std::u16string fromPath(const boost::filesystem::path& path);

// Strict UTF-8 to UTF-16 (an empty or malformed text names the current folder), made absolute.
std::u16string pathFromUtf8(const std::string& text);

// Joined to the current folder when relative; the parent made canonical when it exists. Empty
// when no current folder can be found.
std::u16string makeAbsolutePath(const std::u16string& path);

// The platform layer's current folder, or empty.
std::u16string currentDirectoryFromRuntime();

// The current folder as the file-system library reports it, else the layer's; false when neither
// knows it.
bool currentFolder(boost::filesystem::path& folder);

// The canonical form (links, "." and ".." resolved), against the current folder when relative.
// Unlike boost::filesystem::canonical's default, an absolute path needs no current folder.
boost::filesystem::path canonicalPath(const boost::filesystem::path& path);

// A new, empty folder "mopaksign" + 16 random hexadecimal digits in the layer's temporary folder
// (private to the user), made 0700; the empty text on failure.
std::string makeTempDirectory();

// Removes the folder with everything in it; failures are swallowed.
void removeTempDirectory(const std::u16string& path);

// Unpacks the archive into `folder` (new and empty) with libzip. False for a damaged archive and
// for one that could reach outside the folder or overwrite itself: an entry name that is empty,
// absolute, holds "..", '\', a drive prefix or a zero byte; a link entry; two entries of one
// name once "." components and repeated or trailing separators are folded; more than
// `maxBytes` unpacked in all. Never throws.
bool unzipPackage(const std::u16string& archive, const std::u16string& folder);
bool unzipPackage(const std::u16string& archive, const std::u16string& folder, std::uint64_t maxBytes);

// The limit verifyPackage passes to unzipPackage: kMaxUnpackedBytes unless a test lowered it.
std::uint64_t unpackByteLimit();
void setUnpackByteLimitForTests(std::uint64_t maxBytes);

}  // namespace mopaksign
