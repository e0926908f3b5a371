// The engine stand-in as the host meets it: started by CreateProcessW with the engine command
// line, reached through its window, calling a server of the engine request interface, and read
// back through its record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "TestSupport.h"
#include "win32posix/win32.h"

// POSIX leaves this declaration to the program. The help test passes it on, so that the child gets
// this process's environment.
extern char** environ;

namespace {

using quaxo::services::ui::html::kEngineProcedureCount;
using quaxo::services::ui::html::kEngineRequestInterface;
using Records = std::vector<std::unique_ptr<rapidjson::Document>>;

// The uid ends the engine's window class name and is the first argument of its calls, unless a
// script step names another.
constexpr char kUid[] = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
// Names both the script file the engine reads and the record file it writes.
constexpr char kExtensionId[] = "com.example.panel";

std::u16string Wide(const std::string& text) {
  // UTF-8 never gives more UTF-16 units than it has bytes, so the byte count plus one for the
  // terminator is always enough.
  std::u16string wide(text.size() + 1, u'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  // The returned length includes the terminator: "abc" gives 4 and leaves 3 units. A failed
  // conversion returns 0 and gives an empty string.
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}

std::string Member(const rapidjson::Value& record, const char* key) {
  auto found = record.FindMember(key);
  // A missing member and one that is not a string both give "(none)", so a comparison fails with a
  // readable text where a direct access would assert. The record itself must be a JSON object.
  if (found == record.MemberEnd() || !found->value.IsString()) return "(none)";
  return {found->value.GetString(), found->value.GetStringLength()};
}

// What the test server was called with: the procedure's name and its in arguments as texts.
struct ServedCall {
  std::string procedure;
  // The uid comes first, so the arguments written in a script start at index 1.
  std::vector<std::string> arguments;
};
// The routines run on threads of the RPC server while the test reads the list from its own.
std::mutex g_servedLock;
std::vector<ServedCall> g_served;

// Every routine notes its call and answers with "<name>(<arguments>)", 7 and 1; kyroConnect
// throws, which the engine must see as a failed call.
template <uint32_t Number>
void Serve(Win32PosixRpcArgument* arguments) {
  // A routine receives its arguments but not its procedure number. Making the number a template
  // parameter gives each table entry its own function, which can look up its name and argument
  // kinds here.
  const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[Number];
  ServedCall call{procedure.name, {}};
  for (uint32_t i = 0; i < procedure.kindCount; ++i) {
    const Win32PosixRpcArgument& argument = arguments[i];
    switch (argument.kind) {
      case WIN32POSIX_RPC_IN_STRING:
        call.arguments.emplace_back(argument.value.text);
        break;
      case WIN32POSIX_RPC_IN_LONG:
        call.arguments.push_back(std::to_string(argument.value.number));
        break;
      case WIN32POSIX_RPC_IN_SMALL:
        call.arguments.push_back(std::to_string(argument.value.small));
        break;
      case WIN32POSIX_RPC_IN_STRINGS: {
        // A list becomes one text, with a null item written out: five items with the third null
        // give "[t,APPLICATION,null,x,d]".
        std::string items;
        for (int32_t j = 0; j < argument.value.texts.count; ++j) {
          const char* item = argument.value.texts.items[j];
          items += (j == 0 ? "" : ",") + std::string(item == nullptr ? "null" : item);
        }
        call.arguments.push_back("[" + items + "]");
        break;
      }
      // Out arguments carry nothing in and are filled further down.
      default:
        break;
    }
  }
  // Thrown before any out argument is set and before the call is noted, so this procedure never
  // appears in g_served.
  if (Number == static_cast<uint32_t>(quaxo::services::ui::html::EngineProcedure::kyroConnect))
    throw std::runtime_error("no identity service");
  std::string answer = call.procedure + "(";
  // Starts at 1 to leave out the uid. A call with the uid, "a" and "b" answers "name(a|b)", and
  // one with the uid alone answers "name()".
  for (size_t i = 1; i < call.arguments.size(); ++i) answer += (i == 1 ? "" : "|") + call.arguments[i];
  answer += ")";
  for (uint32_t i = 0; i < procedure.kindCount; ++i) {
    // Each out string gets its own malloc'ed copy, because answer ends with this function.
    if (arguments[i].kind == WIN32POSIX_RPC_OUT_STRING) *arguments[i].value.outText = strdup(answer.c_str());
    if (arguments[i].kind == WIN32POSIX_RPC_OUT_LONG) *arguments[i].value.outNumber = 7;
    if (arguments[i].kind == WIN32POSIX_RPC_OUT_SMALL) *arguments[i].value.outSmall = 1;
  }
  // The lock is taken only for the append, after everything that reads call is done, since the
  // move empties it.
  std::lock_guard<std::mutex> guard(g_servedLock);
  g_served.push_back(std::move(call));
}
// Expands to one entry per procedure in the order of the interface table, so that entry N calls
// Serve<N> with the argument kinds of procedure N.
template <uint32_t... Numbers>
constexpr std::array<Win32PosixRpcRoutine, sizeof...(Numbers)> MakeRoutines(
    std::integer_sequence<uint32_t, Numbers...>) {
  return {Win32PosixRpcRoutine{&Serve<Numbers>, kEngineRequestInterface.procedures[Numbers].kinds,
                               kEngineRequestInterface.procedures[Numbers].kindCount}...};
}
constexpr auto kRoutines = MakeRoutines(std::make_integer_sequence<uint32_t, kEngineProcedureCount>{});
// Keeps a pointer into kRoutines, which is valid for the whole run because both are static
// constants.
constexpr Win32PosixRpcServerInterface kServer = {&kEngineRequestInterface, kRoutines.data(), kEngineProcedureCount};

// The command line the host builds, with this test's process as the host.
std::vector<std::string> HostFields() {
  // Start joins these with blanks and quotes nothing, so a field that holds a blank or is empty
  // must carry its own quotes here. The process id in the fourth field is the same one that Serve
  // puts into its endpoint name.
  return {"\"" ENGINE_PATH ".exe\"",
          "\"/home/someone/Extensions/my panel/index.html\"",
          kUid,
          std::to_string(GetCurrentProcessId()),
          "QUAXO",
          "11.5.3",
          kExtensionId,
          "-1",
          "\"/home/someone/Extensions/my panel\"",
          "\"\"",
          "1",
          "e30=",
          "en_US",
          "4294967295",
          "100",
          "0"};
}

// Runs one engine process per Start and reads what it did from its record file. A test calls Serve
// first if the script makes calls, then Start, then WaitFor or Read, and ends the engine itself if
// it checks the exit code. TearDown cleans up what is still running, so a failed assertion leaves
// no process or listener behind.
class LumaroHtmlEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    records_ = zorbel::test::MakeTestFolder("records");
    scripts_ = zorbel::test::MakeTestFolder("scripts");
    // CreateProcessW is given no environment block, so the engine inherits this process's
    // variables. They must be set before Start.
    ASSERT_TRUE(SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", Wide(records_).c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", Wide(scripts_).c_str()));
  }

  void TearDown() override {
    // A null handle means that no engine was started, or that the test has closed the handles and
    // cleared engine_ itself.
    if (engine_.hProcess != nullptr) {
      // A wait of 0 ms only asks whether the process still runs. The engine is ended before the
      // server is, so that it makes no further calls while listening stops.
      if (WaitForSingleObject(engine_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(engine_.hProcess, 9);
      CloseHandle(engine_.hProcess);
      CloseHandle(engine_.hThread);
    }
    if (serving_) {
      // This makes RpcServerListen return. Without it the join would never end, and a thread left
      // unjoined would terminate the test program when listener_ is destroyed.
      RpcMgmtStopServerListening(nullptr);
      listener_.join();
      RpcServerUnregisterIf(&kServer, nullptr, FALSE);
    }
  }

  void Serve() {
    // With process id 4321 the endpoint is "LumaroHtmlEngine4321".
    std::u16string protocol = u"ncalrpc", endpoint = u"LumaroHtmlEngine" + Wide(std::to_string(GetCurrentProcessId()));
    ASSERT_EQ(RpcServerUseProtseqEpW(protocol.data(), 10, endpoint.data(), nullptr), RPC_S_OK);
    ASSERT_EQ(RpcServerRegisterIf(&kServer, nullptr, nullptr), RPC_S_OK);
    // The last argument FALSE makes the call block until listening is stopped, so it needs a
    // thread of its own.
    listener_ = std::thread([] { RpcServerListen(1, 1234, FALSE); });
    // Set last, so that TearDown does not join a thread that a failed assertion above kept from
    // starting.
    serving_ = true;
  }

  void Start(const std::vector<std::string>& fields, const std::string& script = {}) {
    // The script is written before the process is created, so it is there whenever the engine
    // looks for it. Without a script no file is made.
    if (!script.empty()) zorbel::test::WriteTextFile(scripts_ + "/" + kExtensionId + ".script.jsonl", script);
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : " ") + field;
    // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
    // With no application name given, the program is taken from the first field.
    std::u16string commandLine = Wide(line);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Overwrites engine_, so a test that starts a second engine has to close the first one's
    // handles before.
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &engine_))
        << GetLastError();
  }

  Records Read(const std::string& stem = kExtensionId) const {
    Records records;
    std::string text;
    try {
      text = zorbel::test::ReadTextFile(records_ + "/" + stem + ".jsonl");
    } catch (const std::runtime_error&) {
      // The engine may not have written anything yet, so a missing file counts as no records.
      return records;
    }
    size_t at = 0;
    // Takes only lines that end in a line feed. A last line still being written is left out and
    // picked up whole by a later read.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      auto record = std::make_unique<rapidjson::Document>();
      record->Parse(text.c_str() + at, end - at);
      EXPECT_FALSE(record->HasParseError()) << text.substr(at, end - at);
      if (!record->HasParseError()) records.push_back(std::move(record));
    }
    return records;
  }

  // The first record of `event` for which `matches` holds, waited for up to 10 seconds.
  const rapidjson::Value* WaitFor(Records& records, const std::string& event,
                                  const std::function<bool(const rapidjson::Value&)>& matches = {}) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // Every round replaces the caller's records, and the returned pointer points into them. The
      // next WaitFor or Read into the same variable therefore ends all pointers and references
      // taken from it earlier.
      records = Read();
      for (const auto& record : records)
        if (Member(*record, "event") == event && (!matches || matches(*record))) return record.get();
      // Checked after a read, so the file is looked at once more when the deadline has just
      // passed.
      if (std::chrono::steady_clock::now() >= deadline) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The engine's exit code once it ended, waited for up to 10 seconds; -1 when it did not.
  int ExitCode() {
    if (WaitForSingleObject(engine_.hProcess, 10000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(engine_.hProcess, &code));
    return static_cast<int>(code);
  }

  HWND FindEngineWindow() const {
    // Finds the window by its class alone, whatever its title, and returns null until the engine
    // has made it.
    return FindWindowA((std::string("LumaroHtmlEngineMessageHWNDClass") + kUid).c_str(), nullptr);
  }

  static LRESULT SendText(HWND window, const std::string& text, UINT flags = SMTO_ABORTIFHUNG) {
    // The size counts the terminating zero, and the text is only borrowed for the length of the
    // send.
    COPYDATASTRUCT data = {0, static_cast<DWORD>(text.size() + 1), const_cast<char*>(text.c_str())};
    DWORD_PTR result = 0;
    // Waits at most 200 ms for the answer. A failed or timed-out send gives 0, just as an answer
    // of 0 would, so a caller that needs the difference has to ask GetLastError next.
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), flags, 200, &result) == 0
               ? 0
               : static_cast<LRESULT>(result);
  }

  std::string records_, scripts_;
  PROCESS_INFORMATION engine_ = {};
  std::thread listener_;
  bool serving_ = false;
};

