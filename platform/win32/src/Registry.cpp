// The registry functions over the two hive files. Every call reads the hive file as it is
// now (no cache). A write takes an exclusive lock on a lock file beside the hive (a lock on
// the hive itself would not survive the rename), re-reads the hive under it, writes a
// temporary file, syncs it, renames it over the hive and syncs the folder: a crash leaves the
// old hive or the new one, never a mix, and concurrent writers lose nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "ConfigFolder.h"
#include "Handles.h"
#include "Internal.h"
#include "RegistryHive.h"
#include "win32posix/handles.h"
#include "win32posix/registry.h"
#include "win32posix/testing.h"

namespace win32posix {
namespace {

enum class Hive { kCurrentUser, kLocalMachine };

// A key is named by its hive and path, not by a pointer into loaded data, because the hive is
// parsed afresh on each call. An empty path means the root.
struct KeyReference {
  Hive hive = Hive::kCurrentUser;
  KeyPath path;
  // Rights fixed when the key was opened; the query, set, enumerate and create paths test their
  // bit here before they touch the data.
  REGSAM access = 0;
};

// What a key handle stands for. It is immutable and holds no descriptor or lock, so an open key
// never blocks a writer, and the key it names may vanish from the file while the handle lives.
class RegistryKeyObject : public KernelObject {
 public:
  explicit RegistryKeyObject(KeyReference key) : key(std::move(key)) {}
  const KeyReference key;
};

// Atomic because a test may swap the hook while another thread is writing; null means no hook.
std::atomic<WIN32POSIX_REGISTRY_WRITE_HOOK> g_writeHook{nullptr};

// Loads the pointer once, so the hook that was tested is the one called even if it is replaced in
// between.
void RunWriteHook(int step) {
  if (WIN32POSIX_REGISTRY_WRITE_HOOK hook = g_writeHook.load()) hook(step);
}

// Owns one descriptor and closes it on every return path. For the lock file, that close is also
// what releases the lock. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports the close's own failure (a deferred write error).
  bool Close() {
    // Ownership is given up before the close, so the destructor does not close the number again,
    // whatever the result.
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The name is used for the hive file, its lock, its temporaries and the root in section headers,
// so changing it would detach existing files.
const char* RootName(Hive hive) { return hive == Hive::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

// Works out the folder only; nothing is created here, so a read leaves the disk untouched.
LSTATUS HiveFolder(Hive hive, std::string* folder) {
  std::string base;
  if (hive == Hive::kLocalMachine) {
    if (!AbsolutePathVariable("WIN32POSIX_MACHINE_DIR", &base)) base = "/etc/win32posix";
    *folder = base + "/registry";
    return ERROR_SUCCESS;
  }
  if (LSTATUS status = static_cast<LSTATUS>(UserConfigFolder(&base))) return status;
  *folder = base + "/win32posix/registry";
  return ERROR_SUCCESS;
}

// For the machine hive in its default place this gives
// /etc/win32posix/registry/HKEY_LOCAL_MACHINE.reg.
std::string HiveFile(const std::string& folder, Hive hive) { return folder + '/' + RootName(hive) + ".reg"; }
// Longer than the hive's own file name and different from the lock's, so the cleanup by prefix
// matches neither of them, nor the other hive's temporaries.
std::string TemporaryPrefix(Hive hive) { return std::string(RootName(hive)) + ".reg.tmp-"; }

// Makes every missing folder of `path`, each 0700.
LSTATUS MakeFolders(const std::string& path) {
  // Starts at 1 to skip the leading slash and runs to size() inclusive so the last folder is made
  // too: "/etc/win32posix" stops at 4 for "/etc" and at 15 for the whole path.
  for (size_t position = 1; position <= path.size(); ++position) {
    if (position < path.size() && path[position] != '/') continue;
    std::string prefix = path.substr(0, position);
    // EEXIST is the normal case and also covers another process making the folder first. Folders
    // that exist keep their mode.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

// Reads the hive as it is now; a missing file is an empty hive. `info` gets the file's status
// (st_nlink 0 when it does not exist).
LSTATUS LoadHive(Hive hive, RegistryHive* result, struct stat* info = nullptr) {
  std::string folder;
  if (LSTATUS status = HiveFolder(hive, &folder)) return status;
  const std::string path = HiveFile(folder, hive);
  *result = RegistryHive(RootName(hive));
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  // Readers take no lock: a writer replaces the file by rename, so this descriptor goes on reading
  // one complete version.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // ENOTDIR counts as missing as well: part of the path is not a folder, so no hive can be there.
  if (file.Get() < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_SUCCESS : ErrorFromErrno(errno);
  if (info != nullptr && ::fstat(file.Get(), info) != 0) return ErrorFromErrno(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return ErrorFromErrno(errno);
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  *result = ParseHive(text, RootName(hive), [&](int line, const std::string& message) {
    // A bad line is reported and reading goes on. With no cache, the same warning appears at each
    // load until the file is changed.
    std::fprintf(stderr, "win32posix: %s:%d: %s\n", path.c_str(), line, message.c_str());
  });
  return ERROR_SUCCESS;
}

// Loops because write may accept fewer bytes than asked; a signal before any byte was written is
// simply retried.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

// Temporary files left by writers that died: only a writer holding the lock makes them, so
// under the lock every one of them is stale.
void RemoveStaleTemporaries(const std::string& folder, Hive hive) {
  DIR* listing = ::opendir(folder.c_str());
  // Cleanup is best effort: a folder that cannot be listed does not stop the write.
  if (listing == nullptr) return;
  const std::string prefix = TemporaryPrefix(hive);
  while (struct dirent* entry = ::readdir(listing))
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
      ::unlink((folder + '/' + entry->d_name).c_str());
  ::closedir(listing);
}

// Runs `change` on the current hive under the hive's lock and stores the result atomically.
// Nothing is written when `change` fails.
LSTATUS ModifyHive(Hive hive, const std::function<LSTATUS(RegistryHive&)>& change) {
  std::string folder;
  if (LSTATUS status = HiveFolder(hive, &folder)) return status;
  // The folders come first, since the lock file lives in the same one as the hive.
  if (LSTATUS status = MakeFolders(folder)) return status;
  const std::string path = HiveFile(folder, hive);
  const std::string lockPath = folder + '/' + RootName(hive) + ".lock";

  // The lock file is neither renamed nor deleted here, so writers all lock the same file. Each
  // call opens its own descriptor, and flock belongs to that opening, so threads of one process
  // exclude each other too. Declared before the other descriptors, it is closed last.
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.Get() < 0) return ErrorFromErrno(errno);
  while (::flock(lock.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return ErrorFromErrno(errno);
  RunWriteHook(WIN32POSIX_REGISTRY_WRITE_LOCKED);

  RegistryHive current(RootName(hive));
  struct stat info;
  // Whatever the caller loaded earlier may be out of date by now; `change` has to work on this
  // copy. `info` supplies the mode for the replacement file.
  if (LSTATUS status = LoadHive(hive, &current, &info)) return status;
  // Runs before a temporary file exists, so a refused change has nothing to clean up.
  if (LSTATUS status = change(current)) return status;

  RemoveStaleTemporaries(folder, hive);
  // In the hive's own folder, because rename is atomic only within one file system.
  std::string temporary = folder + '/' + TemporaryPrefix(hive) + "XXXXXX";
  // mkostemp replaces the X's in place, so from here on `temporary` holds the real name that the
  // rename and the unlinks need.
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));  // 0600
  if (file.Get() < 0) return ErrorFromErrno(errno);
  // Takes the error by value: the close and the unlink below may overwrite errno before it is
  // translated.
  auto fail = [&](int error) {
    file.Reset();
    ::unlink(temporary.c_str());
    return ErrorFromErrno(error);
  };
  // An existing hive keeps its permissions (an administrator may have opened the machine hive
  // to every user).
  if (info.st_nlink != 0 && ::fchmod(file.Get(), info.st_mode & 07777) != 0) return fail(errno);
  // The data must reach the disk before the rename; otherwise a crash could leave the hive's name
  // on a file with missing content.
  if (!WriteAll(file.Get(), FormatHive(current)) || ::fsync(file.Get()) != 0) return fail(errno);
  // `fail` is not used here because Close has already given up the descriptor, even when it
  // reports an error.
  if (!file.Close()) {
    int error = errno;
    ::unlink(temporary.c_str());
    return ErrorFromErrno(error);
  }
  // At this point the new file is complete and the old hive is still in place, with the lock held.
  RunWriteHook(WIN32POSIX_REGISTRY_WRITE_BEFORE_RENAME);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return ErrorFromErrno(error);
  }
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. The result is ignored because readers already see the new
  // hive, so the change can no longer be reported as not made.
  if (directory.Get() >= 0) ::fsync(directory.Get());
  return ERROR_SUCCESS;
}

// Turns a requested mask into the specific rights that later checks test. A generic read request,
// for example, keeps its own bit and gains KEY_READ; a maximum-allowed request gains
// KEY_ALL_ACCESS.
REGSAM NormalizeAccess(REGSAM desired) {
  constexpr REGSAM kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericExecute = 0x20000000,
                   kGenericAll = 0x10000000, kMaximumAllowed = 0x02000000;
  // The two WOW64 flags choose between registry views; a hive here has one view, so they are
  // dropped.
  REGSAM access = desired & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (desired & (kGenericRead | kGenericExecute)) access |= KEY_READ;
  if (desired & kGenericWrite) access |= KEY_WRITE;
  if (desired & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  return access;
}

// Turns a caller's key into a reference. The two predefined roots are not in the handle table, so
// they are recognised first and get full access.
LSTATUS ResolveKey(HKEY key, KeyReference* reference) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    reference->hive = key == HKEY_CURRENT_USER ? Hive::kCurrentUser : Hive::kLocalMachine;
    reference->path.clear();
    reference->access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  // The shared pointer keeps the object alive during the copy, so another thread closing the
  // handle does not disturb this call.
  std::shared_ptr<RegistryKeyObject> object = LookUpHandleAs<RegistryKeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) return ERROR_INVALID_HANDLE;
  *reference = object->key;
  return ERROR_SUCCESS;
}

// The hive file has no escape for control characters, and a line break in a name would
// change the file's structure.
bool HasControlCharacter(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Appends `subKey` to the base path. Base {Software} with Vendor\App gives {Software, Vendor,
// App}; an empty `subKey` gives the base itself, and doubled or trailing backslashes vanish in
// SplitKeyPath.
LSTATUS SubKeyPath(const std::string& subKey, const KeyReference& base, KeyPath* path) {
  if (!subKey.empty() && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  if (HasControlCharacter(subKey)) return ERROR_INVALID_PARAMETER;
  *path = base.path;
  for (std::string& name : SplitKeyPath(subKey)) path->push_back(std::move(name));
  return ERROR_SUCCESS;
}

// The hive of an open key, checking that the key still exists (another process may have
// removed it from the file).
LSTATUS LoadKey(const KeyReference& key, RegistryHive* hive) {
  if (LSTATUS status = LoadHive(key.hive, hive)) return status;
  return hive->KeyExists(key.path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY NewKeyHandle(KeyReference reference) {
  HANDLE handle = InsertHandle(std::make_shared<RegistryKeyObject>(std::move(reference)));
  return reinterpret_cast<HKEY>(handle);
}

// The types whose data is text and is converted for "A" callers; other types pass through byte for
// byte.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Joins little-endian byte pairs into UTF-16 units. An odd last byte is dropped: 41 00 42 gives
// the single unit 0x0041.
std::u16string UnitsOf(const std::vector<uint8_t>& data) {
  std::u16string units;
  for (size_t i = 0; i + 1 < data.size(); i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return units;
}

// The bytes a caller of the "A" or "W" form sees.
std::vector<uint8_t> CallerBytes(const HiveValue& value, bool ansi) {
  if (!ansi || !IsStringType(value.type)) return value.data;
  std::u16string units = UnitsOf(value.data);
  // The length is passed explicitly, so stored zeros, including the terminator and those inside a
  // REG_MULTI_SZ, survive. Sizes differ between the forms: U+00E9 plus its terminator is 4 bytes
  // for "W" and 3 for "A".
  std::string text = Utf8FromUtf16(units.data(), units.size());
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The inverse of CallerBytes: the hive holds strings as UTF-16LE whichever form wrote them. No
// terminator is added, so the caller's size has to count it.
std::vector<uint8_t> StoredBytes(DWORD type, const BYTE* data, DWORD size, bool ansi) {
  if (size == 0) return {};
  if (!ansi || !IsStringType(type)) return std::vector<uint8_t>(data, data + size);
  std::u16string units = Utf16FromUtf8(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  for (char16_t unit : units) {
    // Low byte first: unit 0x20AC is stored as AC 20.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Serves both a size query (null `data`) and a real read. The type is reported even when the
// buffer turns out too small.
LSTATUS CopyData(const std::vector<uint8_t>& bytes, DWORD type, LPDWORD typeOut, LPBYTE data, LPDWORD size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  if (typeOut != nullptr) *typeOut = type;
  if (size == nullptr) return ERROR_SUCCESS;
  if (data != nullptr) {
    // All or nothing: a 10-byte value with a 4-byte buffer leaves the buffer alone, sets the size
    // to 10 and returns ERROR_MORE_DATA.
    if (*size < bytes.size()) {
      *size = static_cast<DWORD>(bytes.size());
      return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data(), which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  *size = static_cast<DWORD>(bytes.size());
  return ERROR_SUCCESS;
}

// Opens `subKey` of `key`; with `create`, a missing one is made first (`disposition`, may be
// null, tells which).
LSTATUS ReachKey(HKEY key, const std::string& subKey, REGSAM desired, bool create, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  KeyReference base;
  if (LSTATUS status = ResolveKey(key, &base)) return status;
  KeyPath path;
  if (LSTATUS status = SubKeyPath(subKey, base, &path)) return status;
  RegistryHive hive(RootName(base.hive));
  if (LSTATUS status = LoadKey(base, &hive)) return status;
  bool created = false;
  // The handle keeps the spelling used in the file, not the caller's.
  KeyPath stored = hive.StoredCase(path);
  // An existing key is opened from this snapshot without taking the write lock.
  if (!hive.KeyExists(path)) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    // The parent's right matters only when something must be made; opening an existing key does
    // not look at it.
    if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    LSTATUS status = ModifyHive(base.hive, [&](RegistryHive& current) -> LSTATUS {
      // Between the load above and the lock, another process may have removed the base key, so it
      // is checked again.
      if (!current.KeyExists(base.path)) return ERROR_KEY_DELETED;
      // False when another writer made the key in the meantime; the caller is then told that it
      // was opened, not created.
      created = current.CreateKey(path);
      stored = current.StoredCase(path);
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  *result = NewKeyHandle({base.hive, stored, NormalizeAccess(desired)});
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// An empty name selects the key's default value. `value` points into the local hive, so its bytes
// are copied out before the function returns.
LSTATUS QueryValue(HKEY key, const std::string& name, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
  KeyReference reference;
  if (LSTATUS status = ResolveKey(key, &reference)) return status;
  if (!(reference.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  RegistryHive hive(RootName(reference.hive));
  if (LSTATUS status = LoadKey(reference, &hive)) return status;
  const HiveValue* value = hive.FindValue(reference.path, name);
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  return CopyData(CallerBytes(*value, ansi), value->type, type, data, size);
}

LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size, bool ansi) {
  KeyReference reference;
  if (LSTATUS status = ResolveKey(key, &reference)) return status;
  if (!(reference.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Only the name is checked: data with control characters can still be stored, because
  // FormatValue falls back to hexadecimal.
  if (HasControlCharacter(name)) return ERROR_INVALID_PARAMETER;
  // Must come before StoredBytes, which reads `size` bytes from the pointer.
  if (data == nullptr && size != 0) return ERROR_NOACCESS;
  HiveValue value;
  value.name = name;
  value.type = type;
  value.data = StoredBytes(type, data, size, ansi);
  return ModifyHive(reference.hive, [&](RegistryHive& current) -> LSTATUS {
    // Without this check the SetValue below would bring a removed key back, since it makes a
    // missing section. Moving `value` is fine because ModifyHive runs the change at most once.
    if (!current.KeyExists(reference.path)) return ERROR_KEY_DELETED;
    current.SetValue(reference.path, std::move(value));
    return ERROR_SUCCESS;
  });
}

// `copyName` writes the name into the caller's buffer of `capacity` characters; false when
// it (with its terminator) does not fit.
LSTATUS EnumValue(HKEY key, DWORD index, LPDWORD nameLength, bool ansi,
                  const std::function<bool(const std::string& name, DWORD capacity, DWORD* length)>& copyName,
                  LPDWORD type, LPBYTE data, LPDWORD size) {
  KeyReference reference;
  if (LSTATUS status = ResolveKey(key, &reference)) return status;
  if (!(reference.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  RegistryHive hive(RootName(reference.hive));
  if (LSTATUS status = LoadKey(reference, &hive)) return status;
  // The index counts values in file order at this moment. Writes through SetValue replace in place
  // or append, so they do not shift the earlier indexes of a running enumeration.
  std::vector<const HiveValue*> values = hive.Values(reference.path);
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const HiveValue& value = *values[index];
  DWORD length = 0;
  // The name goes first. If it does not fit, `nameLength` stays as it was; if only the data does
  // not fit, the name has already been delivered.
  if (!copyName(value.name, *nameLength, &length)) return ERROR_MORE_DATA;
  *nameLength = length;
  return CopyData(CallerBytes(value, ansi), value.type, type, data, size);
}

// `capacity` counts the terminator and the returned length does not: "Path" needs a capacity of 5
// and reports 4.
template <typename Char>
bool CopyName(const std::basic_string<Char>& name, Char* buffer, DWORD capacity, DWORD* length) {
  if (buffer == nullptr || name.size() + 1 > capacity) return false;
  std::memcpy(buffer, name.data(), name.size() * sizeof(Char));
  buffer[name.size()] = 0;
  *length = static_cast<DWORD>(name.size());
  return true;
}

}  // namespace
}  // namespace win32posix

using win32posix::Utf8FromUtf16;

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return win32posix::ReachKey(key, Utf8FromUtf16(subKey), desired, false, result, nullptr);
}

// A null `subKey` becomes the empty path, which opens a second handle to the key itself.
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return win32posix::ReachKey(key, subKey == nullptr ? "" : subKey, desired, false, result, nullptr);
}

// The class, options and security arguments are accepted and ignored; nothing of them is stored.
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired,
                               const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return win32posix::ReachKey(key, Utf8FromUtf16(subKey), desired, true, result, disposition);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, const SECURITY_ATTRIBUTES*,
                               PHKEY result, LPDWORD disposition) {
  return win32posix::ReachKey(key, subKey == nullptr ? "" : subKey, desired, true, result, disposition);
}

// Names are UTF-8 inside, so the name is converted here; string data goes out in its stored
// UTF-16.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return win32posix::QueryValue(key, Utf8FromUtf16(valueName), false, type, data, dataSize);
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return win32posix::QueryValue(key, valueName == nullptr ? "" : valueName, true, type, data, dataSize);
}

// `dataSize` is in bytes, not characters, and the data is stored unchanged.
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  return win32posix::SetValue(key, Utf8FromUtf16(valueName), type, data, dataSize, false);
}

// Text data is taken as UTF-8 and converted before it is stored, so a "W" reader gets UTF-16.
LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  return win32posix::SetValue(key, valueName == nullptr ? "" : valueName, type, data, dataSize, true);
}

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize) {
  return win32posix::EnumValue(
      key, index, nameLength, false,
      [&](const std::string& text, DWORD capacity, DWORD* length) {
        // Converted before the capacity check, so both lengths count UTF-16 units; the "A" form
        // counts UTF-8 bytes.
        return win32posix::CopyName(win32posix::Utf16FromUtf8(text.data(), text.size()), name, capacity, length);
      },
      type, data, dataSize);
}

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize) {
  return win32posix::EnumValue(
      key, index, nameLength, true,
      [&](const std::string& text, DWORD capacity, DWORD* length) {
        return win32posix::CopyName(text, name, capacity, length);
      },
      type, data, dataSize);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                                PFILETIME lastWriteTime) {
  using namespace win32posix;
  KeyReference reference;
  if (LSTATUS status = ResolveKey(key, &reference)) return status;
  if (!(reference.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  RegistryHive hive(RootName(reference.hive));
  struct stat info;
  // LoadHive rather than LoadKey, because the file's status is needed for the time below; the
  // existence check therefore follows by hand.
  if (LSTATUS status = LoadHive(reference.hive, &hive, &info)) return status;
  if (!hive.KeyExists(reference.path)) return ERROR_KEY_DELETED;
  if (keyClass != nullptr) {
    // The class is reported as empty, so a buffer needs room for the terminator alone.
    if (classLength == nullptr || *classLength < 1) return ERROR_MORE_DATA;
    keyClass[0] = 0;
  }
  if (classLength != nullptr) *classLength = 0;
  // Name lengths are in UTF-16 units without a terminator; data sizes are in stored bytes, so a
  // string's terminator counts.
  DWORD longestSubKey = 0, longestName = 0, largestData = 0;
  std::vector<std::string> names = hive.SubkeyNames(reference.path);
  for (const std::string& name : names)
    longestSubKey = std::max(longestSubKey, static_cast<DWORD>(Utf16FromUtf8(name.data(), name.size()).size()));
  std::vector<const HiveValue*> list = hive.Values(reference.path);
  for (const HiveValue* value : list) {
    longestName =
        std::max(longestName, static_cast<DWORD>(Utf16FromUtf8(value->name.data(), value->name.size()).size()));
    largestData = std::max(largestData, static_cast<DWORD>(value->data.size()));
  }
  if (subKeys != nullptr) *subKeys = static_cast<DWORD>(names.size());
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = longestSubKey;
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (values != nullptr) *values = static_cast<DWORD>(list.size());
  if (maxValueNameLength != nullptr) *maxValueNameLength = longestName;
  if (maxValueLength != nullptr) *maxValueLength = largestData;
  if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
  if (lastWriteTime != nullptr) {
    uint64_t time = 0;
    // The time is that of the whole hive file, shared by its keys; a missing file gives 0.
    // FILETIME counts 100 ns steps from 1601, hence the added seconds: 1 s and 500 ns after 1970
    // gives 11644473601 * 10000000 + 5 = 116444736010000005.
    if (info.st_nlink != 0)
      time = (static_cast<uint64_t>(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
             static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
    lastWriteTime->dwLowDateTime = static_cast<DWORD>(time);
    lastWriteTime->dwHighDateTime = static_cast<DWORD>(time >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  using namespace win32posix;
  // The roots own no handle, so closing them succeeds and changes nothing.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  HANDLE handle = reinterpret_cast<HANDLE>(key);
  // The type is checked first so that a handle to some other kind of object is not closed through
  // this function.
  if (!LookUpHandleAs<RegistryKeyObject>(handle)) return ERROR_INVALID_HANDLE;
  return CloseHandle(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Null removes the hook. It runs on the writing thread with the hive's lock held, so a hook that
// writes to the same hive would wait for itself forever.
void WINAPI Win32PosixTestSetRegistryWriteHook(WIN32POSIX_REGISTRY_WRITE_HOOK hook) { win32posix::g_writeHook = hook; }
