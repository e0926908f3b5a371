/*
 * Turns path text into absolute paths, makes and removes temporary folders, and unpacks archives
 * into a folder. unzipPackage opens the archive, scans the raw directory for zero bytes in names,
 * lets planEntries check the entries, and only then writes files, so a refused name leaves the
 * folder untouched. Path functions meet in currentFolder, which asks Boost first and the
 * Windows-style runtime second. The one piece of shared state is the byte limit, which the
 * two-argument unzipPackage reads at each call.
 */
#include "MopakSignLibInternal/PackageIntake.h"

#include <zip.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "MopakSignLibInternal/TextRules.h"
#include "win32posix/win32.h"

namespace fs = boost::filesystem;

namespace mopaksign {

namespace {

// Process-wide and without a lock, so a change affects later two-argument unzipPackage calls. The
// three-argument form ignores it.
std::uint64_t g_unpackByteLimit = kMaxUnpackedBytes;

// Unix file types in the high half of a ZIP entry's external attributes.
constexpr std::uint32_t kUnixFileTypeMask = 0170000;
// A Unix mode of 0120777 masked with 0170000 gives 0120000, a link; 0100644 gives 0100000, a
// regular file.
constexpr std::uint32_t kUnixSymbolicLink = 0120000;

constexpr int kMaxTempFolderTries = 6;

// zip_discard frees the handle without writing to the archive; unpacking has no changes to save.
struct ZipArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The entry's name with "." components and empty ones (repeated or trailing separators) left
// out; empty when the name may not be unpacked at all.
std::string foldedEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return {};
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return {};
  std::string folded;
  std::size_t start = 0;
  // "a//./b/" folds to "a/b". A name made only of separators and dots, such as "./", folds to
  // nothing and is refused like a forbidden one.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (component == "..") return {};
    if (!component.empty() && component != ".") {
      if (!folded.empty()) folded += '/';
      folded += component;
    }
    start = end + 1;
  }
  return folded;
}

bool isLinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Attributes that cannot be read count as a link, so the archive is refused. On the line below,
  // the high half is read as a Unix mode only when the entry says it was made on Unix.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

struct EntryPlan {
  zip_uint64_t index;
  std::string name;  // folded
  bool isFolder;
};

// Checks the whole archive before anything is written; one refused entry refuses all of it. The
// plan keeps folded names, and extraction builds its paths from those, not from the stored ones.
bool planEntries(zip_t* archive, std::vector<EntryPlan>& plan) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return false;
  std::set<std::string> names;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) return false;
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return false;
    const std::string name(raw);
    const std::string folded = foldedEntryName(name);
    if (folded.empty() || isLinkEntry(archive, index)) return false;
    // Folded names are compared, so "a/b" and "a//b" collide, as do a file "a" and a folder "a/".
    // Without this, two entries could claim one path.
    if (!names.insert(folded).second) return false;
    // The trailing "/" that marks a folder is gone from the folded name, so it is read from the
    // stored one. back() is valid because a non-empty folded name needs a non-empty stored one.
    plan.push_back({index, folded, name.back() == '/'});
  }
  return true;
}

bool extractFile(zip_t* archive, const EntryPlan& entry, const fs::path& target, std::uint64_t& written,
                 std::uint64_t maxBytes) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return false;
  std::ofstream out(target.string(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    if (count < 0) return false;
    if (count == 0) break;
    // Counts bytes as they come out, not the size the archive declares, and `written` runs on
    // across entries. With a limit of 100,000 and full chunks of 65,536, the second chunk makes
    // 131,072 and is refused before it is written.
    written += static_cast<std::uint64_t>(count);
    if (written > maxBytes) return false;
    out.write(buffer.data(), count);
    if (!out) return false;
  }
  // Buffered data may reach the disk only now, so a full disk can show up first at close; the
  // stream is tested afterwards.
  out.close();
  return static_cast<bool>(out);
}

