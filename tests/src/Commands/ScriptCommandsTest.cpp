#include "Commands/ScriptCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Internal/DelayedFileLogger.h"
#include "Internal/ScriptFileText.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/Commands/ScriptEngineStandIn.h"

namespace {

using namespace quaxo::commands;
using kadrel::data::IZKString;
using zorbel::test::ExpectZorbelFailure;
using zorbel::test::ScriptCommandTest;
using zorbel::test::ScriptEngineStandIn;
using zorbel::test::Str;
using zorbel::test::TestTarget;
using zorbel::test::Text;

// Chooses the allocation call without a type argument, in contrast to the HTML type of the other
// rows.
constexpr ZorbelExtensionPlayerType kOtherPlayerType = 1;
// Counted before and after each row, to show that the line is written once and not with each
// script.
constexpr const char* kIncludeInfoLine =
    "INFO Adding of include search path for JS scripts is not supported by this host application";

// Encodes text as UTF-16 bytes without a byte order mark; the rows put FF FE or FE FF in front
// themselves. The unit 00E9 becomes E9 00 in little-endian and 00 E9 in big-endian order.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes;
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// An empty path gives an empty folder, so this can be called for rows without a script file too.
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Replaces "{folder}" by the folder.
std::vector<std::string> WithFolder(std::vector<std::string> calls, const std::string& folder) {
  for (std::string& call : calls) {
    // Replaces the first place in a call, which is enough as no expected call names the folder
    // twice. 8 is the length of the placeholder.
    size_t at = call.find("{folder}");
    if (at != std::string::npos) call.replace(at, 8, folder);
  }
  return calls;
}

class ScriptCommandsTest : public ScriptCommandTest {
 protected:
  // Gives the usual script an answer from the engine; a test that needs another one overwrites the
  // entry.
  ScriptCommandsTest() { engine.results["6*7"] = "42"; }

