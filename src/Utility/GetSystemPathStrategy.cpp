/*
 * Maps a folder kind to its source: two kinds read environment variables and two ask the shell. A
 * missing variable gives null, while a failing shell call raises.
 */
#include "Utility/GetSystemPathStrategy.h"

#include "Utility/CommonFilesVariables.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/StringFactories.h"
#include "win32posix/win32.h"

namespace quaxo::utility {

namespace {

// The csidl selects the folder; the id serves only the error message.
const kadrel::data::IZKString* ShellFolder(int32_t id, int csidl) {
  // SHGetFolderPathW takes no buffer size and expects room for MAX_PATH characters.
  char16_t path[MAX_PATH];
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    kadrel::base::ThrowIllegalArgument("Call to kSystemPathID '%d' was not successful", id);
  return kadrel::data::StringFromWide(path);
}

}  // namespace

// The object is autoreleased, so a caller that keeps it must retain it.
GetSystemPathStrategy* GetSystemPathStrategy::New() { return AutoRelease(new GetSystemPathStrategy()); }

const kadrel::data::IZKString* GetSystemPathStrategy::GetSystemPath(int32_t id) const {
  switch (id) {
    case kSystemPathCommonFiles:
      return CommonFilesFolder();
    case kSystemPathCommonFilesX86: {
      const kadrel::data::IZKString* folder = CommonFilesX86Folder();
      // A 32-bit Windows does not set the x86 variable; its plain common-files folder is the right
      // answer there.
      return folder != nullptr ? folder : CommonFilesFolder();
    }
    case kSystemPathMyDocuments:
      return ShellFolder(id, CSIDL_PERSONAL);
    case kSystemPathUserData:
      return ShellFolder(id, CSIDL_APPDATA);
    default:
      kadrel::base::ThrowIllegalArgument("SystemPathID '%d' is not known", id);
  }
}

}  // namespace quaxo::utility