std::uint32_t read32(const unsigned char* bytes) {
  // The cast on the top byte keeps the shift out of an int's sign bit, which would spread into the
  // upper half when read64 widens the value.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint16_t read16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
std::uint64_t read64(const unsigned char* bytes) {
  return read32(bytes) | (static_cast<std::uint64_t>(read32(bytes + 4)) << 32);
}

// libzip turns a zero byte inside a stored name into a space, so the central directory's own
// name fields are read for it. False when a name holds a zero byte or the directory cannot be
// read.
bool centralDirectoryNamesHaveNoZeroByte(const fs::path& archivePath) {
  std::ifstream in(archivePath.string(), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  // The end record has 22 fixed bytes and a comment of up to 65,535, and the ZIP64 locator before
  // it takes 20. A tail of that size holds both wherever the record starts.
  const std::uint64_t tailSize = std::min<std::uint64_t>(size, 22 + 65535 + 20);
  std::vector<unsigned char> tail(tailSize);
  in.seekg(static_cast<std::streamoff>(size - tailSize));
  if (!in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tailSize))) return false;
  std::size_t end = std::string::npos;
  // Searches backwards from the last place where 22 bytes still fit. With a tail of 22 bytes, i
  // starts at 1 and the body runs once, for 0; a shorter tail gives no turn.
  for (std::size_t i = tailSize >= 22 ? tailSize - 22 + 1 : 0; i-- > 0;) {
    if (read32(&tail[i]) == 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return false;
  std::uint64_t directorySize = read32(&tail[end + 12]);
  std::uint64_t directoryOffset = read32(&tail[end + 16]);
  // A 32-bit field with all bits set says that the real value is in the ZIP64 record. The locator
  // just before the end record holds that record's position at offset 8.
  if ((directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) && end >= 20 &&
      read32(&tail[end - 20]) == 0x07064b50) {
    const std::uint64_t zip64End = read64(&tail[end - 20 + 8]);
    unsigned char record[56];
    in.seekg(static_cast<std::streamoff>(zip64End));
    if (zip64End > size || !in.read(reinterpret_cast<char*>(record), sizeof record) || read32(record) != 0x06064b50)
      return false;
    directorySize = read64(record + 40);
    directoryOffset = read64(record + 48);
  }
  // Written as a subtraction because offset plus size could wrap around. In a file of 1,000 bytes
  // with offset 900, a size of 200 exceeds the remaining 100 and fails. This also bounds the
  // allocation below by the file size.
  if (directoryOffset > size || directorySize > size - directoryOffset) return false;
  std::vector<unsigned char> directory(directorySize);
  in.seekg(static_cast<std::streamoff>(directoryOffset));
  if (!in.read(reinterpret_cast<char*>(directory.data()), static_cast<std::streamsize>(directorySize))) return false;
  std::size_t at = 0;
  while (at + 46 <= directory.size() && read32(&directory[at]) == 0x02014b50) {
    const std::size_t nameLength = read16(&directory[at + 28]);
    const std::size_t extraLength = read16(&directory[at + 30]);
    const std::size_t commentLength = read16(&directory[at + 32]);
    if (at + 46 + nameLength > directory.size()) return false;
    for (std::size_t i = 0; i < nameLength; ++i) {
      if (directory[at + 46 + i] == 0) return false;
    }
    // A header has 46 fixed bytes followed by name, extra field and comment; a 5-byte name with
    // neither of the others moves on by 51.
    at += 46 + nameLength + extraLength + commentLength;
  }
  return true;
}

}  // namespace

fs::path toPath(const std::u16string& path) { return fs::path(wideToUtf8String(path)); }

std::u16string fromPath(const fs::path& path) { return utf8ToWideString(path.string()); }

std::u16string currentDirectoryFromRuntime() {
  std::vector<WCHAR> buffer(5000);
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  // When the buffer is too small, the call returns the size it needs instead of the length
  // written, so a result not below the buffer size asks for a second try. The folder can change in
  // between, hence the repeated test afterwards.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length == 0 || length >= buffer.size()) return {};
  return std::u16string(buffer.data(), length);
}

bool currentFolder(fs::path& folder) {
  boost::system::error_code error;
  folder = fs::current_path(error);
  if (!error && !folder.empty()) return true;
  folder = toPath(currentDirectoryFromRuntime());
  return !folder.empty();
}

fs::path canonicalPath(const fs::path& path) {
  // An absolute path is resolved without asking for the current folder, so it works even when
  // there is none. canonical throws when the path does not exist.
  if (path.is_absolute()) return fs::canonical(path, path.root_path());
  fs::path base;
  if (!currentFolder(base))
    throw fs::filesystem_error("no current folder", path,
                               boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
  return fs::canonical(path, base);
}

std::u16string makeAbsolutePath(const std::u16string& text) {
  fs::path path = toPath(text);
  if (!path.is_absolute()) {
    fs::path base;
    if (!currentFolder(base)) return {};
    path = path.empty() ? base : base / path;
  }
  const fs::path parent = path.parent_path();
  // Only the parent is resolved. The last component stays as given, so it may be missing, or be a
  // link that keeps its own name. An empty text stands for the current folder.
  if (!parent.empty() && fs::exists(parent)) path = canonicalPath(parent) / path.filename();
  return fromPath(path);
}

std::u16string pathFromUtf8(const std::string& text) { return makeAbsolutePath(utf8ToWideString(text)); }

std::string makeTempDirectory() {
  std::array<WCHAR, 4096> buffer{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return {};
  const fs::path base = toPath(std::u16string(buffer.data(), length));
  if (base.empty()) return {};
  static const char digits[] = "0123456789abcdef";
  // Eight random bytes give 16 hexadecimal digits after the prefix, drawn anew for each attempt.
  // The caller owns the returned folder and removes it with removeTempDirectory; an empty text
  // means that no folder was left behind for it.
  for (int attempt = 0; attempt < kMaxTempFolderTries; ++attempt) {
    std::array<unsigned char, 8> random{};
    if (!NT_SUCCESS(BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return {};
    std::string name = "mopaksign";
    for (unsigned char byte : random) {
      name += digits[byte >> 4];
      name += digits[byte & 0x0F];
    }
    const fs::path folder = base / name;
    boost::system::error_code error;
    // create_directory returns false for a folder that already exists, so an existing one is not
    // taken over.
    if (fs::create_directory(folder, error) && !error) {
      fs::permissions(folder, fs::owner_all, error);
      if (error) {
        fs::remove(folder, error);
        return {};
      }
      return folder.string();
    }
    // Anything but a name already taken ends the attempts.
    boost::system::error_code statusError;
    // symlink_status makes a dangling link count as a taken name too, which leads to another
    // attempt.
    if (!fs::exists(fs::symlink_status(folder, statusError))) return {};
  }
  return {};
}

void removeTempDirectory(const std::u16string& path) {
  if (path.empty()) return;
  boost::system::error_code error;
  // Errors are dropped, so cleaning up does not replace the result of the work before it.
  // remove_all deletes a link itself, not what it points to.
  fs::remove_all(toPath(path), error);
}

std::uint64_t unpackByteLimit() { return g_unpackByteLimit; }

void setUnpackByteLimitForTests(std::uint64_t maxBytes) { g_unpackByteLimit = maxBytes; }

bool unzipPackage(const std::u16string& archive, const std::u16string& folder) {
  return unzipPackage(archive, folder, unpackByteLimit());
}

// A false return may leave files already unpacked in the folder; removing them is up to the
// caller. Exceptions from Boost or from allocation also end as false.
bool unzipPackage(const std::u16string& archivePath, const std::u16string& folderPath, std::uint64_t maxBytes) {
  try {
    const fs::path archiveFile = toPath(archivePath);
    const fs::path folder = toPath(folderPath);
    if (archiveFile.empty() || folder.empty() || !fs::is_regular_file(archiveFile) || !fs::is_directory(folder))
      return false;
    int error = 0;
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(
        zip_open(archiveFile.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive || !centralDirectoryNamesHaveNoZeroByte(archiveFile)) return false;
    std::vector<EntryPlan> plan;
    if (!planEntries(archive.get(), plan)) return false;
    // Declared outside the loop so that the limit covers the whole archive and not each file.
    std::uint64_t written = 0;
    for (const EntryPlan& entry : plan) {
      const fs::path target = folder / entry.name;
      if (entry.isFolder) {
        fs::create_directories(target);
        continue;
      }
      // An archive need not have entries of its own for folders, so the parents are made here.
      fs::create_directories(target.parent_path());
      // Names in the plan are distinct, but one may be a folder made for another: after "a/b", a
      // file entry "a" meets the existing folder and the archive is refused.
      if (fs::exists(fs::symlink_status(target))) return false;
      if (!extractFile(archive.get(), entry, target, written, maxBytes)) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace mopaksign
