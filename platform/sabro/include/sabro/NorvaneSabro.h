// The host's palette library ("NorvaneSabro.dll", libNorvaneSabro.so here): a stand-in with the
// functions the library calls, built on the window layer. Not the host's library: it keeps the
// state a host palette would have (sizes, labels, minimised state, visibility, its dock, host
// events) and does nothing else; SabroTesting.h makes palettes and fires host events.
//
// A palette is a layer window that the host made and the stand-in was told about
// (SABROTestMakePalette); its widget is its window handle, so a library may subclass it. Above a
// palette are three widgets that are not windows; the third is its dock. Functions taking a
// widget do nothing (or give zeros) for a widget they do not know.
//
// Threads: any thread may call; the state has one lock, never held while a window function or a
// handler runs. Host-event handlers run on the thread that installed them (the palette's own
// thread, where the library installs them): a test that fires an event from another thread
// waits until that thread pumps its messages. Changing a palette's visibility or size moves its
// window (ShowWindow, SetWindowPos), which runs on the window's thread as the layer's rules say.
#pragma once

#include <cstdint>

#include "win32posix/types.h"
#include "win32posix/user.h"

#if defined(SABRO_BUILDING)
#define SABRO_API extern "C" __attribute__((visibility("default")))
#else
#define SABRO_API extern "C"
#endif

typedef HWND SABROWidget;
typedef struct SABROHostEventTargetRecord* SABROHostEventTarget;
typedef struct SABROHostEventRecord* SABROHostEvent;
typedef struct SABRODictionaryRecord* SABRODictionary;
// A label copy: UTF-16 text owned by the caller until SABROStringRelease.
typedef struct SABROStringRecord* SABROString;

// Four-character codes, the first character in the most significant byte ('wevc' is 0x77657663).
typedef uint32_t SABROEventCode;
typedef uint32_t SABROKey;
typedef uint32_t SABROType;
#define SABRO_CODE(a, b, c, d)                                                                                       \
  ((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) | \
   (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d)))

// Host events and their parameters.
#define SABRO_EVENT_WIDGET_VISIBILITY_CHANGED SABRO_CODE('w', 'e', 'v', 'c')  // parameter 'visb'
#define SABRO_EVENT_WIDGET_BOUNDS_CHANGED SABRO_CODE('w', 'o', 'b', 'c')
// Workspace events.
#define SABRO_EVENT_MDST SABRO_CODE('m', 'd', 's', 't')
#define SABRO_EVENT_IRND SABRO_CODE('i', 'r', 'n', 'd')
#define SABRO_EVENT_MDCP SABRO_CODE('m', 'd', 'c', 'p')
#define SABRO_EVENT_WLCP SABRO_CODE('w', 'l', 'c', 'p')
#define SABRO_KEY_VISIBLE SABRO_CODE('v', 'i', 's', 'b')
#define SABRO_TYPE_BOOL SABRO_CODE('b', 'o', 'o', 'l')  // one byte, 0 or 1

// What a host-event handler answers.
#define SABRO_EVENT_HANDLED 0
#define SABRO_EVENT_NOT_HANDLED (-9874)
#define SABRO_EVENT_FAILED 1

// Results of the functions that give an error code.
#define SABRO_NO_ERROR 0
#define SABRO_ERROR_BAD_PARAMETER (-50)
#define SABRO_ERROR_NOT_FOUND (-1728)   // no such key, workspace or welcome screen
#define SABRO_ERROR_WRONG_TYPE (-1703)  // the value has another type
#define SABRO_ERROR_BUFFER_TOO_SMALL (-1704)

typedef struct SABROSize {
  float width;
  float height;
} SABROSize;

typedef struct SABROPoint {
  float x;
  float y;
} SABROPoint;

typedef int32_t (*SABROHostEventHandlerFunction)(SABROEventCode code, SABROHostEvent event, void* context,
                                                 SABRODictionary parameters);
// A handler is known by its two fields: removing takes every installation of an equal record.
typedef struct SABROHostEventHandler {
  void* context;
  SABROHostEventHandlerFunction function;
} SABROHostEventHandler;

