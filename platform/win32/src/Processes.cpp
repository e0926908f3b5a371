// CreateProcessW, process handles, exit codes and termination; the spawning function and the
// reaper shared with ShellExecuteA (ChildProcess.h).

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "ChildProcess.h"
#include "Internal.h"
#include "Waitable.h"
#include "win32posix/handles.h"
#include "win32posix/memory.h"
#include "win32posix/processes.h"
#include "win32posix/shell.h"
#include "win32posix/threads.h"

namespace win32posix {

struct ChildProcess {
  ChildProcess(pid_t processId, int descriptor) : pid(processId), pidfd(descriptor) {}
  ~ChildProcess() {
    if (pidfd >= 0) close(pidfd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const pid_t pid;
  const int pidfd;  // -1 for a child that had ended and was reaped by the system before it was opened
  std::mutex lock;
  // Guarded by `lock`.
  bool reaped = false;
  DWORD exitCode = 0;
  bool terminated = false;  // TerminateProcess sent its signal
  UINT terminateCode = 0;
};

namespace {

// Collects the child's status once it has ended; true when it is reaped (now or before).
// `block` waits for a child that is known to have ended but may not be waitable yet.
bool ReapLocked(ChildProcess& child, bool block) {
  if (child.reaped) return true;
  siginfo_t info{};
  int result;
  do {
    result =
        waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd), &info, WEXITED | (block ? 0 : WNOHANG));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // ECHILD: the system reaped it already (the host ignores SIGCHLD); the status is lost.
    if (errno != ECHILD) return false;
    child.reaped = true;
    child.exitCode = 0;
    return true;
  }
  if (info.si_pid == 0) return false;  // still running
  child.reaped = true;
  if (info.si_code == CLD_EXITED)
    child.exitCode = static_cast<DWORD>(info.si_status);
  else if (child.terminated && info.si_status == SIGKILL)
    child.exitCode = child.terminateCode;
  else
    child.exitCode = 128 + static_cast<DWORD>(info.si_status);
  return true;
}

bool Reap(ChildProcess& child, bool block) {
  std::lock_guard<std::mutex> guard(child.lock);
  return ReapLocked(child, block);
}

// Reaps children that nobody waits for, as soon as they end.
class Reaper {
 public:
  static Reaper& Get() {
    static Reaper* reaper = new Reaper;  // never destroyed: children may end during exit
    return *reaper;
  }

  void Add(std::shared_ptr<ChildProcess> child) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      added_.push_back(std::move(child));
      if (!started_) {
        try {
          std::thread([this] { Run(); }).detach();
          started_ = true;
        } catch (const std::system_error&) {
          // Without the thread, children are reaped when waited for or when a later Add
          // manages to start it.
        }
      }
    }
    uint64_t one = 1;
    ssize_t written = write(wake_, &one, sizeof one);
    (void)written;
  }

 private:
  Reaper() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void Run() {
    pthread_setname_np(pthread_self(), "win32posix-kids");
    std::vector<std::shared_ptr<ChildProcess>> watched;
    std::vector<pollfd> entries;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        watched.insert(watched.end(), added_.begin(), added_.end());
        added_.clear();
      }
      entries.assign(1, pollfd{wake_, POLLIN, 0});
      for (const auto& child : watched) entries.push_back(pollfd{child->pidfd, POLLIN, 0});
      if (poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR) {
        usleep(10000);  // out of resources for the moment
        continue;
      }
      uint64_t count;
      while (read(wake_, &count, sizeof count) > 0) {
      }
      std::vector<std::shared_ptr<ChildProcess>> running;
      for (size_t index = 0; index < watched.size(); ++index) {
        bool ended = entries[index + 1].revents != 0;
        if (!ended || !Reap(*watched[index], true)) running.push_back(watched[index]);
      }
      watched.swap(running);
    }
  }

  const int wake_;
  std::mutex lock_;
  std::vector<std::shared_ptr<ChildProcess>> added_;  // guarded by lock_
  bool started_ = false;                              // guarded by lock_
};

