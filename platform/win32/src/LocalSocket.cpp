/*
 * Opens private runtime folders, makes Unix stream sockets in them and moves length-prefixed
 * frames over those sockets. A caller first gets a folder descriptor from OpenRuntimeFolder, may
 * hold a name with LockEndpoint, then passes the descriptor to ListenAt or ConnectAt, which reach
 * the socket file through /proc/self/fd. SendFrame and ReceiveFrame work on a socket directly,
 * while FrameReader cuts frames out of bytes that the caller has already read. Failures of the
 * socket and folder functions are reported through errno, so clean-up on the way out has to
 * preserve it.
 */
#include "LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Internal.h"

namespace win32posix {

namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The path must leave room for its terminating null: with Linux's 108-byte sun_path, 107
// characters still fit. An empty path is refused with the same ENAMETOOLONG.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Keeps errno across closing `descriptor` after a failure.
void CloseKeepingError(int descriptor) {
  int error = errno;
  close(descriptor);
  errno = error;
}

// Opens (making it first with `create`) the folder `name` below `parent` and checks that it
// is the effective user's own and closed to everybody else. Closes `parent`.
int OpenPrivateFolder(int parent, const char* name, bool create) {
  if (parent < 0) return -1;
  // EEXIST is no failure: the folder may stem from an earlier run or another process, and the
  // checks below decide whether it is acceptable.
  if (create && mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    CloseKeepingError(parent);
    return -1;
  }
  int folder = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  CloseKeepingError(parent);
  if (folder < 0) return -1;
  struct stat status {};
  // The checks look at the opened descriptor, not at the path, so the folder that passes is the
  // very one returned. Any permission bit for group or others refuses it: mode 0750 leaves 050
  // after the mask.
  if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    close(folder);
    errno = EACCES;
    return -1;
  }
  return folder;
}

// Waits until `socket` is ready for `events` or the deadline passes (-1: none).
bool WaitReady(int socket, short events, int64_t deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      int64_t left = deadline - SteadyMilliseconds();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return false;
      }
      // poll takes an int, so a longer wait is cut to its maximum and the loop goes round again.
      timeout = static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF));
    }
    pollfd entry{socket, events, 0};
    int result = poll(&entry, 1, timeout);
    if (result > 0) return true;
    if (result == 0) continue;  // the deadline check above ends it
    // After a signal the time left is computed afresh from the deadline, so interruptions do not
    // lengthen the wait.
    if (errno != EINTR) return false;
  }
}

