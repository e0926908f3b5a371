// Each window type loaded, shown, closed and unloaded through the exports with the recording
// host and the real engine stand-in. The engine's content initialisation arrives as the request
// server would send it: a command through the owner's message-only window from another thread.
#include <gtest/gtest.h>

#include "tests/src/MessagePump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "Services/UI/Window/INativeWindow.h"
#include "ZorbelCore.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "sabro/SabroTesting.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/EngineStandInRecords.h"
#include "tests/src/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace {

using namespace std::chrono_literals;
using quaxo::services::ui::html::HtmlExtension;

std::vector<std::string> g_unloaded;
void OnUnloaded(const ZorbelEvent* event, void*) { g_unloaded.push_back(event->data != nullptr ? event->data : ""); }

struct WindowCase {
  const char* name;
  ZorbelWindowType type;
  bool loadPosition;  // loaded with a position (300, 250)
  bool userClose;     // closed by the user through the frame, else unloaded by the host
  bool autoVisible = true;
};

class NativeWindowExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extensions = zorbel::test::MakeTestFolder("extensions");
    zorbel::test::SetPlayerDebugMode("1");
    mainWindow = zorbel::test::MakeHostMainWindow(u"ExportsTestHostWindow");
    host.mainWindow = mainWindow;
    zorbel::test::RecordingHost::FillWindows(host.records.hostData);
    host.capabilities.SUPPORT_HTML_EXTENSIONS = true;
    host.records.hostData.hostLumaroHtmlEngineDirectory = const_cast<char*>(ZORBEL_ENGINE_STAND_IN_DIR);
    host.records.hostData.unloadOnDialogClose = 1;
    ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
    g_unloaded.clear();
    ASSERT_EQ(ZorbelAddEventListener("com.norvane.quaxo.events.ExtensionUnloaded", &OnUnloaded, nullptr), 0);
  }
  void TearDown() override {
    ZorbelRemoveEventListener("com.norvane.quaxo.events.ExtensionUnloaded", &OnUnloaded, nullptr);
    ZorbelTerminate();
    DestroyWindow(mainWindow);
    SABROTestReset();
  }
  ExtensionRecord* AddExtension(const std::string& id, ZorbelWindowType type, bool autoVisible) {
    ExtensionRecord* record = zorbel::test::AddHtmlExtension(extensions, id, type);
    ZorbelExtensionData& data = record->extensionData;
    data.showWindowOnCreate = autoVisible ? 1 : 0;
    data.menuName = record->CopyText("Window");
    data.defaultGeometry = record->Keep(ZorbelWindowGeometry{0, 0, 500, 300});
    data.minSize = record->Keep(ZorbelWindowGeometry{0, 0, 400, 250});
    data.maxSize = record->Keep(ZorbelWindowGeometry{0, 0, 800, 600});
    return record;
  }
  // Pumps the host thread's queue, as the host's loop would, while waiting.
  bool PumpUntil(const std::function<bool()>& done) {
    return zorbel::test::PumpUntil(done, std::chrono::milliseconds(10000), std::chrono::milliseconds(5));
  }
  // Sends the engine's InitContent from another thread while the host thread pumps.
  bool SendInitContent(HtmlExtension* extension) {
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread sender([&] {
      quaxo::services::ui::html::InitContentCommand* command = nullptr;
      quaxo::services::ui::html::InitContentCommand::Create(&command, extension);
      sent = quaxo::services::ui::html::SendCommandToOwner(command);
      kadrel::IZKType::Release(command);
      done = true;
    });
    bool finished = PumpUntil([&] { return done.load(); });
    sender.join();
    return finished && sent;
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  zorbel::test::RecordingHost host;
  zorbel::test::EngineStandInRecords standIn;
  std::string extensions;
  HWND mainWindow = nullptr;
};