TEST_F(LumaroHtmlEngineTest, RecordsItsFieldsTextsAndMessagesAndEndsOnQuit) {
  Start(HostFields());
  Records records;
  const rapidjson::Value* window = WaitFor(records, "window");
  ASSERT_NE(window, nullptr);
  HWND found = FindEngineWindow();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(reinterpret_cast<uint64_t>(found), (*window)["hwnd"].GetUint64());
  EXPECT_EQ(Member(*window, "class"), std::string("LumaroHtmlEngineMessageHWNDClass") + kUid);

  EXPECT_EQ(SendText(found, "7&&&{\"type\":\"a b\"}"), TRUE);
  ASSERT_TRUE(PostMessageW(found, 3025, 5, -2));
  // Recorded only: without the mode WM_DESTROY does not end the engine, nor WM_CLOSE its window.
  ASSERT_TRUE(PostMessageW(found, WM_DESTROY, 0, 0));
  ASSERT_TRUE(PostMessageW(found, WM_CLOSE, 0, 0));
  // WM_CLOSE was posted last and posted messages arrive in order, so once it is recorded the
  // engine has also handled 3025 and WM_DESTROY.
  ASSERT_NE(WaitFor(records, "message", [](const rapidjson::Value& r) { return r["message"].GetUint() == WM_CLOSE; }),
            nullptr);
  EXPECT_EQ(FindEngineWindow(), found);
  // Passes the process id as the thread id, because on Linux a process's main thread has the same
  // number.
  ASSERT_TRUE(PostThreadMessageW(engine_.dwProcessId, WM_QUIT, 0, 0));
  EXPECT_EQ(ExitCode(), 0);

  // Read after the engine has ended, so the record is complete and its last entry is the end
  // event.
  records = Read();
  ASSERT_GE(records.size(), 6u);
  const rapidjson::Value& start = *records.front();
  EXPECT_EQ(Member(start, "event"), "start");
  EXPECT_EQ(start["pid"].GetUint(), engine_.dwProcessId);
  // The same sixteen fields as in HostFields, but without the quotes, which only serve to split
  // the line.
  const std::vector<std::string> expected = {ENGINE_PATH ".exe",
                                             "/home/someone/Extensions/my panel/index.html",
                                             kUid,
                                             std::to_string(GetCurrentProcessId()),
                                             "QUAXO",
                                             "11.5.3",
                                             kExtensionId,
                                             "-1",
                                             "/home/someone/Extensions/my panel",
                                             "",
                                             "1",
                                             "e30=",
                                             "en_US",
                                             "4294967295",
                                             "100",
                                             "0"};
  std::vector<std::string> fields;
  for (const auto& field : start["fields"].GetArray()) fields.emplace_back(field.GetString(), field.GetStringLength());
  EXPECT_EQ(fields, expected);

  // Refills records, so the reference start must not be used from here on.
  const rapidjson::Value* text = WaitFor(records, "text");
  ASSERT_NE(text, nullptr);
  // The text splits at "&&&" into the id "7" and the payload. That is 4 + 14 = 18 characters, and
  // 19 with the zero byte.
  EXPECT_EQ(Member(*text, "text"), "7&&&{\"type\":\"a b\"}");
  EXPECT_EQ(Member(*text, "id"), "7");
  EXPECT_EQ(Member(*text, "payload"), "{\"type\":\"a b\"}");
  EXPECT_EQ((*text)["size"].GetUint(), 19u);  // with the zero byte
  const rapidjson::Value* message =
      WaitFor(records, "message", [](const rapidjson::Value& r) { return r["message"].GetUint() == 3025; });
  ASSERT_NE(message, nullptr);
  EXPECT_EQ((*message)["wParam"].GetUint64(), 5u);
  EXPECT_EQ((*message)["lParam"].GetInt64(), -2);
  const rapidjson::Value& end = *records.back();
  EXPECT_EQ(Member(end, "event"), "end");
  EXPECT_EQ(Member(end, "reason"), "WM_QUIT");
  EXPECT_EQ(end["exitCode"].GetInt(), 0);
}

