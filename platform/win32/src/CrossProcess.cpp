#include "CrossProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Internal.h"
#include "LocalSocket.h"
#include "MessageFrame.h"
#include "UserState.h"
#include "Waitable.h"

namespace win32posix::user {

namespace {

// Process ids stay below 2^22 (the system's largest pid_max).
constexpr uint64_t kProcessIdLimit = uint64_t{1} << 22;
// How long a sender waits for the receive thread's answer beyond the send's own time-out: the
// receive thread never waits for a window's thread, so only a process that stopped runs into it.
constexpr int64_t kAnswerGraceMilliseconds = 5000;

std::string SocketName(DWORD processId) { return std::to_string(processId) + ".windows"; }

bool ProcessIsGone(DWORD processId) { return kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH; }

// --- The receiving side -------------------------------------------------------------------

struct Peer {
  explicit Peer(int descriptor) : socket(descriptor) {}
  ~Peer() { close(socket); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  const int socket;
  FrameReader reader{kMessageFrameLimit + kFrameHeaderSize};  // receive thread only
  std::mutex writing;                                         // answers come from several threads
};

int g_socketFolder = -1;   // written once, before g_serving is set
std::string g_socketName;  // the same
std::atomic<bool> g_serving{false};
// Held by the receive thread while it handles a request and answers it, and taken for good at
// exit: a WM_QUIT it posted may end the process before the answer is written, and the poster
// must not take the delivered message for a failure.
std::timed_mutex& Handling() {
  static auto* handling = new std::timed_mutex;  // never destroyed: it stays taken at exit
  return *handling;
}

void Answer(Peer& peer, uint32_t sequence, uint32_t error, uint64_t value) {
  MessageFrame reply;
  reply.kind = MessageFrameKind::Reply;
  reply.sequence = sequence;
  reply.error = error;
  reply.value = value;
  std::vector<uint8_t> bytes = EncodeMessageFrame(reply);
  std::lock_guard<std::mutex> guard(peer.writing);
  // A peer that does not read its answers loses them; the receive thread never waits for it.
  SendFrame(peer.socket, bytes.data(), bytes.size());
}

bool IsOwnWindow(uint64_t window) {
  return (window >> 32) == static_cast<uint64_t>(getpid()) && (window & 0xFFFFFFFFu) != 0;
}

void RunCopyData(const std::shared_ptr<Peer>& peer, MessageFrame request) {
  const bool timed = request.deadline >= 0;
  UINT timeout = 0;
  if (timed) {
    int64_t left = request.deadline - NowMilliseconds();
    if (left <= 0 && (request.flags & SMTO_NOTIMEOUTIFNOTHUNG) == 0) {
      Answer(*peer, request.sequence, ERROR_TIMEOUT, 0);
      return;
    }
    timeout = static_cast<UINT>(std::max<int64_t>(left, 1));
    if (request.flags & SMTO_NOTIMEOUTIFNOTHUNG) timeout = std::max<UINT>(request.timeout, 1);
  }
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(request.lParam);
  data.cbData = static_cast<DWORD>(request.bytes.size());
  data.lpData = request.bytes.empty() ? nullptr : request.bytes.data();
  bool ok = false;
  SetLastError(ERROR_SUCCESS);
  // The sender already scaled the time-out; the hung rule is judged with this process's scale.
  LRESULT result = SendInternal(reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window)), WM_COPYDATA,
                                static_cast<WPARAM>(request.wParam), reinterpret_cast<LPARAM>(&data), Charset::Wide,
                                request.flags, timeout, timed, &ok, false);
  DWORD error = ok ? 0 : GetLastError();
  if (!ok && error == 0) error = ERROR_INVALID_WINDOW_HANDLE;
  Answer(*peer, request.sequence, error, static_cast<uint64_t>(result));
}

// Threads that run the sends, so the receive thread never waits for a window's thread. Kept
// for a while when idle: starting a thread per send would cost more than the send.
class SendWorkers {
 public:
  void Run(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_) {
      try {
        std::thread([this] { Work(); }).detach();
      } catch (const std::system_error&) {
        // The jobs wait for a worker that is busy now.
      }
    }
    ready_.notify_one();
  }