// A process handle: signalled once the child ended; the wait that sees it reaps the child.
class Process : public DescriptorWaitable {
 public:
  Process(std::shared_ptr<ChildProcess> child, int descriptor)
      : DescriptorWaitable(descriptor), child_(std::move(child)) {}
  ChildProcess& Child() { return *child_; }

 protected:
  void OnDescriptorReadyLocked() override { Reap(*child_, true); }

 private:
  std::shared_ptr<ChildProcess> child_;
};

// The main-thread handle of a child: signalled when the process ended.
class ProcessThread : public DescriptorWaitable {
 public:
  using DescriptorWaitable::DescriptorWaitable;
};

int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool EndsWithExe(const std::u16string& name) {
  if (name.size() < 4) return false;
  std::u16string tail = name.substr(name.size() - 4);
  for (char16_t& unit : tail)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  return tail == u".exe";
}

std::string ExecutableFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<size_t>(length));
  return folder.substr(0, folder.rfind('/'));
}

// The file to run for a program name, or the Windows error that says why there is none.
DWORD ResolveProgram(std::u16string name, std::string* path) {
  if (EndsWithExe(name)) name.resize(name.size() - 4);
  std::string program = Utf8FromUtf16(name.c_str(), name.size());
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> candidates;
  if (program.find('/') != std::string::npos) {
    candidates.push_back(program);
  } else {
    std::string beside = ExecutableFolder();
    if (!beside.empty()) candidates.push_back(beside + "/" + program);
    std::string found;
    if (SearchProgramOnPath(program, &found)) candidates.push_back(found);
  }
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (const std::string& candidate : candidates) {
    struct stat status {};
    if (stat(candidate.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    if (!S_ISREG(status.st_mode) || access(candidate.c_str(), X_OK) != 0) {
      error = ERROR_ACCESS_DENIED;
      continue;
    }
    *path = candidate;
    return ERROR_SUCCESS;
  }
  return error;
}

std::vector<std::string> EnvironmentFromBlock(const void* block, bool wide) {
  std::vector<std::string> entries;
  if (wide) {
    for (const auto* at = static_cast<const WCHAR*>(block); *at != 0;) {
      size_t length = 0;
      while (at[length] != 0) ++length;
      entries.push_back(Utf8FromUtf16(at, length));
      at += length + 1;
    }
  } else {
    for (const auto* at = static_cast<const char*>(block); *at != 0; at += std::strlen(at) + 1)
      entries.emplace_back(at);
  }
  return entries;
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

DWORD ErrorOfSpawn(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    default:
      return ErrorFromErrno(error);
  }
}

// A descriptor that polls readable once the child ended: its pidfd, or for a child that was gone
// before it could be opened, one that is readable at once.
int WaitDescriptor(const ChildProcess& child) {
  if (child.pidfd >= 0) return fcntl(child.pidfd, F_DUPFD_CLOEXEC, 3);
  return eventfd(1, EFD_CLOEXEC);
}

}  // namespace

pid_t ChildProcessId(const ChildProcess& child) { return child.pid; }

int StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const char* directory,
                      std::shared_ptr<ChildProcess>* started) {
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  // The child starts with default signal handling and nothing blocked, whatever the calling
  // thread has set.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return ENOMEM;
  }
  // Descriptors the host left inheritable must not reach the child either.
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (error == 0 && directory != nullptr) error = posix_spawn_file_actions_addchdir_np(&actions, directory);
  pid_t pid = 0;
  if (error == 0) error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;
  // The child cannot have been reaped yet: only waitid on its pidfd reaps it (a host that
  // reaps with waitpid(-1) breaks that, as it breaks every library that starts processes).
  int pidfd = OpenProcessDescriptor(pid);
  if (pidfd < 0 && errno != ESRCH) {
    error = errno;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  try {
    auto child = std::make_shared<ChildProcess>(pid, pidfd);
    if (pidfd < 0) {
      // It has ended already and the system reaped it (the host ignores SIGCHLD): its status
      // is lost, as it is for every child of such a host.
      child->reaped = true;
    } else {
      Reaper::Get().Add(child);
    }
    *started = std::move(child);
  } catch (const std::bad_alloc&) {
    // The child runs on; without a record it is reaped at our own exit.
    if (pidfd >= 0) close(pidfd);
    return ENOMEM;
  }
  return 0;
}

}  // namespace win32posix

