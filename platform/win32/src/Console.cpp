/*
 * Reports a fixed console mode chosen by the handle's access, not the terminal's settings.
 */
#include <unistd.h>

#include "FileObject.h"
#include "Internal.h"
#include "win32posix/files.h"

using namespace win32posix;

BOOL WINAPI GetConsoleMode(HANDLE consoleHandle, LPDWORD mode) {
  if (mode == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(consoleHandle);
  // A file or pipe fails here; a terminal open for both reading and writing gets the output flags.
  if (file == nullptr || isatty(file->descriptor) != 1) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  *mode = file->CanRead() && !file->CanWrite() ? ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT
                                               : ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  return TRUE;
}
