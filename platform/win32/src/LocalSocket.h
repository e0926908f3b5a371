// Unix stream sockets between processes of one user, for the layer's cross-process services
// (window messages, local RPC): the runtime folder they live in, listening and connecting,
// the peer's user check and length-prefixed frames.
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

// The folder of the user's sockets: "$XDG_RUNTIME_DIR/win32posix" when the block's
// XDG_RUNTIME_DIR is absolute, else "/tmp/win32posix-runtime-<uid>". Only the path; nothing
// is made or checked.
std::string RuntimeFolderPath();

// RuntimeFolderPath(), made 0700 when missing; false (errno EACCES) unless it is a folder, not
// a link, owned by the effective user and closed to group and others, so nobody else can
// place or replace a socket in it.
bool PrepareRuntimeFolder(std::string* folder);

// A listening socket bound at `path`; a file left there is replaced, so only call it for a
// name that this process owns. -1 on failure (ENAMETOOLONG for a path the socket address
// cannot hold).
int ListenLocal(const std::string& path, int backlog);

// ListenLocal, unless a process already listens at `path` (then -1 with EADDRINUSE): a
// socket left by a process that ended is replaced, a live one is not.
int ListenLocalUnlessServed(const std::string& path, int backlog);

// A socket connected to `path`; -1 on failure (ECONNREFUSED when nobody listens there).
int ConnectLocal(const std::string& path);

// Accepts one connection on `listener` (close-on-exec, blocking); -1 on failure.
int AcceptLocal(int listener);

// True when the process at the other end of `socket` runs as the effective user of this one;
// its process id goes to `pid` (may be null). False for another user or when the system
// cannot tell.
bool PeerIsSameUser(int socket, pid_t* pid);

// Frames are a 32-bit little-endian byte count followed by that many bytes.
inline constexpr size_t kFrameHeaderSize = 4;

// Writes one whole frame (blocking). False on failure (EPIPE when the peer is gone).
bool SendFrame(int socket, const void* data, size_t size);

// Reads one whole frame into `frame`. `deadline` is a steady-clock time in milliseconds
// (NowMilliseconds()) after which it gives up with ETIMEDOUT, or -1 for none. A frame above
// `limit` bytes fails with EMSGSIZE; the end of the stream with ECONNRESET.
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

}  // namespace win32posix
