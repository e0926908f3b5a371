// Modules: LoadLibrary, GetProcAddress, FreeLibrary, GetModuleHandle, GetModuleFileName.
//
// A module handle is the address at which the module's file is mapped (what dladdr calls the
// file base), so handles can be checked against the loaded objects instead of being trusted.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Internal.h"
#include "PathText.h"
#include "win32posix/errors.h"
#include "win32posix/modules.h"

namespace win32posix {
namespace {

struct LoadedObject {
  uintptr_t base = 0;
  std::string name;  // as the loader knows it; empty for the executable
  bool executable = false;
};

// Snapshot of the process's loaded objects. dladdr runs after the iteration, not inside its
// callback, so that the two loader locks are never taken in the order dlopen does not use.
std::vector<LoadedObject> LoadedObjects() {
  struct Probe {
    const void* address;
    std::string name;
  };
  std::vector<Probe> probes;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          auto* list = static_cast<std::vector<Probe>*>(data);
          list->push_back({reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr),
                           info->dlpi_name == nullptr ? std::string() : std::string(info->dlpi_name)});
          break;
        }
        return 0;
      },
      &probes);
  std::vector<LoadedObject> objects;
  for (size_t i = 0; i < probes.size(); ++i) {
    Dl_info info{};
    if (dladdr(probes[i].address, &info) == 0) continue;
    objects.push_back({reinterpret_cast<uintptr_t>(info.dli_fbase), probes[i].name, i == 0});
  }
  return objects;
}

uintptr_t BaseOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t LayerBase() {
  // The address of a local function: an exported one could be a host's of the same name.
  static const uintptr_t base = BaseOf(reinterpret_cast<const void*>(&LayerBase));
  return base;
}

uintptr_t ExecutableBase() {
  static const uintptr_t base = [] {
    for (const LoadedObject& object : LoadedObjects())
      if (object.executable) return object.base;
    return uintptr_t{0};
  }();
  return base;
}

// Asks the loader about the one address rather than listing every object: dladdr only searches
// the loader's own list, so a handle from outside can be asked about as it is.
bool FindLoaded(uintptr_t base, LoadedObject* found) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(base), &info) == 0 || reinterpret_cast<uintptr_t>(info.dli_fbase) != base)
    return false;
  const bool executable = base == ExecutableBase();
  *found = {base, executable || info.dli_fname == nullptr ? std::string() : std::string(info.dli_fname), executable};
  return true;
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string out(resolved);
  free(resolved);
  return out;
}

std::string FilePathOf(const LoadedObject& object) {
  if (object.executable) return ExecutablePath();
  return object.name.empty() || object.name[0] == '/' ? object.name : RealPath(object.name);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
  size_t length = std::strlen(suffix);
  return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// The Windows name as a file name here: "Name.dll" is "libName.so", "Name.exe" is "Name"; a
// name without an extension gets ".dll" first, unless it ends with '.', as on Windows.
std::string MapModuleName(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!file.empty() && file.back() == '.') {
    file.pop_back();
    return folder + file;
  }
  if (file.find('.') == std::string::npos) file += ".dll";
  if (EndsWithIgnoringCase(file, ".dll")) return folder + "lib" + file.substr(0, file.size() - 4) + ".so";
  if (EndsWithIgnoringCase(file, ".exe")) return folder + file.substr(0, file.size() - 4);
  return folder + file;
}

// The system modules whose functions this layer provides.
bool IsLayerModule(const std::string& name) {
  if (name.find('/') != std::string::npos) return false;
  std::string file = name.find('.') == std::string::npos ? name + ".dll" : name;
  for (const char* system : {"user32.dll", "shell32.dll", "shlwapi.dll", "shcore.dll"})
    if (strcasecmp(file.c_str(), system) == 0) return true;
  return false;
}

// References taken by LoadLibrary (and GetModuleHandleEx), released by FreeLibrary.
struct ModuleReferences {
  std::mutex mutex;
  std::map<uintptr_t, std::pair<void*, int>> loaded;  // base -> loader handle, reference count
};

