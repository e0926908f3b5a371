// Unix stream sockets between processes of one user, for the layer's cross-process services
// (window messages, local RPC): the runtime folder they live in, reached through checked
// descriptors, listening and connecting in it, the peer's credentials and length-prefixed
// frames.
//
// Every descriptor made here is close-on-exec. Functions set errno on failure and never
// raise SIGPIPE. Any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32posix {

// The path of the user's runtime folder: "$XDG_RUNTIME_DIR/win32posix" when the block's
// XDG_RUNTIME_DIR is absolute, else "/tmp/win32posix-runtime-<uid>". Only the path (for
// messages); nothing is made or checked.
std::string RuntimeFolderPath();

// The runtime folder, or with `below` its subfolder of that name, opened as a descriptor
// (O_PATH) after checking that each folder on the way is a folder, not a link, owned by the
// effective user and closed to group and others, so nobody else can place or replace a
// socket in it. With `create`, missing folders are made 0700. -1 on failure (EACCES for a
// folder that is not private).
int OpenRuntimeFolder(const char* below, bool create);

// The name by which the file `name` in the folder descriptor `folder` is reached, short
// enough for sun_path whatever the folder's own path ("/proc/self/fd/<n>/<name>").
std::string PathInFolder(int folder, const std::string& name);

// A listening socket at `name` in `folder`; a file left there is replaced, so only call it
// for a name that this process owns. -1 on failure.
int ListenAt(int folder, const std::string& name, int backlog);

// A socket connected to `name` in `folder`; -1 on failure (ECONNREFUSED when nobody listens
// there).
int ConnectAt(int folder, const std::string& name);

// Accepts one connection on `listener` (close-on-exec, blocking); -1 on failure.
int AcceptLocal(int listener);

// The process and user ids of the process at the other end of `socket`. False when the
// system does not say.
bool PeerCredentials(int socket, pid_t* pid, uid_t* uid);

// True when the process at the other end of `socket` runs as the effective user of this one;
// its process id goes to `pid` (may be null). False for another user or when the system
// cannot tell.
bool PeerIsSameUser(int socket, pid_t* pid);

// Frames are a 32-bit little-endian byte count followed by that many bytes.
inline constexpr size_t kFrameHeaderSize = 4;

// Writes one whole frame (blocking; a send time-out set on the socket ends it). False on
// failure (EPIPE when the peer is gone).
bool SendFrame(int socket, const void* data, size_t size);

// Reads one whole frame into `frame`. `deadline` is a steady-clock time in milliseconds
// (NowMilliseconds()) after which it gives up with ETIMEDOUT, or -1 for none (then a receive
// time-out set on the socket ends it, with EAGAIN). A frame above `limit` bytes fails with
// EMSGSIZE; the end of the stream with ECONNRESET.
bool ReceiveFrame(int socket, std::vector<uint8_t>* frame, size_t limit, int64_t deadline);

// Waits until `socket` has something to read (or its peer is gone); false with ETIMEDOUT once
// `deadline` (as for ReceiveFrame) has passed.
bool WaitReadable(int socket, int64_t deadline);

// Frames from a non-blocking socket, as bytes come in: `Append` the bytes read, then `Next`
// gives each complete frame in turn.
class FrameReader {
 public:
  explicit FrameReader(size_t limit) : limit_(limit) {}
  void Append(const uint8_t* data, size_t size) { buffer_.insert(buffer_.end(), data, data + size); }
  // 1 with a frame in `frame`, 0 when more bytes are needed, -1 when a frame is above the limit.
  int Next(std::vector<uint8_t>* frame);

 private:
  size_t limit_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

// Named endpoints (local RPC): 1 to 80 of A-Z, a-z, 0-9, '_' and '-': a file name of its own,
// never a path, whose lock file ("<name>.lock") no other endpoint can be named.
bool IsValidEndpointName(const std::string& name);

// Holds the endpoint `name` in `folder` for this process for as long as the returned
// descriptor stays open: an exclusive lock on "<name>.lock" beside the socket, which dies with
// its process. -1 with errno EWOULDBLOCK while another process holds it.
int LockEndpoint(int folder, const std::string& name);

}  // namespace win32posix
