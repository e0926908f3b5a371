// LumaroHtmlEngine, the engine stand-in: what the host side fixes of an HTML engine process and
// nothing more. It renders nothing. It takes the 16 fields of its command line, creates its
// message window "LumaroHtmlEngineMessageHWNDClass<uid>", pumps its main thread until WM_QUIT,
// records what it gets (JSON lines, EngineRecord.h) and follows a script of steps
// (EngineScript.h) that call the host's engine request interface; tools/README.md describes
// both formats.
//
// Threads: the main thread owns the window and only pumps, records and hangs when told to; the
// script runs on a thread of its own, so that the window keeps answering (texts the host sends
// while a call of the engine runs are not lost) and a wait can see what the main thread gets.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "EngineRecord.h"
#include "EngineScript.h"
#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

using lumaro::EngineRecord;
using lumaro::JsonWriter;
using lumaro::ScriptStep;
using lumaro::WriteText;
using quaxo::services::ui::html::kEngineRequestInterface;

// The program name counts as a field. Field numbers in the help text start at 1, so field 3 is
// fields[2].
constexpr int kFieldCount = 16;
constexpr int kExitFieldCount = 2;
constexpr int kExitFailure = 1;
constexpr char kRecordFolderVariable[] = "LUMARO_ENGINE_RECORD_DIR";
constexpr char kScriptFolderVariable[] = "LUMARO_ENGINE_SCRIPT_DIR";
constexpr char kWindowClassPrefix[] = "LumaroHtmlEngineMessageHWNDClass";
constexpr char kEndpointPrefix[] = "LumaroHtmlEngine";

const char kHelp[] =
    "LumaroHtmlEngine: the engine stand-in of the Zorbel tests. It is not an HTML engine and\n"
    "renders nothing: it is what the host side fixes of the engine process.\n"
    "\n"
    "Started by the host with the 16-field engine command line (quoted fields may hold blanks),\n"
    "it creates a top-level window of class LumaroHtmlEngineMessageHWNDClass<field 3, the\n"
    "instance uid>, pumps its main thread and ends with exit code 0 when that thread receives\n"
    "WM_QUIT. Its RPC calls go to the endpoint LumaroHtmlEngine<field 4, the host's pid>.\n"
    "Another number of fields is recorded and ends it with exit code 2.\n"
    "\n"
    "  LUMARO_ENGINE_RECORD_DIR  folder of the records: <extension id, field 7>.jsonl, one JSON\n"
    "                            object per line (start, window, text, message, call, ..., end),\n"
    "                            appended; none when unset\n"
    "  LUMARO_ENGINE_SCRIPT_DIR  folder of the scripts: <extension id>.script.jsonl, one step per\n"
    "                            line: call, waitText, waitMessage, sleep, hang, crash,\n"
    "                            endOnDestroy, timeoutScale; without one it only records\n"
    "\n"
    "tools/README.md gives both formats.\n";

// With length -1 the conversion counts the terminating zero: "ab" gives size 3, three bytes are
// written, and the final resize takes the zero off again. A failed conversion gives size 0 and an
// empty string.
std::string Utf8(const WCHAR* text) {
  if (text == nullptr || *text == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<size_t>(size - 1));
  return result;
}

// The reverse of Utf8, with the same handling of the terminator. It reads up to the first zero
// byte of `text`.
std::u16string Utf16(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return {};
  std::u16string result(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), size);
  result.resize(static_cast<size_t>(size - 1));
  return result;
}