TEST_F(LumaroHtmlEngineTest, ScriptCallsTheHostsServerThroughTheSharedTable) {
  // Listening has to begin before the engine starts, since the script makes its calls without
  // waiting for the test.
  Serve();
  Start(HostFields(),
        "# a comment, then the calls\n"
        "{\"do\":\"call\",\"procedure\":\"getHostEnvironment\"}\n"
        "{\"do\":\"call\",\"procedure\":\"invokeSync\",\"args\":[\"getSystemPath\",{\"pathType\":\"3\"}]}\n"
        "{\"do\":\"call\",\"procedure\":\"dispatchEvent\",\"args\":[[\"t\",\"APPLICATION\",null,\"x\",\"d\"]]}\n"
        "{\"do\":\"call\",\"procedure\":\"resizeContent\",\"args\":[640,-1]}\n"
        "{\"do\":\"call\",\"procedure\":\"kyroDisconnect\",\"uid\":\"other\",\"args\":[\"ref\"]}\n"
        "{\"do\":\"call\",\"procedure\":\"kyroConnect\"}\n"
        "{\"do\":\"waitText\",\"prefix\":\"go&&&\"}\n"
        "{\"do\":\"waitMessage\",\"message\":3025,\"wParam\":1}\n"
        "{\"do\":\"call\",\"procedure\":\"invokeAsync\",\"args\":[\"addEventListener\",{\"type\":\"t\"},\"L1\"]}\n");
  Records records;
  // This is the last call before the two waits, so once it is recorded the script has nothing left
  // to do but wait for the test.
  ASSERT_NE(WaitFor(records, "call", [](const rapidjson::Value& r) { return Member(r, "procedure") == "kyroConnect"; }),
            nullptr);
  HWND window = FindEngineWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendText(window, "gone&&&1"), TRUE);  // matches no wait
  // Sent ahead of the message with wParam 1. A wait that took the first 3025 to arrive would
  // record 2 and fail the check below.
  ASSERT_TRUE(PostMessageW(window, 3025, 2, 0));
  EXPECT_EQ(SendText(window, "go&&&now"), TRUE);
  ASSERT_TRUE(PostMessageW(window, 3025, 1, 0));
  ASSERT_NE(WaitFor(records, "scriptEnd"), nullptr);
  ASSERT_TRUE(PostThreadMessageW(engine_.dwProcessId, WM_QUIT, 0, 0));
  EXPECT_EQ(ExitCode(), 0);

  // What the engine recorded of each call, in order.
  struct Expected {
    const char* procedure;
    int status;
    const char* output;  // the reply, or the out long or small as a number
  };
  // Follows from the answers of the server routine: an out small gives 1, an out long gives 7 and
  // an out string the composed text. The two entries without output are a procedure that returns
  // none and the call that fails.
  const Expected calls[] = {
      {"getHostEnvironment", RPC_S_OK, "getHostEnvironment()"},
      {"invokeSync", RPC_S_OK, "invokeSync(getSystemPath|{\"pathType\":\"3\"})"},
      {"dispatchEvent", RPC_S_OK, "1"},
      {"resizeContent", RPC_S_OK, nullptr},
      {"kyroDisconnect", RPC_S_OK, "7"},
      {"kyroConnect", RPC_S_CALL_FAILED, nullptr},
      {"invokeAsync", RPC_S_OK, "invokeAsync(addEventListener|{\"type\":\"t\"}|L1)"},
  };
  records = Read();
  std::vector<const rapidjson::Value*> made;
  for (const auto& record : records)
    if (Member(*record, "event") == "call") made.push_back(record.get());
  ASSERT_EQ(made.size(), std::size(calls));
  for (size_t i = 0; i < made.size(); ++i) {
    const rapidjson::Value& call = *made[i];
    SCOPED_TRACE(calls[i].procedure);
    EXPECT_EQ(Member(call, "procedure"), calls[i].procedure);
    EXPECT_EQ(call["status"].GetInt(), calls[i].status);
    EXPECT_EQ(call["ok"].GetBool(), calls[i].status == RPC_S_OK);
    // Brings the three forms of a result down to one text, so that a single comparison covers them
    // all.
    std::string output = "(none)";
    if (call.HasMember("reply")) output = Member(call, "reply");
    if (call.HasMember("long")) output = std::to_string(call["long"].GetInt());
    if (call.HasMember("small")) output = std::to_string(call["small"].GetInt());
    EXPECT_EQ(output, calls[i].output != nullptr ? calls[i].output : "(none)");
  }
  // Index 4 is kyroDisconnect, the one step with a uid of its own. The pointers in made end with
  // the WaitFor below, which refills records.
  EXPECT_EQ(Member(*made[4], "uid"), "other");
  const rapidjson::Value* text =
      WaitFor(records, "wait", [](const rapidjson::Value& r) { return Member(r, "for") == "text"; });
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE((*text)["ok"].GetBool());
  EXPECT_EQ(Member(*text, "text"), "go&&&now");
  const rapidjson::Value* message =
      WaitFor(records, "wait", [](const rapidjson::Value& r) { return Member(r, "for") == "message"; });
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE((*message)["ok"].GetBool());
  EXPECT_EQ((*message)["wParam"].GetUint64(), 1u);

  // The server got the uid of the command line (or the step's) first, then the arguments.
  std::lock_guard<std::mutex> guard(g_servedLock);
  // Seven calls were made and six noted. The failed one is the sixth, so indexes 0 to 4 are the
  // same here as in calls.
  ASSERT_EQ(g_served.size(), std::size(calls) - 1);  // kyroConnect threw before noting
  EXPECT_EQ(g_served[0].arguments, std::vector<std::string>{kUid});
  EXPECT_EQ(g_served[2].arguments, (std::vector<std::string>{kUid, "[t,APPLICATION,null,x,d]"}));
  EXPECT_EQ(g_served[3].arguments, (std::vector<std::string>{kUid, "640", "-1"}));
  EXPECT_EQ(g_served[4].arguments, (std::vector<std::string>{"other", "ref"}));
}

