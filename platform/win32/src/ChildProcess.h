// Processes the layer starts: one spawning function for CreateProcessW and ShellExecuteA, and
// the reaper that collects every such child exactly once.
//
// A child is watched through a pidfd and reaped with waitid(P_PIDFD), never waitpid(-1), so a
// host's own children keep their exit status for the host. The reaper thread reaps children
// nobody waits for (their handles closed, or never made); a wait on a process handle reaps it
// itself when it sees the end, so GetExitCodeProcess is right as soon as the wait returns.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace win32posix {

struct ChildProcess;

// Starts `program` (a path) with `arguments` (argv[0] first), `environment` ("name=value"
// entries) and, when not null, the folder `directory`, without a shell, with only the
// standard descriptors and default signal handling. 0 on success, with the child handed to
// the reaper; else the errno value of the failure.
int StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const char* directory,
                      std::shared_ptr<ChildProcess>* child);

pid_t ChildProcessId(const ChildProcess& child);

}  // namespace win32posix