// The value of an environment variable as UTF-8; unset and empty both give nullopt.
std::optional<std::string> Variable(const char* name) {
  const std::u16string wideName = Utf16(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::u16string value(size, u'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // The first call returns the size with the terminator and the second the length without it, 5
  // and 4 for a value of four characters. A length that is not below the size means the variable
  // grew between the two calls.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return Utf8(value.c_str());
}

// The extension id names files: one that would leave the folder or name none goes to "unnamed".
std::string FileStem(const std::vector<std::string>& fields) {
  // Run asks for the stem before it checks the number of fields, so that a wrong command line
  // still gets a record; a short list is therefore expected here.
  if (fields.size() < 7) return "unnamed";
  const std::string& id = fields[6];
  if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos) return "unnamed";
  return id;
}

// What the main thread got, for the script's waits; each item satisfies one wait.
struct Received {
  // Tells which members count: `text` for a text, `message` and `wParam` for anything else.
  bool isText = false;
  std::string text;
  UINT message = 0;
  WPARAM wParam = 0;
  // Items are marked, not removed, so they keep their order of arrival and two equal waits need
  // two arrivals.
  bool taken = false;
};

// Never destroyed: a script thread still inside a call when the process ends must not meet a
// destroyed object.
struct Engine {
  EngineRecord record;
  std::vector<std::string> fields;
  std::string uid;
  std::u16string endpoint;
  // This, like uid, endpoint and hangMessage, is set before the script thread starts and not
  // changed after, so that thread reads it without the mutex.
  DWORD mainThread = 0;
  UINT hangMessage = 0;
  bool endOnDestroy = false;
  // Used by the main thread alone, as is `recording`: the window procedure sets it and the message
  // loop tests it.
  bool destroyed = false;  // WM_DESTROY ended the loop
  bool recording = false;  // messages to the window are recorded once it exists

  std::mutex mutex;  // guards what follows
  std::condition_variable changed;
  std::vector<Received> received;
  // Once true it stays true; waits and pauses of the script thread give up when they see it.
  bool stopping = false;
  // True at first, so that a run without steps does not wait for a script when it ends.
  bool scriptDone = true;
  // Counts finished hangs, which lets RunHang tell the end of its own hang from other signals on
  // `changed`.
  int hangsDone = 0;
};
Engine& g_engine = *new Engine;

// Callers write the record line first and notify second, so the line of an arrival comes before
// the line of the wait it satisfies. The mutex is released before the signal, so a woken thread
// can take it at once.
void Notify(Received item) {
  {
    std::lock_guard<std::mutex> guard(g_engine.mutex);
    g_engine.received.push_back(std::move(item));
  }
  g_engine.changed.notify_all();
}

// Copies what it needs out of the sender's data, which is valid only while WM_COPYDATA is being
// handled. Null data is recorded as an empty text of size 0.
void RecordText(const COPYDATASTRUCT* data) {
  std::string text;
  DWORD size = 0;
  ULONG_PTR tag = 0;
  if (data != nullptr) {
    size = data->cbData;
    tag = data->dwData;
    if (data->lpData != nullptr && size > 0) {
      const char* bytes = static_cast<const char*>(data->lpData);
      size_t length = 0;
      while (length < size && bytes[length] != 0) ++length;  // the text ends at its zero byte
      text.assign(bytes, length);
    }
  }
  g_engine.record.Write("text", [&](JsonWriter& writer) {
    writer.Key("dwData");
    writer.Uint64(tag);
    // The size as sent, not the length of the text: "hi" with its zero byte has size 3, and bytes
    // after that zero would count as well.
    writer.Key("size");
    writer.Uint(size);
    WriteText(writer, "text", text);
    // Listener and script results come as "<id>&&&<payload>".
    const size_t separator = text.find("&&&");
    // Only the first separator splits, so "7&&&a&&&b" has the id 7 and the payload a&&&b.
    if (separator != std::string::npos) {
      WriteText(writer, "id", text.substr(0, separator));
      WriteText(writer, "payload", text.substr(separator + 3));
    }
  });
  Received item;
  item.isText = true;
  // The record line is already written at this point, so the text can be moved away.
  item.text = std::move(text);
  Notify(std::move(item));
}

// Serves messages to the window and to the thread alike. They differ in the event name only; the
// item for the waits does not say which it was, so waitMessage accepts either.
void RecordMessage(const char* event, UINT message, WPARAM wParam, LPARAM lParam) {
  g_engine.record.Write(event, [&](JsonWriter& writer) {
    writer.Key("message");
    writer.Uint(message);
    writer.Key("wParam");
    writer.Uint64(wParam);
    writer.Key("lParam");
    writer.Int64(lParam);
  });
  Received item;
  item.message = message;
  item.wParam = wParam;
  Notify(std::move(item));
}

LRESULT CALLBACK EngineWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // While CreateWindowExA runs, the default procedure has to answer: a 0 for WM_NCCREATE would
  // make the creation fail.
  if (!g_engine.recording) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_COPYDATA) {
    RecordText(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    // TRUE tells the sender that the data was taken.
    return TRUE;
  }
  RecordMessage("message", message, wParam, lParam);
  // The host posts WM_DESTROY as its close request.
  if (message == WM_DESTROY && g_engine.endOnDestroy) g_engine.destroyed = true;
  // Nothing the host relays (a WM_CLOSE, a WM_SHOWWINDOW) may close, show or move the window that
  // the host finds the engine by.
  return 0;
}

