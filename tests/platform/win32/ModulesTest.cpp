/*
 * Checks how win32posix maps the Windows module calls onto shared libraries: handles, file names,
 * function lookup and reference counts. Names of system DLLs lead to the layer's own library,
 * while a name such as Name.dll is looked for as libName.so. Loads of the sample module are
 * counted for the whole process, so a test gives back the references it takes; one left over would
 * break the checks elsewhere that the module is not loaded.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "TestText.h"
#include "win32posix/win32.h"

namespace {

using win32posix::test::Error;
using win32posix::test::Narrow;
using win32posix::test::Wide;
namespace fs = std::filesystem;

// Finds the module that contains an address. With the FROM_ADDRESS flag the name parameter carries
// that address, hence the cast, and UNCHANGED_REFCOUNT means the result needs no FreeLibrary.
HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(address), &module));
  return module;
}

// A null module stands for the executable. A path that does not fit into MAX_PATH would be cut and
// then fail the comparisons.
std::string ModuleFileName(HMODULE module) {
  WCHAR buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
  return Narrow(std::u16string(buffer, length));
}

// The kernel's own link to the running program, which gives an expected value that does not come
// from the layer.
std::string ExecutablePath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(Modules, TheExecutableAndTheLayerHaveDistinctHandles) {
  HMODULE executable = GetModuleHandleW(nullptr);
  HMODULE layer = ModuleOf(reinterpret_cast<const void*>(&CreateFileW));
  ASSERT_NE(executable, nullptr);
  ASSERT_NE(layer, nullptr);
  EXPECT_NE(executable, layer);
  // ExecutablePath is compiled into this program, so its address must lead to the executable.
  EXPECT_EQ(ModuleOf(reinterpret_cast<const void*>(&ExecutablePath)), executable);
  EXPECT_EQ(GetModuleHandleA(nullptr), executable);

  EXPECT_EQ(ModuleFileName(nullptr), ExecutablePath());
  EXPECT_EQ(ModuleFileName(executable), ExecutablePath());
  EXPECT_EQ(fs::path(ModuleFileName(layer)).filename(), "libwin32posix.so");
  EXPECT_TRUE(fs::path(ModuleFileName(layer)).is_absolute());
  EXPECT_EQ(GetModuleHandleW(u"libwin32posix.so"), layer);
  EXPECT_EQ(GetModuleHandleW(u"win32posix.dll"), layer) << "Name.dll is libName.so";

  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x10), nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
  WCHAR name[PATH_MAX];
  auto inside = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(layer) + 64);
  EXPECT_EQ(GetModuleFileNameW(inside, name, PATH_MAX), 0u) << "an address inside a module is not its handle";
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, ModuleFileNameIsCutToTheBuffer) {
  std::string path = ExecutablePath();
  WCHAR wide[8];
  // A cut name still ends with a terminator: size 8 returns 8 but leaves 7 characters, and size 5
  // below leaves 4. When the name fits, the result is its length without the terminator.
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 8), 8u);
  EXPECT_EQ(GetLastError(), Error(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Narrow(wide), path.substr(0, 7));
  char narrow[PATH_MAX];
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof(narrow)), path.size());
  EXPECT_EQ(std::string(narrow), path);
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 5), 5u);
  EXPECT_EQ(std::string(narrow), path.substr(0, 4));
}

TEST(Modules, SystemModulesAreTheLayerItself) {
  HMODULE layer = ModuleOf(reinterpret_cast<const void*>(&CreateFileW));
  // The last two names show that letter case and a missing extension make no difference.
  for (const char16_t* name :
       {u"user32.dll", u"shell32.dll", u"shlwapi.dll", u"shcore.dll", u"USER32.DLL", u"user32"}) {
    SCOPED_TRACE(Narrow(name));
    HMODULE module = LoadLibraryW(name);
    EXPECT_EQ(module, layer);
    EXPECT_EQ(GetModuleHandleW(name), layer);
    // Pays back the reference taken by LoadLibraryW in this round.
    EXPECT_TRUE(FreeLibrary(module));
  }
  EXPECT_EQ(LoadLibraryExW(u"shlwapi.dll", nullptr, 0), layer);
  EXPECT_EQ(GetModuleHandleA("user32.dll"), layer);

  HMODULE user32 = GetModuleHandleW(u"user32.dll");
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user32, "PathCombineW")), reinterpret_cast<void*>(&PathCombineW));
  using PathIsRelative = BOOL(WINAPI*)(LPCWSTR);
  // GetProcAddress returns a generic function pointer, which must be cast to the real signature
  // before the call.
  auto isRelative = reinterpret_cast<PathIsRelative>(GetProcAddress(user32, "PathIsRelativeW"));
  ASSERT_NE(isRelative, nullptr);
  EXPECT_TRUE(isRelative(u"a/b"));

  // The layer has no per-monitor DPI functions, so callers behave as DPI-unaware.
  for (const char* missing : {"SetThreadDpiAwarenessContext", "EnableNonClientDpiScaling"}) {
    // Cleared so that a code left by the previous round cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(user32, missing), nullptr) << missing;
    EXPECT_EQ(GetLastError(), Error(ERROR_PROC_NOT_FOUND)) << missing;
  }
  HMODULE shcore = LoadLibraryW(u"shcore.dll");
  EXPECT_EQ(GetProcAddress(shcore, "GetProcessDpiAwareness"), nullptr);
  EXPECT_EQ(GetProcAddress(shcore, "GetDpiForMonitor"), nullptr);
  // Functions of the libraries the layer depends on are not the layer's.
  EXPECT_EQ(GetProcAddress(user32, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), Error(ERROR_PROC_NOT_FOUND));
  // By Win32 convention a name pointer this small is an ordinal number and not a string.
  EXPECT_EQ(GetProcAddress(user32, reinterpret_cast<LPCSTR>(12)), nullptr) << "no ordinals";
}

TEST(Modules, TheShellFunctionsResolveThroughTheirSystemModules) {
  // As the foundation finds them: load the module with flags 0, then look each name up.
  struct Case {
    const char16_t* module;
    const char* function;
    // The address this program is linked to; the lookup has to give the same function that a
    // direct call would reach.
    const void* expected;
  };
  const Case cases[] = {
      {u"shell32.dll", "SHGetSpecialFolderPathW", reinterpret_cast<const void*>(&SHGetSpecialFolderPathW)},
      {u"shlwapi.dll", "PathCanonicalizeW", reinterpret_cast<const void*>(&PathCanonicalizeW)},
      {u"shlwapi.dll", "PathCombineW", reinterpret_cast<const void*>(&PathCombineW)},
      {u"shlwapi.dll", "PathFileExistsW", reinterpret_cast<const void*>(&PathFileExistsW)},
      {u"shlwapi.dll", "PathFindFileNameW", reinterpret_cast<const void*>(&PathFindFileNameW)},
      {u"shlwapi.dll", "PathIsDirectoryW", reinterpret_cast<const void*>(&PathIsDirectoryW)},
      {u"shlwapi.dll", "PathRemoveBackslashW", reinterpret_cast<const void*>(&PathRemoveBackslashW)},
      {u"shlwapi.dll", "PathRemoveFileSpecW", reinterpret_cast<const void*>(&PathRemoveFileSpecW)},
  };
  for (const Case& c : cases) {
    HMODULE module = LoadLibraryExW(c.module, nullptr, 0);
    ASSERT_NE(module, nullptr) << Narrow(c.module);
    EXPECT_EQ(reinterpret_cast<const void*>(GetProcAddress(module, c.function)), c.expected) << c.function;
  }
}

constexpr const char16_t* kSample = u"ZorbelSampleModule.dll";

TEST(Modules, LoadsALibraryByItsWindowsNameBesideTheExecutable) {
  EXPECT_EQ(GetModuleHandleW(kSample), nullptr);
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
  HMODULE module = LoadLibraryW(kSample);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  EXPECT_EQ(GetModuleHandleW(kSample), module);
  std::string folder = fs::path(ExecutablePath()).parent_path().string();
  // The reported name is that of the real file: the .dll ending is gone and the platform's prefix
  // and suffix surround the base name.
  EXPECT_EQ(ModuleFileName(module),
            folder + "/" + win32posix::kLibraryFilePrefixA + "ZorbelSampleModule" + win32posix::kLibraryFileSuffixA);

  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "ZorbelSampleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(ModuleOf(reinterpret_cast<const void*>(answer)), module);
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr) << "found in a library it depends on, not in it";
  EXPECT_EQ(GetLastError(), Error(ERROR_PROC_NOT_FOUND));

  // A full path (with the flag for its own dependencies) reaches the same module, counted again.
  std::u16string full = Wide(folder) + u"/" + kSample;
  // The path still ends in the Windows name, so the translation applies to its last part. This is
  // the second reference, and two FreeLibrary calls are needed to unload the module.
  HMODULE again = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_EQ(again, module);
  EXPECT_EQ(GetModuleHandleW(full.c_str()), module);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(GetModuleHandleW(kSample), module) << "one reference is left";
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(kSample), nullptr) << "the last reference unloads it";
  // The handle is stale after the unload, so a further release must fail instead of being counted.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, SearchFlagsAndFailures) {
  EXPECT_EQ(LoadLibraryExW(kSample, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr)
      << "the system's folders do not hold the test's library";
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
  // The same name succeeds here because this flag searches the executable's folder, where the
  // sample lies.
  HMODULE module = LoadLibraryExW(kSample, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  EXPECT_NE(module, nullptr);
  FreeLibrary(module);

  EXPECT_EQ(LoadLibraryW(u"NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
  std::string folder = zorbel::test::MakeTestFolder("modules");
  // Exists under the translated name but is no library, so the error is ERROR_BAD_EXE_FORMAT; the
  // absent Missing.dll gives ERROR_MOD_NOT_FOUND.
  zorbel::test::WriteTextFile(folder + "/libBroken.so", "not a library");
  EXPECT_EQ(LoadLibraryW((Wide(folder) + u"/Broken.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), Error(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(LoadLibraryW((Wide(folder) + u"/Missing.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryExW(kSample, nullptr, 0x2), nullptr) << "loading as data is not offered";
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1000), "x"), nullptr);
  EXPECT_EQ(GetLastError(), Error(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, ModuleHandleExTakesAReferenceUnlessAskedNotTo) {
  HMODULE loaded = LoadLibraryW(kSample);
  ASSERT_NE(loaded, nullptr);
  HMODULE counted = nullptr;
  // With flags 0 the call adds a reference, unlike GetModuleHandleW, so `counted` needs its own
  // FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExW(0, kSample, &counted));
  EXPECT_EQ(counted, loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_EQ(GetModuleHandleW(kSample), loaded) << "the reference of GetModuleHandleExW keeps it";
  EXPECT_TRUE(FreeLibrary(counted));
  EXPECT_EQ(GetModuleHandleW(kSample), nullptr);
  // Preset to a value other than null, so the null afterwards shows that the failing call clears
  // it.
  HMODULE none = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExW(0, kSample, &none));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