// Succeeds only once all `size` bytes have arrived, since a stream may deliver them in pieces. A
// size of 0 succeeds without touching the socket, which is how an empty frame's body is read.
bool ReadExactly(int socket, uint8_t* data, size_t size, int64_t deadline) {
  size_t done = 0;
  while (done < size) {
    ssize_t got;
    if (deadline >= 0) {
      if (!WaitReady(socket, POLLIN, deadline)) return false;
      // MSG_DONTWAIT keeps the read from blocking past the deadline if poll's readiness proves
      // false; the loop then waits again.
      got = recv(socket, data + done, size - done, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    } else {
      // A plain blocking read, so that a receive time-out set on the socket ends a stalled peer.
      got = recv(socket, data + done, size - done, 0);
    }
    if (got == 0) {
      errno = ECONNRESET;
      return false;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// The lowest byte comes first, whatever the machine's byte order: 2C 01 00 00 gives 0x2C + (0x01
// << 8) = 300.
size_t FrameSize(const uint8_t* header) {
  size_t size = 0;
  for (size_t index = 0; index < kFrameHeaderSize; ++index) size |= static_cast<size_t>(header[index]) << (8 * index);
  return size;
}

}  // namespace

std::string RuntimeFolderPath() {
  std::string base;
  if (EnvironmentValueUtf8("XDG_RUNTIME_DIR", &base) && !base.empty() && base[0] == '/') {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/win32posix";
  }
  return "/tmp/win32posix-runtime-" + std::to_string(geteuid());
}

int OpenRuntimeFolder(const char* below, bool create) {
  std::string base;
  int runtime;
  if (EnvironmentValueUtf8("XDG_RUNTIME_DIR", &base) && !base.empty() && base[0] == '/') {
    // OpenPrivateFolder takes over the base descriptor and closes it; if the open failed, it
    // passes the -1 on with errno unchanged.
    runtime = OpenPrivateFolder(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), "win32posix", create);
  } else {
    std::string name = "win32posix-runtime-" + std::to_string(geteuid());
    runtime = OpenPrivateFolder(open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC), name.c_str(), create);
  }
  return below == nullptr ? runtime : OpenPrivateFolder(runtime, below, create);
}

std::string PathInFolder(int folder, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

int ListenAt(int folder, const std::string& name, int backlog) {
  sockaddr_un address;
  std::string path = PathInFolder(folder, name);
  if (!MakeAddress(path, &address)) return -1;
  // bind fails with EADDRINUSE when the file exists, even if its listener is long dead, so a
  // leftover socket file has to go first.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0) {
    CloseKeepingError(listener);
    return -1;
  }
  return listener;
}

int ConnectAt(int folder, const std::string& name) {
  sockaddr_un address;
  if (!MakeAddress(PathInFolder(folder, name), &address)) return -1;
  int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return -1;
  int result;
  do {
    result = connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    CloseKeepingError(connection);
    return -1;
  }
  return connection;
}

int AcceptLocal(int listener) {
  int connection;
  do {
    connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  return connection;
}

bool PeerCredentials(int socket, pid_t* pid, uid_t* uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return false;
  *pid = credentials.pid;
  *uid = credentials.uid;
  return true;
}

// `pid` is filled in as soon as the credentials are known, so it is also set when the result is
// false because the user differs.
bool PeerIsSameUser(int socket, pid_t* pid) {
  pid_t peer = 0;
  uid_t user = 0;
  if (!PeerCredentials(socket, &peer, &user)) return false;
  if (pid != nullptr) *pid = peer;
  return user == geteuid();
}

bool SendFrame(int socket, const void* data, size_t size) {
  if (size > 0xFFFFFFFFu) {
    errno = EMSGSIZE;
    return false;
  }
  uint8_t header[kFrameHeaderSize];
  for (size_t index = 0; index < kFrameHeaderSize; ++index) header[index] = static_cast<uint8_t>(size >> (8 * index));
  iovec pieces[2] = {{header, sizeof header}, {const_cast<void*>(data), size}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  size_t left = sizeof header + size;
  while (left > 0) {
    // Header and body go out together, but the socket may take only part of them. MSG_NOSIGNAL
    // turns a vanished peer into EPIPE instead of SIGPIPE.
    ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    left -= static_cast<size_t>(sent);
    // Move past what was written.
    auto skip = static_cast<size_t>(sent);
    // With a 10-byte body and 6 bytes sent, the first round uses up the 4-byte header piece, the
    // second moves the body piece on by 2, and the next sendmsg offers the remaining 8.
    while (skip > 0 && message.msg_iovlen > 0) {
      size_t take = std::min(skip, message.msg_iov->iov_len);
      message.msg_iov->iov_base = static_cast<uint8_t*>(message.msg_iov->iov_base) + take;
      message.msg_iov->iov_len -= take;
      skip -= take;
      if (message.msg_iov->iov_len == 0) {
        ++message.msg_iov;
        --message.msg_iovlen;
      }
    }
  }
  return true;
}

bool WaitReadable(int socket, int64_t deadline) { return WaitReady(socket, POLLIN, deadline); }

bool ReceiveFrame(int socket, std::vector<uint8_t>* frame, size_t limit, int64_t deadline) {
  uint8_t header[kFrameHeaderSize];
  if (!ReadExactly(socket, header, sizeof header, deadline)) return false;
  size_t size = FrameSize(header);
  // Checked before the resize, so an announced size cannot force a large allocation. The body
  // stays unread after this failure, so a further read on the socket would not start at a header.
  if (size > limit) {
    errno = EMSGSIZE;
    return false;
  }
  frame->resize(size);
  return ReadExactly(socket, frame->data(), size, deadline);
}

// A result of 0 or -1 leaves the buffer and `frame` as they were, so an oversized frame keeps
// giving -1 on later calls.
int FrameReader::Next(std::vector<uint8_t>* frame) {
  size_t available = buffer_.size() - start_;
  if (available < kFrameHeaderSize) return 0;
  size_t size = FrameSize(buffer_.data() + start_);
  if (size > limit_) return -1;
  // Subtracting cannot wrap here, because at least a whole header is known to be available.
  if (available - kFrameHeaderSize < size) return 0;
  auto begin = buffer_.begin() + static_cast<ptrdiff_t>(start_ + kFrameHeaderSize);
  frame->assign(begin, begin + static_cast<ptrdiff_t>(size));
  start_ += kFrameHeaderSize + size;
  // Drop what was read once it is the larger part, so the buffer does not grow without end.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > buffer_.size() / 2) {
    // With 100 bytes buffered and 60 read, the 40 unread bytes move to the front. Waiting for more
    // than half means fewer bytes are moved than dropped.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  return 1;
}

bool IsValidEndpointName(const std::string& name) {
  // An 80-character name still fits sun_path through PathInFolder: 14 for "/proc/self/fd/", at
  // most 10 digits, a slash and 80 make 105.
  if (name.empty() || name.size() > 80) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

int LockEndpoint(int folder, const std::string& name) {
  // O_PATH descriptors cannot be used to create files; the folder's path through /proc can.
  int lock = open(PathInFolder(folder, name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return -1;
  // flock belongs to the open file, so a second open of the same name conflicts even within this
  // process. The lock file is left in place, since removing it could let two holders lock
  // different files under one name.
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    CloseKeepingError(lock);
    return -1;
  }
  return lock;
}

}  // namespace win32posix