TEST_F(LumaroHtmlEngineTest, CrashIsSeenByAWaitOnTheProcessHandle) {
  // The third step lies behind the crash and must leave no trace in the record.
  Start(HostFields(), "{\"do\":\"sleep\",\"ms\":50}\n{\"do\":\"crash\",\"exitCode\":5}\n{\"do\":\"sleep\",\"ms\":1}\n");
  // This event is never set, so the wait can only succeed through the process handle at index 0.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE handles[] = {engine_.hProcess, never};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10000), WAIT_OBJECT_0);
  CloseHandle(never);
  EXPECT_EQ(ExitCode(), 5);
  Records records = Read();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(Member(*records.back(), "event"), "end");
  EXPECT_EQ(Member(*records.back(), "reason"), "crash");
  EXPECT_EQ(Member(*records[records.size() - 2], "event"), "sleep");  // the script stopped at the crash
}

TEST_F(LumaroHtmlEngineTest, AnotherFieldCountIsRecordedAndEndsWithTwo) {
  std::vector<std::string> fifteen = HostFields();
  fifteen.pop_back();
  std::vector<std::string> seventeen = HostFields();
  // The list still has sixteen entries, but the joined command line splits into seventeen.
  seventeen[12] = "en US";  // an unquoted blank makes two fields
  for (const auto& fields : {fifteen, seventeen}) {
    SCOPED_TRACE(fields.size());
    // Both passes use the same record file, so the old one goes first and the count of two covers
    // this run alone.
    std::filesystem::remove(records_ + "/" + kExtensionId + ".jsonl");
    Start(fields);
    EXPECT_EQ(ExitCode(), 2);
    CloseHandle(engine_.hProcess);
    CloseHandle(engine_.hThread);
    // Cleared so that TearDown does not close the same handles a second time.
    engine_ = {};
    Records records = Read();
    ASSERT_EQ(records.size(), 2u);
    // The second list has a size of 16, which is why its expected count is written out as 17.
    EXPECT_EQ((*records[0])["count"].GetUint(), fields.size() == 15 ? 15u : 17u);
    EXPECT_EQ(Member(*records[1], "reason"), "fieldCount");
  }
}

