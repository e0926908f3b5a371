/*
 * Sends usage events and data groups through a client library that is found, loaded and resolved
 * at run time on first need. Each send passes through MaySend, which wants a session and a fresh
 * opt-in answer; that answer in turn runs Initialize, so the function pointers are set before a
 * send uses them. Path, module and pointers are shared by the process, while the session and the
 * initialised flag belong to each instance. Failures end in a report or a neutral result, not in
 * an exception to the caller.
 */
#include "Services/Vistrel/VistrelService.h"

#include <cstring>
#include <string>

#include "Internal/Report.h"
#include "Services/Vistrel/VistrelBlackHoleService.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"
#include "kadrel/system/WinEnvironment.h"
#include "pelmora/Pelmora.h"
#include "win32posix/win32.h"

namespace quaxo::services::vistrel {
namespace {

// Byte position of the 32-bit opt-in state within UTSessionInfo, so bytes 52 to 55 are read. It
// has to match the layout that the loaded library fills in.
constexpr size_t kOptInOffset = 52;

// The client library, shared by every instance for the process.
struct ClientLibrary {
  std::string path;  // empty until found
  HMODULE module = nullptr;
  decltype(&::UTInitialize) initialize = nullptr;
  decltype(&::UTStartSession) startSession = nullptr;
  decltype(&::UTCloseSession) closeSession = nullptr;
  decltype(&::UTNewDataGroup) newDataGroup = nullptr;
  decltype(&::UTAddToGroup) addToGroup = nullptr;
  decltype(&::UTLogEvent) logEvent = nullptr;
  decltype(&::UTGetSessionInfo) getSessionInfo = nullptr;
  decltype(&::UTReleaseSessionInfo) releaseSessionInfo = nullptr;
};

ClientLibrary& Library() {
  // Constructed on the first call, so it does not depend on the initialisation order of other
  // statics.
  static ClientLibrary library;
  return library;
}

// "Pelmora.dll" under this platform's file naming, so that the search and LoadLibraryW name one file.
const kadrel::data::IZKString* LibraryFileName() {
  return kadrel::data::StringFromUTF8(
      (std::string(win32posix::kLibraryFilePrefixA) + "Pelmora" + win32posix::kLibraryFileSuffixA).c_str());
}

// Folder links are not entered: one pointing back up the tree would make the search endless.
bool IsFolderLink(const kadrel::data::IZKString* path) {
  DWORD attributes = GetFileAttributesW(path->WideCString());
  // A path whose attributes can't be read counts as no link, and the search goes on into it.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Depth-first, entries in listing order; the first file of that name.
const kadrel::data::IZKString* SearchFolder(const kadrel::data::IZKString* folder,
                                            const kadrel::data::IZKString* fileName) {
  kadrel::data::MutableList* entries = kadrel::io::ListDirectory(folder);
  for (int32_t i = 0; i < entries->Count(); ++i) {
    auto* name = kadrel::base::CheckedCast<const kadrel::data::IZKString>(entries->ObjectAt(i));
    const kadrel::data::IZKString* path = kadrel::io::CombinePath(folder, name);
    // A folder that bears the wanted name is entered, not returned; only an entry that is no
    // folder can match.
    if (kadrel::io::IsDirectory(path)) {
      if (IsFolderLink(path)) continue;
      if (const kadrel::data::IZKString* found = SearchFolder(path, fileName)) return found;
    } else if (name->Equals(fileName)) {
      return path;
    }
  }
  return nullptr;
}

const std::string& FindVistrelLibrary() {
  ClientLibrary& library = Library();
  // Only a found path is kept. After a failed search the path stays empty, and the next call
  // searches again.
  if (!library.path.empty()) return library.path;
  try {
    const kadrel::data::IZKString* folder =
        kadrel::io::ParentDirectory(kadrel::system::WinEnvironment::Instance()->ModuleFileName());
    const kadrel::data::IZKString* fileName = LibraryFileName();
    const kadrel::data::IZKString* beside = kadrel::io::CombinePath(folder, fileName);
    // The program's own folder is tried first, which spares the walk through its whole tree in the
    // usual layout.
    const kadrel::data::IZKString* found = kadrel::io::FileExists(beside) ? beside : SearchFolder(folder, fileName);
    if (found != nullptr) library.path = found->UTF8String();
  } catch (const kadrel::base::ZKException& error) {
    internal::ReportError("Can't find Vistrel library.(%@)", error.Message());
  }
  return library.path;
}

FARPROC LoadVistrelFunction(const char* name) {
  ClientLibrary& library = Library();
  if (library.module == nullptr) {
    const std::string& path = FindVistrelLibrary();
    if (!path.empty()) {
      // With length -1 the count includes the terminating null: a path of 10 ASCII characters
      // gives 11 units, and the second call fills all 11. Zero means the conversion failed, and
      // the module stays null.
      int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
      if (units > 0) {
        std::u16string wide(static_cast<size_t>(units), u'\0');
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), units);
        library.module = LoadLibraryW(wide.c_str());
      }
    }
  }
  if (library.module == nullptr) return nullptr;
  return GetProcAddress(library.module, name);
}

template <class Function>
void Resolve(Function& function, const char* name) {
  function = reinterpret_cast<Function>(LoadVistrelFunction(name));
}

}  // namespace

