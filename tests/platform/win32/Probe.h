// Starts the probe (tests/platform/helpers/Win32PosixProbe.cpp, a fresh process linked to the
// layer) and reads what it prints.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace win32posix_test {

// Runs the probe with `arguments` (argv[0] first, which need not be the probe's path) and the
// environment `environment` ("NAME=value" entries); returns its standard output.
inline std::string RunProbe(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  pid_t child = 0;
  int error = posix_spawn(&child, WIN32POSIX_PROBE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("cannot start the probe");
  }
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the probe failed");
  return output;
}

// The texts of the probe's counted lines ("<bytes> <text>"; "unset" stays as it is).
inline std::vector<std::string> CountedLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    if (output.compare(at, 6, "unset\n") == 0) {
      lines.push_back("unset");
      at += 6;
      continue;
    }
    size_t blank = output.find(' ', at);
    size_t length = std::stoul(output.substr(at, blank - at));
    lines.push_back(output.substr(blank + 1, length));
    at = blank + 1 + length + 1;
  }
  return lines;
}

// The test process's own environment plus `extra`, without the names in `removed`.
inline std::vector<std::string> ProcessEnvironment(const std::vector<std::string>& removed,
                                                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    std::string name = text.substr(0, text.find('='));
    bool skip = false;
    for (const std::string& gone : removed) skip = skip || gone == name;
    for (const std::string& added : extra) skip = skip || added.substr(0, added.find('=')) == name;
    if (!skip) entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

}  // namespace win32posix_test