TEST_F(LumaroHtmlEngineTest, EndsAtDestroyWhenTheScriptSaysSo) {
  Start(HostFields(), "{\"do\":\"endOnDestroy\"}\n");
  Records records;
  ASSERT_NE(WaitFor(records, "window"), nullptr);
  HWND window = FindEngineWindow();
  ASSERT_NE(window, nullptr);
  // In the first test the same message is only recorded. Here the script's step turns it into an
  // end with code 0.
  ASSERT_TRUE(PostMessageW(window, WM_DESTROY, 0, 0));
  EXPECT_EQ(ExitCode(), 0);
  records = Read();
  EXPECT_EQ(Member(*records.back(), "reason"), "WM_DESTROY");
}

TEST_F(LumaroHtmlEngineTest, HungEngineLosesTheTextsSentMeanwhile) {
  // The engine's hung time becomes 100 ms.
  Start(HostFields(), "{\"do\":\"timeoutScale\",\"factor\":0.02}\n{\"do\":\"hang\",\"ms\":2500}\n");
  Records records;
  ASSERT_NE(WaitFor(records, "hang"), nullptr);
  HWND window = FindEngineWindow();
  ASSERT_NE(window, nullptr);
  // 300 ms is well past the 100 ms after which the engine counts as hung, and well short of the
  // 2500 ms it hangs for.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(SendText(window, "lost&&&1"), 0);
  // Must directly follow the send, because another call could replace the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  ASSERT_NE(WaitFor(records, "resume"), nullptr);
  EXPECT_EQ(SendText(window, "kept&&&2"), TRUE);
  ASSERT_TRUE(PostThreadMessageW(engine_.dwProcessId, WM_QUIT, 0, 0));
  EXPECT_EQ(ExitCode(), 0);
  std::vector<std::string> texts;
  for (const auto& record : Read())
    if (Member(*record, "event") == "text") texts.push_back(Member(*record, "text"));
  // The first text must be missing altogether, and not merely arrive late after the resume.
  EXPECT_EQ(texts, std::vector<std::string>{"kept&&&2"});
}

