// The host's script engine for the script command tests: the allocation, include-path and
// evaluation callbacks of the recording host's record, recorded into its table ("EvalScript"
// and "EvalScriptAsync" with the engine id and the script) and answering its `answers`. The
// synchronous evaluation hands out `results[script]`, null for a script without one. The
// asynchronous one keeps its completion for the test, completes inside the call, or drops
// it, as `completion` says. One stand-in at a time; the record's fields are set when it is
// made, so it must exist before the library is set up.
//
// Also the engine's script command as the asynchronous command sees it (`TestTarget`), and
// the fixture of the script tests.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Commands/IAsyncEvalScriptTarget.h"
#include "Commands/ScriptCommands.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "tests/src/Commands/CommandFixture.h"
#include "tests/src/RecordingHost.h"
#include "tests/support/TestSupport.h"

namespace zorbel::test {

class ScriptEngineStandIn {
 public:
  enum class Completion {
    kKept,           // kept until the test completes it
    kInsideTheCall,  // completed before EvalScriptAsync returns, with `insideCode`, `insideResult`
    kDropped,        // never completed
  };
  struct Pending {
    ZorbelEvalScriptAsyncCompletion completion;
    void* context;
    std::string script;
  };

  explicit ScriptEngineStandIn(RecordingHost& host) {
    s_current = this;
    host.records.hostData.ZorbelAllocateEvalScriptEngineType = AllocateType;
    host.records.hostData.ZorbelEvalScriptFn = EvalScript;
    host.records.hostData.ZorbelEvalScriptAsyncFn = EvalScriptAsync;
  }
  ~ScriptEngineStandIn() {
    if (s_current == this) s_current = nullptr;
  }
  ScriptEngineStandIn(const ScriptEngineStandIn&) = delete;
  ScriptEngineStandIn& operator=(const ScriptEngineStandIn&) = delete;

  std::map<std::string, std::string> results;
  Completion completion = Completion::kKept;
  ZorbelErrorCode insideCode = 0;
  std::optional<std::string> insideResult;
  // Host thread only.
  std::deque<Pending> pending;

  // Completes the oldest kept evaluation on the calling thread.
  void CompleteOldest(ZorbelErrorCode code, const char* result) {
    Pending next = pending.front();
    pending.pop_front();
    next.completion(next.context, code, result);
  }
  // The same on a thread of its own, as a host's engine thread would; joined before returning.
  void CompleteOldestOnAnotherThread(ZorbelErrorCode code, const char* result) {
    Pending next = pending.front();
    pending.pop_front();
    std::thread engine([&] { next.completion(next.context, code, result); });
    engine.join();
  }

 private:
  static ZorbelErrorCode AllocateType(const char* engine, ZorbelExtensionPlayerType type) {
    return RecordingHost::Record("AllocateEvalScriptEngineType", {RecordingHost::Text(engine), std::to_string(type)});
  }
  static ZorbelErrorCode EvalScript(const char* engine, const char* script, char** outResult) {
    ZorbelErrorCode code =
        RecordingHost::Record("EvalScript", {RecordingHost::Text(engine), RecordingHost::Text(script)});
    auto found = s_current->results.find(script);
    if (found != s_current->results.end()) *outResult = const_cast<char*>(found->second.c_str());
    return code;
  }
  static ZorbelErrorCode EvalScriptAsync(const char* engine, const char* script,
                                         ZorbelEvalScriptAsyncCompletion completion, void* context) {
    ZorbelErrorCode code =
        RecordingHost::Record("EvalScriptAsync", {RecordingHost::Text(engine), RecordingHost::Text(script)});
    if (code != 0) return code;
    ScriptEngineStandIn* self = s_current;
    if (self->completion == Completion::kKept) self->pending.push_back({completion, context, script});
    if (self->completion == Completion::kInsideTheCall)
      completion(context, self->insideCode, self->insideResult ? self->insideResult->c_str() : nullptr);
    return 0;
  }

