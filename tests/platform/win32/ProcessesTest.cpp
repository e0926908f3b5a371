// CreateProcessW and process handles, with the probe (helpers/Win32PosixProbe.cpp) as child.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Probe.h"
#include "ProcessTasks.h"
#include "TestSupport.h"
#include "Utf.h"
#include "win32posix/win32.h"

namespace {

// Pins the 64-bit Windows layout. The WORDs wShowWindow and cbReserved2 end at byte 68, so the
// pointer lpReserved2 is aligned to 72. Three handles follow at 80, 88 and 96, which ends the
// structure at 104.
static_assert(sizeof(STARTUPINFOW) == 104);
static_assert(offsetof(STARTUPINFOW, dwFlags) == 60);
static_assert(offsetof(STARTUPINFOW, wShowWindow) == 64);
static_assert(offsetof(STARTUPINFOW, lpReserved2) == 72);
static_assert(offsetof(STARTUPINFOW, hStdError) == 96);
// Two 8-byte handles, then two DWORDs at 16 and 20.
static_assert(sizeof(PROCESS_INFORMATION) == 24);
static_assert(offsetof(PROCESS_INFORMATION, dwThreadId) == 20);

// Keeps a path with blanks in one field. Quotes inside the text are not escaped, so it must not
// contain any.
std::u16string Quoted(const std::string& text) { return u"\"" + win32posix_test::Utf16(text) + u"\""; }

// Result of one Start call. The error means something only when ok is FALSE. After a success the
// caller owns both handles and passes them to Close.
struct Started {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION information{};
};

// Takes the command line by value because CreateProcessW wants a writable buffer. Without an
// application name the program comes from the first field. The null environment argument gives the
// child the layer's current variables, which is how callers pass PROBE_OUTPUT.
Started Start(std::u16string commandLine, LPCWSTR applicationName = nullptr, BOOL inheritHandles = FALSE) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  Started started;
  started.ok = CreateProcessW(applicationName, commandLine.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                              nullptr, &startup, &started.information);
  // Read at once, before another call can replace it.
  started.error = GetLastError();
  return started;
}

// Closes the handles but leaves their values in the structure, so they are stale afterwards.
void Close(const PROCESS_INFORMATION& information) {
  CloseHandle(information.hProcess);
  CloseHandle(information.hThread);
}

// Runs the probe with `fields` after its program name and gives its output lines.
std::vector<std::string> RunProbeChild(const std::u16string& fields, const std::u16string& program = u"") {
  std::string output = zorbel::test::MakeTestFolder("child") + "/output";
  // Tells the probe where to write. The child takes its environment when it is started, so the
  // variable can go again right after Start, and before any check can leave the function.
  SetEnvironmentVariableA("PROBE_OUTPUT", output.c_str());
  Started started = Start((program.empty() ? Quoted(WIN32POSIX_PROBE) : program) + u" " + fields);
  SetEnvironmentVariableA("PROBE_OUTPUT", nullptr);
  EXPECT_TRUE(started.ok) << started.error;
  if (!started.ok) return {};
  // The file is complete only once the child has ended.
  EXPECT_EQ(WaitForSingleObject(started.information.hProcess, 10000), WAIT_OBJECT_0);
  // Starts at 1, so a call that stores nothing cannot pass for exit code 0.
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeProcess(started.information.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  Close(started.information);
  // Each line carries its byte count, so fields that are empty or contain blanks come back intact.
  return win32posix_test::CountedLines(zorbel::test::ReadTextFile(output));
}

// Gives the split that a child's arguments are compared with. The fields are copied to UTF-8
// before LocalFree releases the array they are read from.
std::vector<std::string> Split(const std::u16string& commandLine) {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::string> fields;
  for (int index = 0; index < count; ++index) fields.push_back(win32posix_test::Utf8(split[index]));
  LocalFree(split);
  return fields;
}

TEST(CreateProcess, ChildSeesTheWindowsSplitOfItsCommandLine) {
  // Backslashes count as escapes only in front of a quote. In the sixth row a\\b keeps both of its
  // backslashes, while the four before the quote become two and the quote opens a quoted part,
  // giving c\\d e as one field.
  const std::u16string tails[] = {
      u"arguments plain two",
      u"arguments \"with blanks inside\" x",
      u"arguments \"say \\\"hi\\\"\" \\\"bare\\\"",
      u"arguments \"\" \"\" end",
      u"arguments \"trailing\\\\\" next",
      u"arguments a\\\\b c\\\\\\\\\"d e\"",
      u"arguments \"\u00e9t\u00e9 \U0001F600\"",
      u"arguments \"unterminated quote",
  };
  for (const std::u16string& tail : tails) {
    std::u16string line = Quoted(WIN32POSIX_PROBE) + u" " + tail;
    SCOPED_TRACE(win32posix_test::Utf8(line));
    // Both sides include the program name as their first field.
    EXPECT_EQ(RunProbeChild(tail), Split(line));
  }
  // A few written out, so the split itself is pinned too.
  EXPECT_EQ(Split(u"p \"trailing\\\\\" next"), (std::vector<std::string>{"p", "trailing\\", "next"}));
  // An empty pair of quotes is a field of its own and must not vanish.
  EXPECT_EQ(Split(u"p \"\" \"a b\""), (std::vector<std::string>{"p", "", "a b"}));
}

TEST(CreateProcess, ProgramNameEndingInExeRunsTheFileWithoutIt) {
  // Only the lookup of the file drops the ending, in whatever case it is written. The child still
  // sees the name as given.
  std::vector<std::string> fields = RunProbeChild(u"arguments one", Quoted(std::string(WIN32POSIX_PROBE) + ".EXE"));
  EXPECT_EQ(fields, (std::vector<std::string>{std::string(WIN32POSIX_PROBE) + ".EXE", "arguments", "one"}));
}

TEST(CreateProcess, ChildGetsTheLayersEnvironmentBlock) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_CHILD_SET", u"set \u00e9 here"));
  char kept[4096];
  // Saved because the next step deletes the variable for the whole test process. It is put back
  // before the comparison, so later tests find it again.
  ASSERT_GT(GetEnvironmentVariableA("ZORBEL_TEST_DIR", kept, sizeof kept), 0u);
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_TEST_DIR", nullptr));
  std::vector<std::string> values = RunProbeChild(u"environment ZORBEL_CHILD_SET ZORBEL_TEST_DIR");
  SetEnvironmentVariableA("ZORBEL_TEST_DIR", kept);
  // The UTF-16 letter U+00E9 reaches the child as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(values, (std::vector<std::string>{"set \xc3\xa9 here", "unset"}));
}