 private:
  void Work() {
    pthread_setname_np(pthread_self(), "win32posix-send");
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      ++idle_;
      bool woken = ready_.wait_for(held, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
      --idle_;
      if (!woken) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      held.unlock();
      job();
      held.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;  // guarded by lock_
  size_t idle_ = 0;                         // guarded by lock_
};

SendWorkers& Workers() {
  static SendWorkers* workers = new SendWorkers;  // never destroyed: workers may run during exit
  return *workers;
}

void Handle(const std::shared_ptr<Peer>& peer, MessageFrame request) {
  switch (request.kind) {
    case MessageFrameKind::FindWindow: {
      std::u16string className = Utf16FromUtf8(request.className.data(), request.className.size());
      std::u16string windowName = Utf16FromUtf8(request.windowName.data(), request.windowName.size());
      HWND found = FindWindowLocal(className, request.hasWindowName ? &windowName : nullptr);
      Answer(*peer, request.sequence, 0, reinterpret_cast<uintptr_t>(found));
      return;
    }
    case MessageFrameKind::PostMessage: {
      BOOL posted = IsOwnWindow(request.window) &&
                    PostMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window)), request.message,
                                 static_cast<WPARAM>(request.wParam), static_cast<LPARAM>(request.lParam));
      DWORD error = posted ? 0 : IsOwnWindow(request.window) ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
      Answer(*peer, request.sequence, error, 0);
      return;
    }
    case MessageFrameKind::PostThreadMessage: {
      BOOL posted = PostThreadMessageLocal(request.threadId, request.message, static_cast<WPARAM>(request.wParam),
                                           static_cast<LPARAM>(request.lParam));
      Answer(*peer, request.sequence, posted ? 0 : GetLastError(), 0);
      return;
    }
    case MessageFrameKind::CopyData:
      if (!IsOwnWindow(request.window)) {
        Answer(*peer, request.sequence, ERROR_INVALID_WINDOW_HANDLE, 0);
        return;
      }
      // The window's thread may take up to the time-out: other requests must not wait for it.
      Workers().Run([peer, request = std::move(request)]() mutable { RunCopyData(peer, std::move(request)); });
      return;
    case MessageFrameKind::Reply:
      return;
  }
}

// Reads what is there; false when the peer is gone or sent something that is not a frame.
bool ReadFrom(const std::shared_ptr<Peer>& peer) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t got = recv(peer->socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    peer->reader.Append(buffer, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < sizeof buffer) break;
  }
  std::vector<uint8_t> bytes;
  for (int next; (next = peer->reader.Next(&bytes)) != 0;) {
    MessageFrame request;
    if (next < 0 || !DecodeMessageFrame(bytes.data(), bytes.size(), &request)) return false;
    std::lock_guard<std::timed_mutex> guard(Handling());
    Handle(peer, std::move(request));
  }
  return true;
}

void Receive(int listener) {
  pthread_setname_np(pthread_self(), "win32posix-recv");
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<pollfd> entries;
  for (;;) {
    entries.assign(1, pollfd{listener, POLLIN, 0});
    for (const auto& peer : peers) entries.push_back(pollfd{peer->socket, POLLIN, 0});
    if (poll(entries.data(), entries.size(), -1) < 0) {
      if (errno != EINTR) usleep(10000);  // out of resources for the moment
      continue;
    }
    std::vector<std::shared_ptr<Peer>> kept;
    for (size_t index = 0; index < peers.size(); ++index) {
      short events = entries[index + 1].revents;
      if (events == 0 || ((events & POLLIN) && ReadFrom(peers[index]))) kept.push_back(peers[index]);
    }
    peers.swap(kept);
    if (entries[0].revents & POLLIN) {
      int connection = AcceptLocal(listener);
      if (connection >= 0) {
        // Only the owner's own processes may reach its windows.
        if (!PeerIsSameUser(connection, nullptr) || fcntl(connection, F_SETFL, O_NONBLOCK) != 0) {
          close(connection);
        } else {
          try {
            peers.push_back(std::make_shared<Peer>(connection));
          } catch (const std::bad_alloc&) {
            close(connection);
          }
        }
      }
    }
  }
}

void RemoveSocketAtExit() {
  if (!g_serving.load(std::memory_order_acquire)) return;
  // Never released: no request is taken from here on, and the peers see the end.
  if (!Handling().try_lock_for(std::chrono::milliseconds(500))) return;
  unlink(PathInFolder(g_socketFolder, g_socketName).c_str());
}

