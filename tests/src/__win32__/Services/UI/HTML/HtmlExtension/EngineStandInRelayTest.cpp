// The content view's relay against the engine stand-in, a process of its own found by its
// window class as the host finds a real engine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Services/UI/HTML/Engine/SendTextToEngine.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Services/UI/Window/MessageHandlerBinder.h"
#include "TestSupport.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/ExtensionWindows.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/JSON.h"
#include "tests/src/MessagePump.h"
#include "tests/src/Services/UI/HTML/Engine/FakeHtmlExtension.h"

#ifdef LUMARO_ENGINE_PATH

namespace {

using namespace quaxo::services::ui::html;
using quaxo::services::ui::window::MessageHandlerBinder;
using zorbel::test::FakeHtmlExtension;

using Message = std::tuple<int64_t, int64_t, int64_t>;  // message, wParam, lParam

// A window procedure has no parameter for the property name, so this wrapper supplies it. The name
// must be the same one that is passed to Bind.
LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, kContentViewProcProperty);
}

std::string ReadRecords(const std::string& path) {
  try {
    return zorbel::test::ReadTextFile(path);
  } catch (const std::exception&) {
    return "";
  }
}

class EngineStandInRelayTest : public ::testing::Test {
 protected:
  EngineStandInRelayTest() {
    char text[37];
    // The text takes 36 characters plus the terminating zero, which fills the buffer exactly.
    // Process id 0x1234 gives 00001234-1111-4111-8111-000000000007, so test processes running at
    // the same time get different ids.
    snprintf(text, sizeof(text), "%08x-1111-4111-8111-%012x", static_cast<unsigned>(GetCurrentProcessId()), 7u);
    uid = text;
    recordFolder = zorbel::test::MakeTestFolder("engine-records");
    // The file name repeats the extension id that StartEngine passes on the command line, so the
    // two must change together.
    recordFile = recordFolder + "/com.test.standin.jsonl";
  }
  ~EngineStandInRelayTest() override {
    if (process.hProcess != nullptr) {
      // A zero timeout only asks whether the process still runs. After a normal StopEngine it has
      // ended and just the handles are closed; after a failed assertion it is killed here, so that
      // it doesn't outlive the test.
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 9);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }

