/*
 * Checks the window calls by making windows, changing them and comparing both the state read back
 * and the messages their procedures received. Many tests use the recording class: they empty the
 * log, make one change and compare the entries in order. Windows belong to the thread that made
 * them, so tests with a second thread either pump on the owner, block the owner to show that no
 * message is needed, or let the thread's end destroy its windows. The log, the registered classes
 * and the globals here last as long as the process, so a test has to empty the log before it
 * counts on its contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "WindowTestSupport.h"
#include "win32posix/testing.h"

using namespace zorbel::test;

namespace {

// Filter for the creation check, so that other messages reaching the procedure do not disturb the
// expected order.
const std::vector<UINT> kGenerated = {
    WM_NCCREATE,  WM_CREATE, WM_SIZE,    WM_MOVE,      WM_SHOWWINDOW,        WM_ACTIVATE,        WM_SETFOCUS,
    WM_KILLFOCUS, WM_CLOSE,  WM_DESTROY, WM_NCDESTROY, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};

TEST(Windows, HandlesCarryTheProcessIdAndAreNeverReused) {
  HWND first = MakeWindow();
  ASSERT_NE(first, nullptr);
  // The upper 32 bits hold the process id and the lower 32 a number that grows. The second window
  // must therefore get a larger low half, even though the first one is already destroyed.
  auto value = reinterpret_cast<uintptr_t>(first);
  EXPECT_EQ(value >> 32, static_cast<uintptr_t>(getpid()));
  ASSERT_TRUE(DestroyWindow(first));
  HWND second = MakeWindow();
  EXPECT_NE(second, first);
  EXPECT_GT(reinterpret_cast<uintptr_t>(second) & 0xffffffffu, value & 0xffffffffu);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  EXPECT_FALSE(IsWindow(nullptr));
}

TEST(Windows, CreationShowActivationFocusAndResizeSendTheirMessagesInOrder) {
  MessageLog::Get().Take();
  HWND frame = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, RecordingClass(), nullptr,
                               WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU, 10, 20, 300, 200, nullptr, nullptr,
                               TestInstance(), nullptr);
  ASSERT_NE(frame, nullptr);
  // The style lacks WS_VISIBLE, so creation sends neither WM_SHOWWINDOW nor WM_ACTIVATE; both have
  // to wait for ShowWindow.
  EXPECT_EQ(MessageLog::Get().Of(frame, kGenerated), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  MessageLog::Get().Take();

  EXPECT_FALSE(ShowWindow(frame, SW_SHOW)) << "it was hidden";
  std::vector<Received> shown = MessageLog::Get().Take();
  std::vector<UINT> order;
  // Other messages of the call are passed over; only the relative order of these three and the
  // wParam of two of them are fixed.
  for (const Received& entry : shown)
    if (entry.message == WM_SHOWWINDOW || entry.message == WM_ACTIVATE || entry.message == WM_SETFOCUS) {
      order.push_back(entry.message);
      if (entry.message == WM_ACTIVATE) {
        EXPECT_EQ(entry.wParam, static_cast<WPARAM>(WA_ACTIVE));
      }
      if (entry.message == WM_SHOWWINDOW) {
        EXPECT_EQ(entry.wParam, static_cast<WPARAM>(TRUE));
      }
    }
  EXPECT_EQ(order, (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(GetActiveWindow(), frame);
  EXPECT_EQ(GetFocus(), frame);
  EXPECT_EQ(GetForegroundWindow(), frame);

  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, frame);
  // Making the child sends messages too, which would break the exact count below.
  MessageLog::Get().Take();
  // SetFocus returns the window that had the focus. The old holder is told first, with the new one
  // in wParam, and since the frame is already active no activation message joins the two.
  EXPECT_EQ(SetFocus(child), frame);
  std::vector<Received> focus = MessageLog::Get().Take();
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_EQ(focus[0].window, frame);
  EXPECT_EQ(focus[0].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(focus[0].wParam, reinterpret_cast<WPARAM>(child));
  EXPECT_EQ(focus[1].window, child);
  EXPECT_EQ(focus[1].message, static_cast<UINT>(WM_SETFOCUS));

  EXPECT_TRUE(SetWindowPos(frame, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  std::vector<Received> resized = MessageLog::Get().Take();
  // From here the whole log is compared without a filter, so any additional message, one to the
  // child included, fails the check.
  order.clear();
  for (const Received& entry : resized) order.push_back(entry.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}));
  // The last entry is WM_SIZE, with the client width in the low word and the height in the high
  // one. The frame takes 6 across and 29 down, so 400 x 250 leaves 394 x 221.
  EXPECT_EQ(resized.back().lParam, MAKELPARAM(400 - 6, 250 - 29)) << "client size of a dialog frame";

  // The same size again changes nothing, so no WM_SIZE.
  EXPECT_TRUE(MoveWindow(frame, 5, 6, 400, 250, TRUE));
  order.clear();
  for (const Received& entry : MessageLog::Get().Take()) order.push_back(entry.message);
  // The position goes from 10, 20 to 5, 6, so WM_MOVE comes where the resize above had WM_SIZE.
  EXPECT_EQ(order, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));
}

TEST(Windows, ActivatingAnotherWindowDeactivatesTheFirst) {
  HWND first = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Made hidden, so that it does not take the activation from first before the log is emptied.
  HWND second = MakeWindow(WS_OVERLAPPEDWINDOW);
  ASSERT_EQ(GetActiveWindow(), first);
  MessageLog::Get().Take();
  EXPECT_EQ(SetActiveWindow(second), first);
  std::vector<Received> log = MessageLog::Get().Take();
  // More messages may follow, but the first four are fixed: the old window is deactivated, the new
  // one activated, and only then does the focus move.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].window, first);
  EXPECT_EQ(log[0].message, static_cast<UINT>(WM_ACTIVATE));
  // Only the low word holds the activation state; the high word tells whether the window is
  // minimized.
  EXPECT_EQ(LOWORD(log[0].wParam), WA_INACTIVE);
  EXPECT_EQ(log[0].lParam, reinterpret_cast<LPARAM>(second));
  EXPECT_EQ(log[1].window, second);
  EXPECT_EQ(log[1].message, static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(log[2].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(log[3].message, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(GetFocus(), second);
}

// Stays null if the property can no longer be read when WM_NCDESTROY arrives.
HANDLE g_propertyInNcDestroy = nullptr;
// One list for all windows of the class, so that the nesting of parent and child messages shows.
std::vector<std::pair<HWND, UINT>> g_destroyOrder;

LRESULT CALLBACK PropertyReadingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY || message == WM_NCDESTROY) g_destroyOrder.emplace_back(window, message);
  // Only the frame carries the property. The null check keeps the WM_NCDESTROY of the other
  // windows from overwriting the value found.
  if (message == WM_NCDESTROY && GetPropA(window, "Binder") != nullptr)
    g_propertyInNcDestroy = GetPropA(window, "Binder");
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Windows, CloseDestroysChildrenAndEndsWithNcDestroyWithPropertiesReadable) {
  ASSERT_TRUE(RegisterTestClass(u"PropertyReading", PropertyReadingProc));
  HWND frame = CreateWindowExW(0, u"PropertyReading", u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
  HWND child =
      CreateWindowExW(0, u"PropertyReading", nullptr, WS_CHILD, 0, 0, 10, 10, frame, nullptr, nullptr, nullptr);
  HWND grandchild =
      CreateWindowExW(0, u"PropertyReading", nullptr, WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
  HWND owned = CreateWindowExW(0, u"PropertyReading", nullptr, WS_POPUP, 0, 0, 5, 5, frame, nullptr, nullptr, nullptr);
  // Its address is just a distinct property value; nothing reads through it.
  int record = 0;
  ASSERT_TRUE(SetPropA(frame, "Binder", &record));
  // Left unhandled on purpose, so that destroying the child has a queued message to drop.
  ASSERT_TRUE(PostMessageW(child, WM_APP, 0, 0));

  EXPECT_EQ(SendMessageW(frame, WM_CLOSE, 0, 0), 0);  // the default handling destroys the window
  for (HWND window : {frame, child, grandchild, owned}) EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_propertyInNcDestroy, &record);
  // The owned popup goes first and completely. WM_DESTROY then runs from the frame down to the
  // grandchild and WM_NCDESTROY back from the innermost out, so the frame's WM_NCDESTROY is the
  // last message of all.
  std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {frame, WM_DESTROY},   {child, WM_DESTROY},
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {frame, WM_NCDESTROY}};
  EXPECT_EQ(g_destroyOrder, expected);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "the child's posted message was dropped";
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

// Two subclass procedures chained in front of the class procedure.
WNDPROC g_firstPrevious = nullptr;
// Each subclass needs a predecessor of its own. With one shared variable the second installation
// would store FirstSubclass in it, and FirstSubclass would then call itself without end.
WNDPROC g_secondPrevious = nullptr;
// Shows the order in which the subclasses saw WM_USER; the one installed last comes first.
std::vector<int> g_chain;

// Adds 100 to the answer from further down the chain, for WM_USER only, so that the final sum
// tells which procedures took part.
LRESULT CALLBACK FirstSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_chain.push_back(1);
  return CallWindowProcW(g_firstPrevious, window, message, wParam, lParam) + (message == WM_USER ? 100 : 0);
}

LRESULT CALLBACK SecondSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_chain.push_back(2);
  return CallWindowProcW(g_secondPrevious, window, message, wParam, lParam) + (message == WM_USER ? 1000 : 0);
}

TEST(Windows, SubclassProceduresChain) {
  HWND window = MakeWindow();
  // The call returns the procedure it replaces. It has to be stored before the next message
  // arrives, because FirstSubclass calls through it.
  g_firstPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)));
  EXPECT_EQ(g_firstPrevious, RecordingProc);
  g_secondPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SecondSubclass)));
  EXPECT_EQ(g_secondPrevious, FirstSubclass);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SecondSubclass));
  MessageLog::Get().Take();
  // RecordingProc answers 3 * 2 = 6, FirstSubclass adds 100 on the way back and SecondSubclass
  // 1000, which makes 1106.
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 3), 6 + 100 + 1000);
  EXPECT_EQ(g_chain, (std::vector<int>{2, 1}));
  EXPECT_EQ(MessageLog::Get().Of(window, {WM_USER}).size(), 1u) << "the class procedure ran last";
  // Restoring the previous procedure takes the second subclass out.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_secondPrevious));
  // Only FirstSubclass is left in front of the class procedure, so the sum falls to 106.
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 3), 6 + 100);
}

TEST(Windows, WindowDataStylesAndExtraBytes) {
  WNDCLASSEXW extra{};
  extra.cbSize = sizeof extra;
  extra.lpfnWndProc = DefWindowProcW;
  // Room for two values of eight bytes, at offsets 0 and 8.
  extra.cbWndExtra = 16;
  extra.lpszClassName = u"ExtraBytes";
  ASSERT_NE(RegisterClassExW(&extra), 0);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, u"ExtraBytes", nullptr, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  int object = 0;
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object)), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_CLIPCHILDREN));
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
  // A popup content view turned into a child: bits above bit 29 cleared, WS_CHILD set.
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  // The mask keeps bits 0 to 28: WS_POPUP at bit 31 goes and WS_CLIPCHILDREN at bit 25 stays.
  // WS_CHILD is bit 30, so it has to be added after the masking.
  SetWindowLongPtrW(window, GWL_STYLE, (style & 0x1FFFFFFF) | WS_CHILD);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), static_cast<DWORD>(WS_CHILD | WS_CLIPCHILDREN));
  // The call returns the earlier value, which is 0 because extra bytes start zeroed.
  EXPECT_EQ(SetWindowLongPtrW(window, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, 8), 1234);
  // Eight bytes from offset 12 would end at 20, past the 16 reserved, so the read gives 0 and sets
  // an error code.
  EXPECT_EQ(GetWindowLongPtrW(window, 12), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

TEST(Windows, PropertiesInBothCharacterSets) {
  HWND window = MakeWindow();
  int a = 0, b = 0;
  ASSERT_TRUE(SetPropA(window, "quaxo.zorbel.ui.window.EmbeddedNativeWindow", &a));
  // Set through the wide call and read through the narrow one below, while the first name goes the
  // other way, so both character sets have to share one table.
  ASSERT_TRUE(SetPropW(window, u"quaxo.zorbel.ui.window.EmbeddedNativeWindow.DefaultWindowProc", &b));
  EXPECT_EQ(GetPropW(window, u"QUAXO.zorbel.ui.window.EmbeddedNativeWindow"), &a) << "names ignore letter case";
  EXPECT_EQ(GetPropA(window, "quaxo.zorbel.ui.window.EmbeddedNativeWindow.DefaultWindowProc"), &b);
  EXPECT_EQ(GetPropA(window, "never set"), nullptr);
  EXPECT_EQ(RemovePropA(window, "quaxo.zorbel.ui.window.EmbeddedNativeWindow"), &a);
  EXPECT_EQ(GetPropA(window, "quaxo.zorbel.ui.window.EmbeddedNativeWindow"), nullptr);
  EXPECT_EQ(RemovePropA(window, "quaxo.zorbel.ui.window.EmbeddedNativeWindow"), nullptr);
  HANDLE read = nullptr;
  // The owner is blocked in join and handles no messages, so the property has to be readable
  // without its help.
  std::thread([&] {
    read = GetPropW(window, u"quaxo.zorbel.ui.window.EmbeddedNativeWindow.DefaultWindowProc");
  }).join();
  EXPECT_EQ(read, &b);
}

TEST(Windows, ClassRegistrationAndItsErrors) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = TestInstance();
  windowClass.lpszClassName = u"ZorbelDummyWindowClass";
  ATOM atom = RegisterClassExW(&windowClass);
  ASSERT_NE(atom, 0);
  EXPECT_EQ(RegisterClassExW(&windowClass), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(GetLastError(), 1410u);
  windowClass.lpszClassName = u"zorbeldummywindowclass";
  EXPECT_EQ(RegisterClassExW(&windowClass), 0) << "class names ignore letter case";
  // A class is identified by its name, without regard to case, together with its module instance.
  // The null instance therefore gives a new class, and registering again under the executable's
  // own handle collides with that one.
  windowClass.hInstance = nullptr;
  EXPECT_NE(RegisterClassExW(&windowClass), 0) << "another module instance has classes of its own";
  EXPECT_EQ(RegisterClassExW(&windowClass), 0);
  windowClass.hInstance = GetModuleHandleW(nullptr);
  EXPECT_EQ(RegisterClassExW(&windowClass), 0) << "a null instance is the executable's";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  HWND window = CreateWindowExW(0, u"ZorbelDummyWindowClass", u"ZorbelDummyWindow", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                0, CW_USEDEFAULT, 0, nullptr, nullptr, TestInstance(), nullptr);
  ASSERT_NE(window, nullptr);
  WCHAR name[260];
  // The returned count leaves out the terminator, here and in the narrow call below, where eight
  // bytes hold seven characters.
  EXPECT_EQ(GetClassNameW(window, name, 260), 22);
  EXPECT_EQ(std::u16string(name), u"ZorbelDummyWindowClass");
  char narrow[8];
  EXPECT_EQ(GetClassNameA(window, narrow, 8), 7);
  EXPECT_STREQ(narrow, "ZorbelD");

  // The class cannot go while the window made from it exists; the same call succeeds once the
  // window is destroyed.
  EXPECT_FALSE(UnregisterClassW(u"ZorbelDummyWindowClass", TestInstance()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  // Only the thread that made a window may destroy it. The last error is kept per thread, so the
  // code has to be read inside the lambda.
  std::thread([&] {
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }).join();
  EXPECT_TRUE(IsWindow(window));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassW(u"ZorbelDummyWindowClass", TestInstance()));
  EXPECT_FALSE(UnregisterClassW(u"ZorbelDummyWindowClass", TestInstance()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  windowClass.hInstance = TestInstance();
  windowClass.lpszClassName = u"ZorbelDummyWindowClass";
  EXPECT_NE(RegisterClassExW(&windowClass), 0) << "a new set-up registers it again";

  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowExW(0, u"ZorbelDummyWindowClass", nullptr, WS_CHILD, 0, 0, 0, 0, nullptr, nullptr,
                            TestInstance(), nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// Called through CallWindowProcW and not directly, since text has to be converted on its way from
// the wide subclass to the narrow procedure.
WNDPROC g_narrowPrevious = nullptr;
std::u16string g_wideTextSeen;

LRESULT CALLBACK WideSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Reading lParam as UTF-16 holds because the procedure is installed with the wide call, so the
  // layer hands it wide text even when the sender was narrow.
  if (message == WM_SETTEXT) g_wideTextSeen = reinterpret_cast<const WCHAR*>(lParam);
  return CallWindowProcW(g_narrowPrevious, window, message, wParam, lParam);
}

TEST(Windows, NarrowClassesAndTitlesConvert) {
  WNDCLASSA narrow{};
  narrow.lpfnWndProc = DefWindowProcA;
  narrow.lpszClassName = "Kyro_MESSAGE_WINDOW";
  ASSERT_NE(RegisterClassA(&narrow), 0);
  // Narrow text is UTF-8 here: the title is six bytes but four characters, the last two taking two
  // bytes each, so the wide read returns 4.
  HWND window = CreateWindowExA(0, "Kyro_MESSAGE_WINDOW", "gr\xC3\xBC\xC3\x9F", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowUnicode(window));
  WCHAR wide[16];
  EXPECT_EQ(GetWindowTextW(window, wide, 16), 4);
  EXPECT_EQ(std::u16string(wide), u"gr\u00FC\u00DF");
  ASSERT_TRUE(SetWindowTextW(window, u"\u00E9t\u00E9"));
  char text[16];
  EXPECT_EQ(GetWindowTextA(window, text, 16), 5);
  EXPECT_STREQ(text, "\xC3\xA9t\xC3\xA9");
  // The title is five bytes, split 2 + 1 + 2. Three bytes of buffer hold the first character and
  // the terminator; two would leave room for half a character, so nothing is copied.
  EXPECT_EQ(GetWindowTextA(window, text, 3), 2);
  EXPECT_EQ(GetWindowTextA(window, text, 2), 0) << "a cut never splits a character";
  EXPECT_STREQ(text, "");
  EXPECT_EQ(FindWindowA("kyro_message_window", nullptr), window);

  // A wide subclass in front of the narrow class procedure: each sees its own character set.
  g_narrowPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WideSubclass)));
  // The answer follows the procedure now in front, although the class was registered narrow.
  EXPECT_TRUE(IsWindowUnicode(window));
  // Six bytes for five characters. The text passes from the narrow caller to the wide subclass and
  // on to the narrow class procedure, and still reads back whole.
  ASSERT_TRUE(SetWindowTextA(window, "na\xC3\xAFve"));
  EXPECT_EQ(g_wideTextSeen, u"na\u00EFve");
  EXPECT_EQ(GetWindowTextW(window, wide, 16), 5);
  EXPECT_EQ(std::u16string(wide), u"na\u00EFve");
}

TEST(Windows, TitlesFromTheOwnerAndFromOtherThreads) {
  HWND window = CreateWindowExW(0, RecordingClass(), u"first", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                TestInstance(), nullptr);
  EXPECT_EQ(GetWindowTextLengthW(window), 5);
  ASSERT_TRUE(SetWindowTextW(window, u"Extension title"));
  WCHAR text[1024];
  EXPECT_EQ(GetWindowTextW(window, text, 1024), 15);
  EXPECT_EQ(std::u16string(text), u"Extension title");
  // Four units hold three characters and the terminator, so the title is cut and the count is 3.
  EXPECT_EQ(GetWindowTextW(window, text, 4), 3);
  EXPECT_EQ(std::u16string(text), u"Ext");
  // The owner waits in join and does not pump, so a read that sent it a message would hang here.
  std::thread([&] {
    WCHAR other[32];
    EXPECT_EQ(GetWindowTextW(window, other, 32), 15) << "read without a message to the owner";
    EXPECT_EQ(GetWindowTextLengthW(window), 15);
  }).join();
}

TEST(Windows, WindowAndClientRectanglesFollowTheFrame) {
  struct Case {
    DWORD style;
    DWORD exStyle;
    RECT client;  // for a 300 x 200 window
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, {0, 0, 284, 161}},
      {WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, {0, 0, 294, 171}},
      {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, {0, 0, 284, 161}},
      {WS_POPUP | WS_CLIPCHILDREN, 0, {0, 0, 300, 200}},
      {WS_POPUP | WS_BORDER, 0, {0, 0, 298, 198}},
  };
  // MakeWindow places each window at 10, 20 with 300 x 200, so the outer rectangle is the same
  // throughout and only the client area depends on the style. In the third case the sizing frame
  // wins over the dialog frame: 284 x 161, as for the plain overlapped window.
  for (const Case& c : cases) {
    HWND window = MakeWindow(c.style, nullptr, c.exStyle);
    RECT rect, client;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 310);
    EXPECT_EQ(rect.bottom, 220);
    EXPECT_EQ(client.right, c.client.right) << std::hex << c.style;
    EXPECT_EQ(client.bottom, c.client.bottom) << std::hex << c.style;
  }
  // A child's window rectangle is in screen coordinates, inside the parent's client area.
  HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW);
  HWND child =
      CreateWindowExW(0, RecordingClass(), nullptr, WS_CHILD, 5, 7, 50, 40, frame, nullptr, TestInstance(), nullptr);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(child, &rect));
  // The frame lies at 10, 20, its client area starts 8 to the right and 31 down, and the child
  // sits at 5, 7 inside it, which gives 23, 58.
  EXPECT_EQ(rect.left, 10 + 8 + 5);
  EXPECT_EQ(rect.top, 20 + 31 + 7);
  EXPECT_EQ(rect.right - rect.left, 50);
}

TEST(Windows, ParentOwnerAndChildLinks) {
  // The second argument of MakeWindow becomes the parent of a WS_CHILD window and the owner of any
  // other, which is what the two kinds of link below rest on.
  HWND host = MakeWindow(WS_OVERLAPPEDWINDOW);
  HWND frame = MakeWindow(WS_CAPTION | WS_SYSMENU, host);  // an owned overlapped window
  HWND popup = MakeWindow(WS_POPUP, frame);
  HWND first = MakeWindow(WS_CHILD, host);
  HWND second = MakeWindow(WS_CHILD, host);
  HWND inner = MakeWindow(WS_CHILD, second);

  EXPECT_EQ(GetParent(frame), nullptr) << "an overlapped window's owner is not its parent";
  EXPECT_EQ(GetWindow(frame, GW_OWNER), host);
  EXPECT_EQ(GetParent(popup), frame) << "a popup's parent is its owner";
  EXPECT_EQ(GetParent(first), host);
  EXPECT_EQ(GetWindow(host, GW_CHILD), first) << "the first child made is on top";
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
  EXPECT_EQ(GetAncestor(inner, GA_PARENT), second);
  EXPECT_EQ(GetAncestor(inner, GA_ROOT), host);
  EXPECT_EQ(GetAncestor(host, GA_PARENT), GetDesktopWindow());
  // GA_ROOT follows parents and ignores owners, so an owned popup is its own root.
  EXPECT_EQ(GetAncestor(popup, GA_ROOT), popup);
  // GetParent's chain: the popup's owner is the frame, whose GetParent is null.
  EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), frame);
  EXPECT_TRUE(IsChild(host, inner));
  EXPECT_FALSE(IsChild(host, popup));

  // A top-level popup adopted by another window, as a content view is.
  HWND content = MakeWindow(WS_POPUP | WS_CLIPCHILDREN);
  // SetParent returns the earlier parent, which is the desktop for a top-level window.
  EXPECT_EQ(SetParent(content, second), GetDesktopWindow());
  EXPECT_EQ(GetAncestor(content, GA_PARENT), second);
  // An adopted window goes on top of the children already there, here in front of inner.
  EXPECT_EQ(GetWindow(second, GW_CHILD), content);
  // inner lies below second, so this would close a loop in the parent chain.
  EXPECT_EQ(SetParent(second, inner), nullptr) << "a window cannot go below its own child";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null parent stands for the desktop, so content becomes top-level again.
  EXPECT_EQ(SetParent(content, nullptr), second);
  EXPECT_EQ(GetAncestor(content, GA_PARENT), GetDesktopWindow());
}

TEST(Windows, MessageOnlyWindowsAreHiddenAndNotFound) {
  HWND window = MakeMessageWindow();
  ASSERT_NE(window, nullptr);
  // Its parent is not the desktop, which is why FindWindowW, searching top-level windows, passes
  // it by.
  EXPECT_NE(GetAncestor(window, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetParent(window), nullptr);
  ShowWindow(window, SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(window));
  // Expecting null requires that no other top-level window of the recording class exists at this
  // point.
  EXPECT_EQ(FindWindowW(RecordingClass(), nullptr), nullptr);
  HWND top = MakeWindow();
  EXPECT_EQ(FindWindowW(RecordingClass(), nullptr), top);
  // A null class name matches every class, so the empty title given by MakeWindow has to find the
  // window.
  EXPECT_EQ(FindWindowW(nullptr, u""), top);
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
}

TEST(Windows, VisibilityAndEnabledStateFromAnyThread) {
  HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, frame);
  // The child has WS_VISIBLE itself, but IsWindowVisible also asks for every ancestor to be shown.
  EXPECT_FALSE(IsWindowVisible(child)) << "a child of a hidden window is hidden";
  ShowWindow(frame, SW_SHOWNORMAL);
  // The owner is blocked in join, so these queries have to answer without it.
  std::thread([&] {
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(IsWindow(child));
  }).join();
  EXPECT_TRUE(ShowWindow(frame, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_EQ(GetActiveWindow(), nullptr) << "hiding the active window deactivates it";

  EXPECT_TRUE(IsWindowEnabled(frame));
  // EnableWindow returns whether the window was disabled before, not whether the call succeeded.
  EXPECT_FALSE(EnableWindow(frame, FALSE)) << "it was enabled";
  EXPECT_FALSE(IsWindowEnabled(frame));
  EXPECT_TRUE(EnableWindow(frame, TRUE)) << "it was disabled";
  EXPECT_TRUE(IsWindowEnabled(frame));
}

TEST(Windows, AThreadsWindowsAreDestroyedWhenItEnds) {
  HWND parentOfOther = MakeWindow();
  HWND top = nullptr, child = nullptr, foreignChild = nullptr;
  DWORD threadId = 0;
  MessageLog::Get().Take();
  // Nothing in the thread destroys its windows. The clean-up at its end has to be over when join
  // returns, since the checks below do not wait.
  std::thread([&] {
    threadId = GetCurrentThreadId();
    top = MakeWindow();
    child = MakeWindow(WS_CHILD, top);
    foreignChild = MakeWindow(WS_CHILD, parentOfOther);  // a child of this thread under another's window
  }).join();
  for (HWND window : {top, child, foreignChild}) EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(MessageLog::Get().Of(top, {WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(MessageLog::Get().Of(foreignChild, {WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  // Take empties the log, so it has to come after the two checks with Of, which still read it.
  for (const Received& entry : MessageLog::Get().Take())
    if (entry.message == WM_NCDESTROY && entry.window != parentOfOther) {
      EXPECT_EQ(entry.thread, threadId);
    }
  EXPECT_TRUE(IsWindow(parentOfOther));
  // The parent lives on, so the destroyed child must also have been unlinked from it.
  EXPECT_EQ(GetWindow(parentOfOther, GW_CHILD), nullptr);
}

TEST(Windows, ChangesFromAnotherThreadRunOnTheOwner) {
  HWND window = MakeWindow();
  std::atomic<bool> done{false};
  DWORD owner = GetCurrentThreadId();
  std::thread other([&] {
    EXPECT_TRUE(SetWindowPos(window, nullptr, 1, 2, 30, 40, SWP_NOZORDER | SWP_NOACTIVATE));
    done = true;
  });
  // The change runs on this thread and only once the loop below pumps, so emptying the log here
  // drops just the messages of MakeWindow.
  MessageLog::Get().Take();
  while (!done.load()) PumpPending();
  // Has to follow the loop: joining earlier would block the owner while the other thread waits for
  // it to handle the change.
  other.join();
  RECT rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 1);
  // The top edge at 2 plus the height of 40.
  EXPECT_EQ(rect.bottom, 42);
  for (const Received& entry : MessageLog::Get().Take()) EXPECT_EQ(entry.thread, owner);
}

TEST(Windows, DesktopAndMonitors) {
  RECT desktop;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.right, 1920);
  EXPECT_EQ(desktop.bottom, 1080);
  HWND window = MakeWindow();
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  ASSERT_NE(monitor, nullptr);
  MONITORINFOEXW info{};
  // The size tells the call which structure it was given: the extended one has room for szDevice,
  // the plain one used further down does not, and a size of 12 fits neither.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(monitor, reinterpret_cast<LPMONITORINFO>(&info)));
  EXPECT_EQ(info.rcMonitor.right, 1920);
  EXPECT_EQ(info.rcMonitor.bottom, 1080);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY1");
  // The point lies outside the only monitor, so the flag decides between no answer and the closest
  // monitor.
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONEAREST), monitor);

  Win32PosixTestMonitor layout[] = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
                                    {{1920, 0, 3840, 2160}, {1920, 0, 3840, 2160}, 192}};
  ASSERT_TRUE(Win32PosixTestSetMonitors(layout, 2));
  HMONITOR right = MonitorFromPoint(POINT{4000, 100}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO plain{};
  plain.cbSize = sizeof plain;
  ASSERT_TRUE(GetMonitorInfoW(right, &plain));
  EXPECT_EQ(plain.rcMonitor.left, 1920);
  EXPECT_EQ(plain.dwFlags, 0u);
  // The second monitor begins at x = 1920, so moving the window to 3000 has to change the monitor
  // found for it.
  ASSERT_TRUE(MoveWindow(window, 3000, 10, 100, 100, TRUE));
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), right);
  plain.cbSize = 12;
  EXPECT_FALSE(GetMonitorInfoW(right, &plain));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Windows, ErrorTextsOfTheWindowCodes) {
  WCHAR text[128];
  ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_CLASS_ALREADY_EXISTS, 0, text, 128, nullptr), 0u);
  // System texts end with a carriage return and a line feed, which the comparison includes.
  EXPECT_EQ(std::u16string(text), u"Class already exists.\r\n");
  ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_THREAD_ID, 0, text, 128, nullptr), 0u);
}

}  // namespace

namespace {

LRESULT CALLBACK ClampingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGING) {
    // lParam points to the position about to be applied, so writing here changes the outcome: a
    // width of 500 becomes 100, while the height of 50 stays.
    auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
    position->cx = std::min(position->cx, 100);  // a procedure may change the new position
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Windows, SetWindowPosOrdersSiblingsAndHonoursTheProcedure) {
  HWND parent = MakeWindow();
  HWND first = MakeWindow(WS_CHILD, parent);
  HWND second = MakeWindow(WS_CHILD, parent);
  HWND third = MakeWindow(WS_CHILD, parent);
  // The order goes from first, second, third to second, third, first. The next call puts first
  // right behind second, which gives second, first, third.
  ASSERT_TRUE(SetWindowPos(first, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(GetWindow(parent, GW_CHILD), second);
  EXPECT_EQ(GetWindow(second, GW_HWNDLAST), first);
  ASSERT_TRUE(SetWindowPos(first, second, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), first);
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), third);

  ASSERT_TRUE(RegisterTestClass(u"Clamping", ClampingProc));
  HWND clamped = CreateWindowExW(0, u"Clamping", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(SetWindowPos(clamped, nullptr, 0, 0, 500, 50, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE));
  RECT rect;
  GetWindowRect(clamped, &rect);
  EXPECT_EQ(rect.right - rect.left, 100);
  EXPECT_EQ(rect.bottom - rect.top, 50);
}

}  // namespace

namespace {

// Stores the handle and returns without destroying the window, which leaves the destruction to the
// thread's clean-up.
DWORD WINAPI MakeWindowAndEnd(LPVOID out) {
  *static_cast<HWND*>(out) = MakeWindow();
  return 0;
}

// A layer thread's handle is signalled only after its clean-ups ran, its windows' destruction
// among them.
TEST(Windows, ALayerThreadsWindowsAreGoneOnceItsHandleIsSignalled) {
  HWND window = nullptr;
  HANDLE thread = CreateThread(nullptr, 0, MakeWindowAndEnd, &window, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // No join takes place, so this wait is the only synchronisation: the handle must have been
  // written and the clean-up finished when it returns. It also keeps the local window alive for as
  // long as the thread writes to it.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(MessageLog::Get().Of(window, {WM_NCDESTROY}).size(), 1u);
  CloseHandle(thread);
}

}  // namespace
