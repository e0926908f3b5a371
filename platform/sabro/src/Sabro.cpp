// The palette stand-in. Palettes, targets and the workspace live in one state object under one
// mutex; handlers and window functions are called with it released.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sabro/SabroTesting.h"
#include "win32posix/win32.h"

// What a host-event target handle points to. Each code of an installation gets an entry of its
// own, in installation order, and that order is the one in which Fire calls them. The list belongs
// to the state and is read or changed only under its lock.
struct SABROHostEventTargetRecord {
  struct Installed {
    SABROHostEventHandler handler;
    SABROEventCode code;
    // The thread that called the install function; Fire compares it with its own thread to choose
    // between a direct call and a message.
    DWORD thread;
  };
  std::vector<Installed> handlers;
};

// The parameters of one firing. They live on the stack of the function that fires, so a handler
// may read the dictionary only until it returns. No lock is needed because the entries do not
// change once the handlers start.
struct SABRODictionaryRecord {
  struct Entry {
    SABROKey key;
    SABROType type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Entry> entries;
};

struct SABROHostEventRecord {
  SABROEventCode code;
};

// A separate heap copy of a label, so changing the label or forgetting the palette later leaves
// the caller's text as it was.
struct SABROStringRecord {
  std::u16string text;
};

namespace {

// Widgets that are not windows: process id 0 and serials apart from the layer's two special
// windows (0x10010, 0x10014), so no window handle ever equals one.
constexpr uintptr_t kFirstToken = 0x5AB00000;

struct Palette {
  HWND window = nullptr;
  // The size is derived: Fit computes it from the constrained preferred size and the two limits.
  // The unconstrained size is only stored and reported.
  SABROSize size{}, minimum{}, maximum{}, constrained{}, unconstrained{};
  std::u16string labels[2];
  bool minimized = false;
  bool visible = false;
  // Index 0 is what SABROWidgetGetParent gives for the palette itself; the steps above it are
  // found in tokenParents. Index 2 is the key by which the dock functions find the palette.
  SABROWidget ancestors[3]{};  // parent, grandparent, dock
  int32_t anchor = 0;
  SABROPoint origin{};
  // Held by pointer because its address is the handle that callers keep; it stays the same for as
  // long as the palette exists.
  std::unique_ptr<SABROHostEventTargetRecord> target = std::make_unique<SABROHostEventTargetRecord>();
  uint32_t changeSizesCalls = 0, changePreferredSizesCalls = 0, changeLabelCalls = 0, changeMinimizedCalls = 0;
};

// The mutex guards every other field. It is not recursive: functions whose names end in Locked
// expect the caller to hold it, and code running under it must not call a function that takes it
// again.
struct SabroState {
  std::mutex lock;
  std::unordered_map<HWND, std::unique_ptr<Palette>> palettes;
  uintptr_t nextToken = kFirstToken;
  std::unordered_map<SABROWidget, SABROWidget> tokenParents;  // widgets that are not windows
  SABROWidget workspace = nullptr;
  std::unique_ptr<SABROHostEventTargetRecord> workspaceTarget = std::make_unique<SABROHostEventTargetRecord>();
  int32_t workspaceError = SABRO_NO_ERROR;
  SABROWidget welcomeScreen = nullptr;
  std::vector<bool> activeChanges;
  // The message-only window of each thread that has installed a handler. A null entry means the
  // window could not be created.
  std::unordered_map<DWORD, HWND> eventWindows;  // per installing thread
};

// The object is never destroyed, so a thread still running during process exit finds the mutex and
// maps intact. The language makes the first call's initialisation safe between threads.
SabroState& State() {
  static SabroState* state = new SabroState;  // used until the process ends
  return *state;
}

// Steps of 0x10 make each token different: the first is 0x5AB00010, the next 0x5AB00020. A null
// parent marks the top of a tree.
SABROWidget NewTokenLocked(SabroState& state, SABROWidget parent) {
  state.nextToken += 0x10;
  auto token = reinterpret_cast<SABROWidget>(state.nextToken);
  state.tokenParents[token] = parent;
  return token;
}

Palette* PaletteLocked(SabroState& state, SABROWidget widget) {
  auto found = state.palettes.find(widget);
  return found == state.palettes.end() ? nullptr : found->second.get();
}

// The maximum is applied first and the minimum last, so the minimum wins when the two conflict.
// With a minimum of 300 and a maximum of 200, the value 250 becomes 200 and then 300. With a
// maximum of 0, the value 500 is not cut.
float Clamp(float value, float minimum, float maximum) {
  if (maximum > 0 && value > maximum) value = maximum;
  return std::max(value, minimum);
}

SABROSize Fit(SABROSize preferred, SABROSize minimum, SABROSize maximum) {
  return {Clamp(preferred.width, minimum.width, maximum.width),
          Clamp(preferred.height, minimum.height, maximum.height)};
}

// Gives the window the palette's size; called without the lock.
void SizeWindow(HWND window, SABROSize size) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return;
  // Fractions are dropped for the window, so 300.7 becomes 300; the palette itself keeps the float
  // value.
  auto width = static_cast<INT>(size.width), height = static_cast<INT>(size.height);
  // A window that already has the size is left alone, so a change to the same size does not reach
  // SetWindowPos.
  if (rect.right - rect.left == width && rect.bottom - rect.top == height) return;
  SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Targets are known by address; a stale one (after SABROTestReset) is refused.
bool KnownTargetLocked(SabroState& state, SABROHostEventTarget target) {
  if (target == nullptr) return false;
  if (target == state.workspaceTarget.get()) return true;
  for (const auto& entry : state.palettes)
    if (entry.second->target.get() == target) return true;
  return false;
}

// One handler call, run on the handler's thread.
struct HandlerCall {
  SABROHostEventHandler handler;
  SABROEventCode code;
  SABRODictionaryRecord* parameters;
};

constexpr UINT kRunHandler = WM_USER + 0x5AB;
constexpr const WCHAR* kEventWindowClass = u"NorvaneSabroHostEventWindow";

// The event record exists only during this call, so a handler must not keep the pointer. The state
// lock must be free here, because handlers may call the palette functions.
int32_t Run(const HandlerCall& call) {
  SABROHostEventRecord event{call.code};
  return call.handler.function(call.code, &event, call.handler.context, call.parameters);
}

LRESULT CALLBACK EventWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer leads to a HandlerCall on the sending thread's stack. It stays valid because the
  // sender waits without a time limit until this procedure has answered.
  if (message == kRunHandler) return Run(*reinterpret_cast<const HandlerCall*>(lParam));
  return DefWindowProcW(window, message, wParam, lParam);
}

// The calling thread's message-only window through which other threads run its handlers.
void EnsureEventWindow() {
  // The class is registered once per process, by whichever thread comes first. The result is kept,
  // so a failed registration is not tried again.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = EventWindowProc;
    windowClass.lpszClassName = kEventWindowClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return;
  SabroState& state = State();
  DWORD thread = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    auto found = state.eventWindows.find(thread);
    // An entry whose window is gone does not count, so a new window replaces it.
    if (found != state.eventWindows.end() && IsWindow(found->second)) return;
  }
  // The window is created with the lock released. No other thread can fill this entry in between,
  // since a thread writes only under its own id. If creation fails, null is stored and the next
  // installation on this thread tries again.
  HWND window = CreateWindowExW(0, kEventWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> guard(state.lock);
  state.eventWindows[thread] = window;
}

// Copies the matching handlers under the lock, then calls them one by one without it, so a handler
// may install or remove handlers meanwhile. Such changes count from the next firing: this one
// works through its copy. The first answer other than SABRO_EVENT_NOT_HANDLED ends the loop, and
// later handlers are not called.
int32_t Fire(SABROHostEventTargetRecord* target, SABROEventCode code, SABRODictionaryRecord* parameters) {
  SabroState& state = State();
  std::vector<SABROHostEventTargetRecord::Installed> snapshot;
  // Runs parallel to the snapshot: windows[i] belongs to the thread of snapshot[i], so both must
  // be filled in the same pass.
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (!KnownTargetLocked(state, target)) return SABRO_EVENT_NOT_HANDLED;
    for (const auto& installed : target->handlers) {
      if (installed.code != code) continue;
      snapshot.push_back(installed);
      auto window = state.eventWindows.find(installed.thread);
      windows.push_back(window == state.eventWindows.end() ? nullptr : window->second);
    }
  }
  for (size_t i = 0; i < snapshot.size(); ++i) {
    HandlerCall call{snapshot[i].handler, code, parameters};
    int32_t status = SABRO_EVENT_NOT_HANDLED;
    // A handler of the current thread is called directly, which needs neither its event window nor
    // a message loop.
    if (snapshot[i].thread == GetCurrentThreadId()) {
      status = Run(call);
    } else if (windows[i] != nullptr) {
      // Answers cross the message as 32-bit patterns: -9874 travels as 0xFFFFD96E, and the cast
      // back to int32_t takes the low 32 bits and gives -9874 again, also when the window
      // procedure's result was sign-extended to 64 bits.
      DWORD_PTR result = static_cast<DWORD_PTR>(static_cast<uint32_t>(SABRO_EVENT_NOT_HANDLED));
      // A gone thread's window answers nothing: not handled.
      if (SendMessageTimeoutW(windows[i], kRunHandler, 0, reinterpret_cast<LPARAM>(&call), SMTO_NORMAL, INFINITE,
                              &result) != 0)
        status = static_cast<int32_t>(result);
    }
    if (status != SABRO_EVENT_NOT_HANDLED) return status;
  }
  return SABRO_EVENT_NOT_HANDLED;
}