// ---- The script thread ----

// Waits until `until` or a stop; false on a stop.
bool PauseUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until) {
  while (!g_engine.stopping && std::chrono::steady_clock::now() < until) g_engine.changed.wait_until(lock, until);
  // The lock is held on entry and on return, and released only while waiting. The loop tests both
  // conditions again after each wake-up, because `changed` is also signalled for every arrival.
  return !g_engine.stopping;
}

// Takes the oldest unused arrival that fits, including one that came before the wait began, so a
// script cannot miss a fast answer. A time-out is only recorded with "ok" false; the script then
// goes on with its next step.
void RunWait(const ScriptStep& step) {
  const bool forText = step.kind == ScriptStep::Kind::waitText;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.timeoutMilliseconds);
  std::unique_lock<std::mutex> lock(g_engine.mutex);
  const Received* found = nullptr;
  for (;;) {
    for (Received& item : g_engine.received) {
      if (item.taken || item.isText != forText) continue;
      // A text shorter than the prefix does not match: for the prefix "ready", "ready 1" fits and
      // "rea" does not.
      const bool matches = forText ? item.text.compare(0, step.prefix.size(), step.prefix) == 0
                                   : item.message == step.message && (!step.wParam || *step.wParam == item.wParam);
      if (matches) {
        item.taken = true;
        found = &item;
        break;
      }
    }
    // The list is searched before the clock is looked at, so a time-out of 0 still finds what has
    // already arrived.
    if (found != nullptr || g_engine.stopping || std::chrono::steady_clock::now() >= deadline) break;
    g_engine.changed.wait_until(lock, deadline);
  }
  // The copy has to be made under the lock, since a later push_back may move the items. After
  // this, `found` is only compared with null.
  const Received item = found != nullptr ? *found : Received{};
  // The record is written without the mutex, so the main thread can deliver arrivals meanwhile.
  lock.unlock();
  g_engine.record.Write("wait", [&](JsonWriter& writer) {
    writer.Key("line");
    writer.Int(step.line);
    WriteText(writer, "for", forText ? "text" : "message");
    if (forText) {
      WriteText(writer, "prefix", step.prefix);
    } else {
      writer.Key("message");
      writer.Uint(step.message);
    }
    writer.Key("ok");
    writer.Bool(found != nullptr);
    if (found != nullptr && forText) WriteText(writer, "text", item.text);
    if (found != nullptr && !forText) {
      writer.Key("wParam");
      writer.Uint64(item.wParam);
    }
  });
}

// Makes one attempt. The arguments are laid out in the order of the procedure's kinds, uid first,
// and hold pointers into `step`, `uid` and the caller's outputs, all of which must live until the
// call returns.
RPC_STATUS CallOnce(RPC_BINDING_HANDLE binding, const ScriptStep& step, const std::string& uid, char** reply,
                    int32_t* outLong, int8_t* outSmall) {
  const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[step.procedure];
  std::vector<Win32PosixRpcArgument> arguments(procedure.kindCount);
  std::vector<std::vector<const char*>> lists;  // the string arrays' items, kept for the call
  lists.reserve(step.arguments.size());
  // Counts script arguments apart from kinds, because outputs take none. With kinds uid, long, out
  // string, small, the long takes arguments[0] and the small arguments[1].
  size_t next = 0;
  for (uint32_t i = 0; i < procedure.kindCount; ++i) {
    Win32PosixRpcArgument& argument = arguments[i];
    argument.kind = procedure.kinds[i];
    if (i == 0) {
      argument.value.text = uid.c_str();
      continue;
    }
    switch (argument.kind) {
      case WIN32POSIX_RPC_OUT_STRING:
        argument.value.outText = reply;
        continue;
      case WIN32POSIX_RPC_OUT_LONG:
        argument.value.outNumber = outLong;
        continue;
      case WIN32POSIX_RPC_OUT_SMALL:
        argument.value.outSmall = outSmall;
        continue;
      default:
        break;
    }
    const lumaro::CallArgument& given = step.arguments[next++];
    if (const auto* text = std::get_if<std::string>(&given)) {
      argument.value.text = text->c_str();
    } else if (const auto* number = std::get_if<int32_t>(&given)) {
      argument.value.number = *number;
    } else if (const auto* small = std::get_if<int8_t>(&given)) {
      argument.value.small = *small;
    } else {
      const auto& list = std::get<lumaro::StringList>(given);
      std::vector<const char*>& items = lists.emplace_back();
      for (const auto& item : list) items.push_back(item ? item->c_str() : nullptr);
      // The pointer is taken once the list is complete, since push_back may move its storage.
      argument.value.texts = {static_cast<int32_t>(items.size()), items.data()};
    }
  }
  return Win32PosixRpcCall(binding, &kEngineRequestInterface, step.procedure, arguments.data(), procedure.kindCount);
}

