// Windows, window classes, messages and monitors, inside one process.
//
// Every window belongs to the thread that created it; each thread gets its message queue on
// first use. A send to a window of the calling thread calls its procedure at once; a send to
// another thread's window blocks until that thread pumps (GetMessage/PeekMessage, or a send of
// its own), which runs incoming sends before it returns posted messages. Posting never blocks
// and never runs anything. Any thread may post, send, check IsWindow and read visibility,
// rectangles, styles, text, properties and class names; only the owning thread may destroy a
// window. Window handles carry the owning process id in their high 32 bits and a serial that
// is never reused in their low 32 bits.
#pragma once

#include "win32posix/types.h"

typedef DWORD_PTR* PDWORD_PTR;

typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  INT cbClsExtra;
  INT cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  INT cbClsExtra;
  INT cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  INT cbClsExtra;
  INT cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  INT cbClsExtra;
  INT cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  INT cy;
  INT cx;
  INT y;
  INT x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  INT cy;
  INT cx;
  INT y;
  INT x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  INT x;
  INT y;
  INT cx;
  INT cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

#define CCHDEVICENAME 32

typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef struct tagMONITORINFOEXW {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;

static_assert(sizeof(MSG) == 48, "MSG keeps its 64-bit Windows layout");
static_assert(sizeof(WNDCLASSEXW) == 80, "WNDCLASSEXW keeps its 64-bit Windows layout");
static_assert(sizeof(CREATESTRUCTW) == 80, "CREATESTRUCTW keeps its 64-bit Windows layout");
static_assert(sizeof(COPYDATASTRUCT) == 24, "COPYDATASTRUCT keeps its 64-bit Windows layout");
static_assert(sizeof(MONITORINFO) == 40 && sizeof(MONITORINFOEXW) == 104, "MONITORINFO layouts");

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define GET_X_LPARAM(lp) (static_cast<INT>(static_cast<SHORT>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<INT>(static_cast<SHORT>(HIWORD(lp))))

// Special window handles.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xffff)))
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

#define CW_USEDEFAULT (static_cast<INT>(0x80000000u))

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended window styles.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCACTIVATE 0x0086
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_MOUSEWHEEL 0x020A
#define WM_EXITSIZEMOVE 0x0232
#define WM_POINTERACTIVATE 0x024B
#define WM_DPICHANGED 0x02E0
#define WM_DPICHANGED_BEFOREPARENT 0x02E2
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#define WM_PRINTCLIENT 0x0318
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE states (low word of wParam).
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND commands.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

#define PA_ACTIVATE 1
#define PA_NOACTIVATE 3

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

// GetWindowLong / SetWindowLong indexes.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

// GetAncestor relations.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// PeekMessage flags.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// SendMessageTimeout flags.
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008
#define SMTO_ERRORONEXIT 0x0020

// RedrawWindow flags.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400

// Monitors.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

// Window classes.
WIN32POSIX_API ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass);
WIN32POSIX_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
WIN32POSIX_API ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass);
WIN32POSIX_API ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
// Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of it exist.
WIN32POSIX_API BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WIN32POSIX_API BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
WIN32POSIX_API INT WINAPI GetClassNameW(HWND window, LPWSTR className, INT maxCount);
WIN32POSIX_API INT WINAPI GetClassNameA(HWND window, LPSTR className, INT maxCount);
// Ids from 0xC000; the same id for the same name (letter case ignored) in the process.
WIN32POSIX_API UINT WINAPI RegisterWindowMessageW(LPCWSTR name);
WIN32POSIX_API UINT WINAPI RegisterWindowMessageA(LPCSTR name);

// Windows.
WIN32POSIX_API HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x,
                                           INT y, INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                                           LPVOID parameter);
WIN32POSIX_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, INT x,
                                           INT y, INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                                           LPVOID parameter);
// Only the owning thread may destroy a window (else ERROR_ACCESS_DENIED). Owned windows go
// first; then WM_DESTROY reaches the window and its children (parents first), WM_NCDESTROY
// the children and last the window itself, with its properties still readable.
WIN32POSIX_API BOOL WINAPI DestroyWindow(HWND window);
WIN32POSIX_API BOOL WINAPI IsWindow(HWND window);
// The top-level windows of this process (message-only windows are not found).
WIN32POSIX_API HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
WIN32POSIX_API HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
WIN32POSIX_API DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);

WIN32POSIX_API LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam);
WIN32POSIX_API LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam);
WIN32POSIX_API BOOL WINAPI IsWindowUnicode(HWND window);

WIN32POSIX_API LONG_PTR WINAPI GetWindowLongPtrW(HWND window, INT index);
WIN32POSIX_API LONG_PTR WINAPI GetWindowLongPtrA(HWND window, INT index);
WIN32POSIX_API LONG_PTR WINAPI SetWindowLongPtrW(HWND window, INT index, LONG_PTR value);
WIN32POSIX_API LONG_PTR WINAPI SetWindowLongPtrA(HWND window, INT index, LONG_PTR value);
WIN32POSIX_API LONG WINAPI GetWindowLongW(HWND window, INT index);
WIN32POSIX_API LONG WINAPI GetWindowLongA(HWND window, INT index);
WIN32POSIX_API LONG WINAPI SetWindowLongW(HWND window, INT index, LONG value);
WIN32POSIX_API LONG WINAPI SetWindowLongA(HWND window, INT index, LONG value);