TEST(CreateProcess, ChildInheritsNoDescriptorButTheStandardOnes) {
  int inheritable = open("/dev/null", O_RDONLY);  // no close-on-exec, as a careless host leaves one
  // A number below 3 would be one of the standard descriptors the child is expected to have, and
  // the test would prove nothing.
  ASSERT_GE(inheritable, 3);
  // Even a TRUE for inherited handles must not let the extra descriptor through.
  for (BOOL inherit : {FALSE, TRUE}) {
    std::string output = zorbel::test::MakeTestFolder("child") + "/output";
    SetEnvironmentVariableA("PROBE_OUTPUT", output.c_str());
    Started started = Start(Quoted(WIN32POSIX_PROBE) + u" descriptors", nullptr, inherit);
    SetEnvironmentVariableA("PROBE_OUTPUT", nullptr);
    ASSERT_TRUE(started.ok);
    EXPECT_EQ(WaitForSingleObject(started.information.hProcess, 10000), WAIT_OBJECT_0);
    Close(started.information);
    EXPECT_EQ(win32posix_test::CountedLines(zorbel::test::ReadTextFile(output)),
              (std::vector<std::string>{"0", "1", "2"}));
  }
  close(inheritable);
}

TEST(CreateProcess, FailuresSetTheWindowsCodes) {
  // The file exists, so the lookup succeeds and the start itself is refused. That separates access
  // denied from not found.
  std::string notExecutable = zorbel::test::MakeTestFolder("plain") + "/file";
  zorbel::test::WriteTextFile(notExecutable, "text");
  struct Case {
    std::u16string commandLine;
    DWORD error;
  } cases[] = {
      {u"/nonexistent/folder/program arg", ERROR_FILE_NOT_FOUND},
      {u"zorbel-no-such-program.exe arg", ERROR_FILE_NOT_FOUND},
      {Quoted(notExecutable), ERROR_ACCESS_DENIED},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(win32posix_test::Utf8(test.commandLine));
    Started started = Start(test.commandLine);
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, test.error);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  std::u16string line = Quoted(WIN32POSIX_PROBE) + u" exit 0";
  // Called directly because Start has no parameter for the working folder. The program is valid,
  // so the folder is the one thing that can fail.
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"/nonexistent/folder",
                              &startup, &information));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(CreateProcess, WaitJoinsAProcessAndAnEventAndTerminateEndsAStubbornChild) {
  std::string output = zorbel::test::MakeTestFolder("child") + "/output";
  SetEnvironmentVariableA("PROBE_OUTPUT", output.c_str());
  Started started = Start(Quoted(WIN32POSIX_PROBE) + u" stubborn");
  SetEnvironmentVariableA("PROBE_OUTPUT", nullptr);
  ASSERT_TRUE(started.ok);
  const PROCESS_INFORMATION& information = started.information;
  // The layer has no separate id for the child's main thread and reports the process id twice.
  // Further down, waiting on the thread handle likewise ends with the process.
  EXPECT_EQ(information.dwThreadId, information.dwProcessId);
  EXPECT_EQ(GetProcessId(information.hProcess), information.dwProcessId);
  // Until it says so, it may not yet ignore the signals.
  auto said = [&output] {
    std::ifstream file(output);
    std::string line;
    return std::getline(file, line) && line == "ready";
  };
  // Polls for up to 1000 x 10 ms. Comparing the whole word also rejects a line that is only partly
  // written.
  for (int round = 0; round < 1000 && !said(); ++round) Sleep(10);
  // The child must survive this. Had it died, the first wait would return index 0 for the process
  // instead of index 1 for the event.
  kill(static_cast<pid_t>(information.dwProcessId), SIGTERM);

  // Resets itself when a wait takes it, so the second wait on both handles can end only through
  // the process.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    // Delays the signal so that the wait is likely to be blocking when it arrives.
    Sleep(100);
    SetEvent(event);
  });
  HANDLE both[] = {information.hProcess, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
  setter.join();
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &exitCode));
  EXPECT_EQ(exitCode, static_cast<DWORD>(STILL_ACTIVE));

  // The 42 has to come from this call, since a POSIX process ended by a signal leaves a signal
  // number and no exit code.
  ASSERT_TRUE(TerminateProcess(information.hProcess, 42));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(information.hThread, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 42u);
  // A process that has already ended cannot be terminated again.
  EXPECT_FALSE(TerminateProcess(information.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(event);
  Close(information);
  DWORD unused;
  // Uses the stale value on purpose: Close released the handle but did not clear the field.
  EXPECT_FALSE(GetExitCodeProcess(information.hProcess, &unused));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Children of this process as the system sees them: pid and state letter.
std::vector<std::pair<pid_t, char>> Children() {
  std::vector<std::pair<pid_t, char>> children;
  DIR* processes = opendir("/proc");
  for (dirent* entry; processes != nullptr && (entry = readdir(processes)) != nullptr;) {
    // Names that are not numbers, such as "self", convert to 0 and are skipped.
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string text;
    // A process may end between the listing and this read, which is no error here.
    if (!zorbel::test::ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &text)) continue;
    // The line reads "pid (name) state parent ...", and the name may itself contain ')' or blanks,
    // so the last ')' counts. In "12 (a) b) S 34" the state is two characters after it and the
    // parent's number starts four after it.
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) continue;
    char state = text[close + 2];
    pid_t parent = std::atoi(text.c_str() + close + 4);
    // Ended children that nobody has collected are still listed, with state Z, so a missed one
    // shows up here.
    if (parent == getpid()) children.emplace_back(pid, state);
  }
  if (processes != nullptr) closedir(processes);
  return children;
}

