// A modal dialog through the hosted extension's load, content initialisation and unload, with
// the engine stand-in started for real.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "AppServices.h"
#include "Internal/ExtensionRecord.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/ApplicationCallbacksLogger.h"
#include "Services/Host/Environment.h"
#include "Services/UI/HTML/Engine/IdentityRequestThread.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Utility/TextConversion.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "sabro/SabroTesting.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/MessagePump.h"
#include "win32posix/win32.h"

#ifdef LUMARO_ENGINE_PATH

namespace {

using quaxo::services::ui::html::HtmlExtension;

// The host callbacks below are plain function pointers with no context argument, so the windows
// they hand out and the geometry they receive have to live at namespace scope.
HWND g_mainWindow = nullptr;
// Nothing empties this list between tests, so the modal test's expected size of 1 counts on no
// earlier save in the same process.
std::vector<ZorbelWindowGeometryEx> g_saved;

ZorbelErrorCode MainWindow(ZorbelWindowHandle* out) {
  *out = g_mainWindow;
  return 0;
}
HWND g_hostWindow = nullptr;
// Ignores the id and the callbacks and hands out whichever window the running test stored, which
// is null outside the passes of the host window test.
ZorbelErrorCode GetPanel(const char*, ZorbelWindowHandle* out, ZorbelHtmlViewCallbacks*) {
  *out = g_hostWindow;
  return 0;
}
// Keeps a copy of the struct, so the values can still be compared after PrepareUnload has
// destroyed the frame.
ZorbelErrorCode SaveGeometry(const char*, const ZorbelWindowGeometryEx* geometry) {
  g_saved.push_back(*geometry);
  return 0;
}

class NativeWindowLoadTest : public ::testing::Test {
 protected:
  NativeWindowLoadTest() {
    // The class name given here comes back as a field of the engine's command line, and the host
    // window test creates its own windows from the same class.
    g_mainWindow = zorbel::test::MakeHostMainWindow(u"LoadTestHostWindow");
    engineFolder = LUMARO_ENGINE_PATH;
    // Cuts the path at its last slash, so "/build/bin/engine" becomes "/build/bin". The path must
    // contain a slash, because erase throws when rfind finds none.
    engineFolder.erase(engineFolder.rfind('/'));
    data.version = 20;
    data.appName = const_cast<char*>("FJRD");
    data.appVersion = const_cast<char*>("12.0");
    data.locale = const_cast<char*>("en_US");
    // Points into the engineFolder member, which must not be changed after this line.
    data.hostLumaroHtmlEngineDirectory = const_cast<char*>(engineFolder.c_str());
    data.GetAppMainWindow = &MainWindow;
    data.SaveWindowGeometry = &SaveGeometry;
    data.GetPanel = &GetPanel;
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    quaxo::services::host::Environment* environment = nullptr;
    quaxo::services::host::Environment::Create(&environment, &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
    // The creation reference is given up once the service is registered. The fixture does not use
    // the local pointer after this.
    kadrel::IZKType::Release(environment);
    quaxo::services::host::ApplicationCallbacksLogger* callbacks = nullptr;
    quaxo::services::host::ApplicationCallbacksLogger::Create(&callbacks, &data);
    locator->RegisterService(quaxo::services::host::IApplicationCallbacks::ServiceKey(), callbacks);
    kadrel::IZKType::Release(callbacks);
    appServices = AppServices::New();
    locator->RegisterService(IAppServices::ServiceKey(), appServices);
    // The fixture never deletes the record. It hands it to appServices below and keeps the raw
    // pointer, so that a test can change the window type or load position before it creates its
    // extension.
    record = new ExtensionRecord;
    record->extensionId = "com.test.dialog";
    record->extensionData.extensionId = record->CopyText("com.test.dialog");
    record->extensionData.basePath = record->CopyText("/ext/dialog");
    record->extensionData.mainUTF8Path = record->CopyText("/ext/dialog/index.html");
    record->extensionData.menuName = record->CopyText("Dialog");
    record->extensionData.windowType = ZorbelWindowType_ModalDialog;
    record->extensionData.showWindowOnCreate = 1;
    // These three pointers borrow members of the fixture, unlike the texts above, which the record
    // copies for itself. The destructor therefore has to take them out again.
    record->extensionData.defaultGeometry = &defaultGeometry;
    record->extensionData.minSize = &minimum;
    record->extensionData.maxSize = &maximum;
    appServices->AppendRecord(record);
  }
  ~NativeWindowLoadTest() override {
    // Members end in reverse order of declaration, so the three geometries are gone before locator
    // lets go of the services. Clearing the pointers first keeps the record from referring to
    // ended members.
    record->extensionData.defaultGeometry = nullptr;
    record->extensionData.minSize = nullptr;
    record->extensionData.maxSize = nullptr;
    // Both stops run in the destructor's body, while the locator, the host data and the main
    // window still exist for whatever is being served.
    HtmlExtension::StopEngineRequestServer();
    quaxo::services::ui::html::StopKyroCallThread();
    DestroyWindow(g_mainWindow);
  }

  // Declared first, so it is made before and ends after the other members and covers the
  // constructor, the test body and the destructor.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  std::string engineFolder;
  // Value-initialised, so every callback and text the constructor does not set is null. It is
  // declared before locator and so outlives it, which matters because the services were created
  // with its address.
  ZorbelHostData data{};
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  AppServices* appServices = nullptr;
  ExtensionRecord* record = nullptr;
  // Order is x, y, width, height. The default of 500 by 300 lies between the limits of 400 by 250
  // and 800 by 600, so neither limit changes it.
  ZorbelWindowGeometry defaultGeometry{0, 0, 500, 300};
  ZorbelWindowGeometry minimum{0, 0, 400, 250};
  ZorbelWindowGeometry maximum{0, 0, 800, 600};
};

TEST_F(NativeWindowLoadTest, ModalDialogIsMadeShownClosedAndSaved) {
  kadrel::ZKRef<HtmlExtension> extension;
  HtmlExtension::Create(extension.Out(), &record->extensionData, 1, locator.Get());
  ASSERT_NE(extension->GetNativeWindow(), nullptr);
  ASSERT_EQ(extension->PrepareLoad({255, 255, 255, 255}), 0);

  // The frame exists hidden, centred without a load position, with its limits to the pixel.
  quaxo::services::ui::window::INativeWindow* window = extension->GetNativeWindow();
  HWND frame = window->GetHWND();
  ASSERT_TRUE(IsWindow(frame));
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_EQ(GetWindow(frame, GW_OWNER), g_mainWindow);
  RECT rect{};
  RECT client{};
  GetWindowRect(frame, &rect);
  GetClientRect(frame, &client);
  // The outer size less the client size is what borders and title bar add. The limits apply to the
  // content, so with 16 pixels of border the expected greatest width would be 800 + 16 = 816.
  int32_t frameWidth = (rect.right - rect.left) - (client.right - client.left);
  int32_t frameHeight = (rect.bottom - rect.top) - (client.bottom - client.top);
  // Expects a screen of 1920 by 1080. A frame 520 wide, for example, has to start at (1920 - 520)
  // / 2 = 700.
  EXPECT_EQ(rect.left, (1920 - (rect.right - rect.left)) / 2);
  EXPECT_EQ(rect.top, (1080 - (rect.bottom - rect.top)) / 2);
  EXPECT_EQ(window->GetMaxWindowSize(),
            (quaxo::services::ui::window::NativeWindowSize{800 + frameWidth, 600 + frameHeight}));
  EXPECT_EQ(window->GetMinWindowSize(),
            (quaxo::services::ui::window::NativeWindowSize{400 + frameWidth, 250 + frameHeight}));
  EXPECT_EQ(window->GetTitle(), "Dialog");

  // Field 10 of the engine's command line is the host window's class name.
  const kadrel::data::IZKString* line = extension->BuildEngineCommandLine();
  ASSERT_NE(line, nullptr);
  // The characters come with a separate length. Copying them gives the terminating zero that
  // CommandLineToArgvW needs.
  std::u16string text(line->DirectChars(), static_cast<size_t>(line->Length()));
  int count = 0;
  LPWSTR* fields = CommandLineToArgvW(text.c_str(), &count);
  // Must stop the test on failure, since fields[9] is read next.
  ASSERT_EQ(count, 16);
  EXPECT_EQ(std::u16string(fields[9]), u"LoadTestHostWindow");
  // The array and its strings are one allocation, so this single call frees them all and no field
  // may be read after it.
  LocalFree(fields);

  // Content initialisation: the content view in the frame, at the default size, shown.
  extension->InitContent();
  HWND content = extension->GetContentView();
  EXPECT_EQ(GetAncestor(content, GA_PARENT), frame);
  EXPECT_TRUE(IsWindowVisible(frame));
  EXPECT_TRUE(IsWindowVisible(content));
  GetClientRect(frame, &client);
  // The default size is that of the client area, with the borders on top of it.
  EXPECT_EQ(client.right - client.left, 500);
  EXPECT_EQ(client.bottom - client.top, 300);

  // A user close with the host close flag set asks for the unload with close type 1 (once the
  // engine's window exists, the content view handles what reaches it).
  for (int i = 0; i < 1000 && extension->FindEngineMessageWindow() == nullptr; ++i) {
    zorbel::test::PumpMessages();
    Sleep(10);
  }
  ASSERT_NE(extension->FindEngineMessageWindow(), nullptr) << "the stand-in made no window";
  SendMessageW(frame, WM_CLOSE, 0, 0);
  // SendMessageW returns when the frame has handled WM_CLOSE, and the pump then delivers whatever
  // that handling posted.
  zorbel::test::PumpMessages();
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_EQ(record->extensionData.closeType, 1);

  // The unload saves the geometry: the frame's position, the client size.
  GetWindowRect(frame, &rect);
  ASSERT_EQ(extension->PrepareUnload(), 0);
  ASSERT_EQ(g_saved.size(), 1u);
  EXPECT_EQ(g_saved[0].x, rect.left);
  EXPECT_EQ(g_saved[0].y, rect.top);
  EXPECT_EQ(g_saved[0].width, 500);
  EXPECT_EQ(g_saved[0].height, 300);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(extension->GetNativeWindow(), nullptr);
}

TEST_F(NativeWindowLoadTest, AModelessWindowIsPlacedByItsLoadPosition) {
  record->extensionData.windowType = ZorbelWindowType_Modeless;
  // Only the position is given. The zero width and height do not become the window's size, as the
  // width of 500 below still comes from the default geometry.
  record->loadGeometry = new ZorbelWindowGeometry{300, 250, 0, 0};
  kadrel::ZKRef<HtmlExtension> extension;
  HtmlExtension::Create(extension.Out(), &record->extensionData, 0, locator.Get());
  ASSERT_EQ(extension->PrepareLoad({0, 0, 0, 255}), 0);
  HWND frame = extension->GetNativeWindow()->GetHWND();
  RECT rect{};
  GetWindowRect(frame, &rect);
  EXPECT_EQ(rect.left, 300);
  EXPECT_EQ(rect.top, 250);
  // InitContent is not called here, so this is the outer width with borders, while the modal test
  // measures the client area after InitContent.
  EXPECT_EQ(rect.right - rect.left, 500);
  EXPECT_FALSE(IsWindowVisible(frame));
  ASSERT_EQ(extension->PrepareUnload(), 0);
}

TEST_F(NativeWindowLoadTest, HostWindowKindsTakeTheContentViewIntoTheHostsWindow) {
  for (ZorbelWindowType type : {ZorbelWindowType_Panel, ZorbelWindowType_Embedded, ZorbelWindowType_Dashboard}) {
    // Run before each kind and once after the loop, so that a palette set up for one window is not
    // carried into the next pass or test.
    SABROTestReset();
    // An embedded view shows only inside a visible host window.
    g_hostWindow = CreateWindowExW(
        0, u"LoadTestHostWindow", u"", type == ZorbelWindowType_Embedded ? WS_CHILD | WS_VISIBLE : WS_POPUP, 0, 0, 300,
        200, type == ZorbelWindowType_Embedded ? g_mainWindow : nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SABROTestPaletteSettings settings{};
    settings.size = {300, 200};
    settings.maximum = {1000, 1000};
    if (type != ZorbelWindowType_Embedded) {
      ASSERT_TRUE(SABROTestMakePalette(g_hostWindow, &settings));
    }
    record->extensionData.windowType = type;
    kadrel::ZKRef<HtmlExtension> extension;
    HtmlExtension::Create(extension.Out(), &record->extensionData, 0, locator.Get());
    ASSERT_EQ(extension->PrepareLoad({0, 0, 0, 255}), 0) << type;
    // For these kinds the native window wraps the handle GetPanel returned and makes no frame of
    // its own.
    EXPECT_EQ(extension->GetNativeWindow()->GetHWND(), g_hostWindow) << type;
    extension->InitContent();
    HWND content = extension->GetContentView();
    EXPECT_EQ(GetAncestor(content, GA_PARENT), g_hostWindow) << type;
    // Looks at the style bit because IsWindowVisible also asks for visible parents, and the popup
    // host windows are created without WS_VISIBLE.
    EXPECT_NE(GetWindowLongPtrW(content, GWL_STYLE) & WS_VISIBLE, 0) << type;
    ASSERT_EQ(extension->PrepareUnload(), 0) << type;
    // The host window belongs to the test, which destroys it only after the unload has finished
    // with it.
    DestroyWindow(g_hostWindow);
    g_hostWindow = nullptr;
  }
  SABROTestReset();
}

}  // namespace

#endif
