// This process's threads and child processes as /proc lists them, for tests that check what a
// set-up started and what its end left behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace zorbel::test {

struct ThreadEntry {
  std::string id;
  std::string name;
  bool operator<(const ThreadEntry& other) const { return id < other.id; }
};

// The text of a /proc file, or false when it cannot be read: the thread or process it tells of
// may end between the listing and the read.
inline bool ReadProcFile(const std::string& path, std::string* text) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  text->clear();
  char buffer[4096];
  ssize_t length = 0;
  while ((length = read(descriptor, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(length));
  close(descriptor);
  return length == 0;
}

// The threads of this process with their names, by id.
inline std::vector<ThreadEntry> Threads() {
  std::vector<ThreadEntry> threads;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return threads;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    ThreadEntry entry{task->d_name, ""};
    if (!ReadProcFile(std::string("/proc/self/task/") + task->d_name + "/comm", &entry.name)) continue;
    if (!entry.name.empty() && entry.name.back() == '\n') entry.name.pop_back();
    threads.push_back(entry);
  }
  closedir(tasks);
  std::sort(threads.begin(), threads.end());
  return threads;
}

// How many threads of this process have a name that starts with the prefix; -1 when /proc
// cannot be read (the calling thread is always listed).
inline int CountThreadsNamed(const std::string& prefix) {
  const std::vector<ThreadEntry> threads = Threads();
  if (threads.empty()) return -1;
  int count = 0;
  for (const ThreadEntry& thread : threads)
    if (thread.name.rfind(prefix, 0) == 0) ++count;
  return count;
}

// Children of this process, running or ended and not reaped (a zombie stays listed).
inline std::vector<int> ChildProcesses() {
  std::vector<int> children;
  for (const ThreadEntry& thread : Threads()) {
    std::string list;
    if (!ReadProcFile("/proc/self/task/" + thread.id + "/children", &list)) continue;
    std::istringstream pids(list);
    for (int pid = 0; pids >> pid;) children.push_back(pid);
  }
  return children;
}

}  // namespace zorbel::test