using namespace win32posix;

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                           LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
  if (startupInfo == nullptr || processInformation == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (creationFlags & CREATE_SUSPENDED) return Fail<BOOL>(ERROR_NOT_SUPPORTED, FALSE);
  std::vector<std::u16string> fields;
  if (commandLine != nullptr && commandLine[0] != 0) {
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr) return FALSE;
    for (int index = 0; index < count; ++index) fields.emplace_back(split[index]);
    LocalFree(split);
  }
  if (fields.empty()) {
    if (applicationName == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    fields.emplace_back(applicationName);
  }
  std::string program;
  DWORD missing =
      ResolveProgram(applicationName != nullptr ? std::u16string(applicationName) : fields.front(), &program);
  if (missing != ERROR_SUCCESS) return Fail<BOOL>(missing, FALSE);
  std::string directory;
  if (currentDirectory != nullptr && currentDirectory[0] != 0) {
    directory = Utf8FromUtf16(currentDirectory);
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return Fail<BOOL>(ERROR_DIRECTORY, FALSE);
  }
  std::vector<std::string> arguments;
  arguments.reserve(fields.size());
  for (const std::u16string& field : fields) arguments.push_back(Utf8FromUtf16(field.c_str(), field.size()));
  std::vector<std::string> block =
      environment != nullptr ? EnvironmentFromBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0)
                             : EnvironmentBlockUtf8();

  std::shared_ptr<ChildProcess> child;
  int error = StartChildProcess(program, arguments, block, directory.empty() ? nullptr : directory.c_str(), &child);
  if (error != 0) return Fail<BOOL>(ErrorOfSpawn(error), FALSE);
  int processDescriptor = WaitDescriptor(*child);
  int threadDescriptor = WaitDescriptor(*child);
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  if (processDescriptor >= 0 && threadDescriptor >= 0) {
    process = InsertHandle(std::make_shared<Process>(child, processDescriptor));
    processDescriptor = -1;
    thread = InsertHandle(std::make_shared<ProcessThread>(threadDescriptor));
    threadDescriptor = -1;
  }
  if (process == nullptr || thread == nullptr) {
    // The child already runs; it goes on unwatched by the caller and the reaper collects it.
    if (processDescriptor >= 0) close(processDescriptor);
    if (threadDescriptor >= 0) close(threadDescriptor);
    if (process != nullptr) CloseHandle(process);
    if (thread != nullptr) CloseHandle(thread);
    return Fail<BOOL>(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  }
  processInformation->hProcess = process;
  processInformation->hThread = thread;
  processInformation->dwProcessId = static_cast<DWORD>(child->pid);
  processInformation->dwThreadId = static_cast<DWORD>(child->pid);
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  if (exitCode == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (handle == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::shared_ptr<Process> process = LookUpHandleAs<Process>(handle);
  if (!process) return FALSE;
  ChildProcess& child = process->Child();
  std::lock_guard<std::mutex> guard(child.lock);
  *exitCode = ReapLocked(child, false) ? child.exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE handle, UINT exitCode) {
  if (handle == GetCurrentProcess()) _exit(static_cast<int>(exitCode));
  std::shared_ptr<Process> process = LookUpHandleAs<Process>(handle);
  if (!process) return FALSE;
  ChildProcess& child = process->Child();
  std::lock_guard<std::mutex> guard(child.lock);
  if (ReapLocked(child, false)) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  // Through the pidfd, so the signal can never reach a later process that got the same id.
  if (syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0) != 0) {
    if (errno == ESRCH) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);  // ended, not yet reaped
    return FailWithErrno<BOOL>(FALSE);
  }
  child.terminated = true;
  child.terminateCode = exitCode;
  return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE handle) {
  if (handle == GetCurrentProcess()) return static_cast<DWORD>(getpid());
  std::shared_ptr<Process> process = LookUpHandleAs<Process>(handle);
  if (!process) return 0;
  return static_cast<DWORD>(process->Child().pid);
}