ModuleReferences& References() {
  static ModuleReferences* references = new ModuleReferences;  // used until the process ends
  return *references;
}

uintptr_t BaseOfHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
  return BaseOf(map->l_ld);
}

void RecordReference(uintptr_t base, void* handle) {
  ModuleReferences& references = References();
  std::lock_guard<std::mutex> lock(references.mutex);
  auto& entry = references.loaded[base];
  entry.first = handle;
  ++entry.second;
}

DWORD LoadErrorFromText(const char* text, bool fileExists) {
  std::string message = text == nullptr ? "" : text;
  if (message.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  if (!fileExists || message.find("No such file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

HMODULE LoadModule(const std::string& name, DWORD flags) {
  constexpr DWORD kKnownFlags = LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  if (flags & ~kKnownFlags) return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  if (name.empty()) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  if (IsLayerModule(name)) return reinterpret_cast<HMODULE>(LayerBase());

  std::string mapped = MapModuleName(name);
  std::vector<std::string> candidates;
  if (name.find('/') != std::string::npos) {
    // A path: made full now, so the module's recorded name stays right after a change of folder.
    auto full = [](const std::string& path) {
      if (path[0] == '/') return path;
      std::u16string folder;
      if (!CurrentFolder(&folder)) return path;
      return Utf8FromUtf16(FoldPath(folder + u'/' + Utf16FromUtf8(path.c_str())).c_str());
    };
    candidates.push_back(full(mapped));
    if (mapped != name) candidates.push_back(full(name));  // a file that keeps its Windows name
  } else {
    const DWORD search =
        flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const bool besideExecutable =
        search == 0 || (search & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    const bool system = search == 0 || (search & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    if (besideExecutable) {
      std::string executable = ExecutablePath();
      std::string folder = executable.substr(0, executable.rfind('/') + 1);
      if (!folder.empty()) candidates.push_back(folder + mapped);
    }
    if (system) candidates.push_back(mapped);  // no '/': the system's loader searches
  }

  DWORD error = ERROR_MOD_NOT_FOUND;
  for (const std::string& candidate : candidates) {
    bool isPath = candidate.find('/') != std::string::npos;
    struct stat info {};
    if (isPath && stat(candidate.c_str(), &info) != 0) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      DWORD candidateError = LoadErrorFromText(dlerror(), isPath);
      // A file that is there but cannot be loaded says more than the names that are missing.
      if (error == ERROR_MOD_NOT_FOUND) error = candidateError;
      continue;
    }
    uintptr_t base = BaseOfHandle(handle);
    if (base == 0) {
      dlclose(handle);
      continue;
    }
    RecordReference(base, handle);
    return reinterpret_cast<HMODULE>(base);
  }
  return Fail<HMODULE>(error, nullptr);
}

HMODULE ModuleByName(const std::string& name) {
  if (IsLayerModule(name)) return reinterpret_cast<HMODULE>(LayerBase());
  std::string mapped = MapModuleName(name);
  bool byPath = mapped.find('/') != std::string::npos;
  std::string wanted = byPath ? RealPath(mapped) : mapped;
  for (const LoadedObject& object : LoadedObjects()) {
    std::string path = FilePathOf(object);
    if (path.empty()) continue;
    if (byPath ? RealPath(path) == wanted : FileNameOf(path) == wanted) return reinterpret_cast<HMODULE>(object.base);
  }
  return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
}

template <typename Char>
DWORD CopyModuleFileName(HMODULE module, Char* fileName, DWORD size, std::basic_string<Char> (*convert)(std::string)) {
  std::string path;
  uintptr_t base = module == nullptr ? ExecutableBase() : reinterpret_cast<uintptr_t>(module);
  LoadedObject object;
  if (!FindLoaded(base, &object)) return Fail<DWORD>(ERROR_MOD_NOT_FOUND, 0);
  path = FilePathOf(object);
  if (path.empty()) return Fail<DWORD>(ERROR_MOD_NOT_FOUND, 0);
  std::basic_string<Char> text = convert(path);
  if (fileName == nullptr || size == 0) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
  if (text.size() + 1 > size) {
    // Cut and terminated; the result is the buffer's size, as Windows gives it.
    std::memcpy(fileName, text.data(), (size - 1) * sizeof(Char));
    fileName[size - 1] = 0;
    return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, size);
  }
  std::memcpy(fileName, text.c_str(), (text.size() + 1) * sizeof(Char));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  if (fileName == nullptr || file != nullptr) return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  return LoadModule(Utf8FromUtf16(fileName), flags);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  return LoadModule(fileName, 0);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  if (base == 0) return Fail<BOOL>(ERROR_MOD_NOT_FOUND, FALSE);
  if (base == LayerBase() || base == ExecutableBase()) return TRUE;  // never unloaded
  void* handle = nullptr;
  {
    ModuleReferences& references = References();
    std::lock_guard<std::mutex> lock(references.mutex);
    auto found = references.loaded.find(base);
    if (found != references.loaded.end()) {
      handle = found->second.first;
      if (--found->second.second == 0) references.loaded.erase(found);
    }
  }
  if (handle != nullptr) {
    dlclose(handle);
    return TRUE;
  }
  // Loaded, but not through this layer: there is no reference of ours to release.
  LoadedObject object;
  if (!FindLoaded(base, &object)) return Fail<BOOL>(ERROR_MOD_NOT_FOUND, FALSE);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (procName == nullptr) return Fail<FARPROC>(ERROR_INVALID_PARAMETER, nullptr);
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
  uintptr_t base = module == nullptr ? ExecutableBase() : reinterpret_cast<uintptr_t>(module);
  if (base == LayerBase()) {
    if (FARPROC function = PerMonitorDpiFunction(procName)) return function;
  }
  LoadedObject object;
  if (!FindLoaded(base, &object)) return Fail<FARPROC>(ERROR_MOD_NOT_FOUND, nullptr);
  void* handle = dlopen(object.executable ? nullptr : object.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return Fail<FARPROC>(ERROR_MOD_NOT_FOUND, nullptr);
  void* symbol = dlsym(handle, procName);
  // dlsym also searches the module's dependencies; only the module's own functions count.
  if (symbol != nullptr && BaseOf(symbol) != base) symbol = nullptr;
  dlclose(handle);
  if (symbol == nullptr) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return reinterpret_cast<HMODULE>(ExecutableBase());
  return ModuleByName(Utf8FromUtf16(moduleName));
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return reinterpret_cast<HMODULE>(ExecutableBase());
  return ModuleByName(moduleName);
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (module == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  *module = nullptr;
  constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if ((flags & ~kKnownFlags) ||
      ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)))
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  uintptr_t base;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    base = BaseOf(moduleName);
    if (base == 0) return Fail<BOOL>(ERROR_MOD_NOT_FOUND, FALSE);
  } else {
    base = reinterpret_cast<uintptr_t>(GetModuleHandleW(moduleName));
    if (base == 0) return FALSE;
  }
  const bool counted = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0;
  if (counted && base != LayerBase() && base != ExecutableBase()) {
    LoadedObject object;
    if (!FindLoaded(base, &object)) return Fail<BOOL>(ERROR_MOD_NOT_FOUND, FALSE);
    int loaderFlags = RTLD_LAZY | RTLD_NOLOAD;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) loaderFlags |= RTLD_NODELETE;
    void* handle = dlopen(object.name.c_str(), loaderFlags);
    if (handle == nullptr) return Fail<BOOL>(ERROR_MOD_NOT_FOUND, FALSE);
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
      dlclose(handle);  // RTLD_NODELETE keeps it loaded for good
    } else {
      RecordReference(base, handle);
    }
  }
  *module = reinterpret_cast<HMODULE>(base);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  return CopyModuleFileName<WCHAR>(module, fileName, size,
                                   [](std::string path) { return Utf16FromUtf8(path.c_str()); });
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  return CopyModuleFileName<char>(module, fileName, size, [](std::string path) { return path; });
}
