// This process's threads and child processes as /proc lists them, for tests that check what a
// set-up started and what its end left behind.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace zorbel::test {

struct ThreadEntry {
  std::string id;
  std::string name;
  bool operator<(const ThreadEntry& other) const { return id < other.id; }
};

// The threads of this process with their names, by id.
inline std::vector<ThreadEntry> Threads() {
  std::vector<ThreadEntry> threads;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return threads;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    ThreadEntry entry{task->d_name, ""};
    std::getline(comm, entry.name);
    threads.push_back(entry);
  }
  closedir(tasks);
  std::sort(threads.begin(), threads.end());
  return threads;
}

// Children of this process, running or ended and not reaped (a zombie stays listed).
inline std::vector<int> ChildProcesses() {
  std::vector<int> children;
  for (const ThreadEntry& thread : Threads()) {
    std::ifstream list("/proc/self/task/" + thread.id + "/children");
    for (int pid = 0; list >> pid;) children.push_back(pid);
  }
  return children;
}

}  // namespace zorbel::test