  void StartEngine() {
    kadrel::base::AutoReleasePoolScope pool;
    // Set before CreateProcessW, because the child gets a copy of this process's environment at
    // its start.
    SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR",
                            kadrel::data::StringFromUTF8(recordFolder.c_str())->WideCString());
    std::string line = std::string("\"") + LUMARO_ENGINE_PATH + "\" \"/ext/index.html\" " + uid + " " +
                       std::to_string(GetCurrentProcessId()) + " 1 2 com.test.standin";
    // The fields are numbered with the program path as 1, so the extension id is field 7 and the
    // fillers f8 to f16 bring the total to 16.
    for (int field = 8; field <= 16; ++field) line += " f" + std::to_string(field);
    std::u16string wide = kadrel::data::StringFromUTF8(line.c_str())->WideCString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer
    // and not a constant.
    ASSERT_TRUE(CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Process creation returns before the child has a window, so the loop waits for its window
    // record, for ten seconds at most. Without it the lookup by uid could run too early.
    while (ReadRecords(recordFile).find("\"event\":\"window\"") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stand-in made no window";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Ends the stand-in through WM_QUIT to its main thread and reads what it recorded.
  void StopEngine(std::vector<Message>* messages, std::vector<std::string>* texts) {
    ASSERT_TRUE(PostThreadMessageW(process.dwThreadId, WM_QUIT, 0, 0));
    // Waiting for the process to end ensures that the records are complete before they are read.
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    // Starts at 1 so that the check below also fails if the exit code can't be fetched.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);

    kadrel::base::AutoReleasePoolScope pool;
    const std::string records = ReadRecords(recordFile);
    size_t start = 0;
    while (start < records.size()) {
      size_t end = records.find('\n', start);
      // A last line without a newline runs to the end of the text; start then lies past the end
      // and the loop stops.
      if (end == std::string::npos) end = records.size();
      const std::string line = records.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      auto* record =
          dynamic_cast<kadrel::data::IZKMap*>(kadrel::util::ParseJSON(kadrel::data::StringFromUTF8(line.c_str())));
      ASSERT_NE(record, nullptr) << line;
      // A missing key or a value of another type gives an empty text here and -1 in the number
      // helper, so a malformed record fails the comparison instead of crashing.
      auto text = [&](const char* key) {
        auto* value = dynamic_cast<kadrel::data::IZKString*>(record->Get(kadrel::data::StringFromUTF8(key)));
        return std::string(value != nullptr ? value->UTF8String() : "");
      };
      auto number = [&](const char* key) {
        auto* value = dynamic_cast<kadrel::data::IZKNumber*>(record->Get(kadrel::data::StringFromUTF8(key)));
        return value != nullptr ? value->Int64() : -1;
      };
      // Messages and texts go into separate lists, each in recorded order. How the two kinds were
      // interleaved is therefore not checked.
      if (text("event") == "message") messages->push_back({number("message"), number("wParam"), number("lParam")});
      if (text("event") == "text")
        texts->push_back(text("id") + "|" + text("payload") + "|" + std::to_string(number("size")));
    }
  }

  std::string uid;
  std::string recordFolder;
  std::string recordFile;
  // Zeroed, so a null process handle tells the destructor that no process was started.
  PROCESS_INFORMATION process{};
};

TEST_F(EngineStandInRelayTest, ContentViewMessagesAndTextsReachTheEngineProcess) {
  kadrel::ZKRef<FakeHtmlExtension> extension(new FakeHtmlExtension("com.test.standin", false));
  HWND view = CreateContentView(uid.c_str());
  extension->AdoptWindows(nullptr, view);
  extension->Data().windowType = ZorbelWindowType_Panel;
  // The engine window is looked up again for each message, so the same binding works both before
  // and after the engine starts. The lambda refers to extension, which is declared earlier and so
  // outlives the binder.
  MessageHandlerBinder binder([&](HWND target, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC) {
    return RelayContentViewMessage(extension.Get(), FindEngineMessageWindowOf(uid.c_str()), target, message, wParam,
                                   lParam);
  });
  binder.Bind(view, kContentViewProcProperty, SubclassProc);

  // Before the engine's window exists nothing goes anywhere.
  SendMessageW(view, WM_USER + 1, 1, 1);
  StartEngine();
  ASSERT_NE(FindEngineMessageWindowOf(uid.c_str()), nullptr);

  const int64_t hostThread = GetCurrentThreadId();
  // The low word is the width and the high word the height: 0x0190 is 400 and 0x012C is 300.
  SendMessageW(view, WM_SIZE, 0, 0x012C0190);
  SendMessageW(view, WM_HTML_CONTENT_INITIALIZED, 0, 0);
  SendMessageW(view, WM_SETFOCUS, 0, 0);
  // The view answers this message itself with PA_NOACTIVATE, and the expected list below has no
  // entry for it.
  EXPECT_EQ(SendMessageW(view, WM_POINTERACTIVATE, 0, 0), PA_NOACTIVATE);
  SendMessageW(view, WM_DPICHANGED_AFTERPARENT, 0, 0);
  // The text before &&& arrives as the id and the rest as the payload. The size of 17 is 4
  // characters for 7&&&, 12 for the JSON and 1 for the terminating zero.
  EXPECT_GT(SendTextToEngine(extension.Get(), std::string("7&&&{\"type\":\"x\"}")), -1);
  // Destroying the view sends WM_DESTROY and WM_NCDESTROY before the call returns. The binder and
  // the engine must both still be there to relay them, so this comes before StopEngine.
  DestroyWindow(view);
  // Drops the handle of the destroyed view from the extension.
  extension->AdoptWindows(nullptr, nullptr);

  std::vector<Message> messages;
  std::vector<std::string> texts;
  StopEngine(&messages, &texts);
  EXPECT_EQ(messages, (std::vector<Message>{{WM_SIZE, 0, 0x012C0190},
                                            {WM_ENGINE_SIZE_SETTLED, 0, 0},
                                            {WM_ENGINE_HOST_THREAD_ID, hostThread, 0},
                                            {WM_SETFOCUS, 0, 0},
                                            {WM_ENGINE_DPI_CHANGED_AFTER_PARENT, 0, 0},
                                            {WM_DESTROY, 0, 0},
                                            {WM_NCDESTROY, 0, 0}}));
  // The whole text and its terminating zero crossed the process boundary.
  EXPECT_EQ(texts, (std::vector<std::string>{"7|{\"type\":\"x\"}|17"}));
}

}  // namespace

#endif
