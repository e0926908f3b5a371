// The local RPC server: endpoints, registered interfaces, the listen loop and its workers.
//
// Locks: the runtime's mutex guards the endpoints, interfaces, running call counts, the
// current listener and the test's user overrides; a listener's mutex guards its queues and
// worker counts. The runtime's mutex is taken first when both are held; no routine is called
// with either held.
//
// The listen loop polls the endpoints' sockets and the idle connections; a connection with
// a call waiting goes to the ready queue, where an idle worker takes it (a new worker starts
// while none is idle, up to the call limit). A worker serves the call, waits a little for the
// same client's next one, then gives the connection back to the loop and waits for work.
// Stopping removes the socket files at once (new clients find no server), ends the loop,
// closes idle connections and lets idle workers end; workers inside a routine finish it,
// reply and end. Workers hold the listener, so it lives until the last of them ends.
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Internal.h"
#include "LocalSocket.h"
#include "RpcWire.h"
#include "win32posix/errors.h"
#include "win32posix/rpc.h"
#include "win32posix/testing.h"

namespace win32posix::rpc {
namespace {

struct Connection;

// Every open connection of a listener, so that stopping can end the idle ones at once.
struct ConnectionSet {
  std::mutex lock;
  std::set<Connection*> open;
  bool stopped = false;
};

// What a connection that will read no more calls says last: a reply of
// RPC_S_SERVER_UNAVAILABLE, which tells the client that a call it sent was not run.
// Never destroyed: workers that outlive a stop may still say it during static destruction.
const std::vector<uint8_t>& Goodbye() {
  static const std::vector<uint8_t>* goodbye = [] {
    std::vector<uint8_t> body;
    EncodeReply(RPC_S_SERVER_UNAVAILABLE, {}, CallOutputs(), &body);
    // Sized once and filled: growing it piecemeal draws a false overflow warning from g++ -O3.
    auto* message = new std::vector<uint8_t>(4 + body.size());
    for (size_t i = 0; i < 4; ++i) (*message)[i] = static_cast<uint8_t>(body.size() >> (8 * i));
    std::copy(body.begin(), body.end(), message->begin() + 4);
    return message;
  }();
  return *goodbye;
}

struct Connection {
  Connection(int descriptor, std::shared_ptr<ConnectionSet> set) : descriptor(descriptor), set(std::move(set)) {
    std::lock_guard<std::mutex> held(this->set->lock);
    this->set->open.insert(this);
    if (this->set->stopped) RetireLocked();
  }
  ~Connection() {
    {
      std::lock_guard<std::mutex> held(set->lock);
      set->open.erase(this);
    }
    close(descriptor);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // A call is read and answered only between these; false once the listener stopped.
  bool BeginCall() {
    std::lock_guard<std::mutex> held(set->lock);
    busy = !set->stopped && !retired;
    return busy;
  }
  void EndCall() {
    std::lock_guard<std::mutex> held(set->lock);
    busy = false;
    if (set->stopped) RetireLocked();
  }
  // Says goodbye and reads nothing more. With set->lock held.
  void RetireLocked() {
    if (retired) return;
    retired = true;
    const std::vector<uint8_t>& goodbye = Goodbye();
    // A few bytes into the buffer of a connection whose reply was taken: never blocks.
    send(descriptor, goodbye.data(), goodbye.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(descriptor, SHUT_WR);
  }
  const int descriptor;
  const std::shared_ptr<ConnectionSet> set;
  bool busy = false;     // guarded by set->lock
  bool retired = false;  // guarded by set->lock
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  // The account name of `uid`, looked up at the first call that asks (only the worker serving
  // the connection touches it).
  std::u16string user;
};

// Retires every connection that is not inside a call, and the others once their call is
// answered: their clients learn that calls they send from now on are not run.
void StopConnections(ConnectionSet& set) {
  std::lock_guard<std::mutex> held(set.lock);
  set.stopped = true;
  for (Connection* connection : set.open)
    if (!connection->busy) connection->RetireLocked();
}

struct Listener {
  ~Listener() {
    close(stopEvent);
    close(wakeEvent);
  }
  std::shared_ptr<ConnectionSet> connections = std::make_shared<ConnectionSet>();
  std::mutex lock;
  std::condition_variable work;
  std::deque<std::shared_ptr<Connection>> ready;    // a call waits on each
  std::vector<std::shared_ptr<Connection>> served;  // back to the loop's poll
  bool stopping = false;
  unsigned workers = 0;
  unsigned idleWorkers = 0;
  unsigned maxCalls = 1;
  int stopEvent = -1;
  int wakeEvent = -1;
};

struct Endpoint {
  std::string name;
  int lock;  // held for the process's life
};

struct Runtime {
  std::mutex lock;
  std::condition_variable callsEnded;
  int folder = -1;
  std::vector<Endpoint> endpoints;
  std::vector<RPC_IF_HANDLE> interfaces;
  std::map<RPC_IF_HANDLE, int> runningCalls;
  std::shared_ptr<Listener> listener;
  std::map<pid_t, std::u16string> reportedUsers;
};

// Never destroyed: workers of a stopped listener may still end after static destruction began.
Runtime& State() {
  static Runtime* runtime = new Runtime;
  return *runtime;
}

// The call a worker thread is serving, for RpcServerInqCallAttributesW.
struct CallContext {
  Connection* connection;
  uint32_t procedure;
  UUID uuid;
};
thread_local const CallContext* t_call = nullptr;

// How long a worker waits for the rest of a call it started reading, and for its client to take
// a reply, before it drops the connection: a stalled client cannot hold a worker for good.
constexpr int kStallSeconds = 10;

void Signal(int event) {
  uint64_t one = 1;
  while (write(event, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int event) {
  uint64_t value;
  while (read(event, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool SameKinds(const Win32PosixRpcKind* a, uint32_t aCount, const Win32PosixRpcKind* b, size_t bCount) {
  return aCount == bCount && (aCount == 0 || std::memcmp(a, b, aCount) == 0);
}

bool IsNil(const UUID* uuid) {
  static const UUID nil{};
  return uuid == nullptr || std::memcmp(uuid, &nil, sizeof nil) == 0;
}

// Finds the routine for `call`; counts the call as running in its interface.
RPC_STATUS Resolve(const DecodedCall& call, RPC_IF_HANDLE* found, const Win32PosixRpcRoutine** routine) {
  Runtime& runtime = State();
  std::lock_guard<std::mutex> held(runtime.lock);
  for (RPC_IF_HANDLE spec : runtime.interfaces) {
    const Win32PosixRpcInterface& description = *spec->description;
    if (std::memcmp(&description.uuid, &call.uuid, sizeof call.uuid) != 0 ||
        description.versionMajor != call.versionMajor || description.versionMinor < call.versionMinor)
      continue;
    if (call.procedure >= description.procedureCount) return RPC_S_PROCNUM_OUT_OF_RANGE;
    const Win32PosixRpcProcedure& procedure = description.procedures[call.procedure];
    if (!SameKinds(procedure.kinds, procedure.kindCount, call.kinds.data(), call.kinds.size()))
      return RPC_X_BAD_STUB_DATA;
    *found = spec;
    *routine = &spec->routines[call.procedure];
    ++runtime.runningCalls[spec];
    return RPC_S_OK;
  }
  return RPC_S_UNKNOWN_IF;
}

void EndRunningCall(RPC_IF_HANDLE spec) {
  Runtime& runtime = State();
  std::lock_guard<std::mutex> held(runtime.lock);
  if (--runtime.runningCalls[spec] == 0) {
    runtime.runningCalls.erase(spec);
    runtime.callsEnded.notify_all();
  }
}

// Reads one call from `connection`, runs it and replies. False when the connection is to be
// closed.
bool AnswerCall(Connection& connection) {
  std::vector<uint8_t> body;
  if (!ReceiveFrame(connection.descriptor, &body, kMaxMessageBytes, -1)) return false;
  DecodedCall call;
  // Bytes that are not a call end the connection: there is no call to answer.
  if (!DecodeCall(body.data(), body.size(), &call)) return false;
  RPC_IF_HANDLE spec = nullptr;
  const Win32PosixRpcRoutine* routine = nullptr;
  RPC_STATUS status = Resolve(call, &spec, &routine);
  CallOutputs outputs;
  if (status == RPC_S_OK) {
    std::vector<const char*> arrays;
    std::vector<Win32PosixRpcArgument> arguments = ArgumentsFor(call, &arrays, &outputs);
    CallContext context{&connection, call.procedure, call.uuid};
    t_call = &context;
    try {
      routine->dispatch(arguments.data());
    } catch (...) {
      status = RPC_S_CALL_FAILED;
    }
    t_call = nullptr;
    EndRunningCall(spec);
  }
  std::vector<uint8_t> reply;
  EncodeReply(status, call.kinds, outputs, &reply);
  FreeOutputs(&outputs);
  return SendFrame(connection.descriptor, reply.data(), reply.size());
}

// Serves one call on `connection`. False when the connection is to be closed.
bool ServeCall(Connection& connection) {
  if (!connection.BeginCall()) return false;
  bool answered = AnswerCall(connection);
  connection.EndCall();
  return answered;
}

// How long a worker waits for the next call of the client it served.
constexpr int kLingerMilliseconds = 50;

// Whether a call came on `connection` within the linger time, unless stopping, or other
// calls wait for a worker while no more can start.
bool WaitForNextCall(Listener& listener, int connection) {
  {
    std::lock_guard<std::mutex> held(listener.lock);
    if (listener.stopping || (!listener.ready.empty() && listener.workers >= listener.maxCalls)) return false;
  }
  pollfd polled[2] = {{connection, POLLIN, 0}, {listener.stopEvent, POLLIN, 0}};
  int result;
  while ((result = poll(polled, 2, kLingerMilliseconds)) < 0 && errno == EINTR) {
  }
  return result > 0 && polled[1].revents == 0 && (polled[0].revents & POLLIN) != 0;
}

void RunWorker(const std::shared_ptr<Listener>& listener) {
  pthread_setname_np(pthread_self(), "win32posix-rpc");
  std::unique_lock<std::mutex> held(listener->lock);
  for (;;) {
    while (listener->ready.empty() && !listener->stopping) {
      ++listener->idleWorkers;
      listener->work.wait(held);
      --listener->idleWorkers;
    }
    if (listener->ready.empty()) break;
    std::shared_ptr<Connection> connection = std::move(listener->ready.front());
    listener->ready.pop_front();
    held.unlock();
    bool keep = ServeCall(*connection);
    // A client that calls again soon is served by this worker without a hand-off through the
    // loop: its next call costs one wake-up, as a bare socket exchange does.
    while (keep && WaitForNextCall(*listener, connection->descriptor)) keep = ServeCall(*connection);
    held.lock();
    if (keep && !listener->stopping) {
      listener->served.push_back(std::move(connection));
      Signal(listener->wakeEvent);
    }
  }
  --listener->workers;
}

// With the listener's lock held.
void StartWorkerLocked(const std::shared_ptr<Listener>& listener) {
  try {
    std::thread([listener] { RunWorker(listener); }).detach();
    ++listener->workers;
  } catch (const std::system_error&) {
    // The call waits for a worker that is running already.
  }
}

void Accept(const Listener& listener, int socket, std::vector<std::shared_ptr<Connection>>* idle) {
  int descriptor = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
  if (descriptor < 0) {
    // Out of descriptors the client stays queued and the socket readable: do not spin on it.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  auto connection = std::make_shared<Connection>(descriptor, listener.connections);
  if (!PeerCredentials(descriptor, &connection->pid, &connection->uid)) return;
  timeval stall{kStallSeconds, 0};
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
  idle->push_back(std::move(connection));
}

void RunLoop(const std::shared_ptr<Listener>& listener, const std::vector<int>& sockets) {
  std::vector<std::shared_ptr<Connection>> idle;
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    polled.push_back({listener->stopEvent, POLLIN, 0});
    polled.push_back({listener->wakeEvent, POLLIN, 0});
    for (int socket : sockets) polled.push_back({socket, POLLIN, 0});
    for (const auto& connection : idle) polled.push_back({connection->descriptor, POLLIN, 0});
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polled[0].revents != 0) break;
    size_t at = 2;
    for (int socket : sockets)
      if (polled[at++].revents != 0) Accept(*listener, socket, &idle);
    std::vector<std::shared_ptr<Connection>> calling;
    std::vector<std::shared_ptr<Connection>> stillIdle;
    for (size_t i = 0; i < idle.size() && at + i < polled.size(); ++i)
      (polled[at + i].revents != 0 ? calling : stillIdle).push_back(idle[i]);
    // Connections accepted in this round were not polled yet.
    for (size_t i = polled.size() - at; i < idle.size(); ++i) stillIdle.push_back(idle[i]);
    idle = std::move(stillIdle);
    std::lock_guard<std::mutex> held(listener->lock);
    if (polled[1].revents != 0) {
      Drain(listener->wakeEvent);
      for (auto& connection : listener->served) idle.push_back(std::move(connection));
      listener->served.clear();
    }
    for (auto& connection : calling) {
      listener->ready.push_back(std::move(connection));
      if (listener->ready.size() > listener->idleWorkers && listener->workers < listener->maxCalls)
        StartWorkerLocked(listener);
      listener->work.notify_one();
    }
  }
  std::lock_guard<std::mutex> held(listener->lock);
  listener->stopping = true;
  listener->ready.clear();
  listener->served.clear();
  listener->work.notify_all();
}

// The account name of `uid` as GetUserNameW gives it for the effective user: the account
// database's name, else the id in decimal.
std::u16string AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != 0)
    return Utf16FromUtf8(found->pw_name);
  return Utf16FromUtf8(std::to_string(uid).c_str());
}

}  // namespace
}  // namespace win32posix::rpc

using namespace win32posix;
using namespace win32posix::rpc;

RPC_STATUS WINAPI RpcServerUseProtseqEpW(RPC_WSTR protseq, unsigned int, RPC_WSTR endpoint, void*) {
  if (protseq == nullptr || Utf8FromUtf16(protseq) != "ncalrpc") return RPC_S_PROTSEQ_NOT_SUPPORTED;
  std::string name = endpoint == nullptr ? std::string() : Utf8FromUtf16(endpoint);
  if (!IsValidEndpointName(name)) return RPC_S_INVALID_ENDPOINT_FORMAT;
  Runtime& runtime = State();
  std::lock_guard<std::mutex> held(runtime.lock);
  for (const Endpoint& known : runtime.endpoints)
    if (known.name == name) return RPC_S_OK;
  if (runtime.folder < 0) runtime.folder = OpenRuntimeFolder(kEndpointFolder, true);
  if (runtime.folder < 0) return RPC_S_CANT_CREATE_ENDPOINT;
  int lock = LockEndpoint(runtime.folder, name);
  if (lock < 0) return errno == EWOULDBLOCK ? RPC_S_DUPLICATE_ENDPOINT : RPC_S_CANT_CREATE_ENDPOINT;
  runtime.endpoints.push_back({name, lock});
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcServerRegisterIf(RPC_IF_HANDLE spec, UUID* managerTypeUuid, RPC_MGR_EPV* managerEpv) {
  if (spec == nullptr || spec->description == nullptr || !IsNil(managerTypeUuid) || managerEpv != nullptr)
    return RPC_S_INVALID_ARG;
  const Win32PosixRpcInterface& description = *spec->description;
  if (spec->routineCount != description.procedureCount || spec->routines == nullptr) return RPC_S_INVALID_ARG;
  for (uint32_t i = 0; i < description.procedureCount; ++i) {
    const Win32PosixRpcProcedure& procedure = description.procedures[i];
    const Win32PosixRpcRoutine& routine = spec->routines[i];
    if (routine.dispatch == nullptr || procedure.kindCount > kMaxKinds ||
        !SameKinds(procedure.kinds, procedure.kindCount, routine.kinds, routine.kindCount))
      return RPC_S_INVALID_ARG;
  }
  Runtime& runtime = State();
  std::lock_guard<std::mutex> held(runtime.lock);
  for (RPC_IF_HANDLE known : runtime.interfaces)
    if (std::memcmp(&known->description->uuid, &description.uuid, sizeof(UUID)) == 0 &&
        known->description->versionMajor == description.versionMajor)
      return RPC_S_TYPE_ALREADY_REGISTERED;
  runtime.interfaces.push_back(spec);
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcServerUnregisterIf(RPC_IF_HANDLE spec, UUID*, unsigned int waitForCallsToComplete) {
  Runtime& runtime = State();
  std::unique_lock<std::mutex> held(runtime.lock);
  auto found = std::find(runtime.interfaces.begin(), runtime.interfaces.end(), spec);
  if (found == runtime.interfaces.end()) return RPC_S_UNKNOWN_IF;
  runtime.interfaces.erase(found);
  if (waitForCallsToComplete) runtime.callsEnded.wait(held, [&] { return runtime.runningCalls.count(spec) == 0; });
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcServerListen(unsigned int minimumCallThreads, unsigned int maxCalls, unsigned int dontWait) {
  if (dontWait) return RPC_S_INVALID_ARG;
  auto listener = std::make_shared<Listener>();
  listener->maxCalls = std::max(1u, maxCalls);
  listener->stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listener->wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listener->stopEvent < 0 || listener->wakeEvent < 0) return RPC_S_OUT_OF_MEMORY;
  Runtime& runtime = State();
  std::vector<int> sockets;
  {
    std::lock_guard<std::mutex> held(runtime.lock);
    if (runtime.listener) return RPC_S_ALREADY_LISTENING;
    if (runtime.endpoints.empty()) return RPC_S_NO_PROTSEQS_REGISTERED;
    for (const Endpoint& endpoint : runtime.endpoints) {
      int socket = ListenAt(runtime.folder, endpoint.name, SOMAXCONN);
      if (socket < 0) {
        for (int opened : sockets) close(opened);
        for (const Endpoint& made : runtime.endpoints) unlink(PathInFolder(runtime.folder, made.name).c_str());
        return RPC_S_CANT_CREATE_ENDPOINT;
      }
      sockets.push_back(socket);
    }
    runtime.listener = listener;
  }
  {
    std::lock_guard<std::mutex> held(listener->lock);
    unsigned first = std::min(std::max(1u, minimumCallThreads), listener->maxCalls);
    while (listener->workers < first) {
      unsigned before = listener->workers;
      StartWorkerLocked(listener);
      if (listener->workers == before) break;
    }
  }
  RunLoop(listener, sockets);
  for (int socket : sockets) close(socket);
  std::lock_guard<std::mutex> held(runtime.lock);
  runtime.listener.reset();
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcMgmtStopServerListening(RPC_BINDING_HANDLE binding) {
  if (binding != nullptr) return RPC_S_INVALID_BINDING;
  Runtime& runtime = State();
  std::lock_guard<std::mutex> held(runtime.lock);
  if (!runtime.listener) return RPC_S_NOT_LISTENING;
  // Without the socket files, a client that comes now finds no server.
  for (const Endpoint& endpoint : runtime.endpoints) unlink(PathInFolder(runtime.folder, endpoint.name).c_str());
  Signal(runtime.listener->stopEvent);
  StopConnections(*runtime.listener->connections);
  return RPC_S_OK;
}

namespace {
// Copies `name` into a caller's buffer of `*bytes` bytes; false (and the size needed) when it
// does not fit.
bool CopyName(const std::u16string& name, DWORD* bytes, WCHAR* buffer) {
  DWORD needed = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
  bool fits = buffer != nullptr && *bytes >= needed;
  if (fits) std::memcpy(buffer, name.c_str(), needed);
  *bytes = needed;
  return fits;
}
}  // namespace

RPC_STATUS WINAPI RpcServerInqCallAttributesW(RPC_BINDING_HANDLE clientBinding, void* attributes) {
  if (clientBinding != nullptr) return RPC_S_INVALID_BINDING;
  if (attributes == nullptr) return RPC_S_INVALID_ARG;
  auto* call = static_cast<RPC_CALL_ATTRIBUTES_V2_W*>(attributes);
  if (call->Version != RPC_CALL_ATTRIBUTES_VERSION) return RPC_S_INVALID_ARG;
  const CallContext* context = t_call;
  if (context == nullptr) return RPC_S_NO_CALL_ACTIVE;
  std::u16string client;
  {
    Runtime& runtime = State();
    std::lock_guard<std::mutex> held(runtime.lock);
    auto reported = runtime.reportedUsers.find(context->connection->pid);
    if (reported != runtime.reportedUsers.end()) client = reported->second;
  }
  if (client.empty()) {
    // The account database may be a file read at every lookup: once per connection.
    if (context->connection->user.empty()) context->connection->user = AccountName(context->connection->uid);
    client = context->connection->user;
  }
  bool fits = true;
  if (call->Flags & RPC_QUERY_SERVER_PRINCIPAL_NAME) {
    static const std::u16string* server = new std::u16string(AccountName(geteuid()));  // outlives static destruction
    fits = CopyName(*server, &call->ServerPrincipalNameBufferLength, call->ServerPrincipalName) && fits;
  }
  if (call->Flags & RPC_QUERY_CLIENT_PRINCIPAL_NAME)
    fits = CopyName(client, &call->ClientPrincipalNameBufferLength, call->ClientPrincipalName) && fits;
  call->AuthenticationLevel = RPC_C_AUTHN_LEVEL_PKT_PRIVACY;
  call->AuthenticationService = RPC_C_AUTHN_WINNT;
  call->NullSession = FALSE;
  call->KernelModeCaller = FALSE;
  call->ProtocolSequence = RPC_PROTSEQ_LRPC;
  call->IsClientLocal = rcclLocal;
  call->ClientPID = reinterpret_cast<HANDLE>(static_cast<intptr_t>(context->connection->pid));
  call->CallStatus = RPC_CALL_STATUS_IN_PROGRESS;
  call->CallType = rctNormal;
  call->CallLocalAddress = nullptr;
  call->OpNum = static_cast<unsigned short>(context->procedure);
  call->InterfaceUuid = context->uuid;
  return fits ? RPC_S_OK : static_cast<RPC_STATUS>(ERROR_MORE_DATA);
}

void WINAPI Win32PosixTestSetRpcClientUser(DWORD clientProcessId, LPCWSTR user) {
  Runtime& runtime = State();
  std::lock_guard<std::mutex> held(runtime.lock);
  pid_t pid = static_cast<pid_t>(clientProcessId);
  if (user == nullptr || user[0] == 0)
    runtime.reportedUsers.erase(pid);
  else
    runtime.reportedUsers[pid] = std::u16string(user);
}