// Repeats CallOnce while the server is unavailable, then records one line for the step, however
// many attempts it took.
void RunCall(RPC_BINDING_HANDLE binding, const ScriptStep& step) {
  const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[step.procedure];
  const std::string uid = step.uid.value_or(g_engine.uid);
  char* reply = nullptr;
  int32_t outLong = 0;
  int8_t outSmall = 0;
  // This status is recorded when RunScript could not make a binding.
  RPC_STATUS status = RPC_S_INVALID_BINDING;
  if (binding != nullptr) {
    // The host starts its server just before the engine; its socket may not be bound yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.retryMilliseconds);
    // Any other status, success or failure, ends the loop. The mutex is not held during the call,
    // so the main thread can still take texts that the host sends before it replies.
    while ((status = CallOnce(binding, step, uid, &reply, &outLong, &outSmall)) == RPC_S_SERVER_UNAVAILABLE) {
      std::unique_lock<std::mutex> lock(g_engine.mutex);
      // Attempts are about 10 ms apart, so the default 2000 ms allows up to some 200 of them, and
      // a retry time of 0 allows one. A stop of the engine ends the pause and the retries.
      if (std::chrono::steady_clock::now() >= deadline ||
          !PauseUntil(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))))
        break;
    }
  }
  g_engine.record.Write("call", [&](JsonWriter& writer) {
    writer.Key("line");
    writer.Int(step.line);
    WriteText(writer, "procedure", procedure.name);
    writer.Key("number");
    writer.Uint(step.procedure);
    WriteText(writer, "uid", uid);
    writer.Key("status");
    writer.Int(status);
    writer.Key("ok");
    writer.Bool(status == RPC_S_OK);
    // Leaves only the lambda: the outputs are skipped, and the line is still completed and
    // written.
    if (status != RPC_S_OK) return;
    for (uint32_t i = 0; i < procedure.kindCount; ++i) {
      switch (procedure.kinds[i]) {
        case WIN32POSIX_RPC_OUT_STRING:
          writer.Key("reply");
          // A null reply is kept apart from an empty one.
          if (reply == nullptr) {
            writer.Null();
          } else {
            const std::string clean = lumaro::CleanUtf8(reply, std::char_traits<char>::length(reply));
            writer.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
          }
          break;
        case WIN32POSIX_RPC_OUT_LONG:
          writer.Key("long"), writer.Int(outLong);
          break;
        case WIN32POSIX_RPC_OUT_SMALL:
          writer.Key("small"), writer.Int(outSmall);
          break;
        default:
          break;
      }
    }
  });
  std::free(reply);
}

// Asks the main thread to hang and waits until it is back, so the step after a hang runs against a
// window that answers again.
void RunHang(const ScriptStep& step) {
  int done = 0;
  {
    std::lock_guard<std::mutex> guard(g_engine.mutex);
    // Read before the message is posted. A short hang could otherwise be over and counted before
    // the count is read, and the wait below would not see it change.
    done = g_engine.hangsDone;
  }
  // With nothing posted, the count would not change, so there is nothing to wait for.
  if (!PostThreadMessageW(g_engine.mainThread, g_engine.hangMessage, step.milliseconds, 0)) return;
  std::unique_lock<std::mutex> lock(g_engine.mutex);
  g_engine.changed.wait(lock, [&] { return g_engine.hangsDone != done || g_engine.stopping; });
}