// Sets the effective visibility and the window's; fires 'wevc' when it changed.
int32_t ChangeVisibility(SABROWidget palette, bool visible, INT showCommand) {
  SabroState& state = State();
  SABROHostEventTargetRecord* target = nullptr;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    Palette* found = PaletteLocked(state, palette);
    if (found == nullptr) return SABRO_EVENT_NOT_HANDLED;
    changed = found->visible != visible;
    found->visible = visible;
    target = found->target.get();
  }
  // The window gets the command even when the stored visibility already matches; only the event
  // depends on a change.
  ShowWindow(palette, visible ? showCommand : SW_HIDE);
  if (!changed) return SABRO_EVENT_NOT_HANDLED;
  SABRODictionaryRecord parameters;
  parameters.entries.push_back({SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, {static_cast<uint8_t>(visible ? 1 : 0)}});
  return Fire(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, &parameters);
}

template <typename Read>
auto ReadPalette(SABROWidget palette, Read read) -> decltype(read(std::declval<Palette&>())) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* found = PaletteLocked(state, palette);
  if (found == nullptr) return {};
  return read(*found);
}

// Applies `change` and gives the window the resulting size.
template <typename Change>
void ChangeSize(SABROWidget palette, Change change) {
  SabroState& state = State();
  SABROSize size{};
  {
    std::lock_guard<std::mutex> guard(state.lock);
    Palette* found = PaletteLocked(state, palette);
    if (found == nullptr) return;
    change(*found);
    found->size = Fit(found->constrained, found->minimum, found->maximum);
    size = found->size;
  }
  SizeWindow(palette, size);
}

