// The sample host as a user runs it: a separate process fed commands on its standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

// Runs the sample host as a child process and checks the text it prints and how it ends. The tests
// hand a command script to RunHost, which starts the program, feeds it the script, collects its
// output until the pipe closes and reaps it; HasLine and CountLinesStartingWith then examine the
// captured text. Settings reach the child through its arguments, through files written beforehand
// and through the environment, which is passed on at spawn time, so files and variables must be in
// place before RunHost is called.
extern char** environ;

namespace {

struct HostRun {
  std::string output;  // standard output and standard error, as the user sees them
  // The raw value from waitpid, not an exit code: 0 means a normal exit with code 0, while an exit
  // with code 3 reads as 768 on Linux. It stays -1 when the host was never started, so a check
  // against 0 also catches a failed start.
  int status = -1;
};

// Uses the monotonic clock, so a change of the system time can't shorten or stretch a deadline.
// Nanoseconds are cut down, not rounded: 2 s and 345678901 ns give 2345.
int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Starts the host with `arguments` and `input` on a pipe, or, with `terminal`, on a terminal
// (commands typed there); gives up after 60 seconds.
HostRun RunHost(const std::vector<std::string>& arguments, const std::string& input, bool terminal = false) {
  HostRun run;
  std::vector<std::string> words = {SAMPLE_HOST_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, hence the loop by reference; `words` must stay
  // unchanged until the spawn. An empty argument still becomes a word of its own.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int output[2], commands[2] = {-1, -1};
  int terminalMain = -1, terminalSide = -1;
  // Close-on-exec keeps the pipe ends themselves out of the child. A stray copy of the commands'
  // write end there would keep its standard input from ever ending.
  if (pipe2(output, O_CLOEXEC) != 0) return run;
  if (terminal) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    terminalMain = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalMain < 0 || grantpt(terminalMain) != 0 || unlockpt(terminalMain) != 0) return run;
    terminalSide = open(ptsname(terminalMain), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else if (pipe2(commands, O_CLOEXEC) != 0) {
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lack the close-on-exec flag, so the child keeps just these as 0, 1 and
  // 2. Output and errors share one pipe, which preserves the order in which they were written.
  posix_spawn_file_actions_adddup2(&actions, terminal ? terminalSide : commands[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  pid_t child = 0;
  int error = posix_spawn(&child, SAMPLE_HOST_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end, or the read loop below would never see the end of
  // the output.
  close(output[1]);
  if (terminal) {
    close(terminalSide);
  } else {
    close(commands[0]);
  }
  if (error != 0) return run;

  const int writer = terminal ? terminalMain : commands[1];
  // All input is written before any output is read, which suits short scripts. A terminal gets no
  // end of input afterwards, so a typed script has to finish with quit.
  if (write(writer, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "input";
  if (!terminal) close(commands[1]);  // the end of the piped input

  const int64_t deadline = NowMilliseconds() + 60000;
  char buffer[4096];
  for (;;) {
    // Recomputed on each pass, so the limit covers the whole run and not each wait. A poll that
    // times out leaves no events set, and the next pass ends here.
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) {
      ADD_FAILURE() << "the host did not end within 60 seconds";
      kill(child, SIGKILL);
      break;
    }
    pollfd ends[2] = {{output[0], POLLIN, 0}, {terminalMain, POLLIN, 0}};
    if (poll(ends, terminal ? 2 : 1, static_cast<int>(left)) < 0) continue;
    // The terminal echoes typed text on this side, apart from the host's output pipe. It is read
    // and dropped so that run.output holds only what the host itself printed.
    if (terminal && (ends[1].revents & POLLIN) != 0) (void)!read(terminalMain, buffer, sizeof buffer);  // its echo
    // A hang-up counts as readable too: data may still be waiting in the pipe, and the read that
    // returns 0 after it is what ends the loop.
    if ((ends[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(output[0]);
  if (terminal) close(terminalMain);
  // Also collects a host killed at the deadline; its status then names the signal and is not 0.
  waitpid(child, &run.status, 0);
  return run;
}

// Matches whole lines only. The newline put in front lets the first line match: for "a\nb\n" and
// "a" the search finds "\na\n" at the start. A last line without its newline does not match.
bool HasLine(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Counts a last line without a newline as well: in "ab\nac" with "a", `at` goes 0, 3, 6 and the
// count is 2.
size_t CountLinesStartingWith(const std::string& output, const std::string& start) {
  size_t count = 0;
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    if (output.compare(at, start.size(), start) == 0) ++count;
    at = end + 1;
  }
  return count;
}

// The library's INFO lines reach its log file.
void SetLogLevelInfo() {
  // XDG_CONFIG_HOME must be set, since a std::string can't be built from null. The host inherits
  // the same variable.
  zorbel::test::WriteTextFile(
      std::string(std::getenv("XDG_CONFIG_HOME")) + "/win32posix/registry/HKEY_CURRENT_USER.reg",
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\n\"LogLevel\"=\"3\"\n");
}

TEST(SampleHost, CommandsTakeTheirArgumentsFromTheirOwnWords) {
  SetLogLevelInfo();
  HostRun run = RunHost({}, "dispatch my.event - t\nlog g\nquit\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(HasLine(run.output, "host: event delivered type=my.event scope=1 appId=SampleHost extension= data=t"))
      << run.output;
  // "g" is in "log" too: the filter is the word after it, which the log's level line holds.
  const std::string filtered = run.output.substr(run.output.find("> log g\n"));
  EXPECT_NE(filtered.find(" : INFO  LogLevel : 3\n"), std::string::npos) << run.output;
}

TEST(SampleHost, WrongCommandsSayWhatIsWrong) {
  // 1e40 is well formed but exceeds the range of a float, about 3.4e38, and gets the same message
  // as plain text. The status check shows that wrong commands neither stop the host nor change its
  // exit code.
  HostRun run = RunHost({"--extensions", EXAMPLES},
                        "scale abc\nscale 1e40\nscale 1.5x\nscale 1.5\nfrobnicate now\nmenu only-one\n"
                        "scale\nunload com.example.hello.panel\nquit\n");
  EXPECT_EQ(run.status, 0);
  const struct {
    const char* line;
  } expected[] = {
      {"scale: 'abc' is not a scale factor; expected a decimal number such as 1.5"},
      {"scale: '1e40' is not a scale factor; expected a decimal number such as 1.5"},
      {"scale: '1.5x' is not a scale factor; expected a decimal number such as 1.5"},
      {"ZorbelSetScaleFactor -> 0"},
      {"unknown command: frobnicate (try help)"},
      {"wrong arguments for menu; usage: menu EXTENSION MENUID"},
      {"wrong arguments for scale; usage: scale FACTOR"},
      {"ZorbelUnloadExtension -> 22 (extensionNotFound)"},
  };
  for (const auto& line : expected) EXPECT_TRUE(HasLine(run.output, line.line)) << line.line << "\n" << run.output;
  EXPECT_EQ(run.output.find("command failed"), std::string::npos) << run.output;
}

TEST(SampleHost, TypedCommandsGetAPromptAndNoEcho) {
  HostRun run = RunHost({}, "version\nquit\n", true);
  EXPECT_EQ(run.status, 0);
  // On a terminal the newline the user types is echoed by the terminal, so in the captured output
  // the answer directly follows the prompt. With piped input the host prints the command after the
  // prompt itself, as the second run checks.
  EXPECT_NE(run.output.find("> library version 11.5.3\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("> version"), std::string::npos) << run.output;

  HostRun piped = RunHost({}, "version\nquit\n");
  EXPECT_TRUE(HasLine(piped.output, "> version")) << piped.output;
  EXPECT_TRUE(HasLine(piped.output, "library version 11.5.3")) << piped.output;
}

TEST(SampleHost, AnExtensionFolderThatCannotBeSearchedIsReportedBeforeSetUp) {
  const std::string folder = zorbel::test::MakeTestFolder("host-extensions");
  zorbel::test::WriteTextFile(folder + "/file", "x");
  const struct {
    std::string folder;
    std::string warning;
  } cases[] = {
      {folder + "/missing", "--extensions '" + folder + "/missing' does not exist"},
      {folder + "/file", "--extensions '" + folder + "/file' is not a folder"},
      {"", "--extensions '' names no folder"},
  };
  for (const auto& c : cases) {
    HostRun run = RunHost({"--extensions", c.folder}, "quit\n");
    EXPECT_EQ(run.status, 0);
    const size_t warning = run.output.find("sample-host: warning: " + c.warning);
    EXPECT_NE(warning, std::string::npos) << run.output;
    EXPECT_LT(warning, run.output.find("ZorbelSetup ->")) << run.output;
  }
  // The folder exists and holds just a plain file, which is no reason for a warning.
  HostRun good = RunHost({"--extensions", folder}, "quit\n");
  EXPECT_EQ(good.output.find("warning"), std::string::npos) << good.output;
}

TEST(SampleHost, ControlCharactersFromExtensionsStayInTheirLine) {
  HostRun run = RunHost({"--extensions", FIXTURES "/control-characters"}, "list\nquit\n");
  EXPECT_EQ(run.status, 0);
  // The first id contains a newline followed by text that looks like another registration. Printed
  // raw, it would make four such lines, one of them starting with "fake".
  EXPECT_EQ(CountLinesStartingWith(run.output, "host: RegisterExtension "), 3u) << run.output;
  EXPECT_EQ(CountLinesStartingWith(run.output, "host: RegisterExtension fake"), 0u) << run.output;
  EXPECT_TRUE(
      HasLine(run.output, "host: RegisterExtension com.test.a\\nhost: RegisterExtension fake (Trusted) (Trusted)"))
      << run.output;
  EXPECT_TRUE(HasLine(run.output, "host: RegisterExtension com.test.b\\rfake (Trusted)")) << run.output;
  EXPECT_TRUE(HasLine(run.output, "host: RegisterExtension com.test.c\\x7fx (Trusted)")) << run.output;
  EXPECT_NE(run.output.find("menu=\"Menu\\nA\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("menu=\"Menu\\rB\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("menu=\"Menu\\x1b[31mC\""), std::string::npos) << run.output;
  // These characters may not appear raw anywhere. A newline can't be tested this way, as it ends
  // each ordinary line, so the line counts above cover it.
  EXPECT_EQ(run.output.find('\r'), std::string::npos);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.output.find('\x7f'), std::string::npos);
}

}  // namespace

TEST(SampleHost, EngineRecordsArePrintedAndWaitedFor) {
  const std::string folder = zorbel::test::MakeTestFolder("engine-records");
  zorbel::test::WriteTextFile(folder + "/my.ext.jsonl",
                              "{\"pid\":1,\"tick\":5,\"event\":\"start\",\"count\":16}\n"
                              "{\"pid\":1,\"tick\":6,\"event\":\"window\"}\n"
                              "{\"pid\":1,\"tick\":7,\"event\":\"call\",\"procedure\":\"initContent\"}\n");
  zorbel::test::WriteTextFile(folder + "/unnamed.jsonl", "{\"pid\":2,\"tick\":1,\"event\":\"start\"}\n");
  ASSERT_EQ(setenv("LUMARO_ENGINE_RECORD_DIR", folder.c_str(), 1), 0);
  // A wait is met by an event name, as with window, or by a procedure name, as with initContent.
  // The steps that never come use short limits to keep the test quick.
  HostRun run = RunHost({},
                        "engine my.ext\nwait my.ext window 2000\nwait my.ext initContent 2000\n"
                        "wait my.ext end 100\nwait other start 50\n"
                        "engine ../x\nwait my.ext end soon\nquit\n");
  // Removed at once, because the second run below, like later tests in this process, would
  // otherwise inherit it.
  unsetenv("LUMARO_ENGINE_RECORD_DIR");
  EXPECT_EQ(run.status, 0);
  const char* expected[] = {
      "engine record of my.ext: 3 lines",
      "  {\"pid\":1,\"tick\":6,\"event\":\"window\"}",
      "engine of my.ext recorded window",
      "engine of my.ext recorded initContent",
      "engine of my.ext: no end within 100 ms",
      "engine of other: no start within 50 ms",
      // An id that could leave the folder reads the engine's own name for it.
      "engine record of ../x: 1 lines",
      "wrong arguments for wait; usage: wait EXTENSION STEP [MILLISECONDS]",
  };
  for (const char* line : expected) EXPECT_TRUE(HasLine(run.output, line)) << line << "\n" << run.output;

  HostRun unset = RunHost({}, "engine my.ext\nquit\n");
  EXPECT_TRUE(HasLine(unset.output, "no engine record: LUMARO_ENGINE_RECORD_DIR is not set")) << unset.output;
}

// The host's usage session reaches the library, which logs into it only once the user opted in;
// the desktop service plays only when given a proxy user.
TEST(SampleHost, UsageIsLoggedInTheHostsSessionWhenOptedIn) {
  // Opting in is a matter of the argument alone, and the proxy user of the environment alone; the
  // two runs swap them, so each is seen both on and off.
  HostRun optedIn = RunHost({"--usage-opt-in"}, "usage\nquit\n");
  EXPECT_EQ(optedIn.status, 0);
  for (const char* line :
       {"host: usage session opened, opted in", "  group 1 Lumaro/HostEnvironment/HostEnvironmentInfo",
        "  group 1 appName=SampleHost", "host: no desktop service (SAMPLE_HOST_PROXY_USER is not set)"})
    EXPECT_TRUE(HasLine(optedIn.output, line)) << line << "\n" << optedIn.output;

  ASSERT_EQ(setenv("SAMPLE_HOST_PROXY_USER", "someone", 1), 0);
  HostRun notOptedIn = RunHost({}, "usage\nquit\n");
  unsetenv("SAMPLE_HOST_PROXY_USER");
  EXPECT_EQ(notOptedIn.status, 0);
  // The session is opened without the opt-in too, but stays empty, hence 0 records.
  for (const char* line : {"host: usage session opened, not opted in", "usage logged: 0 records",
                           "host: the desktop service answers proxy requests"})
    EXPECT_TRUE(HasLine(notOptedIn.output, line)) << line << "\n" << notOptedIn.output;
}