// Properties: names compare without letter case; an atom (MAKEINTATOM) may stand for a name.
WIN32POSIX_API BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE data);
WIN32POSIX_API BOOL WINAPI SetPropA(HWND window, LPCSTR name, HANDLE data);
WIN32POSIX_API HANDLE WINAPI GetPropW(HWND window, LPCWSTR name);
WIN32POSIX_API HANDLE WINAPI GetPropA(HWND window, LPCSTR name);
WIN32POSIX_API HANDLE WINAPI RemovePropW(HWND window, LPCWSTR name);
WIN32POSIX_API HANDLE WINAPI RemovePropA(HWND window, LPCSTR name);

// Titles: on the owning thread through WM_SETTEXT / WM_GETTEXT, from other threads read
// directly, as on Windows.
WIN32POSIX_API BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
WIN32POSIX_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
WIN32POSIX_API INT WINAPI GetWindowTextW(HWND window, LPWSTR text, INT maxCount);
WIN32POSIX_API INT WINAPI GetWindowTextA(HWND window, LPSTR text, INT maxCount);
WIN32POSIX_API INT WINAPI GetWindowTextLengthW(HWND window);

// Links: parent for WS_CHILD windows, owner for the others.
WIN32POSIX_API HWND WINAPI GetParent(HWND window);
// Null means the desktop, HWND_MESSAGE the message-only windows; returns the previous parent.
WIN32POSIX_API HWND WINAPI SetParent(HWND child, HWND newParent);
WIN32POSIX_API HWND WINAPI GetWindow(HWND window, UINT relation);
WIN32POSIX_API HWND WINAPI GetAncestor(HWND window, UINT relation);
WIN32POSIX_API BOOL WINAPI IsChild(HWND parent, HWND window);
WIN32POSIX_API HWND WINAPI GetDesktopWindow(void);

// Geometry. Window rectangles are in screen coordinates; the client rectangle is the window
// rectangle less the frame that the styles give (caption, sizing or dialog frame, border).
WIN32POSIX_API BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
WIN32POSIX_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
WIN32POSIX_API BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags);
WIN32POSIX_API BOOL WINAPI MoveWindow(HWND window, INT x, INT y, INT width, INT height, BOOL repaint);
// Nothing is painted here; accepted so that callers run unchanged.
WIN32POSIX_API BOOL WINAPI RedrawWindow(HWND window, LPCRECT update, HANDLE region, UINT flags);

// State: visibility, enabled state, activation and focus (per thread, as on Windows).
WIN32POSIX_API BOOL WINAPI ShowWindow(HWND window, INT command);
WIN32POSIX_API BOOL WINAPI IsWindowVisible(HWND window);
WIN32POSIX_API BOOL WINAPI EnableWindow(HWND window, BOOL enable);
WIN32POSIX_API BOOL WINAPI IsWindowEnabled(HWND window);
WIN32POSIX_API HWND WINAPI SetActiveWindow(HWND window);
WIN32POSIX_API HWND WINAPI GetActiveWindow(void);
WIN32POSIX_API BOOL WINAPI SetForegroundWindow(HWND window);
WIN32POSIX_API HWND WINAPI GetForegroundWindow(void);
WIN32POSIX_API HWND WINAPI SetFocus(HWND window);
WIN32POSIX_API HWND WINAPI GetFocus(void);

// Messages.
WIN32POSIX_API LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SMTO_ABORTIFHUNG returns at once (ERROR_TIMEOUT) when the owning thread has not looked at its
// queue for 5 s and is not waiting for messages; SMTO_BLOCK runs no incoming sends while it
// waits. Both times are scaled by Win32PosixTestSetTimeoutScale. A WM_COPYDATA record and its bytes are copied for
// another thread's window.
WIN32POSIX_API LRESULT WINAPI SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                                  UINT timeout, PDWORD_PTR result);
WIN32POSIX_API BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A live thread of this process that has no queue yet gets one, so the post is not lost.
WIN32POSIX_API BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
WIN32POSIX_API void WINAPI PostQuitMessage(INT exitCode);
// Returns 0 for WM_QUIT, -1 for a window that is not the calling thread's.
WIN32POSIX_API BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
WIN32POSIX_API BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
WIN32POSIX_API BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
WIN32POSIX_API BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// No keyboard layout: key messages are reported as translated, no WM_CHAR is posted.
WIN32POSIX_API BOOL WINAPI TranslateMessage(const MSG* message);
WIN32POSIX_API LRESULT WINAPI DispatchMessageW(const MSG* message);
WIN32POSIX_API LRESULT WINAPI DispatchMessageA(const MSG* message);
// Waits until a message arrives that the thread has not yet seen, running incoming sends.
WIN32POSIX_API BOOL WINAPI WaitMessage(void);

// Monitors: one virtual monitor of 1920 x 1080 at 96 DPI unless a test sets another layout
// (Win32PosixTestSetMonitors).
WIN32POSIX_API HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags);
WIN32POSIX_API HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);
WIN32POSIX_API BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
