/*
 * Carries whole messages between local processes over Unix stream sockets that live in a folder
 * only the effective user may enter. A server opens the folder, takes the endpoint's lock and only
 * then listens, since listening deletes any socket file already there. A client goes through
 * ConnectTo, which never creates folders. Sockets are addressed through the open folder's
 * descriptor under /proc/self/fd, so that descriptor must stay open until bind, connect or unlink
 * has returned.
 */
#include "RpcTransport.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Internal.h"

namespace win32posix::rpc {
namespace {

// Opens (making it first with `create`) the folder `name` below `parent` and checks that it
// is the effective user's own and closed to everybody else. Closes `parent`.
int OpenPrivateFolder(int parent, const char* name, bool create) {
  // Passing a failed parent straight through lets OpenEndpointFolder nest calls without checking
  // each step.
  if (parent < 0) return -1;
  if (create && mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    close(parent);
    return -1;
  }
  // O_NOFOLLOW refuses a symbolic link under this name, so the checks below concern the folder
  // itself.
  int folder = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  close(parent);
  if (folder < 0) return -1;
  struct stat status {};
  // Checked on the open descriptor, so a later rename cannot swap in another folder. Mode 0750 &
  // 077 leaves 050 and is refused; 0700 leaves 0 and passes.
  if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    close(folder);
    // Set after close, which may change errno itself.
    errno = EACCES;
    return -1;
  }
  return folder;
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int OpenEndpointFolder(bool create) {
  std::string base;
  int runtime = -1;
  // An unset, empty or relative value falls back to /tmp.
  if (EnvironmentValueUtf8("XDG_RUNTIME_DIR", &base) && !base.empty() && base[0] == '/') {
    runtime = OpenPrivateFolder(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), "win32posix", create);
  } else {
    // /tmp is shared by all users, so the name carries the user id, and OpenPrivateFolder's owner
    // check refuses a folder somebody else made under it.
    std::string name = "win32posix-runtime-" + std::to_string(geteuid());
    runtime = OpenPrivateFolder(open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC), name.c_str(), create);
  }
  return OpenPrivateFolder(runtime, "rpc", create);
}

// Folder 7 and "calc" give "/proc/self/fd/7/calc". Even a ten-digit descriptor and an 80-character
// name make 14 + 10 + 1 + 80 = 105 characters, which fits Linux's 108-byte sun_path with its final
// zero.
std::string PathInFolder(int folder, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

int LockEndpoint(int folder, const std::string& name) {
  std::string lockName = name + ".lock";
  // O_PATH descriptors cannot be used to create files; the folder's path through /proc can.
  int lock = open(PathInFolder(folder, lockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return -1;
  // Nothing here deletes the lock file: with a new file under the same name, two processes could
  // each hold a lock.
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    close(lock);
    errno = error;
    return -1;
  }
  return lock;
}

int ListenAt(int folder, const std::string& name, int backlog) {
  sockaddr_un address;
  std::string path = PathInFolder(folder, name);
  if (!SocketAddress(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // bind fails with EADDRINUSE if the file exists. ENOENT is the normal case of a first start.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0) {
    int error = errno;
    close(listener);
    errno = error;
    return -1;
  }
  return listener;
}

void RemoveSocket(int folder, const std::string& name) { unlink(PathInFolder(folder, name).c_str()); }

int ConnectTo(const std::string& name) {
  int folder = OpenEndpointFolder(false);
  if (folder < 0) return -1;
  sockaddr_un address;
  bool fits = SocketAddress(PathInFolder(folder, name), &address);
  int connection = fits ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  if (connection >= 0) {
    int result;
    while ((result = connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
      close(connection);
      connection = -1;
    }
  }
  // Closed only now because the address leads through this descriptor.
  close(folder);
  return connection;
}

// The kernel recorded these ids when the connection was set up; the peer does not send them.
bool PeerCredentials(int connection, pid_t* pid, uid_t* uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *pid = credentials.pid;
  *uid = credentials.uid;
  return true;
}

std::u16string AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An entry too large for the buffer makes the lookup fail, and the id is used instead: 1000
  // becomes "1000".
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != 0)
    return Utf16FromUtf8(found->pw_name);
  return Utf16FromUtf8(std::to_string(uid).c_str());
}

bool SendMessage(int connection, const std::vector<uint8_t>& body) {
  uint8_t header[4];
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(body.size() >> (8 * i));
  iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(body.data()), body.size()}};
  size_t sent = 0, total = sizeof header + body.size();
  // sendmsg may take only part. For a 300-byte body the total is 304; if 10 bytes went out, the
  // header uses up 4 of the skip and the next round starts at body byte 6 with 294 left.
  while (sent < total) {
    // Skip what was sent already.
    iovec rest[2];
    int count = 0;
    size_t skip = sent;
    for (const iovec& part : parts) {
      // An empty body is dropped here too, so only the header is sent.
      if (skip >= part.iov_len) {
        skip -= part.iov_len;
        continue;
      }
      rest[count++] = {static_cast<uint8_t*>(part.iov_base) + skip, part.iov_len - skip};
      skip = 0;
    }
    msghdr message{};
    message.msg_iov = rest;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t wrote = sendmsg(connection, &message, MSG_NOSIGNAL);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

namespace {
// Reads exactly `size` bytes. False at the end or on failure; `*got` is what was read.
bool ReadAll(int connection, uint8_t* data, size_t size, size_t* got) {
  *got = 0;
  // A stream may deliver a message in pieces. Size 0 succeeds without a recv, which is how an
  // empty body is read.
  while (*got < size) {
    ssize_t read = recv(connection, data + *got, size - *got, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    *got += static_cast<size_t>(read);
  }
  return true;
}
}  // namespace

bool ReceiveMessage(int connection, size_t limit, std::vector<uint8_t>* body, bool* nothingRead) {
  uint8_t header[4];
  size_t got = 0;
  bool whole = ReadAll(connection, header, sizeof header, &got);
  *nothingRead = got == 0;
  if (!whole) return false;
  size_t length = static_cast<size_t>(header[0]) | static_cast<size_t>(header[1]) << 8 |
                  static_cast<size_t>(header[2]) << 16 | static_cast<size_t>(header[3]) << 24;
  // Tested before resize, so the peer's length cannot force a larger allocation. The body stays
  // unread, so the connection cannot be used for another message.
  if (length > limit) return false;
  body->resize(length);
  return ReadAll(connection, body->data(), length, &got);
}

}  // namespace win32posix::rpc

namespace win32posix::rpc {
bool IsValidEndpointName(const std::string& name) {
  if (name.empty() || name.size() > 80) return false;
  // Plain ASCII ranges keep the result independent of the locale.
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}
}  // namespace win32posix::rpc