void StartServing() {
  int folder = OpenRuntimeFolder(nullptr, true);
  if (folder < 0) {
    std::fprintf(stderr, "win32posix: no private runtime folder (%s): windows of this process are not reachable\n",
                 std::strerror(errno));
    return;
  }
  std::string name = SocketName(static_cast<DWORD>(getpid()));
  // Any file of this name is a socket of an ended process that had this process id.
  int listener = ListenAt(folder, name, 64);
  if (listener < 0) {
    std::fprintf(stderr, "win32posix: cannot serve windows at %s/%s: %s\n", RuntimeFolderPath().c_str(), name.c_str(),
                 std::strerror(errno));
    close(folder);
    return;
  }
  try {
    std::thread(Receive, listener).detach();
  } catch (const std::system_error&) {
    close(listener);
    unlink(PathInFolder(folder, name).c_str());
    close(folder);
    return;
  }
  g_socketFolder = folder;  // kept open for the removal at exit
  g_socketName = name;
  g_serving.store(true, std::memory_order_release);
  std::atexit(RemoveSocketAtExit);
}

// --- The sending side ---------------------------------------------------------------------

// One connection of the calling thread to one process.
struct Link {
  int socket = -1;
  uint32_t sequence = 0;
  bool busy = false;  // a request on it waits for its answer
};

struct Links {
  std::unordered_map<DWORD, Link> byProcess;
  ~Links() {
    for (auto& entry : byProcess) close(entry.second.socket);
  }
};

// Not a thread_local object: thread-end clean-ups (a window destroyed as its thread ends may
// post to another process) run after C++ thread locals are gone. A key's clean-up frees it; one
// made again by a later clean-up is freed in the next round of the thread's key clean-ups.
thread_local Links* t_links = nullptr;

void FreeLinks(void* links) {
  delete static_cast<Links*>(links);
  t_links = nullptr;
}

Links& ThreadLinks() {
  static pthread_key_t key = [] {
    pthread_key_t made;
    pthread_key_create(&made, FreeLinks);
    return made;
  }();
  if (t_links == nullptr) {
    t_links = new Links;
    pthread_setspecific(key, t_links);
  }
  return *t_links;
}

enum class Outcome {
  Answered,     // `reply` holds the answer
  Unreachable,  // the process is gone or serves no windows
  NoAnswer,     // it took the request and did not answer in time (ERROR_TIMEOUT)
  Failed,       // the request could not be made (last error set)
};

int Connect(DWORD processId) {
  int folder = OpenRuntimeFolder(nullptr, false);
  if (folder < 0) return -1;
  std::string name = SocketName(processId);
  int connection = ConnectAt(folder, name);
  // A socket nobody listens on is left by a process that ended: clean it away.
  if (connection < 0 && errno == ECONNREFUSED && ProcessIsGone(processId)) unlink(PathInFolder(folder, name).c_str());
  close(folder);
  if (connection < 0) return -1;
  pid_t peer = 0;
  // A process of another user, or one other than the socket's name says, is not served to.
  if (!PeerIsSameUser(connection, &peer) || static_cast<DWORD>(peer) != processId) {
    close(connection);
    return -1;
  }
  return connection;
}

void Forget(DWORD processId) {
  Links& links = ThreadLinks();
  auto found = links.byProcess.find(processId);
  if (found == links.byProcess.end()) return;
  close(found->second.socket);
  links.byProcess.erase(found);
}

// How often a thread that waits for another process looks for sends that reach it meanwhile.
constexpr int64_t kPumpMilliseconds = 2;