void CopyLabel(const std::u16string& label, WCHAR* out) {
  // One unit is kept back for the terminator, so at most 255 units of text are copied.
  size_t units = std::min<size_t>(label.size(), SABRO_TEST_LABEL_UNITS - 1);
  std::copy_n(label.begin(), units, out);
  out[units] = 0;
}

}  // namespace

void SABROPaletteShow(SABROWidget palette, bool activate) {
  ChangeVisibility(palette, true, activate ? SW_SHOW : SW_SHOWNA);
}

void SABROPaletteHide(SABROWidget palette) { ChangeVisibility(palette, false, SW_HIDE); }

bool SABROWidgetGetEffectiveVisibility(SABROWidget widget) {
  return ReadPalette(widget, [](Palette& palette) { return palette.visible; });
}

SABROSize SABROPaletteGetSize(SABROWidget palette) {
  return ReadPalette(palette, [](Palette& found) { return found.size; });
}

SABROSize SABROPaletteGetMinimumSize(SABROWidget palette) {
  return ReadPalette(palette, [](Palette& found) { return found.minimum; });
}

SABROSize SABROPaletteGetMaximumSize(SABROWidget palette) {
  return ReadPalette(palette, [](Palette& found) { return found.maximum; });
}

void SABROPaletteChangeSizes(SABROWidget palette, SABROSize minimum, SABROSize constrainedPreferred,
                             SABROSize unconstrainedPreferred, SABROSize maximum) {
  // All four sizes are replaced in one step under the lock, so no reader sees new limits with an
  // old preferred size.
  ChangeSize(palette, [&](Palette& found) {
    found.minimum = minimum;
    found.maximum = maximum;
    found.constrained = constrainedPreferred;
    found.unconstrained = unconstrainedPreferred;
    ++found.changeSizesCalls;
  });
}

