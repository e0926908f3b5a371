// Unix stream sockets for local RPC: the runtime folder they live in, an endpoint's socket,
// and whole messages (a 4-byte little-endian length, then the bytes) over a connection.
// Every descriptor is close-on-exec; no write raises SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win32posix::rpc {

// The folder of the endpoints' sockets, "<runtime folder>/rpc", opened as a descriptor
// (O_PATH) after checking that it and the runtime folder are folders of the effective user
// that nobody else may enter. With `create`, missing folders are made 0700. -1 on failure.
int OpenEndpointFolder(bool create);

// The name by which a socket in the folder `folder` is reached, short enough for sun_path
// whatever the folder's own path ("/proc/self/fd/<n>/<name>").
std::string PathInFolder(int folder, const std::string& name);

// Holds the endpoint `name` for this process for as long as the returned descriptor stays
// open: an exclusive lock on "<name>.lock" beside the socket, which dies with its process.
// -1 with errno EWOULDBLOCK while another process holds it.
int LockEndpoint(int folder, const std::string& name);

// A listening socket at `name` in `folder`, replacing a socket file left there (the caller
// holds the endpoint's lock, so no live server owns it). -1 on failure.
int ListenAt(int folder, const std::string& name, int backlog);
// Removes the socket file `name` of `folder`.
void RemoveSocket(int folder, const std::string& name);
// A connection to the endpoint `name`; -1 when nobody listens there (or the folder is not
// the user's own).
int ConnectTo(const std::string& name);

// The peer's process and user ids. False when the system does not say.
bool PeerCredentials(int connection, pid_t* pid, uid_t* uid);
// The account name of `uid` as GetUserNameW gives it for the effective user: the account
// database's name, else the id in decimal.
std::u16string AccountName(uid_t uid);

// Sends `body` as one message. False when the connection failed.
bool SendMessage(int connection, const std::vector<uint8_t>& body);
// Reads one message into `body`. False at the end of the connection, on failure, or for a
// length above `limit`; `*nothingRead` tells whether the connection ended before any byte.
bool ReceiveMessage(int connection, size_t limit, std::vector<uint8_t>* body, bool* nothingRead);

}  // namespace win32posix::rpc

namespace win32posix::rpc {
// 1 to 80 of A-Z, a-z, 0-9, '_' and '-': a file name of its own, never a path, whose lock
// file ("<name>.lock") no other endpoint can be named.
bool IsValidEndpointName(const std::string& name);
}  // namespace win32posix::rpc