// The body of the script thread. One binding serves all calls; if it cannot be made it stays null,
// and each call records that instead of running.
void RunScript(const lumaro::EngineScript& script) {
  RPC_BINDING_HANDLE binding = nullptr;
  std::u16string protocol = u"ncalrpc";
  RPC_WSTR text = nullptr;
  if (RpcStringBindingComposeW(nullptr, protocol.data(), nullptr, g_engine.endpoint.data(), nullptr, &text) ==
      RPC_S_OK) {
    RpcBindingFromStringBindingW(text, &binding);
    RpcStringFreeW(&text);
  }
  bool stopped = false;
  for (const ScriptStep& step : script.steps) {
    {
      // The stop is tested between steps; inside a step, the waits and pauses test it themselves.
      std::lock_guard<std::mutex> guard(g_engine.mutex);
      stopped = g_engine.stopping;
    }
    if (stopped) break;
    switch (step.kind) {
      case ScriptStep::Kind::call:
        RunCall(binding, step);
        break;
      case ScriptStep::Kind::waitText:
      case ScriptStep::Kind::waitMessage:
        RunWait(step);
        break;
      case ScriptStep::Kind::sleep: {
        g_engine.record.Write("sleep", [&](JsonWriter& writer) {
          writer.Key("ms");
          writer.Uint(step.milliseconds);
        });
        std::unique_lock<std::mutex> lock(g_engine.mutex);
        PauseUntil(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds));
        break;
      }
      case ScriptStep::Kind::hang:
        RunHang(step);
        break;
      case ScriptStep::Kind::crash:
        // The process ends inside End, so no later step runs.
        g_engine.record.End("crash", step.exitCode, true);
        break;
    }
  }
  if (binding != nullptr) RpcBindingFree(&binding);
  // Missing when a stop cut the script short, so the line shows that every step had its turn.
  if (!stopped) g_engine.record.Write("scriptEnd");
  {
    std::lock_guard<std::mutex> guard(g_engine.mutex);
    // Set after the last record line, so a main thread that waits for it writes its "end" line
    // after "scriptEnd".
    g_engine.scriptDone = true;
  }
  g_engine.changed.notify_all();
}

// The main thread stops looking at its queue, so that the host's sends see a hung engine.
void Hang(DWORD milliseconds) {
  g_engine.record.Write("hang", [&](JsonWriter& writer) {
    writer.Key("ms");
    writer.Uint(milliseconds);
  });
  // Blocks without pumping, so messages sent to the window from other threads go unanswered for
  // this long.
  Sleep(milliseconds);
  g_engine.record.Write("resume");
  {
    std::lock_guard<std::mutex> guard(g_engine.mutex);
    // Counted after "resume" is recorded, so that line comes before whatever the script does next.
    ++g_engine.hangsDone;
  }
  g_engine.changed.notify_all();
}

