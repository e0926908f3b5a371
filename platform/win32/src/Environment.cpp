/*
 * Serves the Windows environment calls from a list of its own, filled from environ when Block() is
 * first called. Later changes stay in that list and are not written back to environ, so getenv
 * does not see them. Names and values are held as bytes: the W functions convert to and from UTF-8
 * at the edge, while the A functions pass the bytes through. One mutex guards the list, and
 * results leave it as copies.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Internal.h"
#include "win32posix/environment.h"

extern char** environ;

namespace win32posix {
namespace {

// Takes HOME as an argument because the EnvironmentBlock constructor needs it too, and calling
// Block() from there would re-enter the initialization of its static.
bool ProfileFolderFrom(const char* home, std::string* folder);

struct Variable {
  std::string name;  // bytes as POSIX gave them, or UTF-8 when set through the layer
  std::string value;
};

// The block keeps the POSIX order, then the defaults, then new variables in the order set.
class EnvironmentBlock {
 public:
  EnvironmentBlock() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const char* equals = std::strchr(*entry, '=');
      // An entry without '=' or with an empty name could not be looked up by name, so it is left
      // out.
      if (equals == nullptr || equals == *entry) continue;
      std::string name(*entry, static_cast<size_t>(equals - *entry));
      if (Find(name) != variables_.end()) continue;  // the first of duplicate entries wins, as getenv
      variables_.push_back({std::move(name), equals + 1});
    }
    // Defaults only fill gaps: a variable the process was started with always wins.
    std::string profile;
    // The pointer from Value("HOME") is used up before push_back, which may move the strings it
    // points into.
    if (Find("USERPROFILE") == variables_.end() && ProfileFolderFrom(Value("HOME"), &profile))
      variables_.push_back({"USERPROFILE", profile});
    if (Find("CommonProgramFiles") == variables_.end())
      variables_.push_back({"CommonProgramFiles", "/usr/local/share"});
  }

  bool Get(const std::string& name, std::string* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = Find(name);
    if (found == variables_.end()) return false;
    *value = found->value;
    return true;
  }

  // Null removes the variable, and removing an absent one does nothing; "" keeps it with an empty
  // value. A replaced variable keeps its place in the order.
  void Set(const std::string& name, const char* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = Find(name);
    if (value == nullptr) {
      if (found != variables_.end()) variables_.erase(found);
    } else if (found != variables_.end()) {
      found->value = value;
    } else {
      variables_.push_back({name, value});
    }
  }

  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> entries;
    entries.reserve(variables_.size());
    for (const Variable& variable : variables_) entries.push_back(variable.name + "=" + variable.value);
    return entries;
  }

 private:
  // Names match by exact bytes, so "Path" and "PATH" are two variables. Callers hold mutex_ for as
  // long as they use the iterator; the constructor needs no lock, as no other thread has the block
  // yet.
  std::vector<Variable>::iterator Find(const std::string& name) {
    for (auto it = variables_.begin(); it != variables_.end(); ++it)
      if (it->name == name) return it;
    return variables_.end();
  }

  const char* Value(const std::string& name) {
    auto found = Find(name);
    return found == variables_.end() ? nullptr : found->value.c_str();
  }

  std::mutex mutex_;
  std::vector<Variable> variables_;
};

EnvironmentBlock& Block() {
  static EnvironmentBlock* block = new EnvironmentBlock;  // never destroyed: read until the very end
  return *block;
}

bool IsValidName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

// Copies `value` into a caller's buffer with the Windows size rules.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& value, Char* buffer, DWORD size) {
  // Sizes count characters: "abc" needs 4. With size 3 nothing is written and 4 is returned; with
  // size 4 the text is copied and 3 is returned, without the terminator.
  if (buffer == nullptr || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(Char));
  // An empty value returns 0 like a failure; callers tell them apart by the last error.
  if (value.empty()) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value.size());
}

bool ProfileFolderFrom(const char* home, std::string* folder) {
  if (home != nullptr && home[0] == '/') {  // a relative HOME names no folder
    *folder = home;
    return true;
  }
  std::string name;
  return AccountOfEffectiveUser(&name, folder) && !folder->empty();
}

}  // namespace

// The strings in the result point into the local buffer, so they are copied out before returning.
// A home that is not absolute comes back empty with true, which is why ProfileFolderFrom also
// tests for empty.
bool AccountOfEffectiveUser(std::string* name, std::string* home) {
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) return false;
  *name = result->pw_name != nullptr ? result->pw_name : "";
  *home = result->pw_dir != nullptr && result->pw_dir[0] == '/' ? result->pw_dir : "";
  return true;
}

// Reads HOME anew on each call, so it follows a later change, whereas the USERPROFILE default is
// fixed when the block is built.
bool ProfileFolderUtf8(std::string* folder) {
  std::string home;
  return ProfileFolderFrom(Block().Get("HOME", &home) ? home.c_str() : nullptr, folder);
}

bool EnvironmentValueUtf8(const char* name, std::string* value) {
  if (name == nullptr) return false;
  return Block().Get(name, value);
}

std::vector<std::string> EnvironmentBlockUtf8() { return Block().Entries(); }

}  // namespace win32posix

using namespace win32posix;

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (name == nullptr) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  std::string value;
  std::string utf8Name = Utf8FromUtf16(name);
  // A malformed name counts as not found here, but as an invalid parameter when setting.
  if (!IsValidName(utf8Name) || !Block().Get(utf8Name, &value)) return Fail<DWORD>(ERROR_ENVVAR_NOT_FOUND, 0);
  return CopyOut(Utf16FromUtf8(value.data(), value.size()), buffer, size);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  std::string value;
  if (!IsValidName(name) || !Block().Get(name, &value)) return Fail<DWORD>(ERROR_ENVVAR_NOT_FOUND, 0);
  return CopyOut(value, buffer, size);
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (name == nullptr || !IsValidName(name)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  Block().Set(name, value);
  return TRUE;
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (name == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::string utf8Value = Utf8FromUtf16(value);
  // Null must stay null, since an empty string would set the variable instead of removing it.
  return SetEnvironmentVariableA(Utf8FromUtf16(name).c_str(), value == nullptr ? nullptr : utf8Value.c_str());
}

LPWSTR WINAPI GetEnvironmentStringsW(void) {
  // A=1 and B=2 become "A=1\0B=2\0\0", 9 units. The text is a snapshot, which later changes do not
  // reach.
  std::u16string text;
  for (const std::string& entry : Block().Entries()) {
    text += Utf16FromUtf8(entry.data(), entry.size());
    text += u'\0';
  }
  if (text.empty()) text += u'\0';  // an empty block is still ended by two zeros
  text += u'\0';
  // From malloc, to match the free in FreeEnvironmentStringsW.
  auto* block = static_cast<LPWSTR>(std::malloc(text.size() * sizeof(WCHAR)));
  if (block == nullptr) return Fail<LPWSTR>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  std::memcpy(block, text.data(), text.size() * sizeof(WCHAR));
  return block;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWSTR block) {
  std::free(block);
  return TRUE;
}