  // Runs the synchronous command once; its result.
  std::string EvaluateNow(const char* id, const char* script = "6*7") {
    // A new command for each evaluation, so whatever a second call skips must be remembered by the
    // record and not by the command.
    CmdEvalRawScriptImpl* command = CmdEvalRawScriptImpl::Create(context, Str(id), Str(script), Str("cb1"));
    EXPECT_EQ(command->Execute(), 0);
    return Text(command->GetResult());
  }
};

// The preparation of an extension's engine, and later calls that only evaluate the script.
TEST_F(ScriptCommandsTest, SynchronousPreparationOnceThenOnlyTheScript) {
  // The é is written as its UTF-8 bytes C3 A9, and the next line holds the same text in UTF-16, so
  // all file encodings below must lead to the same script.
  const std::string markedText = "var s = 'caf\xC3\xA9';";
  const std::u16string text16 = u"var s = 'caf\u00E9';";
  struct Row {
    const char* name;
    std::optional<std::string> fileBytes;  // none: no script path
    bool includeCallback;
    ZorbelErrorCode allocationAnswer;
    ZorbelExtensionPlayerType playerType;
    std::vector<std::string> calls;  // over two runs
    int includeInfoLines;
  };
  // The UTF-16 rows expect EF BB BF before the script: the file's mark is decoded as the character
  // FEFF and comes out in its UTF-8 form. The file without a mark reaches the engine unchanged. An
  // allocation answered with engineRefcountIncreased is a success, because the engine already
  // exists. A host without the include-path callback costs one INFO line and stops nothing.
  const Row rows[] = {
      {"no script path",
       std::nullopt,
       true,
       0,
       ZorbelExtensionPlayerType_HTML,
       {"AllocateEvalScriptEngineType(E_Engine_Id, 2)", "EvalScript(E_Engine_Id, 6*7)", "EvalScript(E_Engine_Id, 6*7)"},
       0},
      {"file without a mark, read as UTF-8",
       markedText,
       true,
       0,
       ZorbelExtensionPlayerType_HTML,
       {"AllocateEvalScriptEngineType(E_Engine_Id, 2)", "AddScriptEngineIncludeSearchPath(E_Engine_Id, {folder})",
        "EvalScript(E_Engine_Id, " + markedText + ")", "EvalScript(E_Engine_Id, 6*7)", "EvalScript(E_Engine_Id, 6*7)"},
       0},
      {"FF FE, read as UTF-16 little-endian",
       "\xFF\xFE" + Utf16(text16, false),
       true,
       0,
       ZorbelExtensionPlayerType_HTML,
       {"AllocateEvalScriptEngineType(E_Engine_Id, 2)", "AddScriptEngineIncludeSearchPath(E_Engine_Id, {folder})",
        "EvalScript(E_Engine_Id, \xEF\xBB\xBF" + markedText + ")", "EvalScript(E_Engine_Id, 6*7)",
        "EvalScript(E_Engine_Id, 6*7)"},
       0},
      {"FE FF, read as UTF-16 big-endian",
       "\xFE\xFF" + Utf16(text16, true),
       true,
       0,
       ZorbelExtensionPlayerType_HTML,
       {"AllocateEvalScriptEngineType(E_Engine_Id, 2)", "AddScriptEngineIncludeSearchPath(E_Engine_Id, {folder})",
        "EvalScript(E_Engine_Id, \xEF\xBB\xBF" + markedText + ")", "EvalScript(E_Engine_Id, 6*7)",
        "EvalScript(E_Engine_Id, 6*7)"},
       0},
      {"36 counts as allocated",
       std::nullopt,
       true,
       ZorbelErrorCode_engineRefcountIncreased,
       ZorbelExtensionPlayerType_HTML,
       {"AllocateEvalScriptEngineType(E_Engine_Id, 2)", "EvalScript(E_Engine_Id, 6*7)", "EvalScript(E_Engine_Id, 6*7)"},
       0},
      {"host without the include-path callback: one INFO line",
       markedText,
       false,
       0,
       ZorbelExtensionPlayerType_HTML,
       {"AllocateEvalScriptEngineType(E_Engine_Id, 2)", "EvalScript(E_Engine_Id, " + markedText + ")",
        "EvalScript(E_Engine_Id, 6*7)", "EvalScript(E_Engine_Id, 6*7)"},
       1},
      {"another player type allocates without a type",
       std::nullopt,
       true,
       0,
       kOtherPlayerType,
       {"AllocateEvalScriptEngine(E_Engine_Id)", "EvalScript(E_Engine_Id, 6*7)", "EvalScript(E_Engine_Id, 6*7)"},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The callback is removed from the host's record before the restart, and the end of the loop
    // body puts it back.
    if (!row.includeCallback) {
      host.records.hostData.ZorbelAddScriptEngineIncludeSearchPath = nullptr;
      Restart();
    }
    host.answers["AllocateEvalScriptEngineType"] = row.allocationAnswer;
    // An empty path means that the extension has no script file, so there is neither a folder to
    // add nor a file to evaluate.
    std::string path = row.fileBytes ? WriteScript(*row.fileBytes) : "";
    ExtensionRecord* record = AddScriptRecord("E", path);
    // Must be set before the first evaluation, as the player type decides which allocation call is
    // made.
    record->extensionData.inPlayerType = row.playerType;
    ForgetCalls();
    // The log keeps growing over the rows, so the check compares the difference and not the total.
    int infoLinesBefore = log->Count(kIncludeInfoLine);

    // The first call prepares the engine, the second must find it prepared; the expected list
    // covers both.
    EXPECT_EQ(EvaluateNow("E"), "42");
    EXPECT_EQ(EvaluateNow("E"), "42");
    EXPECT_EQ(EngineCalls(), WithFolder(row.calls, FolderOf(path)));
    // All three flags are true even without a script path or an include-path callback: a step with
    // nothing to do counts as done, so it isn't tried again.
    EXPECT_TRUE(record->scriptEngineAllocated && record->includePathAdded && record->scriptFileEvaluated);
    EXPECT_EQ(log->Count(kIncludeInfoLine) - infoLinesBefore, row.includeInfoLines);

    // A fresh library for the next row: records, answers and the include-path callback.
    host.answers.clear();
    // Fills in the callbacks again, including the one a row may have set to null, before the
    // library restarts with them.
    zorbel::test::RecordingHost::Fill(host.records.hostData);
    Restart();
  }
}

// Every way the synchronous command fails, with its code and message.
TEST_F(ScriptCommandsTest, SynchronousFailuresRaiseTheirCodeAndMessage) {
  // Serves twice: as a script path that is a folder, and as the parent of a file that doesn't
  // exist.
  const std::string folder = zorbel::test::MakeTestFolder("folder-as-script");
  const std::string large = zorbel::test::MakeTestFolder("large") + "/large.jsx";
  zorbel::test::WriteTextFile(large, "");
  // Makes the file one byte larger than the limit, 67108865 bytes, without writing that much data
  // from the test.
  std::filesystem::resize_file(large, quaxo::internal::kScriptFileMaxBytes + 1);
  const std::string readable = WriteScript("var a = 1;");
  // C3 opens a two-byte UTF-8 sequence, and the file ends before the second byte, so decoding must
  // fail.
  const std::string undecodable = WriteScript("var a = 1;\xC3");
  const char* const E = "E";
  struct Row {
    const char* name;
    const char* id;
    const char* script;
    const char* internalId;
    std::string scriptPath;
    std::map<std::string, ZorbelErrorCode> answers;
    ZorbelErrorCode code;
    std::string message;  // "..." at the end: its start
  };
  // The host's code isn't always passed on: a refused allocation becomes 27 and any trouble with
  // the script file becomes 26, while a refused include path (7) and a failed script (5) keep
  // theirs. EvalScript fails in the last two rows alike; whether the record has a script file
  // decides which step meets the failure. The row for the missing file compares just the start of
  // the message, as the rest depends on the system.
  const Row rows[] = {
      {"no extension id", nullptr, "6*7", "cb1", "", {}, 24, "EvalRawScript: m_extensionId may not be NULL"},
      {"no script, before any lookup",
       "unknown",
       nullptr,
       "cb1",
       "",
       {},
       24,
       "EvalRawScript: m_rawScript may not be NULL"},
      {"no internal id", E, "6*7", nullptr, "", {}, 24, "EvalRawScript: m_internalID may not be NULL"},
      {"no host record", "unknown", "6*7", "cb1", "", {}, 22, "EvalRawScript: Extension not found: unknown"},
      {"allocation refused",
       E,
       "6*7",
       "cb1",
       "",
       {{"AllocateEvalScriptEngineType", 4}},
       27,
       "EvalRawScript: Failed to allocate scripting engine <E_Engine_Id>"},
      {"include path refused: the host's code",
       E,
       "6*7",
       "cb1",
       readable,
       {{"AddScriptEngineIncludeSearchPath", 7}},
       7,
       "EvalRawScript: Failed to add search include path <" + FolderOf(readable) + "> on script engine <E_Engine_Id>"},
      {"missing script file",
       E,
       "6*7",
       "cb1",
       folder + "/none.jsx",
       {},
       26,
       "EvalRawScript: Failed to evaluate script file for scripting engine <E_Engine_Id> (..."},
      {"a folder as script file",
       E,
       "6*7",
       "cb1",
       folder,
       {},
       26,
       "EvalRawScript: Failed to evaluate script file for scripting engine <E_Engine_Id> ('" + folder +
           "' is not a regular file)"},
      {"a script file above 64 MiB",
       E,
       "6*7",
       "cb1",
       large,
       {},
       26,
       "EvalRawScript: Failed to evaluate script file for scripting engine <E_Engine_Id> ('" + large +
           "' is larger than 67108864 bytes)"},
      {"undecodable script file",
       E,
       "6*7",
       "cb1",
       undecodable,
       {},
       26,
       "EvalRawScript: Failed to evaluate script file for scripting engine <E_Engine_Id> (decode failed)"},
      {"script file evaluation failed",
       E,
       "6*7",
       "cb1",
       readable,
       {{"EvalScript", 9}},
       26,
       "EvalRawScript: Failed to evaluate script file for scripting engine <E_Engine_Id>"},
      {"script evaluation failed: the host's code",
       E,
       "6*7",
       "cb1",
       "",
       {{"EvalScript", 5}},
       5,
       "EvalRawScript: Failed to evaluate script for engine <E_Engine_Id>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Added for every row, so the rows with an unknown or missing id prove that an existing record
    // isn't used instead.
    AddScriptRecord(E, row.scriptPath);
    host.answers = row.answers;
    ForgetCalls();
    try {
      CmdEvalRawScriptImpl::Create(context, row.id ? Str(row.id) : nullptr, row.script ? Str(row.script) : nullptr,
                                   row.internalId ? Str(row.internalId) : nullptr)
          ->Execute();
      ADD_FAILURE() << "no failure";
    } catch (const quaxo::internal::ZorbelException& failure) {
      EXPECT_EQ(failure.Code(), row.code);
      std::string message = Text(failure.Message());
      // Needs a message of at least three characters, which holds for all rows. For a text ending
      // in "..." the two sides are cut to the length before the dots.
      const size_t start = row.message.size() - 3;
      const bool prefixOnly = row.message.compare(start, 3, "...") == 0;
      EXPECT_EQ(prefixOnly ? message.substr(0, start) : message,
                prefixOnly ? row.message.substr(0, start) : row.message);
    }
    // Codes 24 and 22 stand for the checks of arguments and record, which come before the engine
    // is touched.
    if (row.code == 24 || row.code == 22) {
      EXPECT_TRUE(EngineCalls().empty());
    }
    // The preparation flags live on the record, so a kept record would let the next row skip the
    // very step it wants to see fail.
    appServices->RemoveRecordAt(appServices->IndexOfRecordById(E));
  }
  // A null context is refused by Create itself, so no Execute is needed to see the failure.
  ExpectZorbelFailure([&] { CmdEvalRawScriptImpl::Create(nullptr, Str(E), Str("6*7"), Str("cb1")); }, 24,
                      "EvalRawScript: context may not be NULL");
}

// A raised step keeps the steps before it, so the next call goes on from the failed one.
TEST_F(ScriptCommandsTest, SynchronousFailedStepIsResumedByTheNextCall) {
  const std::string path = WriteScript("var a = 1;");
  ExtensionRecord* record = AddScriptRecord("E", path);
  // Each run uses a new command; what carries over from one run to the next is on the record.
  auto run = [&] { return CmdEvalRawScriptImpl::Create(context, Str("E"), Str("6*7"), Str("cb1"))->Execute(); };
  // The assignment replaces the whole map, so the refusal of the previous step ends when the next
  // one is set.
  host.answers = {{"AllocateEvalScriptEngineType", 4}};
  EXPECT_THROW(run(), quaxo::internal::ZorbelException);
  EXPECT_FALSE(record->scriptEngineAllocated);
  host.answers = {{"AddScriptEngineIncludeSearchPath", 7}};
  EXPECT_THROW(run(), quaxo::internal::ZorbelException);
  EXPECT_TRUE(record->scriptEngineAllocated);
  EXPECT_FALSE(record->includePathAdded);
  // With the path added, the script file is the next thing evaluated, so this answer hits the file
  // and not the requested script.
  host.answers = {{"EvalScript", 9}};
  EXPECT_THROW(run(), quaxo::internal::ZorbelException);
  EXPECT_TRUE(record->includePathAdded);
  EXPECT_FALSE(record->scriptFileEvaluated);
  host.answers.clear();
  EXPECT_EQ(run(), 0);
  const std::string folder = FolderOf(path);
  // Each refused step appears twice, once refused and once repeated, and no finished step appears
  // again. The script itself is evaluated once, in the last run.
  EXPECT_EQ(EngineCalls(), (std::vector<std::string>{
                               "AllocateEvalScriptEngineType(E_Engine_Id, 2)",
                               "AllocateEvalScriptEngineType(E_Engine_Id, 2)",
                               "AddScriptEngineIncludeSearchPath(E_Engine_Id, " + folder + ")",
                               "AddScriptEngineIncludeSearchPath(E_Engine_Id, " + folder + ")",
                               "EvalScript(E_Engine_Id, var a = 1;)",
                               "EvalScript(E_Engine_Id, var a = 1;)",
                               "EvalScript(E_Engine_Id, 6*7)",
                           }));
}

// The engine has no answer stored for this script, and the command turns the missing text into an
// empty result instead of failing.
TEST_F(ScriptCommandsTest, SynchronousResultOfANullTextIsEmpty) {
  AddScriptRecord("E");
  EXPECT_EQ(EvaluateNow("E", "undefined"), "");
}

// The asynchronous command with its test target.
class AsyncScriptCommandsTest : public ScriptCommandsTest {
 protected:
  // The command is gone once the target is held by nobody else.
  static bool CommandFreed(const kadrel::ZKRef<TestTarget>& target) {
    // A living command holds a reference to its target, so a count of one means that just the
    // test's own reference is left.
    return kadrel::IZKType::RetainCount(target.Get()) == 1;
  }
};

// The asynchronous command doesn't throw: Execute returns the code, and the detail goes to the
// log. As no evaluation starts, no completion may follow either, and the target is left as it was.
TEST_F(AsyncScriptCommandsTest, FailuresReturnTheirCodeWithTheirLineAndStartNothing) {
  const std::string readable = WriteScript("var a = 1;");
  const std::string missing = zorbel::test::MakeTestFolder("missing") + "/none.jsx";
  struct Row {
    const char* name;
    const char* id;
    const char* script;
    const char* internalId;
    bool withTarget;
    bool withContext;
    std::string scriptPath;
    std::map<std::string, ZorbelErrorCode> answers;
    ZorbelErrorCode code;
    std::string line;
  };
  // Some codes differ from the synchronous command's: a refused include path returns 44 and a
  // refused evaluation 9, with the host's own code (7 and 3) in the log line alone. An empty
  // script is refused like a null one, while an unreadable file gives 26 in both commands.
  const Row rows[] = {
      {"no extension id", nullptr, "6*7", "cb1", true, true, "", {}, 24, "AsyncEvalRawScript: m_extensionId is NULL"},
      {"empty script", "E", "", "cb1", true, true, "", {}, 24, "AsyncEvalRawScript: m_rawScript is empty"},
      {"no script", "E", nullptr, "cb1", true, true, "", {}, 24, "AsyncEvalRawScript: m_rawScript is empty"},
      {"no internal id", "E", "6*7", nullptr, true, true, "", {}, 24, "AsyncEvalRawScript: m_internalID is NULL"},
      {"no target", "E", "6*7", "cb1", false, true, "", {}, 24, "AsyncEvalRawScript: m_evalScriptCommand is NULL"},
      {"no context", "E", "6*7", "cb1", true, false, "", {}, 24, "AsyncEvalRawScript: m_appServices is NULL"},
      {"no host record",
       "unknown",
       "6*7",
       "cb1",
       true,
       true,
       "",
       {},
       22,
       "AsyncEvalRawScript: Extension not found: unknown"},
      {"allocation refused",
       "E",
       "6*7",
       "cb1",
       true,
       true,
       "",
       {{"AllocateEvalScriptEngineType", 4}},
       27,
       "AsyncEvalRawScript: Failed to allocate scripting engine <E_Engine_Id> with error code 4"},
      {"include path refused",
       "E",
       "6*7",
       "cb1",
       true,
       true,
       readable,
       {{"AddScriptEngineIncludeSearchPath", 7}},
       44,
       "AsyncEvalRawScript: Failed to add search include path <" + FolderOf(readable) +
           "> on script engine <E_Engine_Id> with error code 7"},
      {"unreadable script file",
       "E",
       "6*7",
       "cb1",
       true,
       true,
       missing,
       {},
       26,
       "AsyncEvalRawScript: Failed to evaluate script file for scripting engine <E_Engine_Id>"},
      {"evaluation refused",
       "E",
       "6*7",
       "cb1",
       true,
       true,
       "",
       {{"EvalScriptAsync", 3}},
       9,
       "AsyncEvalRawScript: Failed to evaluate script for scripting engine <E_Engine_Id> with error code 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AddScriptRecord("E", row.scriptPath);
    host.answers = row.answers;
    kadrel::ZKRef<TestTarget> target(TestTarget::Create("cb1"));
    // The test keeps its own reference to the command, so it can be used whatever Execute does
    // with the others.
    kadrel::ZKRef<CmdAsyncEvalRawScriptImpl> command(CmdAsyncEvalRawScriptImpl::Create(
        row.withContext ? context : nullptr, row.id ? Str(row.id) : nullptr, row.script ? Str(row.script) : nullptr,
        row.internalId ? Str(row.internalId) : nullptr, row.withTarget ? target.Get() : nullptr, 1));
    EXPECT_EQ(command->Execute(), row.code);
    EXPECT_TRUE(log->Has("ERROR " + row.line)) << row.line;
    // Anything left pending here could later complete into a request that has already been
    // reported as failed.
    EXPECT_TRUE(engine.pending.empty());
    EXPECT_TRUE(target->Sent().empty());
    // An immediate failure doesn't lower the busy count; that is done by the completions, and
    // there is none here.
    EXPECT_EQ(target->busyCount, 1);
    // The next row needs a record whose engine isn't prepared yet.
    appServices->RemoveRecordAt(appServices->IndexOfRecordById("E"));
  }
}

// A refused include path leaves its flag unset, and the next call tries it again.
TEST_F(AsyncScriptCommandsTest, RefusedIncludePathIsTriedAgain) {
  const std::string path = WriteScript("var a = 1;");
  ExtensionRecord* record = AddScriptRecord("E", path);
  kadrel::ZKRef<TestTarget> target = NewRequest(1);
  host.answers = {{"AddScriptEngineIncludeSearchPath", 7}};
  // The same command can be executed again after a failure; the second call below uses it once
  // more.
  EXPECT_EQ(target->command->Execute(), 44);
  EXPECT_TRUE(record->scriptEngineAllocated);
  EXPECT_FALSE(record->includePathAdded);
  host.answers.clear();
  EXPECT_EQ(target->command->Execute(), 0);
  EXPECT_TRUE(record->includePathAdded);
  // The allocation isn't repeated, since its flag was set before the path was refused. The
  // requested script doesn't appear because this run evaluates the file alone.
  EXPECT_EQ(EngineCalls(), (std::vector<std::string>{
                               "AllocateEvalScriptEngineType(E_Engine_Id, 2)",
                               "AddScriptEngineIncludeSearchPath(E_Engine_Id, " + FolderOf(path) + ")",
                               "AddScriptEngineIncludeSearchPath(E_Engine_Id, " + FolderOf(path) + ")",
                               "EvalScriptAsync(E_Engine_Id, var a = 1;)",
                           }));
  // Ends the open evaluation with a failure, so the command is released and nothing stays pending
  // after the test.
  engine.CompleteOldest(1, nullptr);
  EXPECT_TRUE(CommandFreed(target));
}

// With a script file the first run evaluates only the file; its completion has the target run
// again, and that run evaluates the script, whose result is the one text the engine gets.
TEST_F(AsyncScriptCommandsTest, ScriptFileFirstThenTheScriptOnTheNextRun) {
  // The flag given to the request reaches the target: it is the value recorded for the second run,
  // and it decides whether the busy count is lowered at the end.
  for (int32_t enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    const std::string path = WriteScript("var a = 1;");
    ExtensionRecord* record = AddScriptRecord("E", path);
    ForgetCalls();
    kadrel::ZKRef<TestTarget> target = NewRequest(enabled);

    EXPECT_EQ(target->command->Execute(), 0);
    EXPECT_EQ(EngineCalls(), (std::vector<std::string>{
                                 "AllocateEvalScriptEngineType(E_Engine_Id, 2)",
                                 "AddScriptEngineIncludeSearchPath(E_Engine_Id, " + FolderOf(path) + ")",
                                 "EvalScriptAsync(E_Engine_Id, var a = 1;)",
                             }));
    // The file's own result is dropped: nothing is sent to the target for it.
    engine.CompleteOldest(0, "file result");
    EXPECT_EQ(target->Runs(), std::vector<bool>{enabled != 0});
    EXPECT_TRUE(target->Sent().empty());
    // The work isn't finished after the file, so the busy count stays raised and the command must
    // stay alive for its second run.
    EXPECT_EQ(target->busyCount, 1);
    EXPECT_FALSE(CommandFreed(target));

    ForgetCalls();
    // Stands for the run that the target was asked for; without it the requested script would
    // never be evaluated.
    EXPECT_EQ(target->RunAgainNow(), 0);
    EXPECT_TRUE(record->scriptFileEvaluated);
    EXPECT_EQ(EngineCalls(), std::vector<std::string>{"EvalScriptAsync(E_Engine_Id, 6*7)"});
    engine.CompleteOldest(0, "42");
    EXPECT_EQ(target->Sent(), std::vector<std::string>{"cb1&&&42"});
    // The count goes from 1 to 0 for an enabled target and stays at 1 for the other, although both
    // get the result.
    EXPECT_EQ(target->busyCount, enabled != 0 ? 0 : 1);
    EXPECT_TRUE(CommandFreed(target));

    // The engine is prepared: a later request evaluates only its script.
    ForgetCalls();
    // A new request for the same record skips allocation, path and file, so one completion is
    // enough to finish it.
    kadrel::ZKRef<TestTarget> later = NewRequest(enabled);
    EXPECT_EQ(later->command->Execute(), 0);
    EXPECT_EQ(EngineCalls(), std::vector<std::string>{"EvalScriptAsync(E_Engine_Id, 6*7)"});
    engine.CompleteOldest(0, "43");
    EXPECT_EQ(later->Sent(), std::vector<std::string>{"cb1&&&43"});
    // Without this the second round would find the engine prepared and never evaluate the file.
    appServices->RemoveRecordAt(appServices->IndexOfRecordById("E"));
  }
}

TEST_F(AsyncScriptCommandsTest, ScriptCompletionSendsTheResultOrTheErrorText) {
  struct Row {
    ZorbelErrorCode code;
    const char* result;
    std::string sent;
  };
  // The text sent is the request's internal id, "&&&" and the result; a null result leaves the
  // part after the separator empty. With a code other than 0 a fixed error text takes the result's
  // place, even if the engine gave a partial one.
  const Row rows[] = {
      {0, "42", "cb1&&&42"},
      {0, nullptr, "cb1&&&"},
      {9, "partial", "cb1&&&EvalScript error."},
      {9, nullptr, "cb1&&&EvalScript error."},
  };
  AddScriptRecord("E");
  for (const Row& row : rows) {
    for (int32_t enabled : {0, 1}) {
      SCOPED_TRACE(row.sent + (enabled != 0 ? " posted" : " queued"));
      kadrel::ZKRef<TestTarget> target = NewRequest(enabled);
      EXPECT_EQ(target->command->Execute(), 0);
      engine.CompleteOldest(row.code, row.result);
      EXPECT_EQ(target->Sent(), std::vector<std::string>{row.sent});
      EXPECT_EQ(target->busyCount, enabled != 0 ? 0 : 1);
      // Without a script file the first run already evaluates the script, so no second run is
      // asked for.
      EXPECT_TRUE(target->Runs().empty());
      EXPECT_TRUE(CommandFreed(target));
      EXPECT_TRUE(log->Has("INFO AsyncEvalScriptCallback is called with error code " + std::to_string(row.code)));
    }
  }
}

// A failed file evaluation ends the work as a failed script would: the error text, the busy
// count lowered, the command released, no second run, and the file still to be evaluated.
TEST_F(AsyncScriptCommandsTest, FailedScriptFileEndsTheWork) {
  ExtensionRecord* record = AddScriptRecord("E", WriteScript("var a = ;"));
  kadrel::ZKRef<TestTarget> target = NewRequest(1);
  EXPECT_EQ(target->command->Execute(), 0);
  // The engine's own error text isn't passed on; the target gets the fixed one.
  engine.CompleteOldest(9, "SyntaxError");
  EXPECT_TRUE(log->Has("INFO AsyncEvalScriptFileCallback is called with error code 9"));
  EXPECT_EQ(target->Sent(), std::vector<std::string>{"cb1&&&EvalScript error."});
  EXPECT_EQ(target->busyCount, 0);
  EXPECT_TRUE(target->Runs().empty());
  EXPECT_TRUE(CommandFreed(target));
  // Left false so that the next request evaluates the file again instead of running its script in
  // an engine that lacks it.
  EXPECT_FALSE(record->scriptFileEvaluated);
}

// A target that fails while a completion reaches it: the line, and the completion goes on.
TEST_F(AsyncScriptCommandsTest, CompletionsGoOnAfterTheTargetFails) {
  AddScriptRecord("E");
  kadrel::ZKRef<TestTarget> target = NewRequest(1);
  // From here on the target fails when a completion calls it, which the completion must catch and
  // log.
  target->failing = true;
  EXPECT_EQ(target->command->Execute(), 0);
  engine.CompleteOldest(0, "42");
  EXPECT_TRUE(log->Has("ERROR AsyncEvalRawScript: Failed in AsyncEvalScriptCallback"));
  // The count is lowered and the command released even though the result couldn't be sent;
  // otherwise the target would look busy for good.
  EXPECT_EQ(target->busyCount, 0);
  EXPECT_TRUE(CommandFreed(target));

  AddScriptRecord("F", WriteScript("var a = 1;"));
  kadrel::ZKRef<TestTarget> withFile = NewRequest(1, "F");
  withFile->failing = true;
  EXPECT_EQ(withFile->command->Execute(), 0);
  engine.CompleteOldest(0, nullptr);
  EXPECT_TRUE(log->Has("ERROR AsyncEvalRawScript: Failed in AsyncEvalScriptFileCallback"));
  // After a script file the failed step is the request for the second run. The work counts as
  // unfinished, so the busy count stays up and the command keeps the reference that the next line
  // drops.
  EXPECT_EQ(withFile->busyCount, 1);
  kadrel::IZKType::Release(withFile->command);  // nobody runs it again
}

// A host that completes inside EvalScriptAsync: the completions release the command while its
// Execute is still running, which must stay clean (ASan shows a use after free).
TEST_F(AsyncScriptCommandsTest, CompletionsInsideTheHostCall) {
  // The engine now calls the completion before EvalScriptAsync returns, so the command may lose
  // its last other reference in the middle of Execute.
  engine.completion = ScriptEngineStandIn::Completion::kInsideTheCall;
  engine.insideResult = "42";
  ExtensionRecord* record = AddScriptRecord("E", WriteScript("var a = 1;"));
  kadrel::ZKRef<TestTarget> target = NewRequest(1);
  EXPECT_EQ(target->command->Execute(), 0);  // the file, completed inside
  EXPECT_EQ(target->Runs(), std::vector<bool>{true});
  EXPECT_EQ(target->RunAgainNow(), 0);  // the script, completed inside
  EXPECT_TRUE(record->scriptFileEvaluated);
  // Just the script's result is sent, although the file was completed with the same text.
  EXPECT_EQ(target->Sent(), std::vector<std::string>{"cb1&&&42"});
  EXPECT_EQ(target->busyCount, 0);
  EXPECT_TRUE(CommandFreed(target));

  // The engine is already prepared by the request above, so this one evaluates its script at once
  // and fails inside the call.
  engine.insideCode = 9;
  kadrel::ZKRef<TestTarget> failing = NewRequest(1);
  EXPECT_EQ(failing->command->Execute(), 0);
  EXPECT_EQ(failing->Sent(), std::vector<std::string>{"cb1&&&EvalScript error."});
  EXPECT_TRUE(CommandFreed(failing));
}

// A host that never completes: nothing is sent, the count stays raised, and the pending
// reference stays the holder's to drop.
TEST_F(AsyncScriptCommandsTest, CompletionThatNeverComes) {
  // The engine accepts the evaluation and forgets it, so no completion follows.
  engine.completion = ScriptEngineStandIn::Completion::kDropped;
  AddScriptRecord("E");
  kadrel::ZKRef<TestTarget> target = NewRequest(1);
  EXPECT_EQ(target->command->Execute(), 0);
  EXPECT_TRUE(target->Sent().empty());
  EXPECT_EQ(target->busyCount, 1);
  // The reference taken for the pending evaluation keeps the command alive, and the command in
  // turn keeps the target.
  EXPECT_FALSE(CommandFreed(target));
  // Drops the reference that a completion would have released; after it just the test holds the
  // target.
  kadrel::IZKType::Release(target->command);
  EXPECT_TRUE(CommandFreed(target));
}

// Script results may be personal: neither the log file nor the recent-log buffer holds one,
// whichever way it came back.
TEST_F(AsyncScriptCommandsTest, ResultsStayOutOfTheLog) {
  // A text that occurs nowhere else, so finding it in a log means that a result was written there.
  const std::string marker = "MARKER-7f3a-result";
  DelayedFileLogger* fileLog = DelayedFileLogger::Install("TestHost");
  // With all levels on, a result logged at a low level would show up too, and its absence isn't
  // owed to filtering.
  fileLog->SetLevel(kadrel::util::kLogAll);
  kadrel::util::ZKBufferLogger::Enable();
  engine.results["6*7"] = marker;
  // "S" has no script file and takes the synchronous way; "A" below has one and takes the
  // asynchronous way through both completions.
  AddScriptRecord("S");
  EXPECT_EQ(EvaluateNow("S"), marker);

  AddScriptRecord("A", WriteScript("var a = 1;"));
  kadrel::ZKRef<TestTarget> target = NewRequest(1, "A");
  EXPECT_EQ(target->command->Execute(), 0);
  // The marker is used as the file's result as well, because the file completion also receives a
  // text that could reach the log.
  engine.CompleteOldest(0, marker.c_str());
  EXPECT_EQ(target->RunAgainNow(), 0);
  engine.CompleteOldest(0, marker.c_str());
  EXPECT_EQ(target->Sent(), std::vector<std::string>{"cb1&&&" + marker});
  kadrel::ZKRef<TestTarget> failed = NewRequest(1, "A");
  EXPECT_EQ(failed->command->Execute(), 0);
  // The failing completion gets the marker too, so the error path is covered by the search below.
  engine.CompleteOldest(9, marker.c_str());

  // Fatal if there is no log file, as the next line uses the path.
  ASSERT_NE(fileLog->FilePath(), nullptr);
  std::string file = zorbel::test::ReadTextFile(fileLog->FilePath()->UTF8String());
  // These two lines prove that the log was written and that both completions reached it; otherwise
  // an empty file would pass the search for the marker.
  EXPECT_NE(file.find("AsyncEvalScriptFileCallback is called with error code 0"), std::string::npos);
  EXPECT_NE(file.find("AsyncEvalScriptCallback is called with error code 9"), std::string::npos);
  EXPECT_EQ(file.find(marker), std::string::npos) << file;
  EXPECT_EQ(kadrel::util::ZKBufferLogger::Instance()->Text().find(marker), std::string::npos);
}

}  // namespace