// No folder and no such file both give nullopt, and the engine then only records. An empty file
// gives a script without steps.
std::optional<lumaro::EngineScript> ReadScript(const std::string& stem) {
  const std::optional<std::string> folder = Variable(kScriptFolderVariable);
  if (!folder || folder->empty()) return std::nullopt;
  std::ifstream file(*folder + "/" + stem + ".script.jsonl", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return lumaro::ParseEngineScript(text.str());
}

// The order matters here: the record opens before anything that can fail, the script is read
// before the window exists, and the script thread starts only when the window is ready. Every path
// past the help text ends with one "end" line if a record is open.
int Run() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the command line cannot be split, the list stays empty and the run ends below with the
  // field count error.
  for (int i = 0; arguments != nullptr && i < count; ++i) g_engine.fields.push_back(Utf8(arguments[i]));
  LocalFree(arguments);
  const std::vector<std::string>& fields = g_engine.fields;
  if (fields.size() == 2 && (fields[1] == "--help" || fields[1] == "-h" || fields[1] == "/?")) {
    std::fputs(kHelp, stdout);
    return 0;
  }

  const std::string stem = FileStem(fields);
  if (const std::optional<std::string> folder = Variable(kRecordFolderVariable); folder && !folder->empty()) {
    const std::string path = *folder + "/" + stem + ".jsonl";
    // The engine goes on without a record, since the host may still need its window.
    if (!g_engine.record.Open(path)) std::fprintf(stderr, "LumaroHtmlEngine: cannot append to %s\n", path.c_str());
  }
  g_engine.record.Write("start", [&](JsonWriter& writer) {
    writer.Key("count");
    writer.Uint(static_cast<unsigned>(fields.size()));
    writer.Key("fields");
    writer.StartArray();
    for (const std::string& field : fields) {
      const std::string clean = lumaro::CleanUtf8(field);
      writer.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
    }
    writer.EndArray();
  });
  if (fields.size() != kFieldCount) {
    std::fprintf(stderr, "LumaroHtmlEngine: %zu fields on the command line, not %d (--help)\n", fields.size(),
                 kFieldCount);
    g_engine.record.End("fieldCount", kExitFieldCount);
    return kExitFieldCount;
  }
  g_engine.uid = fields[2];
  g_engine.endpoint = Utf16(kEndpointPrefix + fields[3]);

  lumaro::EngineScript script;
  if (std::optional<lumaro::EngineScript> read = ReadScript(stem)) {
    script = std::move(*read);
    // A script that did not read has no steps and default settings, so the error is recorded and
    // the engine still creates its window and pumps.
    if (!script.error.empty()) {
      g_engine.record.Write("scriptError", [&](JsonWriter& writer) {
        writer.Key("line");
        writer.Int(script.errorLine);
        WriteText(writer, "error", script.error);
      });
    }
  }
  // Set before the window and the script thread exist; 0 means that the script gave no factor.
  if (script.timeoutScale > 0) Win32PosixTestSetTimeoutScale(script.timeoutScale);
  g_engine.endOnDestroy = script.endOnDestroy;

  const std::string className = kWindowClassPrefix + g_engine.uid;
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = EngineWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className.c_str();
  HWND window = nullptr;
  if (RegisterClassExA(&windowClass) != 0)
    window = CreateWindowExA(0, className.c_str(), "LumaroHtmlEngine", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             windowClass.hInstance, nullptr);
  // Null also when the class could not be registered, so one branch covers both failures.
  if (window == nullptr) {
    // Read before anything else is called, since later calls may change it.
    const DWORD error = GetLastError();
    std::fprintf(stderr, "LumaroHtmlEngine: cannot create the window of class %s (error %u)\n", className.c_str(),
                 error);
    g_engine.record.End("windowFailed", kExitFailure);
    return kExitFailure;
  }
  g_engine.mainThread = GetCurrentThreadId();
  g_engine.hangMessage = RegisterWindowMessageW(u"LumaroHtmlEngineHang");
  // From here on the window procedure records; the messages of the window's creation are already
  // past.
  g_engine.recording = true;
  g_engine.record.Write("window", [&](JsonWriter& writer) {
    WriteText(writer, "class", className);
    writer.Key("hwnd");
    writer.Uint64(reinterpret_cast<uintptr_t>(window));
    writer.Key("threadId");
    writer.Uint(g_engine.mainThread);
  });

  std::thread scriptThread;
  if (!script.steps.empty()) {
    // Cleared before the thread starts. Afterwards it could overwrite the true of a script that is
    // already done, and the end of the run would wait its full two seconds.
    g_engine.scriptDone = false;
    // The thread gets its own copy of the script, which stays valid if the thread is detached.
    scriptThread = std::thread(RunScript, script);
  }

  const char* reason = "WM_QUIT";
  MSG message;
  for (;;) {
    // The result is 0 for WM_QUIT and -1 for an error, so a plain test for non-zero would take an
    // error for a message.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      reason = "GetMessageFailed";
      break;
    }
    // Messages posted to the thread have no window and would not reach the window procedure, so
    // they are handled here; the hang request of RunHang comes this way.
    if (message.hwnd == nullptr) {
      if (message.message == g_engine.hangMessage) {
        Hang(static_cast<DWORD>(message.wParam));
      } else {
        RecordMessage("threadMessage", message.message, message.wParam, message.lParam);
      }
      continue;
    }
    DispatchMessageW(&message);
    // The flag is set during the dispatch just above, so the message is already recorded when the
    // loop ends.
    if (g_engine.destroyed) {
      reason = "WM_DESTROY";
      break;
    }
  }
  // WM_QUIT and WM_DESTROY are both normal ends with exit code 0.
  const int exitCode = std::string(reason) == "GetMessageFailed" ? kExitFailure : 0;

  bool scriptEnded = false;
  {
    std::unique_lock<std::mutex> lock(g_engine.mutex);
    g_engine.stopping = true;
    g_engine.changed.notify_all();
    // A wait or pause ends at once; a call into a host that does not answer may not.
    scriptEnded = g_engine.changed.wait_for(lock, std::chrono::seconds(2), [] { return g_engine.scriptDone; });
  }
  // The script thread is probably inside a call that has not returned. It is let go, and End stops
  // the process while holding the record, so the thread cannot add a line after "end".
  if (!scriptEnded) {
    scriptThread.detach();
    g_engine.record.End(reason, exitCode, true);
  }
  // Reached only when the script is done or there was none; without steps there is no thread to
  // join.
  if (scriptThread.joinable()) scriptThread.join();
  g_engine.record.End(reason, exitCode);
  return exitCode;
}

}  // namespace

int main() { return Run(); }