TEST_F(NativeWindowExportsTest, EachWindowTypeIsPreparedShownClosedAndSaved) {
  const WindowCase cases[] = {
      {"panel", ZorbelWindowType_Panel, false, false},
      {"modal", ZorbelWindowType_ModalDialog, false, true},
      {"modal placed", ZorbelWindowType_ModalDialog, true, false},
      {"modeless", ZorbelWindowType_Modeless, false, false},
      {"modeless not auto-visible", ZorbelWindowType_Modeless, false, false, false},
      {"modeless placed", ZorbelWindowType_Modeless, true, true},
      {"embedded", ZorbelWindowType_Embedded, false, false},
      {"dashboard", ZorbelWindowType_Dashboard, false, false},
  };
  int index = 0;
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    SABROTestReset();
    host.calls.clear();
    g_unloaded.clear();
    const bool framed = c.type == ZorbelWindowType_ModalDialog || c.type == ZorbelWindowType_Modeless;
    // The host's window for the panel (a palette), the embedded view (inside the visible main
    // window) and the dashboard.
    HWND hostWindow = nullptr;
    if (!framed) {
      const bool embedded = c.type == ZorbelWindowType_Embedded;
      hostWindow =
          CreateWindowExW(0, u"ExportsTestHostWindow", u"", embedded ? WS_CHILD | WS_VISIBLE : WS_POPUP, 0, 0, 300, 200,
                          embedded ? mainWindow : nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      if (c.type == ZorbelWindowType_Panel) {
        SABROTestPaletteSettings settings{};
        settings.size = {300, 200};
        settings.maximum = {1000, 1000};
        ASSERT_TRUE(SABROTestMakePalette(hostWindow, &settings));
      }
    }
    host.panelWindow = hostWindow;
    std::string id = "com.test.window" + std::to_string(index++);
    ExtensionRecord* record = AddExtension(id, c.type, c.autoVisible);
    ZorbelWindowGeometry position{300, 250, 0, 0};
    ZorbelLoadExtensionOptions options{&position, false};
    ASSERT_EQ(ZorbelLoadExtensionEx(id.c_str(), c.loadPosition ? &options : nullptr), ZorbelErrorCode_success);
    HtmlExtension* extension = standIn.Hosted(id);
    ASSERT_NE(extension, nullptr);
    quaxo::services::ui::window::INativeWindow* window = extension->GetNativeWindow();
    ASSERT_NE(window, nullptr);
    HWND frame = window->GetHWND();
    ASSERT_TRUE(IsWindow(frame));
    EXPECT_EQ(standIn.StartField(id, 9), "ExportsTestHostWindow");
    if (framed) {
      // Hidden, owned by the host's main window, centred or at the load position, with its
      // limits to the pixel.
      EXPECT_FALSE(IsWindowVisible(frame));
      EXPECT_EQ(GetWindow(frame, GW_OWNER), mainWindow);
      RECT rect{}, client{};
      GetWindowRect(frame, &rect);
      GetClientRect(frame, &client);
      const int32_t frameWidth = (rect.right - rect.left) - (client.right - client.left);
      const int32_t frameHeight = (rect.bottom - rect.top) - (client.bottom - client.top);
      if (c.loadPosition) {
        EXPECT_EQ(rect.left, 300);
        EXPECT_EQ(rect.top, 250);
      } else {
        EXPECT_EQ(rect.left, (1920 - (rect.right - rect.left)) / 2);
        EXPECT_EQ(rect.top, (1080 - (rect.bottom - rect.top)) / 2);
      }
      EXPECT_EQ(window->GetMaxWindowSize(),
                (quaxo::services::ui::window::NativeWindowSize{800 + frameWidth, 600 + frameHeight}));
      EXPECT_EQ(window->GetMinWindowSize(),
                (quaxo::services::ui::window::NativeWindowSize{400 + frameWidth, 250 + frameHeight}));
    } else {
      EXPECT_EQ(frame, hostWindow);
      EXPECT_EQ(host.CallsOf("GetPanel").size(), 1u);
    }

    // The content view goes into the frame, palette or host window, and it and the frame show
    // only when the extension is auto-visible.
    ASSERT_TRUE(SendInitContent(extension));
    HWND content = extension->GetContentView();
    ASSERT_TRUE(IsWindow(content));
    EXPECT_EQ(GetAncestor(content, GA_PARENT), frame);
    EXPECT_EQ((GetWindowLongPtrW(content, GWL_STYLE) & WS_VISIBLE) != 0, c.autoVisible);
    if (framed) {
      EXPECT_EQ(IsWindowVisible(frame) != FALSE, c.autoVisible);
    }

    RECT rect{}, client{};
    GetWindowRect(frame, &rect);
    GetClientRect(frame, &client);
    if (c.userClose) {
      // Once the engine's window exists, the content view handles the close the frame posts it.
      ASSERT_TRUE(PumpUntil([&] { return extension->FindEngineMessageWindow() != nullptr; }));
      SendMessageW(frame, WM_CLOSE, 0, 0);
      // Events of earlier cases' unloads may still arrive here.
      auto unloaded = [&] {
        return std::count_if(g_unloaded.begin(), g_unloaded.end(), [&](const std::string& data) {
          return data.find("<Id>" + id + "</Id><ClosingType>1</ClosingType>") != std::string::npos;
        });
      };
      EXPECT_TRUE(PumpUntil([&] { return !record->isLoaded && unloaded() > 0; }));
      EXPECT_EQ(record->extensionData.closeType, 1);
      EXPECT_EQ(unloaded(), 1);
      EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_extensionNotFound);
    } else {
      EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_success);
      EXPECT_FALSE(record->isLoaded);
    }
    // Framed kinds and the panel give the host their position and client size within the limits.
    std::vector<std::vector<std::string>> saved = host.CallsOf("SaveWindowGeometry");
    if (c.type == ZorbelWindowType_Embedded || c.type == ZorbelWindowType_Dashboard) {
      EXPECT_TRUE(saved.empty());
    } else {
      const long width = std::clamp<long>(client.right - client.left, 400, 800);
      const long height = std::clamp<long>(client.bottom - client.top, 250, 600);
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_EQ(saved[0],
                (std::vector<std::string>{id, std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                                                  std::to_string(width) + "," + std::to_string(height)}));
    }
    if (framed) {
      EXPECT_FALSE(IsWindow(frame));
    }
    if (hostWindow != nullptr) DestroyWindow(hostWindow);
  }
}

}  // namespace