// Visibility. Showing and hiding change the effective visibility and the window's; a change
// fires 'wevc' to the palette's handlers before the call returns. `activate` shows the window
// with SW_SHOW, else SW_SHOWNA.
SABRO_API void SABROPaletteShow(SABROWidget palette, bool activate);
SABRO_API void SABROPaletteHide(SABROWidget palette);
SABRO_API bool SABROWidgetGetEffectiveVisibility(SABROWidget widget);

// Sizes in pixels. The palette's size is its preferred size kept within the minimum and the
// maximum (a maximum dimension not above 0 sets no limit); its window is given that size.
SABRO_API SABROSize SABROPaletteGetSize(SABROWidget palette);
SABRO_API SABROSize SABROPaletteGetMinimumSize(SABROWidget palette);
SABRO_API SABROSize SABROPaletteGetMaximumSize(SABROWidget palette);
SABRO_API void SABROPaletteChangeSizes(SABROWidget palette, SABROSize minimum, SABROSize constrainedPreferred,
                                       SABROSize unconstrainedPreferred, SABROSize maximum);
// Both preferred sizes become `preferred`.
SABRO_API void SABROPaletteChangePreferredSizes(SABROWidget palette, SABROSize preferred);

// Labels 0 (the tab) and 1 (the title); other indexes are refused (null, no change).
SABRO_API SABROString SABROPaletteCopyLabel(SABROWidget palette, int32_t index);
SABRO_API void SABROPaletteChangeLabel(SABROWidget palette, int32_t index, const WCHAR* label);
// The copy's zero-terminated text and its length in UTF-16 units; null gives "" and 0.
SABRO_API const WCHAR* SABROStringGetCharacters(SABROString string);
SABRO_API uint32_t SABROStringGetLength(SABROString string);
SABRO_API void SABROStringRelease(SABROString string);

SABRO_API bool SABROPaletteGetIsMinimized(SABROWidget palette);
SABRO_API void SABROPaletteChangeIsMinimized(SABROWidget palette, bool minimized);

// The widget tree: a palette's parent, its parent, then the dock, whose parent is null.
SABRO_API SABROWidget SABROWidgetGetParent(SABROWidget widget);
// The dock's anchor (0 unless a test set one; 4 is a floating dock with an origin of its own).
SABRO_API int32_t SABRODockGetAnchor(SABROWidget dock);
SABRO_API SABROPoint SABRODockGetPreferredOrigin(SABROWidget dock);

// The workspace: one per process, a widget with a host-event target of its own. `workspace` is
// written only on success.
SABRO_API int32_t SABROGetWorkspaceTarget(SABROWidget* workspace);
// The palette shown as the welcome screen; SABRO_ERROR_NOT_FOUND when there is none.
SABRO_API int32_t SABROWorkspaceGetWelcomeScreen(SABROWidget* welcomeScreen);

// Host events. A palette's and the workspace's widgets have a target; other widgets null.
SABRO_API SABROHostEventTarget SABROWidgetGetHostEventTarget(SABROWidget widget);
// Installs the handler for `count` codes; it will run on the calling thread. Installing an equal
// record again adds its codes once more.
SABRO_API int32_t SABROHostEventInstallHandler(SABROHostEventTarget target, const SABROHostEventHandler* handler,
                                               uint32_t count, const SABROEventCode* codes);
// Removes every installation of an equal record; SABRO_ERROR_NOT_FOUND when there was none.
SABRO_API int32_t SABROHostEventRemoveHandler(SABROHostEventTarget target, const SABROHostEventHandler* handler);
// Copies the value of `key` when its type is `type` and it fits `size` bytes; `actualSize`
// (may be null) gets its size. `buffer` is written only on success.
SABRO_API int32_t SABRODictionaryGetValue(SABRODictionary dictionary, SABROKey key, SABROType type, uint32_t size,
                                          uint32_t* actualSize, void* buffer);

// The library's notice that the host's user interface is active (true) or not, recorded.
SABRO_API void SABROUIChangeIsActive(bool active);