void SABROPaletteChangePreferredSizes(SABROWidget palette, SABROSize preferred) {
  ChangeSize(palette, [&](Palette& found) {
    found.constrained = preferred;
    found.unconstrained = preferred;
    ++found.changePreferredSizesCalls;
  });
}

SABROString SABROPaletteCopyLabel(SABROWidget palette, int32_t index) {
  if (index != 0 && index != 1) return nullptr;
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* found = PaletteLocked(state, palette);
  if (found == nullptr) return nullptr;
  return new SABROStringRecord{found->labels[index]};
}

void SABROPaletteChangeLabel(SABROWidget palette, int32_t index, const WCHAR* label) {
  if (index != 0 && index != 1) return;
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* found = PaletteLocked(state, palette);
  if (found == nullptr) return;
  // A null label is stored as the empty text and still counts as a change call, unlike a refused
  // index or an unknown palette.
  found->labels[index] = label == nullptr ? u"" : label;
  ++found->changeLabelCalls;
}

// The pointer refers to the copy's own storage and must not be used after SABROStringRelease.
const WCHAR* SABROStringGetCharacters(SABROString string) { return string == nullptr ? u"" : string->text.c_str(); }

uint32_t SABROStringGetLength(SABROString string) {
  return string == nullptr ? 0 : static_cast<uint32_t>(string->text.size());
}

void SABROStringRelease(SABROString string) { delete string; }

bool SABROPaletteGetIsMinimized(SABROWidget palette) {
  return ReadPalette(palette, [](Palette& found) { return found.minimized; });
}

void SABROPaletteChangeIsMinimized(SABROWidget palette, bool minimized) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* found = PaletteLocked(state, palette);
  if (found == nullptr) return;
  found->minimized = minimized;
  ++found->changeMinimizedCalls;
}

// A palette answers from its own record, other widgets from the token map. Four calls climb from a
// palette through its parent, its grandparent and its dock to null. An unknown widget gives null
// too, so null alone does not prove that the top was reached.
SABROWidget SABROWidgetGetParent(SABROWidget widget) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (Palette* found = PaletteLocked(state, widget)) return found->ancestors[0];
  auto token = state.tokenParents.find(widget);
  return token == state.tokenParents.end() ? nullptr : token->second;
}

namespace {
// Each palette gets a dock token of its own when it is made, so at most one palette matches.
Palette* PaletteOfDockLocked(SabroState& state, SABROWidget dock) {
  for (auto& entry : state.palettes)
    if (entry.second->ancestors[2] == dock && dock != nullptr) return entry.second.get();
  return nullptr;
}
}  // namespace

int32_t SABRODockGetAnchor(SABROWidget dock) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* palette = PaletteOfDockLocked(state, dock);
  return palette == nullptr ? 0 : palette->anchor;
}

SABROPoint SABRODockGetPreferredOrigin(SABROWidget dock) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* palette = PaletteOfDockLocked(state, dock);
  return palette == nullptr ? SABROPoint{} : palette->origin;
}

int32_t SABROGetWorkspaceTarget(SABROWidget* workspace) {
  if (workspace == nullptr) return SABRO_ERROR_BAD_PARAMETER;
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.workspaceError != SABRO_NO_ERROR) return state.workspaceError;
  // The workspace widget is created by the first successful call and stays the same until
  // SABROTestReset. A failure set by a test leaves through the line above and does not discard a
  // widget that already exists.
  if (state.workspace == nullptr) state.workspace = NewTokenLocked(state, nullptr);
  *workspace = state.workspace;
  return SABRO_NO_ERROR;
}

int32_t SABROWorkspaceGetWelcomeScreen(SABROWidget* welcomeScreen) {
  if (welcomeScreen == nullptr) return SABRO_ERROR_BAD_PARAMETER;
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.welcomeScreen == nullptr) return SABRO_ERROR_NOT_FOUND;
  *welcomeScreen = state.welcomeScreen;
  return SABRO_NO_ERROR;
}

SABROHostEventTarget SABROWidgetGetHostEventTarget(SABROWidget widget) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (Palette* found = PaletteLocked(state, widget)) return found->target.get();
  // Before the first successful SABROGetWorkspaceTarget the stored workspace is null; the null
  // check keeps a null widget from matching it.
  if (widget != nullptr && widget == state.workspace) return state.workspaceTarget.get();
  return nullptr;
}