// A null handle selects the do-nothing service, so callers need no test of their own. Both results
// are autoreleased; a caller that keeps one has to retain it.
IVistrelService* VistrelService::Create(void* sessionHandle) {
  if (sessionHandle == nullptr) return VistrelBlackHoleService::New();
  return AutoRelease(new VistrelService(sessionHandle));
}

void VistrelService::Activate(core::IServiceContext*) {}

void VistrelService::Deactivate(core::IServiceContext*) {
  // Cleared before anything else, so MaySend refuses further sends even when the library was never
  // initialised here.
  m_session = nullptr;
  try {
    if (!m_initialised) return;
    ClientLibrary& library = Library();
    if (library.module != nullptr) FreeLibrary(library.module);
    // Nulled so that the next LoadVistrelFunction loads the library anew instead of asking a freed
    // handle; the found path is kept for that.
    library.module = nullptr;
    m_initialised = false;
  } catch (...) {
    internal::ReportError("VistrelService::Terminate: Unknown exception!");
  }
}

bool VistrelService::Initialize() {
  // Only success is remembered. After a failure the flag stays false, so the next call resolves
  // all the names again.
  if (m_initialised) return true;
  ClientLibrary& library = Library();
  Resolve(library.initialize, "UTInitialize");
  Resolve(library.startSession, "UTStartSession");
  Resolve(library.closeSession, "UTCloseSession");
  Resolve(library.newDataGroup, "UTNewDataGroup");
  Resolve(library.addToGroup, "UTAddToGroup");
  Resolve(library.logEvent, "UTLogEvent");
  Resolve(library.getSessionInfo, "UTGetSessionInfo");
  Resolve(library.releaseSessionInfo, "UTReleaseSessionInfo");
  // UTReleaseSessionInfo is left out of this test: a library without it is still accepted, and
  // GetVistrelOptInState checks that pointer before calling it.
  m_initialised = library.initialize != nullptr && library.startSession != nullptr && library.closeSession != nullptr &&
                  library.newDataGroup != nullptr && library.addToGroup != nullptr && library.logEvent != nullptr &&
                  library.getSessionInfo != nullptr;
  if (!m_initialised) internal::ReportError("VistrelService::Initialize: VistrelUtil::LoadVTLibAndFunctions() failed!");
  return m_initialised;
}

bool VistrelService::GetVistrelOptInState() {
  try {
    if (!Initialize()) return false;
    ClientLibrary& library = Library();
    UTSessionInfo info{};
    if (library.getSessionInfo(nullptr, &info) != UT_OK) {
      internal::ReportError("VistrelService::GetVistrelOptInState: UTGetSessionInfo() failed!");
      return false;
    }
    int32_t state = 0;
    // Copied as bytes because the field is reached by offset, not by name, and before the release
    // call, after which the contents of info may no longer be relied on.
    std::memcpy(&state, reinterpret_cast<const char*>(&info) + kOptInOffset, sizeof state);
    if (library.releaseSessionInfo != nullptr) library.releaseSessionInfo(&info);
    // Exactly 1 means opted in; 0, 2 or a negative value all count as no consent.
    return state == 1;
  } catch (...) {
    internal::ReportError("VistrelService::GetVistrelOptInState: Unknown exception!");
    return false;
  }
}

// The session is tested first, so without one the library is not even loaded. The opt-in state is
// asked for at each send, so a user's change takes effect with the next call. True also guarantees
// that Initialize succeeded, which is why the senders use the pointers without a null test.
bool VistrelService::MaySend() { return m_session != nullptr && GetVistrelOptInState(); }

void VistrelService::LogEvent(const char* first, const char* second, const char* third) {
  try {
    if (!MaySend()) return;
    Library().logEvent(static_cast<UTSessionHandle>(m_session), first, second, third, nullptr, 0);
  } catch (...) {
    internal::ReportError("VistrelService::LogEvent: Unknown exception!");
  }
}

int32_t VistrelService::NewDataGroup(const char* product, const char* category, const char* name) {
  // Starts at -1 so that the caller still gets "no group" when the library call fails without
  // writing an id; its return code is not looked at.
  int32_t id = -1;
  try {
    if (!MaySend()) return -1;
    Library().newDataGroup(static_cast<UTSessionHandle>(m_session), product, category, name, &id, nullptr, 0);
  } catch (...) {
    internal::ReportError("VistrelService::NewDataGroup: Unknown exception!");
    return -1;
  }
  return id;
}

void VistrelService::AddToGroup(int32_t groupId, const char* key, const char* value) {
  try {
    if (!MaySend()) return;
    Library().addToGroup(static_cast<UTSessionHandle>(m_session), groupId, key, value);
  } catch (...) {
    internal::ReportError("VistrelService::AddToGroup: Unknown exception!");
  }
}

}  // namespace quaxo::services::vistrel