TEST(CreateProcess, EveryChildIsReapedOnceAndOthersAreLeftAlone) {
  // A child of the test's own, started without the layer, whose status the test collects.
  std::vector<char*> argv{const_cast<char*>("probe"), const_cast<char*>("exit"), const_cast<char*>("7"), nullptr};
  pid_t own = 0;
  ASSERT_EQ(posix_spawn(&own, WIN32POSIX_PROBE, nullptr, nullptr, argv.data(), environ), 0);

  // Alternates children closed at once with children waited for, so both kinds end side by side.
  // The exit code changes with the cycle, for example 151 % 50 = 1, which would expose a status
  // given to the wrong handle.
  for (int cycle = 0; cycle < 200; ++cycle) {
    Started started = Start(Quoted(WIN32POSIX_PROBE) + u" exit " + win32posix_test::Utf16(std::to_string(cycle % 50)));
    ASSERT_TRUE(started.ok) << cycle;
    if (cycle % 2 == 0) {
      Close(started.information);  // ends unwatched: the reaper collects it
      continue;
    }
    ASSERT_EQ(WaitForSingleObject(started.information.hProcess, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(started.information.hProcess, &exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(cycle % 50));
    Close(started.information);
  }
  std::vector<std::pair<pid_t, char>> left;
  // Allows up to 500 x 10 ms for the unwatched children to end and be collected. The test's own
  // child remains listed even after it exits, until waitpid below takes it.
  for (int round = 0; round < 500; ++round) {
    left = Children();
    if (left.size() == 1 && left[0].first == own) break;
    Sleep(10);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, own);
  int status = 0;
  // Would fail if the layer collected any child it finds rather than just those it started.
  ASSERT_EQ(waitpid(own, &status, 0), own);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(CreateProcess, AHostThatIgnoresSigchldStillSeesItsChildrenEnd) {
  // The system then reaps every child itself: waits end, the exit status is lost.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, nullptr), 0);
  Started started = Start(Quoted(WIN32POSIX_PROBE) + u" exit 9");
  ASSERT_TRUE(started.ok);
  EXPECT_EQ(WaitForSingleObject(started.information.hProcess, 10000), WAIT_OBJECT_0);
  // Preset to a value that differs from the expected 0, so a call that stores nothing is noticed.
  DWORD exitCode = STILL_ACTIVE;
  ASSERT_TRUE(GetExitCodeProcess(started.information.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  Close(started.information);
  // With the signal ignored, no ended child may remain, not even as an uncollected entry.
  EXPECT_TRUE(Children().empty());
}

}  // namespace