int32_t SABROHostEventInstallHandler(SABROHostEventTarget target, const SABROHostEventHandler* handler, uint32_t count,
                                     const SABROEventCode* codes) {
  if (handler == nullptr || handler->function == nullptr || (count > 0 && codes == nullptr))
    return SABRO_ERROR_BAD_PARAMETER;
  // Done before the lock is taken, because EnsureEventWindow takes it itself, and before any entry
  // is stored, so that Fire can look up a window for the entry's thread.
  EnsureEventWindow();
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!KnownTargetLocked(state, target)) return SABRO_ERROR_BAD_PARAMETER;
  // Nothing is merged: a code given twice, or a record installed twice, makes two entries, and the
  // handler runs twice for one event as long as it answers not handled. A count of 0 succeeds and
  // adds nothing.
  for (uint32_t i = 0; i < count; ++i) target->handlers.push_back({*handler, codes[i], GetCurrentThreadId()});
  return SABRO_NO_ERROR;
}

int32_t SABROHostEventRemoveHandler(SABROHostEventTarget target, const SABROHostEventHandler* handler) {
  if (handler == nullptr) return SABRO_ERROR_BAD_PARAMETER;
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!KnownTargetLocked(state, target)) return SABRO_ERROR_BAD_PARAMETER;
  auto& handlers = target->handlers;
  size_t before = handlers.size();
  // The codes play no part in the match: a record installed for 'wevc' and 'wobc' loses both
  // entries in one call. The remaining handlers keep their order, on which Fire relies.
  handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                [&](const SABROHostEventTargetRecord::Installed& installed) {
                                  return installed.handler.context == handler->context &&
                                         installed.handler.function == handler->function;
                                }),
                 handlers.end());
  return handlers.size() == before ? SABRO_ERROR_NOT_FOUND : SABRO_NO_ERROR;
}

// The first entry with the key decides; a later one with the same key is not reached.
int32_t SABRODictionaryGetValue(SABRODictionary dictionary, SABROKey key, SABROType type, uint32_t size,
                                uint32_t* actualSize, void* buffer) {
  if (dictionary == nullptr) return SABRO_ERROR_BAD_PARAMETER;
  for (const auto& entry : dictionary->entries) {
    if (entry.key != key) continue;
    // Written before the checks below, so a caller refused for type or space still learns the
    // size. Asking for the one-byte 'visb' with a size of 0 gives SABRO_ERROR_BUFFER_TOO_SMALL and
    // an actual size of 1.
    if (actualSize != nullptr) *actualSize = static_cast<uint32_t>(entry.bytes.size());
    if (entry.type != type) return SABRO_ERROR_WRONG_TYPE;
    if (entry.bytes.size() > size) return SABRO_ERROR_BUFFER_TOO_SMALL;
    if (buffer == nullptr) return SABRO_ERROR_BAD_PARAMETER;
    // An empty value skips the copy, since an empty vector may have a null data pointer, which
    // memcpy must not be given.
    if (!entry.bytes.empty()) std::memcpy(buffer, entry.bytes.data(), entry.bytes.size());
    return SABRO_NO_ERROR;
  }
  return SABRO_ERROR_NOT_FOUND;
}

void SABROUIChangeIsActive(bool active) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.activeChanges.push_back(active);
}

bool SABROTestMakePalette(HWND window, const SABROTestPaletteSettings* settings) {
  if (settings == nullptr || !IsWindow(window)) return false;
  SabroState& state = State();
  SABROSize size{};
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (PaletteLocked(state, window) != nullptr) return false;
    auto palette = std::make_unique<Palette>();
    palette->window = window;
    palette->minimum = settings->minimum;
    palette->maximum = settings->maximum;
    // The preferred sizes keep what the test asked for, even when the limits make the actual size
    // different.
    palette->constrained = palette->unconstrained = settings->size;
    palette->size = size = Fit(settings->size, settings->minimum, settings->maximum);
    palette->visible = settings->visible;
    for (int i = 0; i < 2; ++i) palette->labels[i] = settings->labels[i] == nullptr ? u"" : settings->labels[i];
    // Built from the top down, because each token is stored together with its parent. In a fresh
    // state the dock is 0x5AB00010, the grandparent 0x5AB00020 and the parent 0x5AB00030.
    palette->ancestors[2] = NewTokenLocked(state, nullptr);
    palette->ancestors[1] = NewTokenLocked(state, palette->ancestors[2]);
    palette->ancestors[0] = NewTokenLocked(state, palette->ancestors[1]);
    state.palettes.emplace(window, std::move(palette));
  }
  // The palette is already in the map, so code that runs because of the resizing or showing finds
  // it. The starting visibility is set directly and fires no 'wevc'.
  SizeWindow(window, size);
  ShowWindow(window, settings->visible ? SW_SHOWNA : SW_HIDE);
  return true;
}

