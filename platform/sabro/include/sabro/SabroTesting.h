// The palette stand-in's test interface: make palettes, change their visibility, fire host
// events, make the workspace fail, and read what the library set. Not part of the host's
// library. Any thread; handlers still run on their installing thread.
#pragma once

#include "sabro/NorvaneSabro.h"

typedef struct SABROTestPaletteSettings {
  SABROSize size;
  SABROSize minimum;
  SABROSize maximum;
  bool visible;
  const WCHAR* labels[2];  // null: ""
} SABROTestPaletteSettings;

#define SABRO_TEST_LABEL_UNITS 256

typedef struct SABROTestPaletteState {
  SABROSize size;
  SABROSize minimum;
  SABROSize maximum;
  SABROSize constrainedPreferred;
  SABROSize unconstrainedPreferred;
  bool minimized;
  bool visible;
  WCHAR labels[2][SABRO_TEST_LABEL_UNITS];  // cut to fit, terminated
  // Calls of the library's change functions so far, so a test can tell "unchanged" from
  // "changed to the same".
  uint32_t changeSizesCalls;
  uint32_t changePreferredSizesCalls;
  uint32_t changeLabelCalls;
  uint32_t changeMinimizedCalls;
} SABROTestPaletteState;

typedef struct SABROTestHandler {
  SABROEventCode code;
  void* context;
  SABROHostEventHandlerFunction function;
  DWORD thread;  // where it runs
} SABROTestHandler;

// One parameter of a fired event.
typedef struct SABROTestValue {
  SABROKey key;
  SABROType type;
  const void* data;
  uint32_t size;
} SABROTestValue;

// Makes the window a palette with these settings (its window takes the size and visibility).
// False for a gone window or one that already is a palette.
SABRO_API bool SABROTestMakePalette(HWND window, const SABROTestPaletteSettings* settings);
// Changes the effective visibility as the host's user would; fires 'wevc' with 'visb' when it
// changes. Gives the handlers' answer (SABRO_EVENT_NOT_HANDLED when none ran).
SABRO_API int32_t SABROTestSetPaletteVisible(SABROWidget palette, bool visible);
// Calls the handlers of `target` installed for `code`, in installation order, until one answers
// other than SABRO_EVENT_NOT_HANDLED, and gives that answer. `values` are the event's parameters.
SABRO_API int32_t SABROTestFireEvent(SABROHostEventTarget target, SABROEventCode code, const SABROTestValue* values,
                                     uint32_t count);
// The dock above the palette reports `anchor` and `origin`.
SABRO_API void SABROTestSetDock(SABROWidget palette, int32_t anchor, SABROPoint origin);
// While `error` is not SABRO_NO_ERROR, SABROGetWorkspaceTarget fails with it.
SABRO_API void SABROTestFailWorkspaceTarget(int32_t error);
// The palette shown as the welcome screen; null for none (the start).
SABRO_API void SABROTestSetWelcomeScreen(SABROWidget palette);
SABRO_API bool SABROTestGetPaletteState(SABROWidget palette, SABROTestPaletteState* state);
// The handlers installed on `target`, one entry per code; gives how many there are and writes
// at most `capacity` of them.
SABRO_API uint32_t SABROTestGetHandlers(SABROHostEventTarget target, SABROTestHandler* handlers, uint32_t capacity);
// The SABROUIChangeIsActive calls in order; gives how many and writes at most `capacity`.
SABRO_API uint32_t SABROTestGetActiveChanges(bool* values, uint32_t capacity);
// Forgets every palette, handler and setting (the windows stay).
SABRO_API void SABROTestReset(void);
