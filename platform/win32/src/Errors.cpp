/*
 * Holds the last error of each thread, turns error codes into English messages and maps errno
 * values to Windows codes. FormatMessageW and FormatMessageA both run FormatInto, which looks the
 * code up in a fixed table and reports its own failures through SetLastError. ErrorFromErrno
 * stands apart: it just returns the matching code, and storing it is left to the caller.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "Internal.h"
#include "win32posix/errors.h"
#include "win32posix/memory.h"
#include "win32posix/rpc.h"
#include "win32posix/wincrypt.h"

namespace {

// One value per thread, so a failure in one thread cannot overwrite the code another is about to
// read. Reading does not clear it; it stays until the next SetLastError on the same thread.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Pairs a code with a string literal, which lives as long as the program, so pointers to the text
// can be handed around without ownership. The texts carry no line end; FormatInto adds it.
struct ErrorText {
  DWORD code;
  const char* text;
};

// English texts of the codes the layer sets, as Windows words them.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, "The registry is corrupted."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_OLD_WIN_VERSION, "The specified program requires a newer version of Windows."},
    {ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_INTERNAL_ERROR, "An internal error occurred."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
    {RPC_S_INVALID_STRING_BINDING, "The string binding is invalid."},
    {RPC_S_INVALID_BINDING, "The binding handle is invalid."},
    {RPC_S_PROTSEQ_NOT_SUPPORTED, "The RPC protocol sequence is not supported."},
    {RPC_S_INVALID_ENDPOINT_FORMAT, "The endpoint format is invalid."},
    {RPC_S_TYPE_ALREADY_REGISTERED, "The type UUID has already been registered."},
    {RPC_S_ALREADY_LISTENING, "The RPC server is already listening."},
    {RPC_S_NO_PROTSEQS_REGISTERED, "No protocol sequences have been registered."},
    {RPC_S_NOT_LISTENING, "The RPC server is not listening."},
    {RPC_S_UNKNOWN_IF, "The interface is unknown."},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    {RPC_S_NO_CALL_ACTIVE, "There are no remote procedure calls active on this thread."},
    {RPC_S_CALL_FAILED, "The remote procedure call failed."},
    {RPC_S_PROTOCOL_ERROR, "A remote procedure call (RPC) protocol error occurred."},
    {RPC_X_INVALID_BOUND, "The array bounds are invalid."},
    {RPC_S_DUPLICATE_ENDPOINT, "The endpoint is a duplicate."},
    {RPC_S_PROCNUM_OUT_OF_RANGE, "The procedure number is out of range."},
    {RPC_S_CANT_CREATE_ENDPOINT, "The endpoint cannot be created."},
    {RPC_X_NULL_REF_POINTER, "A null reference pointer was passed to the stub."},
    {RPC_X_BAD_STUB_DATA, "The stub received bad data."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_WINDOW_OF_OTHER_THREAD, "Invalid window; it belongs to other thread."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows."},
    {ERROR_TLW_WITH_WSCHILD, "Cannot create a top-level child window."},
    {ERROR_INVALID_INDEX, "Invalid index."},
    {ERROR_INVALID_THREAD_ID, "Invalid thread identifier."},
    {ERROR_INVALID_MONITOR_HANDLE, "Invalid monitor handle."},
    {ERROR_DC_NOT_FOUND, "Invalid device context (DC) handle."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {CRYPT_E_NOT_FOUND, "Cannot find object or property."},
    {CRYPT_E_PENDING_CLOSE, "Final closure is pending until additional frees or closes."},
};

// Scans from the start and stops at the first match, so the order of the table does not matter as
// long as each code appears once. Null means the table has no text for the code.
const char* FindErrorText(DWORD code) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.code == code) return entry.text;
  return nullptr;
}

// The checks run in a fixed order: flags, then message number, then buffer. A call with both an
// unknown number and a null buffer therefore reports the unknown number. The texts go out as they
// stand, with no insert replaced: the "%1" of ERROR_BAD_EXE_FORMAT stays in the message.
template <typename Char>
DWORD FormatInto(DWORD flags, DWORD messageId, Char* buffer, DWORD size) {
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = FindErrorText(messageId);
  if (text == nullptr) {
    SetLastError(317);  // ERROR_MR_MID_NOT_FOUND: no text for the message number
    return 0;
  }
  std::string line(text);
  line += "\r\n";
  // Widens each byte to one Char without decoding, which holds because the table is plain ASCII; a
  // text with other characters would need a real conversion for WCHAR.
  std::basic_string<Char> out(line.begin(), line.end());
  // Tested ahead of both branches, because with FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is
  // still written to: it is the address of the caller's pointer.
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // The memory comes from LocalAlloc because callers of FormatMessage release it with LocalFree.
    // The size argument plays no part in this branch.
    auto* allocated = static_cast<Char*>(LocalAlloc(LMEM_FIXED, (out.size() + 1) * sizeof(Char)));
    if (allocated == nullptr) return 0;
    std::memcpy(allocated, out.c_str(), (out.size() + 1) * sizeof(Char));
    *reinterpret_cast<Char**>(buffer) = allocated;
    return static_cast<DWORD>(out.size());
  }
  // Size counts characters and must leave room for the terminator. "Access is denied." has 17
  // characters, 19 with the line end, so 20 is the smallest size that works, and 19 is returned. A
  // smaller buffer is left untouched.
  if (size < out.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(out.size());
}

}  // namespace

DWORD WINAPI GetLastError(void) { return t_lastError; }

void WINAPI SetLastError(DWORD code) { t_lastError = code; }

// Source, language and insert arguments are ignored, so the text is English whatever language is
// requested. Size and result count UTF-16 units, not bytes.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
  return FormatInto<WCHAR>(flags, messageId, buffer, size);
}

// Here size and result count bytes, which equal characters because the texts are ASCII.
DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  return FormatInto<char>(flags, messageId, buffer, size);
}

namespace win32posix {

// Takes the errno value as an argument and neither reads errno nor changes the last error, so a
// caller can save errno first and clean up before converting. Several values share one code, so
// the mapping cannot be reversed.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    // POSIX gives ENOENT for a missing parent folder as well as for a missing file, so both arrive
    // as ERROR_FILE_NOT_FOUND. ERROR_PATH_NOT_FOUND comes from ENOTDIR, where a part of the path
    // is not a folder.
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    // Not ERROR_FILE_EXISTS, which has a text in the table too; a caller that must report that
    // code has to choose it itself.
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    // Windows denies access when a folder is opened as if it were a file, hence the same code as
    // for missing rights.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
      return ERROR_BUSY;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    // Non-blocking lock calls report a lock held elsewhere this way. On Linux EWOULDBLOCK has the
    // same value, so it is covered here, and a case of its own would not compile.
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ENOSYS:
      return ERROR_CALL_NOT_IMPLEMENTED;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    // A used-up quota looks like a full disk to the caller: in both cases the write found no room.
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFAULT:
      return ERROR_NOACCESS;
    case EIO:
      return ERROR_READ_FAULT;
    // Values without a case, such as EINTR, end here, so a caller that must tell one of them apart
    // has to test errno before converting.
    default:
      return ERROR_INTERNAL_ERROR;
  }
}

}  // namespace win32posix