// Waits for the answer on `socket`, running the sends that reach `pump` (the waiting thread's
// queue, or null) meanwhile; false with ETIMEDOUT after the deadline.
bool WaitForAnswer(int socket, int64_t deadline, ThreadQueue* pump) {
  if (pump == nullptr) return WaitReadable(socket, deadline);
  // Not hung while it waits, as a thread waiting in a send of its own is not.
  ++pump->waiting;
  struct Unwait {
    ThreadQueue* queue;
    ~Unwait() { --queue->waiting; }
  } unwait{pump};
  for (;;) {
    RunPendingSends(*pump);
    int64_t now = NowMilliseconds();
    if (deadline >= 0 && now >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    int64_t until = deadline < 0 ? now + kPumpMilliseconds : std::min(deadline, now + kPumpMilliseconds);
    if (WaitReadable(socket, until)) return true;
    if (errno != ETIMEDOUT) return false;
  }
}

enum class Step { Answered, TooLarge, SendFailed, NoAnswer, Lost };

// One request and its answer over `link`.
Step Converse(Link& link, MessageFrame request, MessageFrame* reply, int64_t deadline, ThreadQueue* pump) {
  request.sequence = ++link.sequence;
  std::vector<uint8_t> bytes = EncodeMessageFrame(request);
  if (bytes.size() > kMessageFrameLimit) return Step::TooLarge;
  if (!SendFrame(link.socket, bytes.data(), bytes.size())) return Step::SendFailed;
  link.busy = true;
  struct Unbusy {
    Link& link;
    ~Unbusy() { link.busy = false; }
  } unbusy{link};
  std::vector<uint8_t> answer;
  for (;;) {
    if (!WaitForAnswer(link.socket, deadline, pump) ||
        !ReceiveFrame(link.socket, &answer, kMessageFrameLimit, deadline))
      return errno == ETIMEDOUT ? Step::NoAnswer : Step::Lost;  // Lost: the process ended or refused us
    if (!DecodeMessageFrame(answer.data(), answer.size(), reply) || reply->kind != MessageFrameKind::Reply)
      return Step::Lost;
    // Answers to requests that were given up on (a send that timed out) come late: skip them.
    if (reply->sequence == request.sequence) return Step::Answered;
  }
}

Outcome Exchange(DWORD processId, const MessageFrame& request, MessageFrame* reply, int64_t deadline,
                 ThreadQueue* pump = nullptr) {
  Links& links = ThreadLinks();
  auto found = links.byProcess.find(processId);
  if (found != links.byProcess.end() && found->second.busy) {
    // A send run while this thread waits for the same process: a connection of its own, so
    // that neither takes the other's answer.
    Link own{Connect(processId), 0, false};
    if (own.socket < 0) return Outcome::Unreachable;
    Step step = Converse(own, request, reply, deadline, pump);
    close(own.socket);
    if (step == Step::Answered) return Outcome::Answered;
    if (step == Step::TooLarge) return Fail<Outcome>(ERROR_NOT_ENOUGH_MEMORY, Outcome::Failed);
    return step == Step::NoAnswer ? Outcome::NoAnswer : Outcome::Unreachable;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    found = links.byProcess.find(processId);
    const bool fresh = found == links.byProcess.end();
    if (fresh) {
      int connection = Connect(processId);
      if (connection < 0) return Outcome::Unreachable;
      found = links.byProcess.emplace(processId, Link{connection, 0, false}).first;
    }
    switch (Converse(found->second, request, reply, deadline, pump)) {
      case Step::Answered:
        return Outcome::Answered;
      case Step::TooLarge:
        return Fail<Outcome>(ERROR_NOT_ENOUGH_MEMORY, Outcome::Failed);
      case Step::SendFailed:
        Forget(processId);
        // A kept connection may belong to a process that ended since: try a fresh one once.
        if (fresh) return Outcome::Unreachable;
        continue;
      case Step::NoAnswer:
        Forget(processId);
        return Outcome::NoAnswer;
      case Step::Lost:
        Forget(processId);
        return Outcome::Unreachable;
    }
  }
  return Outcome::Unreachable;
}

DWORD ProcessOfWindow(HWND handle) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle) >> 32); }

// Posts: the receive thread answers at once.
BOOL Post(DWORD processId, const MessageFrame& request, DWORD goneError) {
  MessageFrame reply;
  switch (Exchange(processId, request, &reply, NowMilliseconds() + kAnswerGraceMilliseconds)) {
    case Outcome::Answered:
      if (reply.error != 0) return Fail<BOOL>(reply.error, FALSE);
      return TRUE;
    case Outcome::Unreachable:
      return Fail<BOOL>(goneError, FALSE);
    case Outcome::NoAnswer:
      return Fail<BOOL>(ERROR_TIMEOUT, FALSE);
    case Outcome::Failed:
      return FALSE;
  }
  return FALSE;
}

}  // namespace

void ServeThisProcess() {
  static std::once_flag once;
  std::call_once(once, StartServing);
}

bool IsOtherProcessWindow(HWND handle) {
  uint64_t value = reinterpret_cast<uintptr_t>(handle);
  uint64_t processId = value >> 32;
  return processId != 0 && processId < kProcessIdLimit && processId != static_cast<uint64_t>(getpid()) &&
         (value & 0xFFFFFFFFu) != 0;
}

DWORD ProcessOfOtherThread(DWORD threadId) {
  if (threadId == 0 || threadId >= kProcessIdLimit) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/status", static_cast<unsigned>(threadId));
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  DWORD processId = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Tgid: %u", &value) == 1) {
      processId = value;
      break;
    }
  }
  std::fclose(file);
  return processId == static_cast<DWORD>(getpid()) ? 0 : processId;
}

