// File handles: opening, reading, writing, the file pointer, size, locks, times.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>

#include "FileObject.h"
#include "FileStatus.h"
#include "Internal.h"
#include "win32posix/files.h"

namespace win32posix {

FileObject::~FileObject() {
  if (ownsDescriptor && descriptor >= 0) close(descriptor);
}

bool FileObject::CanRead() const { return (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0; }

// Goes by the access recorded in the object, not by the descriptor's mode. The right to append
// counts as writing.
bool FileObject::CanWrite() const {
  return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

namespace {

// Bounds the create-or-open loops below. A further round is needed only when the file appeared or
// vanished between the two opens of one round.
constexpr int kCreateRetries = 100;

// Tells ReadFile and WriteFile how to treat a standard handle. If fstat fails the answer is false,
// which means single reads.
bool IsRegular(int descriptor) {
  struct stat info {};
  return fstat(descriptor, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

// Looks at the name itself, without following it. The open loops ask this when one open says the
// name exists and the other says it does not, which is how a dangling link looks.
bool IsLink(const char* name) {
  struct stat info {};
  return lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
}

// A link whose target is missing: the target is created, as an open that follows the link
// creates it on Windows.
int CreateThroughLink(const std::string& path, int flags, mode_t mode) {
  // O_EXCL must be absent here, since it refuses a link even when the target is missing. The
  // caller's existed flag stays false, as the file is new.
  int descriptor = open(path.c_str(), flags | O_CREAT, mode);
  if (descriptor < 0) return FailOnPath(errno, path, -1);
  return descriptor;
}

// Opens `path` by the creation disposition's rules; sets `existed` for the dispositions whose
// last error tells whether the file was there. -1 with the last error set on failure.
int OpenByDisposition(const std::string& path, int flags, mode_t mode, DWORD disposition, bool* existed) {
  const char* name = path.c_str();
  *existed = false;
  switch (disposition) {
    case CREATE_NEW: {
      // O_EXCL makes the test and the creation one step, so of two racing callers only one
      // succeeds. A dangling link counts as existing.
      int descriptor = open(name, flags | O_CREAT | O_EXCL, mode);
      if (descriptor < 0) {
        if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS, -1);
        return FailOnPath(errno, path, -1);
      }
      return descriptor;
    }
    case CREATE_ALWAYS:
      // Created or emptied; asking in two steps tells which, even while another process races.
      for (int attempt = 0; attempt < kCreateRetries; ++attempt) {
        // Success here proves that this call created the file, so existed stays false.
        int descriptor = open(name, flags | O_CREAT | O_EXCL, mode);
        if (descriptor >= 0) return descriptor;
        if (errno != EEXIST) return FailOnPath(errno, path, -1);
        // No O_CREAT, so success proves that the file was there before and has now been emptied.
        descriptor = open(name, flags | O_TRUNC);
        if (descriptor >= 0) {
          *existed = true;
          return descriptor;
        }
        // ENOENT just after EEXIST means that the file was deleted in between, which the next
        // round handles, or that the name is a dangling link. Without the link test below, such a
        // link would use up every round.
        if (errno != ENOENT) return FailOnPath(errno, path, -1);
        if (IsLink(name)) return CreateThroughLink(path, flags | O_TRUNC, mode);
      }
      return Fail(ERROR_SHARING_VIOLATION, -1);
    case OPEN_EXISTING: {
      int descriptor = open(name, flags);
      if (descriptor < 0) return FailOnPath(errno, path, -1);
      *existed = true;
      return descriptor;
    }
    case OPEN_ALWAYS:
      // The steps of CREATE_ALWAYS in the opposite order: a plain open first, which keeps the
      // contents, and an exclusive create only if the name was missing.
      for (int attempt = 0; attempt < kCreateRetries; ++attempt) {
        int descriptor = open(name, flags);
        if (descriptor >= 0) {
          *existed = true;
          return descriptor;
        }
        if (errno != ENOENT) return FailOnPath(errno, path, -1);
        descriptor = open(name, flags | O_CREAT | O_EXCL, mode);
        if (descriptor >= 0) return descriptor;
        // EEXIST means that another process created the file after the first open, so the next
        // round opens it, or that the name is a dangling link.
        if (errno != EEXIST) return FailOnPath(errno, path, -1);
        if (IsLink(name)) return CreateThroughLink(path, flags, mode);
      }
      return Fail(ERROR_SHARING_VIOLATION, -1);
    case TRUNCATE_EXISTING: {
      int descriptor = open(name, flags | O_TRUNC);
      if (descriptor < 0) return FailOnPath(errno, path, -1);
      *existed = true;
      return descriptor;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER, -1);
  }
}

// Turns Windows access and flags into open flags, opens by disposition, tries two fallbacks for
// links and folders, then wraps the descriptor in a FileObject. Failures return
// INVALID_HANDLE_VALUE, not null.
HANDLE CreateFileUtf8(const std::string& path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags) {
  const bool read = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  const bool write = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  // The right to append without the right to write data becomes O_APPEND, so each write lands at
  // the end wherever the file pointer is. FILE_APPEND_DATA together with GENERIC_WRITE opens
  // normally and writes at the pointer.
  const bool appendOnly =
      (access & FILE_APPEND_DATA) != 0 && (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) == 0;
  if (disposition == TRUNCATE_EXISTING && !write) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

  // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY stops a terminal
  // from becoming the controlling one. An access of 0, as used for queries, opens read-only.
  int openFlags = O_CLOEXEC | O_NOCTTY | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  if (appendOnly) openFlags |= O_APPEND;
  if (flags & FILE_FLAG_WRITE_THROUGH) openFlags |= O_DSYNC;
  const bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  // A link as the final name now makes open fail, which the first fallback below picks up.
  if (noFollow) openFlags |= O_NOFOLLOW;
  const bool backupSemantics = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  // Applies only if the file is created, and the umask reduces it. With 0444 the descriptor that
  // creates the file can still write to it; later opens for writing are subject to the mode.
  const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  bool existed = false;
  int descriptor = OpenByDisposition(path, openFlags, mode, disposition, &existed);
  if (descriptor < 0) {
    // The fallbacks serve only the dispositions that keep the contents. Creating or truncating
    // through a link or folder keeps its first error.
    const bool opening = disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS;
    // Kept so that a failed fallback reports why the first open failed, not why the second did.
    DWORD error = GetLastError();
    // An O_PATH descriptor answers fstat and statx, but read and write on it fail with EBADF,
    // which IoError turns into access denied.
    if (opening && noFollow && error == ERROR_CANT_RESOLVE_FILENAME) {
      // The final name is a link: open the link itself, for queries.
      descriptor = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      existed = true;
    } else if (opening && backupSemantics && error == ERROR_ACCESS_DENIED) {
      // A folder asked for with write access: a folder handle is opened for reading.
      descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
      existed = true;
    }
    if (descriptor < 0) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  struct stat info {};
  // Asks the descriptor, not the path, so the answer is about what was really opened even if the
  // name has changed hands since.
  if (fstat(descriptor, &info) != 0) {
    // Saved because close may overwrite errno.
    int saved = errno;
    close(descriptor);
    return FailOnPath(saved, path, INVALID_HANDLE_VALUE);
  }
  // Windows opens a folder only for backup semantics.
  if (S_ISDIR(info.st_mode) && !backupSemantics) {
    close(descriptor);
    return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  }
  // Both calls are hints for the whole file (offset 0, length 0), so their results are ignored.
  if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flags & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);

  // From here the object owns the descriptor and its destructor closes it, which is why the
  // failure path below has no close.
  auto object = std::make_shared<FileObject>(descriptor, true, path, access, shareMode, flags,
                                             S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
  HANDLE handle = InsertHandle(std::move(object));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  const bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // A success can still carry ERROR_ALREADY_EXISTS: CREATE_ALWAYS over an old file returns a valid
  // handle and that code. With OPEN_EXISTING the file is expected to exist, so the code is
  // ERROR_SUCCESS.
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// A handle without the right to read or write gives EBADF: Windows says access denied.
DWORD IoError(int error) { return error == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(error); }

// Moves the descriptor's own offset, which read and write then use, and gives back the new
// absolute position. A position past the end is accepted and does not make the file longer by
// itself.
bool SetPointer(const FileObject& file, int64_t distance, DWORD method, int64_t* position) {
  int whence;
  switch (method) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER, false);
  }
  off_t result = lseek(file.descriptor, distance, whence);
  if (result < 0) {
    // Windows keeps a pointer for a pipe or console too, which means nothing there.
    if (errno == ESPIPE) {
      *position = 0;
      return true;
    }
    // whence is one of three valid values here, so EINVAL points to the resulting position:
    // FILE_BEGIN with -1, for instance.
    if (errno == EINVAL) return Fail(ERROR_NEGATIVE_SEEK, false);
    return Fail(IoError(errno), false);
  }
  *position = result;
  return true;
}

bool FileSize(const FileObject& file, int64_t* size) {
  struct stat info {};
  if (fstat(file.descriptor, &info) != 0) return FailWithErrno(false);
  *size = S_ISDIR(info.st_mode) ? 0 : info.st_size;
  return true;
}

// Locks and unlocks alike; F_UNLCK as the type releases. The OFD commands tie a lock to the open
// file description, so two handles opened separately in one process conflict with each other, and
// closing one does not drop the other's locks, as classic POSIX locks would.
bool ChangeLock(HANDLE handle, short type, bool wait, uint64_t offset, uint64_t length) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return false;
  if (length == 0) return true;  // a zero-length range holds no byte: nothing to lock
  // l_start is signed, so a larger offset would turn negative.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER, false);
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  // POSIX length 0 means "to the end, however far the file grows": the whole-file range of
  // Windows callers (all ones) does not fit in an off_t.
  range.l_len = length > static_cast<uint64_t>(INT64_MAX) - offset ? 0 : static_cast<off_t>(length);
  // The OFD commands fail with EINVAL unless this is 0.
  range.l_pid = 0;
  int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  // A signal can interrupt the waiting form, which then starts again. EAGAIN or EACCES means that
  // someone else holds a conflicting lock. EBADF means that the descriptor lacks the access the
  // lock type needs: reading for a shared lock, writing for an exclusive one.
  while (fcntl(file->descriptor, command, &range) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Fail(ERROR_LOCK_VIOLATION, false);
    return Fail(IoError(errno), false);
  }
  return true;
}

// While it lives, a write to a pipe whose reader is gone fails with EPIPE instead of ending the
// process with SIGPIPE, as Windows' WriteFile fails there. The signal is blocked for the calling
// thread only; one raised by the guarded write is taken back before the mask is restored.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending belongs to the caller, who must have it blocked. It has to be
    // noted before the write, because afterwards the two could not be told apart.
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
  }
  ~BrokenPipeGuard() {
    // Takes back the signal only when the write reported EPIPE and none was pending before. The
    // zero timeout makes this a poll, so it returns even if there is no signal to take.
    if (broken_ && !alreadyPending_) {
      timespec noWait{};
      while (sigtimedwait(&pipeSignal_, nullptr, &noWait) < 0 && errno == EINTR) {
      }
    }
    // Must come last: unblocking SIGPIPE while it is still pending would deliver it, and by
    // default that ends the process.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  // Called by WriteFile, since the destructor cannot see the result of the write.
  void SawBrokenPipe() { broken_ = true; }

 private:
  sigset_t pipeSignal_;
  // The thread's whole earlier mask, so a caller who had blocked SIGPIPE still has it blocked
  // afterwards.
  sigset_t previous_;
  bool alreadyPending_ = false;
  bool broken_ = false;
};

// Low 5 and high 1 give 4294967301. The cast comes before the shift because shifting a 32-bit
// value by 32 is undefined.
uint64_t Join(DWORD low, DWORD high) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace
}  // namespace win32posix

using namespace win32posix;

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  std::string path;
  if (!NarrowPath(fileName, &path)) return INVALID_HANDLE_VALUE;
  return CreateFileUtf8(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (fileName[0] == 0) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  // The bytes are used as the path unchanged, with no conversion. The two tests above give null
  // and empty names the same codes as NarrowPath does for CreateFileW.
  return CreateFileUtf8(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  // Cleared before any test, so a call that fails reports 0 bytes.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (overlapped != nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  if (buffer == nullptr && bytesToRead > 0) return Fail<BOOL>(ERROR_NOACCESS, FALSE);
  auto* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  // Asked for 10 bytes with 7 left in a regular file, the first read gives 7 and the second 0, and
  // the call succeeds with 7. At the end of the file it succeeds with 0.
  while (done < bytesToRead) {
    ssize_t count = read(file->descriptor, bytes + done, bytesToRead - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EISDIR) return Fail<BOOL>(ERROR_INVALID_FUNCTION, FALSE);
      return Fail<BOOL>(IoError(errno), FALSE);
    }
    if (count == 0) break;  // end of file
    done += static_cast<DWORD>(count);
    // Another read on a pipe or terminal could block although there is data to hand over.
    if (!file->regular) break;
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (overlapped != nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  if (buffer == nullptr && bytesToWrite > 0) return Fail<BOOL>(ERROR_NOACCESS, FALSE);
  const auto* bytes = static_cast<const char*>(buffer);
  // Declared outside the loop so that it outlives each write and is undone on every return below.
  // Regular files skip it and its signal calls.
  std::optional<BrokenPipeGuard> guard;
  if (!file->regular) guard.emplace();
  DWORD done = 0;
  // Unlike ReadFile, this goes on to the full count for pipes too, since one write may take only
  // part of the data.
  while (done < bytesToWrite) {
    ssize_t count = write(file->descriptor, bytes + done, bytesToWrite - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      // A failure after a partial write still tells the caller how many bytes went out.
      if (bytesWritten != nullptr) *bytesWritten = done;
      if (errno == EPIPE) {
        if (guard) guard->SawBrokenPipe();
        return Fail<BOOL>(ERROR_NO_DATA, FALSE);
      }
      return Fail<BOOL>(IoError(errno), FALSE);
    }
    done += static_cast<DWORD>(count);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  // Needs its own test, because fsync also accepts a descriptor opened only for reading.
  if (!file->CanWrite()) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  // Opened write-through (O_DSYNC), every write was on the disk when it returned: a second
  // sync would only wait for the disk again.
  if ((file->flags & FILE_FLAG_WRITE_THROUGH) != 0) return TRUE;
  while (fsync(file->descriptor) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return TRUE;  // a pipe or terminal: nothing is held back
    return FailWithErrno<BOOL>(FALSE);
  }
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // Without a high part the distance is a signed 32-bit number, so -1 moves back one byte. With
  // one, the low part is just the lower half: low 0 and high 1 move by 4294967296.
  int64_t distance =
      distanceToMoveHigh == nullptr
          ? static_cast<int64_t>(distanceToMove)
          : static_cast<int64_t>(Join(static_cast<DWORD>(distanceToMove), static_cast<DWORD>(*distanceToMoveHigh)));
  // Remembered so that the move can be undone below; it is -1 on a pipe, where there is nothing to
  // restore.
  off_t before = lseek(file->descriptor, 0, SEEK_CUR);
  int64_t position = 0;
  if (!SetPointer(*file, distance, moveMethod, &position)) return INVALID_SET_FILE_POINTER;
  // The largest position allowed is 0xFFFFFFFE, because 0xFFFFFFFF is INVALID_SET_FILE_POINTER and
  // would look like a failure.
  if (distanceToMoveHigh == nullptr && position > static_cast<int64_t>(UINT32_MAX) - 1) {
    // Without a high part the result must fit 32 bits; the pointer stays where it was.
    if (before >= 0) lseek(file->descriptor, before, SEEK_SET);
    return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  SetLastError(ERROR_SUCCESS);  // callers tell a real 0xFFFFFFFF low part by the last error
  return static_cast<DWORD>(static_cast<uint64_t>(position));
}

BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                             DWORD moveMethod) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  int64_t position = 0;
  // The distance is 64 bits, so no range test is needed. Moving by 0 from FILE_CURRENT just reads
  // the position.
  if (!SetPointer(*file, distanceToMove.QuadPart, moveMethod, &position)) return FALSE;
  if (newFilePointer != nullptr) newFilePointer->QuadPart = position;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return INVALID_FILE_SIZE;
  int64_t size = 0;
  if (!FileSize(*file, &size)) return INVALID_FILE_SIZE;
  if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  // A low part of 0xFFFFFFFF equals INVALID_FILE_SIZE, and only the last error tells the two
  // apart. A file of 5368709120 bytes gives high 1 and low 1073741824.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(size));
}

BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER fileSize) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  if (fileSize == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  int64_t size = 0;
  if (!FileSize(*file, &size)) return FALSE;
  fileSize->QuadPart = size;
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE handle) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  // The file pointer decides the new length. With the pointer at 100, a file of 250 bytes is cut
  // to 100, and one of 40 grows by 60 bytes that read as zero.
  off_t position = lseek(file->descriptor, 0, SEEK_CUR);
  if (position < 0) return FailWithErrno<BOOL>(FALSE);
  while (ftruncate(file->descriptor, position) != 0) {
    if (errno == EINTR) continue;
    // ftruncate uses either code for a descriptor that is not open for writing.
    if (errno == EBADF || errno == EINVAL) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    return FailWithErrno<BOOL>(FALSE);
  }
  return TRUE;
}

BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD bytesToLockLow, DWORD bytesToLockHigh,
                       LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // The overlapped record only supplies the start of the range. Without LOCKFILE_FAIL_IMMEDIATELY
  // the call itself waits until the lock is free.
  short type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
  return ChangeLock(file, type, (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0,
                    Join(overlapped->Offset, overlapped->OffsetHigh), Join(bytesToLockLow, bytesToLockHigh));
}

BOOL WINAPI UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesToUnlockLow,
                       DWORD bytesToUnlockHigh) {
  // Wait is false because releasing a range has nothing to wait for.
  return ChangeLock(file, F_UNLCK, false, Join(offsetLow, offsetHigh), Join(bytesToUnlockLow, bytesToUnlockHigh));
}

BOOL WINAPI UnlockFileEx(HANDLE file, DWORD, DWORD bytesToUnlockLow, DWORD bytesToUnlockHigh, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  return ChangeLock(file, F_UNLCK, false, Join(overlapped->Offset, overlapped->OffsetHigh),
                    Join(bytesToUnlockLow, bytesToUnlockHigh));
}

BOOL WINAPI GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  FileStatus status;
  // The times come from the open descriptor; the stored path only serves the hidden attribute.
  if (!StatusOfDescriptor(file->descriptor, file->path, &status)) return FailWithErrno<BOOL>(FALSE);
  if (creationTime != nullptr) *creationTime = status.creationTime;
  if (lastAccessTime != nullptr) *lastAccessTime = status.lastAccessTime;
  if (lastWriteTime != nullptr) *lastWriteTime = status.lastWriteTime;
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  // The creation time has no parameter name because futimens can set only the access and
  // modification times.
  auto toTimespec = [](const FILETIME* time) {
    // Null, zero and all-ones (Windows' "stop updating") leave the time as it is.
    if (time == nullptr || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0) ||
        (time->dwLowDateTime == 0xFFFFFFFFu && time->dwHighDateTime == 0xFFFFFFFFu)) {
      timespec omit{};
      // UTIME_OMIT in tv_nsec makes futimens skip that time and ignore its tv_sec.
      omit.tv_nsec = UTIME_OMIT;
      return omit;
    }
    return TimespecFromFileTime(*time);
  };
  // futimens expects this order: access time first, then modification time.
  timespec times[2] = {toTimespec(lastAccessTime), toTimespec(lastWriteTime)};
  if (futimens(file->descriptor, times) != 0) return Fail<BOOL>(IoError(errno), FALSE);
  return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
  std::shared_ptr<FileObject> file = LookUpHandleAs<FileObject>(handle);
  if (!file) return FALSE;
  if (information == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  FileStatus status;
  if (!StatusOfDescriptor(file->descriptor, file->path, &status)) return FailWithErrno<BOOL>(FALSE);
  CopyStatus(status, information);
  information->dwVolumeSerialNumber = static_cast<DWORD>(status.device);
  information->nNumberOfLinks = static_cast<DWORD>(status.links);
  // The two halves form the inode number, so handles opened through different hard links to one
  // file report the same index.
  information->nFileIndexHigh = static_cast<DWORD>(status.inode >> 32);
  information->nFileIndexLow = static_cast<DWORD>(status.inode);
  return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD stdHandle) {
  int descriptor;
  switch (stdHandle) {
    case STD_INPUT_HANDLE:
      descriptor = 0;
      break;
    case STD_OUTPUT_HANDLE:
      descriptor = 1;
      break;
    case STD_ERROR_HANDLE:
      descriptor = 2;
      break;
    default:
      return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  }
  // One handle per stream is kept and returned again. The lock covers the test and the store
  // together, so two threads asking at once do not each create one.
  static std::mutex mutex;
  static HANDLE handles[3] = {};
  std::lock_guard<std::mutex> lock(mutex);
  if (handles[descriptor] != nullptr) {
    // The lookup below can set the last error when the kept handle has been closed. That is only a
    // probe, so the caller's value is put back.
    DWORD saved = GetLastError();
    bool open = LookUpHandleAs<FileObject>(handles[descriptor]) != nullptr;
    SetLastError(saved);
    if (open) return handles[descriptor];
    handles[descriptor] = nullptr;
  }
  // Serves both as a test that the descriptor is open and as the source of its access mode.
  int status = fcntl(descriptor, F_GETFL);
  if (status < 0) return nullptr;  // the process has no such handle
  int mode = status & O_ACCMODE;
  DWORD access = mode == O_RDWR ? GENERIC_READ | GENERIC_WRITE : mode == O_WRONLY ? GENERIC_WRITE : GENERIC_READ;
  // Passing false for ownership keeps descriptors 0 to 2 open when the object dies, so a later
  // call can wrap the same one again.
  HANDLE handle =
      InsertHandle(std::make_shared<FileObject>(descriptor, false, std::string(), access, 0, 0, IsRegular(descriptor)));
  handles[descriptor] = handle;
  return handle;
}