TEST_F(LumaroHtmlEngineTest, ScriptThatDoesNotReadRunsNoStep) {
  const std::pair<const char*, int> scripts[] = {
      {"{\"do\":\"sleep\",\"ms\":1}\nnot json\n", 2},
      {"{\"do\":\"fly\"}\n", 1},
      {"{\"do\":\"call\",\"procedure\":\"getHostEnvironment\",\"args\":[\"extra\"]}\n", 1},
      {"{\"do\":\"call\",\"procedure\":\"resizeContent\",\"args\":[\"wide\",1]}\n", 1},
      {"\n{\"do\":\"call\",\"procedure\":\"noSuchProcedure\"}\n", 2},
      {"{\"do\":\"hang\"}\n", 1},
  };
  for (const auto& [script, line] : scripts) {
    SCOPED_TRACE(script);
    std::filesystem::remove(records_ + "/" + kExtensionId + ".jsonl");
    Start(HostFields(), script);
    Records records;
    const rapidjson::Value* error = WaitFor(records, "scriptError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ((*error)["line"].GetInt(), line);
    // The engine carries on without its script and still makes its window, so it has to be ended
    // by WM_QUIT. This wait refills records, which is why error is checked before it.
    ASSERT_NE(WaitFor(records, "window"), nullptr);
    ASSERT_TRUE(PostThreadMessageW(engine_.dwProcessId, WM_QUIT, 0, 0));
    EXPECT_EQ(ExitCode(), 0);
    CloseHandle(engine_.hProcess);
    CloseHandle(engine_.hThread);
    engine_ = {};
    for (const auto& record : Read()) {
      const std::string event = Member(*record, "event");
      // A step that had run would show up as another event, such as "sleep" or "call".
      EXPECT_TRUE(event == "start" || event == "scriptError" || event == "window" || event == "end") << event;
    }
  }
}

// A user who runs it by hand learns what it is, and that it is no engine.
TEST(LumaroHtmlEngineHelp, SaysItRendersNothing) {
  int output[2];
  // Close-on-exec keeps both pipe ends out of the child. The copy made on descriptor 1 does not
  // have the flag and stays open there as its standard output.
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  char program[] = ENGINE_PATH, help[] = "--help";
  char* argv[] = {program, help, nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, ENGINE_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write end has to go, or the pipe would stay open and the read below would
  // never see its end.
  close(output[1]);
  // posix_spawn returns its error directly and does not use errno. It is checked only after the
  // clean-up above.
  ASSERT_EQ(error, 0);
  std::string text;
  char buffer[4096];
  pollfd ready = {output[0], POLLIN, 0};
  // Waits up to 10 seconds for each piece. At the end of the output poll still reports the
  // descriptor, and read then returns 0.
  while (poll(&ready, 1, 10000) == 1) {
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(output[0]);
  int status = 0;
  // A result of 0 means that the child is still running. It is killed and reaped, and its status
  // then fails the check for a normal exit below.
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(text.find("renders nothing"), std::string::npos) << text;
  EXPECT_NE(text.find("LUMARO_ENGINE_RECORD_DIR"), std::string::npos) << text;
  EXPECT_NE(text.find("LUMARO_ENGINE_SCRIPT_DIR"), std::string::npos) << text;
}

}  // namespace