BOOL PostToOtherProcess(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageFrame request;
  request.kind = MessageFrameKind::PostMessage;
  request.window = reinterpret_cast<uintptr_t>(handle);
  request.message = message;
  request.wParam = wParam;
  request.lParam = static_cast<uint64_t>(lParam);
  return Post(ProcessOfWindow(handle), request, ERROR_INVALID_WINDOW_HANDLE);
}

BOOL PostThreadToOtherProcess(DWORD processId, DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageFrame request;
  request.kind = MessageFrameKind::PostThreadMessage;
  request.threadId = threadId;
  request.message = message;
  request.wParam = wParam;
  request.lParam = static_cast<uint64_t>(lParam);
  return Post(processId, request, ERROR_INVALID_THREAD_ID);
}

LRESULT SendCopyDataToOtherProcess(HWND handle, WPARAM wParam, const COPYDATASTRUCT* data, UINT flags, UINT timeout,
                                   bool timed, bool* ok) {
  *ok = false;
  MessageFrame request;
  request.kind = MessageFrameKind::CopyData;
  request.window = reinterpret_cast<uintptr_t>(handle);
  request.wParam = wParam;
  request.flags = flags;
  int64_t answerBy = -1;
  if (timed) {
    request.timeout = ScaledTimeout(timeout);
    request.deadline = NowMilliseconds() + request.timeout;
    if ((flags & SMTO_NOTIMEOUTIFNOTHUNG) == 0) answerBy = request.deadline + kAnswerGraceMilliseconds;
  }
  if (data != nullptr) {
    request.lParam = data->dwData;
    if (data->lpData != nullptr && data->cbData > 0) {
      const auto* bytes = static_cast<const uint8_t*>(data->lpData);
      request.bytes.assign(bytes, bytes + data->cbData);
    }
  }
  // As in-process, a sender runs the sends that reach it while it waits, unless SMTO_BLOCK.
  ThreadQueue* pump = (flags & SMTO_BLOCK) ? nullptr : &CurrentQueue();
  MessageFrame reply;
  switch (Exchange(ProcessOfWindow(handle), request, &reply, answerBy, pump)) {
    case Outcome::Answered:
      if (reply.error != 0) return Fail<LRESULT>(reply.error, 0);
      *ok = true;
      return static_cast<LRESULT>(reply.value);
    case Outcome::Unreachable:
      return Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
    case Outcome::NoAnswer:
      return Fail<LRESULT>(ERROR_TIMEOUT, 0);
    case Outcome::Failed:
      return 0;
  }
  return 0;
}

HWND FindWindowInOtherProcesses(const std::u16string& className, const std::u16string* windowName) {
  int folder = OpenRuntimeFolder(nullptr, false);
  if (folder < 0) return nullptr;
  int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = readable < 0 ? nullptr : fdopendir(readable);
  if (listing == nullptr) {
    if (readable >= 0) close(readable);
    close(folder);
    return nullptr;
  }
  std::vector<DWORD> processes;
  for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
    char* end = nullptr;
    unsigned long processId = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || std::strcmp(end, ".windows") != 0 || processId == 0 || processId >= kProcessIdLimit)
      continue;
    if (processId == static_cast<unsigned long>(getpid())) continue;
    if (ProcessIsGone(static_cast<DWORD>(processId)))
      unlink(PathInFolder(folder, entry->d_name).c_str());
    else
      processes.push_back(static_cast<DWORD>(processId));
  }
  closedir(listing);
  close(folder);
  MessageFrame request;
  request.kind = MessageFrameKind::FindWindow;
  request.className = Utf8FromUtf16(className.c_str(), className.size());
  request.hasWindowName = windowName != nullptr;
  if (windowName != nullptr) request.windowName = Utf8FromUtf16(windowName->c_str(), windowName->size());
  for (DWORD processId : processes) {
    MessageFrame reply;
    if (Exchange(processId, request, &reply, NowMilliseconds() + kAnswerGraceMilliseconds) != Outcome::Answered)
      continue;
    // Only a window of the process that answered (its own id in the high bits) is taken.
    if (reply.value != 0 && (reply.value >> 32) == processId)
      return reinterpret_cast<HWND>(static_cast<uintptr_t>(reply.value));
  }
  return nullptr;
}

}  // namespace win32posix::user