// Takes the same path as SABROPaletteShow and SABROPaletteHide, but shows without activating and
// passes on the handlers' answer.
int32_t SABROTestSetPaletteVisible(SABROWidget palette, bool visible) {
  return ChangeVisibility(palette, visible, SW_SHOWNA);
}

int32_t SABROTestFireEvent(SABROHostEventTarget target, SABROEventCode code, const SABROTestValue* values,
                           uint32_t count) {
  {
    SabroState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!KnownTargetLocked(state, target)) return SABRO_EVENT_NOT_HANDLED;
  }
  SABRODictionaryRecord parameters;
  for (uint32_t i = 0; i < count && values != nullptr; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(values[i].data);
    // The bytes are copied into the dictionary. Null data gives an empty value whatever size was
    // stated, since both ends of the range are then null.
    parameters.entries.push_back({values[i].key, values[i].type,
                                  std::vector<uint8_t>(bytes, bytes == nullptr ? bytes : bytes + values[i].size)});
  }
  return Fire(target, code, &parameters);
}

void SABROTestSetDock(SABROWidget palette, int32_t anchor, SABROPoint origin) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (Palette* found = PaletteLocked(state, palette)) {
    found->anchor = anchor;
    found->origin = origin;
  }
}

void SABROTestFailWorkspaceTarget(int32_t error) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.workspaceError = error;
}

void SABROTestSetWelcomeScreen(SABROWidget palette) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Stored as given, without checking that it is a palette; SABROWorkspaceGetWelcomeScreen hands
  // back the same handle.
  state.welcomeScreen = palette;
}

// Everything is copied under one lock, so the sizes, flags and counters belong to the same moment.
// `out` is written only for a known palette.
bool SABROTestGetPaletteState(SABROWidget palette, SABROTestPaletteState* out) {
  if (out == nullptr) return false;
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Palette* found = PaletteLocked(state, palette);
  if (found == nullptr) return false;
  *out = SABROTestPaletteState{};
  out->size = found->size;
  out->minimum = found->minimum;
  out->maximum = found->maximum;
  out->constrainedPreferred = found->constrained;
  out->unconstrainedPreferred = found->unconstrained;
  out->minimized = found->minimized;
  out->visible = found->visible;
  CopyLabel(found->labels[0], out->labels[0]);
  CopyLabel(found->labels[1], out->labels[1]);
  out->changeSizesCalls = found->changeSizesCalls;
  out->changePreferredSizesCalls = found->changePreferredSizesCalls;
  out->changeLabelCalls = found->changeLabelCalls;
  out->changeMinimizedCalls = found->changeMinimizedCalls;
  return true;
}

uint32_t SABROTestGetHandlers(SABROHostEventTarget target, SABROTestHandler* handlers, uint32_t capacity) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!KnownTargetLocked(state, target)) return 0;
  uint32_t count = 0;
  for (const auto& installed : target->handlers) {
    if (handlers != nullptr && count < capacity)
      handlers[count] = {installed.code, installed.handler.context, installed.handler.function, installed.thread};
    // Counts past the capacity too, so a caller can pass null first to learn how much room is
    // needed.
    ++count;
  }
  return count;
}

uint32_t SABROTestGetActiveChanges(bool* values, uint32_t capacity) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (uint32_t i = 0; i < state.activeChanges.size() && i < capacity && values != nullptr; ++i)
    values[i] = state.activeChanges[i];
  return static_cast<uint32_t>(state.activeChanges.size());
}

// Destroying the palettes also destroys their targets, which KnownTargetLocked then no longer
// finds. The token counter is not set back, so new widgets do not repeat the values of forgotten
// ones. The event windows are kept, and a thread that installs handlers again reuses its own.
void SABROTestReset(void) {
  SabroState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.palettes.clear();
  state.tokenParents.clear();
  state.workspace = nullptr;
  state.workspaceTarget = std::make_unique<SABROHostEventTargetRecord>();
  state.workspaceError = SABRO_NO_ERROR;
  state.welcomeScreen = nullptr;
  state.activeChanges.clear();
}