  static inline ScriptEngineStandIn* s_current = nullptr;
};

// The engine's script command as the asynchronous command reaches it: the texts it would send
// ("callback id&&&result"), the owner's busy count, and the runs it was asked for, which the
// test then carries out (`RunAgainNow`) as the host thread would.
class TestTarget final : public kadrel::IZKType, public quaxo::commands::IAsyncEvalScriptTarget {
 public:
  // Owned.
  static TestTarget* Create(const std::string& callbackId) { return new TestTarget(callbackId); }

  kadrel::IZKType* GetTargetObject() override { return this; }
  void SendResult(const kadrel::data::IZKString* result) override {
    if (failing) throw std::runtime_error("send failed");
    std::lock_guard<std::mutex> hold(m_lock);
    m_sent.push_back(m_callbackId + "&&&" + (result == nullptr ? "(null)" : result->UTF8String()));
  }
  void DecrementOwnerBusyCount() override { --busyCount; }
  void RunAgain(bool post) override {
    if (failing) throw std::runtime_error("post failed");
    std::lock_guard<std::mutex> hold(m_lock);
    m_runs.push_back(post);
    Retain(this);
  }

  std::vector<std::string> Sent() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent;
  }
  // true: posted to the owner's window; false: queued.
  std::vector<bool> Runs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_runs;
  }
  // Runs the request once more as the message or the queue would: the command's next Execute,
  // then the reference the run travelled with is dropped.
  ZorbelErrorCode RunAgainNow() {
    kadrel::base::AutoReleasePoolScope pool;
    ZorbelErrorCode code = command->Execute();
    Release(this);
    return code;
  }

  // As the engine's script command keeps it: a plain pointer.
  quaxo::commands::CmdAsyncEvalRawScriptImpl* command = nullptr;
  // Raised once for the request, as the request frame does when it posts.
  std::atomic<int> busyCount{1};
  // SendResult and RunAgain raise.
  bool failing = false;

 private:
  explicit TestTarget(std::string callbackId) : m_callbackId(std::move(callbackId)) {}

  std::string m_callbackId;
  mutable std::mutex m_lock;
  std::vector<std::string> m_sent;
  std::vector<bool> m_runs;
};

// The library set up against the recording host with the script engine stand-in.
class ScriptCommandTest : public CommandTest {
 protected:
  ScriptCommandTest() : engine(host) { Restart(); }

  // An HTML record with the engine id "<id>_Engine_Id" and the script path.
  ExtensionRecord* AddScriptRecord(const std::string& id, const std::string& scriptPath = "") {
    ExtensionRecord* record = AddRecord(id);
    record->scriptEngineId = id + "_Engine_Id";
    record->scriptPath = scriptPath;
    return record;
  }
  // Writes the bytes as a script file in a fresh folder; its path.
  static std::string WriteScript(const std::string& bytes) {
    std::string path = MakeTestFolder("scripts") + "/main.jsx";
    WriteTextFile(path, bytes);
    return path;
  }
  // "Callback(argument, ...)" of each engine callback since the last ForgetCalls, in order.
  std::vector<std::string> EngineCalls() const {
    static const char* const kEngineCallbacks[] = {"AllocateEvalScriptEngine", "AllocateEvalScriptEngineType",
                                                   "AddScriptEngineIncludeSearchPath", "EvalScript", "EvalScriptAsync"};
    std::vector<std::string> found;
    for (const HostCall& call : host.calls) {
      bool engineCall = false;
      for (const char* name : kEngineCallbacks) engineCall = engineCall || call.callback == name;
      if (!engineCall) continue;
      std::string text = call.callback + "(";
      for (size_t index = 0; index < call.arguments.size(); ++index)
        text += (index == 0 ? "" : ", ") + call.arguments[index];
      found.push_back(text + ")");
    }
    return found;
  }
  void ForgetCalls() { host.calls.clear(); }
  // A request whose asynchronous command is made for the extension and script.
  kadrel::ZKRef<TestTarget> NewRequest(int32_t asyncEnabled, const char* id = "E", const char* script = "6*7") {
    kadrel::ZKRef<TestTarget> target(TestTarget::Create("cb1"));
    target->command = quaxo::commands::CmdAsyncEvalRawScriptImpl::Create(context, Str(id), Str(script), Str("cb1"),
                                                                         target.Get(), asyncEnabled);
    return target;
  }

  ScriptEngineStandIn engine;
};

}  // namespace zorbel::test
