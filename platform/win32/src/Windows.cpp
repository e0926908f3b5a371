// Creation and destruction of windows, procedures, window data, properties, titles and links.

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "CrossProcess.h"
#include "Internal.h"
#include "UserState.h"

using namespace win32posix::user;
using win32posix::Fail;

namespace {

// The two default procedures each have a fixed charset, whichever function installs them. Any
// other procedure takes the charset of the caller, since a bare pointer does not tell which text
// it expects.
Charset KnownCharset(WNDPROC procedure, Charset otherwise) {
  if (procedure == DefWindowProcW) return Charset::Wide;
  if (procedure == DefWindowProcA) return Charset::Ansi;
  return otherwise;
}

// Narrow text is read as UTF-8. A null pointer and an empty string both give an empty result, so a
// caller for whom they differ must test the pointer first, as FindInternal does.
std::u16string TextOf(const void* text, bool wide) {
  if (text == nullptr) return {};
  return wide ? std::u16string(static_cast<const WCHAR*>(text))
              : win32posix::Utf16FromUtf8(static_cast<const char*>(text));
}

// Works in two phases. Under the lock it resolves class and parent, fills in the window and
// registers it; then it lets the lock go and sends the creation messages. The lock must be free by
// then, because a window procedure may call functions here that take the same non-recursive mutex.
// The two names point to WCHAR or char text as `wide` tells.
HWND CreateInternal(DWORD exStyle, const void* className, const void* windowName, DWORD style, INT x, INT y, INT width,
                    INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter, bool wide) {
  State& state = GetState();
  std::shared_ptr<ThreadQueue> queue = CurrentQueueShared();
  auto window = std::make_shared<Window>();
  const DWORD requestedStyle = style;
  const HINSTANCE classModule = ClassModule(instance);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<WindowClass> windowClass = FindClassLocked(className, wide, classModule);
    if (!windowClass) return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
    Window* parentWindow = state.desktop.get();
    Window* owner = nullptr;
    if (parent == HWND_MESSAGE) {
      parentWindow = state.messageRoot.get();
    } else if (parent != nullptr) {
      Window* given = FindWindowLocked(parent);
      if (given == nullptr) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
      // With WS_CHILD the given window becomes the parent. Without it the new window stays under
      // the desktop and is merely owned. A special window given as parent of a non-child leaves
      // the new window without an owner.
      if (style & WS_CHILD)
        parentWindow = given;
      else if (!IsSpecialWindow(given))
        owner = RootLocked(given);  // the owner of a top-level window is always top-level
    } else if (style & WS_CHILD) {
      return Fail<HWND>(ERROR_TLW_WITH_WSCHILD, nullptr);
    }
    // Message-only windows do not count as overlapped even without WS_CHILD and WS_POPUP, because
    // their parent is the message root and not the desktop.
    const bool overlapped = (style & (WS_CHILD | WS_POPUP)) == 0 && parentWindow == state.desktop.get();
    if (overlapped) style |= WS_CLIPSIBLINGS | WS_CAPTION;  // overlapped windows always have a caption
    const RECT& work = state.monitors.front().work;
    // Only x is tested, and y is replaced along with it whatever it held; width and height are
    // paired the same way. With a work area from (0,0) to (1920,1080) an overlapped window
    // defaults to position (100,100) and size 1440 by 810, while children and popups get zeros.
    if (x == CW_USEDEFAULT) {
      x = overlapped ? work.left + 100 : 0;
      y = overlapped ? work.top + 100 : 0;
    }
    if (width == CW_USEDEFAULT) {
      width = overlapped ? (work.right - work.left) * 3 / 4 : 0;
      height = overlapped ? (work.bottom - work.top) * 3 / 4 : 0;
    }
    // Negative sizes become 0, so that the rectangle built below is not turned inside out.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (state.nextSerial == 0) return Fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);  // serials ran out
    // The process id fills the upper half and the serial the lower half: process 1234 (0x4D2) with
    // serial 5 gives 0x000004D200000005. The same number is the key in state.windows, so a handle
    // can be looked up without translation.
    uint64_t value = (static_cast<uint64_t>(getpid()) << 32) | state.nextSerial++;
    window->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    window->windowClass = windowClass;
    window->queue = queue;
    window->threadId = queue->threadId;
    window->procedure = windowClass->procedure;
    window->charset = windowClass->charset;
    // Starts the list of procedures this window has had, each with its charset. SetLong adds to it
    // on every change and ChainedCharset searches it when a newer procedure calls an older one.
    window->procedures.emplace_back(windowClass->procedure, windowClass->charset);
    // The window is registered as hidden even if WS_VISIBLE was asked for. ShowWindow does the
    // showing at the end, once the creation messages have been accepted.
    window->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    window->exStyle = exStyle;
    window->parent = parentWindow;
    window->owner = owner;
    window->rect = RECT{x, y, x + width, y + height};
    // For a child the menu argument carries the child id instead of a menu. Other windows start
    // with id 0.
    window->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    window->instance = instance;
    window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
    // The map entry shares ownership of the window, whereas the children lists below hold plain
    // pointers that keep nothing alive. ChildrenShared goes back to this map to turn those into
    // owning ones.
    state.windows[value] = window;
    // New children go to the bottom of the z-order (so GW_CHILD is the first made), new
    // top-level windows to the top.
    if (style & WS_CHILD)
      parentWindow->children.push_back(window.get());
    else
      parentWindow->children.insert(parentWindow->children.begin(), window.get());
    ++windowClass->windows;
  }
  HWND handle = window->handle;
  const Charset charset = wide ? Charset::Wide : Charset::Ansi;
  // Position and size are passed after defaults and clamping, so the procedure sees real numbers
  // and not CW_USEDEFAULT. The parent is passed as the caller gave it, so it can be HWND_MESSAGE
  // or an owner that was not top-level.
  CREATESTRUCTW create{};
  create.lpCreateParams = parameter;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<LONG>(style | (requestedStyle & WS_VISIBLE));
  create.lpszName = static_cast<LPCWSTR>(windowName);  // the same layout serves the narrow record
  create.lpszClass = static_cast<LPCWSTR>(className);
  create.dwExStyle = exStyle;
  LPARAM createParameter = reinterpret_cast<LPARAM>(&create);
  // A zero answer refuses the window, which then gets WM_NCDESTROY but no WM_DESTROY. The
  // procedure may also have destroyed the window during the message, hence the IsWindow test
  // before cleaning up. The local shared pointer keeps the object itself valid throughout.
  if (!CallProcedure(handle, WM_NCCREATE, 0, createParameter, charset)) {
    if (IsWindow(handle)) {
      CallProcedure(handle, WM_NCDESTROY, 0, 0, charset);
      FreeWindow(window);
    }
    return nullptr;
  }
  // Only -1 refuses at this stage; 0 and other values accept. The window now goes through the full
  // DestroyWindow, so it receives both WM_DESTROY and WM_NCDESTROY.
  if (CallProcedure(handle, WM_CREATE, 0, createParameter, charset) == -1) {
    if (IsWindow(handle)) DestroyWindow(handle);
    return nullptr;
  }
  // The procedure can destroy its window in WM_CREATE and still return something other than -1.
  if (!IsWindow(handle)) return nullptr;
  // Size and move are reported only after WM_CREATE, so the procedure can rely on whatever it set
  // up there.
  SendSizeAndMove(handle, true, true, true);
  if (requestedStyle & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  // Handlers run by the size, move and show steps may have destroyed the window too. The caller
  // then gets null and not a dead handle.
  return IsWindow(handle) ? handle : nullptr;
}

// Takes a snapshot of the children with shared ownership. Callers walk it without the lock while
// sending messages, so handlers may add or destroy children without upsetting the loop. A child no
// longer in the map is left out.
std::vector<std::shared_ptr<Window>> ChildrenShared(const std::shared_ptr<Window>& window) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<std::shared_ptr<Window>> children;
  for (Window* child : window->children) {
    auto found = state.windows.find(reinterpret_cast<uintptr_t>(child->handle));
    if (found != state.windows.end()) children.push_back(found->second);
  }
  return children;
}

// WM_DESTROY to the window, then to its children, parents first.
void SendDestroy(const std::shared_ptr<Window>& window) {
  {
    // The flag must be set before WM_DESTROY goes out: a DestroyWindow call from inside the
    // handler then returns at once instead of starting a second destruction. FinishDestroy also
    // reads it to find children that have not had WM_DESTROY yet.
    std::lock_guard<std::mutex> guard(GetState().lock);
    window->destroying = true;
  }
  CallProcedure(window->handle, WM_DESTROY, 0, 0, Charset::Wide);
  // The children are listed after the parent has handled WM_DESTROY, so those it destroyed in its
  // handler are gone and those it made are included.
  for (const auto& child : ChildrenShared(window)) {
    if (child->threadId == window->threadId) {
      SendDestroy(child);
    } else {
      HWND handle = child->handle;
      bool ok;
      // DestroyWindow refuses calls from a thread that does not own the window, so a child of
      // another thread is destroyed through its owner, with its own complete sequence.
      RunOnOwner(
          child, [handle] { return static_cast<LRESULT>(DestroyWindow(handle)); }, &ok);
    }
  }
}

// WM_NCDESTROY to the children, then to the window, which is then gone.
void FinishDestroy(const std::shared_ptr<Window>& window) {
  // Goes depth first, so a window is freed only after its children of the same thread. For P with
  // child C and grandchild G the order is G, C, P.
  for (const auto& child : ChildrenShared(window)) {
    // Children of other threads were handed to their owners in SendDestroy and are not finished
    // here.
    if (child->threadId != window->threadId) continue;
    bool destroying;
    {
      std::lock_guard<std::mutex> guard(GetState().lock);
      destroying = child->destroying;
    }
    if (!destroying) SendDestroy(child);  // made while its parent was being destroyed
    FinishDestroy(child);
  }
  CallProcedure(window->handle, WM_NCDESTROY, 0, 0, Charset::Wide);
  // Freed only after the message, so the handle is still registered while the procedure handles
  // WM_NCDESTROY.
  FreeWindow(window);
}

// Negative indexes name fixed fields, and others are byte offsets into the window's extra bytes.
// `width` matters only for the extra bytes; for fixed fields the 32-bit wrappers cut the result
// themselves. A result of 0 can be a stored value as well as a failure.
LONG_PTR GetLong(HWND handle, INT index, size_t width) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      // Unlike GetParent, this reports the parent of a child even when that is the desktop, and
      // the owner of any non-child, not just of a popup.
      if (window->style & WS_CHILD)
        return window->parent != nullptr ? reinterpret_cast<LONG_PTR>(window->parent->handle) : 0;
      return window->owner != nullptr ? reinterpret_cast<LONG_PTR>(window->owner->handle) : 0;
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      // The cast to LONG extends the sign: a style of 0x80000000 is returned as 0xFFFFFFFF80000000
      // when LONG_PTR has 64 bits. Compare only the low 32 bits.
      return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA:
      return window->userData;
    default:
      break;
  }
  // Catches unknown negative indexes and reads past the end. With 8 extra bytes, a 4-byte read at
  // offset 4 fits (4 + 4 = 8), but an 8-byte read there does not (4 + 8 = 12). Offsets need not be
  // aligned, which is why memcpy does the reading.
  if (index < 0 || static_cast<size_t>(index) + width > window->extra.size())
    return Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  if (width == sizeof(LONG)) {
    LONG value;
    std::memcpy(&value, window->extra.data() + index, sizeof value);
    return value;
  }
  LONG_PTR value;
  std::memcpy(&value, window->extra.data() + index, sizeof value);
  return value;
}

// Mirrors GetLong but returns the value that was replaced. Special windows can be read there but
// not changed here.
LONG_PTR SetLong(HWND handle, INT index, LONG_PTR value, size_t width, Charset charset) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || IsSpecialWindow(window)) return Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC: {
      auto procedure = reinterpret_cast<WNDPROC>(value);
      if (procedure == nullptr) return Fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
      previous = reinterpret_cast<LONG_PTR>(window->procedure);
      window->procedure = procedure;
      // The charset belongs to the current procedure, so it must change together with it. Calls to
      // the window are converted according to this pair.
      window->charset = KnownCharset(procedure, charset);
      window->procedures.emplace_back(procedure, window->charset);
      return previous;
    }
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    case GWLP_HWNDPARENT: {
      // A child has a parent and no owner, and its parent is changed through SetParent, which also
      // keeps the children lists in step.
      if (window->style & WS_CHILD) return Fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
      Window* owner = value == 0 ? nullptr : FindWindowLocked(reinterpret_cast<HWND>(value));
      // An owner from within the window's own tree is refused, since the window would end up
      // owning itself once the owner is reduced to its root.
      if (value != 0 && (owner == nullptr || IsSpecialWindow(owner) || IsDescendantLocked(window, owner)))
        return Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
      previous = window->owner != nullptr ? reinterpret_cast<LONG_PTR>(window->owner->handle) : 0;
      // Keeps the rule set in CreateInternal that an owner is a top-level window, whichever window
      // inside it was named.
      window->owner = owner != nullptr ? RootLocked(owner) : nullptr;
      return previous;
    }
    case GWLP_ID:
      previous = window->id;
      window->id = value;
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG>(window->style);
      window->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(window->exStyle);
      window->exStyle = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      previous = window->userData;
      window->userData = width == sizeof(LONG) ? static_cast<LONG>(value) : value;
      return previous;
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + width > window->extra.size())
    return Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  // A narrow write touches just its 4 bytes, so a neighbouring value in the extra bytes stays as
  // it was.
  if (width == sizeof(LONG)) {
    LONG old;
    std::memcpy(&old, window->extra.data() + index, sizeof old);
    auto narrow = static_cast<LONG>(value);
    std::memcpy(window->extra.data() + index, &narrow, sizeof narrow);
    return old;
  }
  std::memcpy(&previous, window->extra.data() + index, sizeof previous);
  std::memcpy(window->extra.data() + index, &value, sizeof value);
  return previous;
}

// Properties are keyed by atom, so a name set through the wide function is found through the
// narrow one and the other way round. Lookups pass `add` as false, so asking for an unknown name
// does not create an atom. The caller must hold the lock.
ATOM PropertyAtomLocked(const void* name, bool wide, bool add) {
  if (IsIntAtom(name)) return IntAtom(name);
  std::u16string text = TextOf(name, wide);
  return add ? AddAtomLocked(text) : FindAtomLocked(text);
}

BOOL SetPropInternal(HWND handle, const void* name, bool wide, HANDLE data) {
  if (name == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || IsSpecialWindow(window)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  ATOM atom = PropertyAtomLocked(name, wide, true);
  if (atom == 0) return Fail<BOOL>(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  // An existing entry is overwritten, so an atom occurs at most once per window; GetPropInternal
  // relies on this when it stops at the first match. The old handle is dropped without being
  // released, so freeing the data is up to the caller.
  for (auto& property : window->properties)
    if (property.first == atom) {
      property.second = data;
      return TRUE;
    }
  window->properties.emplace_back(atom, data);
  return TRUE;
}

// Serves both the Get and Remove functions. Null can mean that the property is absent or that null
// was stored under it. A removed handle passes back to the caller.
HANDLE GetPropInternal(HWND handle, const void* name, bool wide, bool remove) {
  if (name == nullptr) return nullptr;
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<HANDLE>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  ATOM atom = PropertyAtomLocked(name, wide, false);
  if (atom == 0) return nullptr;
  for (auto it = window->properties.begin(); it != window->properties.end(); ++it)
    if (it->first == atom) {
      // The value is copied out first, because erase invalidates the iterator.
      HANDLE data = it->second;
      if (remove) window->properties.erase(it);
      return data;
    }
  return nullptr;
}

// The stored title, read directly (other threads do not send WM_GETTEXT, as on Windows).
bool StoredText(HWND handle, std::u16string* text) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<bool>(ERROR_INVALID_WINDOW_HANDLE, false);
  *text = window->text;
  return true;
}

void StoreText(HWND handle, const WCHAR* text) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  // Null text is stored as an empty title, and an unknown handle is ignored without an error.
  if (Window* window = FindWindowLocked(handle)) window->text = text != nullptr ? text : u"";
}

// Tells the title readers whether to send a message or read the stored text. `owned` is written
// only on success, so it must not be read after a false return.
bool OwnedByCaller(HWND handle, bool* owned) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<bool>(ERROR_INVALID_WINDOW_HANDLE, false);
  *owned = window->threadId == GetCurrentThreadId();
  return true;
}

// The first top-level window, message-only ones not included, of the class `atom` (any class
// when `byClass` is false) and, when `windowName` is given, that title.
HWND FindTopLevelLocked(bool byClass, ATOM atom, const std::u16string* windowName) {
  State& state = GetState();
  std::u16string name = windowName != nullptr ? FoldCase(*windowName) : std::u16string();
  // New top-level windows are put at the front of this list, so of several matches the one nearest
  // the top wins. Titles must match as a whole, but without regard to case.
  for (Window* window : state.desktop->children) {
    if (byClass && (!window->windowClass || window->windowClass->atom != atom)) continue;
    if (windowName != nullptr && FoldCase(window->text) != name) continue;
    return window->handle;
  }
  return nullptr;
}

HWND FindInternal(const void* className, const void* windowName, bool wide) {
  std::u16string name = windowName != nullptr ? TextOf(windowName, wide) : std::u16string();
  // The pointer keeps two cases apart: null accepts any title, while an empty string matches only
  // windows whose title is empty.
  const std::u16string* wanted = windowName != nullptr ? &name : nullptr;
  if (className == nullptr || IsIntAtom(className)) {
    // An atom means something only within its process; so does a search by title alone here.
    std::lock_guard<std::mutex> guard(GetState().lock);
    return FindTopLevelLocked(className != nullptr, className != nullptr ? IntAtom(className) : 0, wanted);
  }
  std::u16string classText = TextOf(className, wide);
  // This process is searched first. The class goes on to the other processes as text, since its
  // atom here would mean nothing to them.
  if (HWND found = FindWindowLocal(classText, wanted)) return found;
  return FindWindowInOtherProcesses(classText, wanted);
}

// GetParent's rule: the owner of a popup, the parent of a child, else none.
Window* ParentOrOwnerLocked(Window* window) {
  // WS_POPUP is tested first, so it wins when both bits are set. An overlapped window gives null
  // even if it has an owner, and a child directly under a special window counts as having no
  // parent.
  if (window->style & WS_POPUP) return window->owner;
  if ((window->style & WS_CHILD) && window->parent != nullptr && !IsSpecialWindow(window->parent))
    return window->parent;
  return nullptr;
}

HWND HandleOf(const Window* window) { return window != nullptr ? window->handle : nullptr; }

// The shared core of both default procedures, working on wide text only. DefWindowProcA reaches it
// through a conversion. Messages without a case here return 0.
LRESULT DefaultWide(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // This is where a new window gets its title: CreateInternal does not store it, so a
      // procedure that handles WM_NCCREATE without passing it on leaves the title empty. A name
      // that is an integer atom is not a pointer to text and must not be read.
      if (create != nullptr && create->lpszName != nullptr && !IsIntAtom(create->lpszName))
        StoreText(handle, create->lpszName);
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SETTEXT:
      StoreText(handle, reinterpret_cast<const WCHAR*>(lParam));
      return TRUE;
    case WM_GETTEXT: {
      std::u16string text;
      if (wParam == 0 || lParam == 0 || !StoredText(handle, &text)) return 0;
      return static_cast<LRESULT>(CopyTextCut(text, reinterpret_cast<WCHAR*>(lParam), wParam));
    }
    case WM_GETTEXTLENGTH: {
      std::u16string text;
      return StoredText(handle, &text) ? static_cast<LRESULT>(text.size()) : 0;
    }
    case WM_ACTIVATE:
      // A nonzero high word means the window is minimized, and then the focus is left alone.
      // Otherwise the window takes the focus unless it or one of its children already has it.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
        HWND focus = GetFocus();
        if (focus == nullptr || (focus != handle && !IsChild(handle, focus))) SetFocusInternal(handle);
      }
      return 0;
    // Size and move messages are derived from this one, so a procedure that handles it without
    // passing it on does not get them from here. The flags say what did not change, hence the
    // inverted tests.
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (position != nullptr)
        SendSizeAndMove(handle, (position->flags & SWP_NOMOVE) == 0, (position->flags & SWP_NOSIZE) == 0, false);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of the command are not part of its code, so 0xF063 still counts as
      // SC_CLOSE (0xF060). Closing goes through WM_CLOSE, which lets the window's procedure
      // decline.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(handle, WM_CLOSE, 0, 0);
      return 0;
    case WM_ERASEBKGND: {
      std::lock_guard<std::mutex> guard(GetState().lock);
      Window* window = FindWindowLocked(handle);
      return window != nullptr && window->windowClass && window->windowClass->background != nullptr ? 1 : 0;
    }
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_POINTERACTIVATE:
      return PA_ACTIVATE;
    case WM_NCACTIVATE:
      return TRUE;
    default:
      return 0;
  }
}

}  // namespace

namespace win32posix::user {

HWND FindWindowLocal(const std::u16string& className, const std::u16string* windowName) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  ATOM atom = FindAtomLocked(className);
  // Atom 0 means that the class name is not known in this process, so no window here can have that
  // class and the search is skipped.
  return atom == 0 ? nullptr : FindTopLevelLocked(true, atom, windowName);
}

// Runs without the lock, since each step can call window procedures. For a window P with child C
// of the same thread, the messages are WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY to C,
// WM_NCDESTROY to P.
void DestroyTree(const std::shared_ptr<Window>& window) {
  State& state = GetState();
  // Owned windows of this thread go first, each completely.
  for (;;) {
    HWND owned = nullptr;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      // The scan restarts from the beginning each round, because destroying a window runs
      // procedures that may change the map. Windows already being destroyed must be skipped:
      // DestroyWindow returns TRUE for them at once, and the loop would pick the same one forever.
      for (auto& entry : state.windows)
        if (entry.second->owner == window.get() && !entry.second->destroying &&
            entry.second->threadId == window->threadId) {
          owned = entry.second->handle;
          break;
        }
    }
    // A failed destruction also ends the loop, as the next scan could find the same window again.
    if (owned == nullptr || !DestroyWindow(owned)) break;
  }
  HideAndRelease(window->handle);
  SendDestroy(window);
  FinishDestroy(window);
}

}  // namespace win32posix::user

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                            INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  return CreateInternal(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, parameter,
                        true);
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y, INT width,
                            INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  return CreateInternal(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, parameter,
                        false);
}

BOOL WINAPI DestroyWindow(HWND handle) {
  // The shared reference keeps the object alive until the end of this call, although FinishDestroy
  // frees the window on the way.
  std::shared_ptr<Window> window = FindWindowShared(handle);
  if (!window) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (IsSpecialWindow(window.get()) || window->threadId != GetCurrentThreadId())
    return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  {
    // The lock covers only the test of the flag and is released before DestroyTree, which takes it
    // again and sends messages.
    std::lock_guard<std::mutex> guard(GetState().lock);
    if (window->destroying) return TRUE;  // already on its way, from an outer DestroyWindow
  }
  DestroyTree(window);
  return TRUE;
}

// Takes the state lock, so code that already holds it must use FindWindowLocked instead.
BOOL WINAPI IsWindow(HWND handle) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  return FindWindowLocked(handle) != nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) { return FindInternal(className, windowName, true); }

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) { return FindInternal(className, windowName, false); }

DWORD WINAPI GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return window->threadId;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultWide(window, message, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The length has to be counted in UTF-8 bytes here. A title of one "é" is one UTF-16 unit but
  // two bytes, so the answer of DefaultWide would be too small for a narrow buffer.
  if (message == WM_GETTEXTLENGTH) {
    std::u16string text;
    return StoredText(window, &text) ? static_cast<LRESULT>(win32posix::Utf8FromUtf16(text.c_str()).size()) : 0;
  }
  return InvokeProcedure(DefaultWide, Charset::Wide, window, message, wParam, lParam, Charset::Ansi);
}

// Finds the charset a procedure expects when it is called by pointer. If a narrow subclass calls
// the wide procedure it replaced, the window's list gives Wide and the text is converted on the
// way. A procedure not found in the list is assumed to use the caller's charset.
static Charset ChainedCharset(WNDPROC procedure, HWND handle, Charset caller) {
  Charset known = KnownCharset(procedure, caller);
  if (procedure == DefWindowProcW || procedure == DefWindowProcA) return known;
  std::lock_guard<std::mutex> guard(GetState().lock);
  if (Window* window = FindWindowLocked(handle))
    for (const auto& installed : window->procedures)
      if (installed.first == procedure) return installed.second;
  return caller;
}

LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return InvokeProcedure(procedure, ChainedCharset(procedure, window, Charset::Wide), window, message, wParam, lParam,
                         Charset::Wide);
}

LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return InvokeProcedure(procedure, ChainedCharset(procedure, window, Charset::Ansi), window, message, wParam, lParam,
                         Charset::Ansi);
}

// Describes the current procedure and not the class: installing an ordinary procedure with
// SetWindowLongPtrA turns the answer to FALSE.
BOOL WINAPI IsWindowUnicode(HWND handle) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return window->charset == Charset::Wide;
}

// The wide and narrow getters are identical. A procedure is returned as its plain pointer, and
// CallWindowProc works out its charset later.
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, INT index) { return GetLong(window, index, sizeof(LONG_PTR)); }
LONG_PTR WINAPI GetWindowLongPtrA(HWND window, INT index) { return GetLong(window, index, sizeof(LONG_PTR)); }
// The wide and narrow setters differ only for GWLP_WNDPROC, where the charset is recorded with the
// new procedure.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, INT index, LONG_PTR value) {
  return SetLong(window, index, value, sizeof(LONG_PTR), Charset::Wide);
}
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, INT index, LONG_PTR value) {
  return SetLong(window, index, value, sizeof(LONG_PTR), Charset::Ansi);
}
// The result is cut to 32 bits, so pointer-sized fields lose their upper half: user data of
// 0x100000005 reads as 5.
LONG WINAPI GetWindowLongW(HWND window, INT index) { return static_cast<LONG>(GetLong(window, index, sizeof(LONG))); }
LONG WINAPI GetWindowLongA(HWND window, INT index) { return static_cast<LONG>(GetLong(window, index, sizeof(LONG))); }
LONG WINAPI SetWindowLongW(HWND window, INT index, LONG value) {
  return static_cast<LONG>(SetLong(window, index, value, sizeof(LONG), Charset::Wide));
}
LONG WINAPI SetWindowLongA(HWND window, INT index, LONG value) {
  return static_cast<LONG>(SetLong(window, index, value, sizeof(LONG), Charset::Ansi));
}

BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE data) { return SetPropInternal(window, name, true, data); }
BOOL WINAPI SetPropA(HWND window, LPCSTR name, HANDLE data) { return SetPropInternal(window, name, false, data); }
HANDLE WINAPI GetPropW(HWND window, LPCWSTR name) { return GetPropInternal(window, name, true, false); }
HANDLE WINAPI GetPropA(HWND window, LPCSTR name) { return GetPropInternal(window, name, false, false); }
HANDLE WINAPI RemovePropW(HWND window, LPCWSTR name) { return GetPropInternal(window, name, true, true); }
HANDLE WINAPI RemovePropA(HWND window, LPCSTR name) { return GetPropInternal(window, name, false, true); }

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  bool ok;
  LRESULT result =
      SendInternal(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), Charset::Wide, SMTO_NORMAL, 0, false, &ok);
  // Both parts are needed: `ok` tells whether the message got through, and the result is the
  // procedure's own answer, which may be a refusal.
  return ok && result != 0;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  bool ok;
  LRESULT result =
      SendInternal(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), Charset::Ansi, SMTO_NORMAL, 0, false, &ok);
  return ok && result != 0;
}

INT WINAPI GetWindowTextW(HWND window, LPWSTR text, INT maxCount) {
  bool owned;
  if (!OwnedByCaller(window, &owned) || text == nullptr || maxCount <= 0) return 0;
  // Leaves a valid empty string in the buffer in case the procedure does not write to it.
  text[0] = 0;
  // A window of the calling thread is asked by message, so its procedure can supply a different
  // text. For a window of another thread the stored title is copied, so the call does not wait for
  // that thread.
  if (owned)
    return static_cast<INT>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
  std::u16string stored;
  if (!StoredText(window, &stored)) return 0;
  return static_cast<INT>(CopyTextCut(stored, text, static_cast<size_t>(maxCount)));
}

INT WINAPI GetWindowTextA(HWND window, LPSTR text, INT maxCount) {
  bool owned;
  if (!OwnedByCaller(window, &owned) || text == nullptr || maxCount <= 0) return 0;
  text[0] = 0;
  if (owned)
    return static_cast<INT>(
        SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
  std::u16string stored;
  if (!StoredText(window, &stored)) return 0;
  // The title is converted before it is cut, so maxCount limits UTF-8 bytes and not UTF-16 units.
  return static_cast<INT>(CopyTextCut(win32posix::Utf8FromUtf16(stored.c_str()), text, static_cast<size_t>(maxCount)));
}

INT WINAPI GetWindowTextLengthW(HWND window) {
  bool owned;
  if (!OwnedByCaller(window, &owned)) return 0;
  if (owned) return static_cast<INT>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::u16string stored;
  return StoredText(window, &stored) ? static_cast<INT>(stored.size()) : 0;
}

HWND WINAPI GetParent(HWND handle) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  return HandleOf(ParentOrOwnerLocked(window));
}

// Moves the window between children lists and returns the former parent, which can be the desktop.
// Null as new parent means the desktop. Style bits and owner stay as they are, so a caller that
// needs WS_CHILD or WS_POPUP changed must do that separately.
HWND WINAPI SetParent(HWND childHandle, HWND newParent) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* child = FindWindowLocked(childHandle);
  if (child == nullptr || IsSpecialWindow(child)) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  Window* parent = newParent == nullptr        ? state.desktop.get()
                   : newParent == HWND_MESSAGE ? state.messageRoot.get()
                                               : FindWindowLocked(newParent);
  if (parent == nullptr) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  // A parent from the window's own tree would close a loop, and walks up the parent links, such as
  // the one in IsChild, might not end.
  if (IsDescendantLocked(child, parent)) return Fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  // The window leaves its old list before it enters the new one. If both are the same list, the
  // reverse order would remove the fresh entry as well.
  Window* previous = child->parent;
  if (previous != nullptr) {
    auto& siblings = previous->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  // A moved window goes to the top of its new siblings, unlike a newly created child, which goes
  // to the bottom.
  parent->children.insert(parent->children.begin(), child);
  child->parent = parent;
  return HandleOf(previous);
}

HWND WINAPI GetWindow(HWND handle, UINT relation) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front()->handle;
  if (relation == GW_OWNER) return HandleOf(window->owner);
  if (relation == GW_ENABLEDPOPUP) return nullptr;
  // GW_OWNER, GW_CHILD and GW_ENABLEDPOPUP have larger values than GW_HWNDPREV, so they must be
  // handled before this range check.
  if (relation > GW_HWNDPREV) return Fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  if (window->parent == nullptr) return nullptr;
  const auto& siblings = window->parent->children;
  // CreateInternal and SetParent keep a window in the list of its parent, so the search finds it
  // and the list is not empty. The front of the list is the top of the z-order.
  auto at = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings.front()->handle;
    case GW_HWNDLAST:
      return siblings.back()->handle;
    case GW_HWNDNEXT:
      return at + 1 < siblings.end() ? (*(at + 1))->handle : nullptr;
    default:
      return at != siblings.begin() ? (*(at - 1))->handle : nullptr;
  }
}

HWND WINAPI GetAncestor(HWND handle, UINT relation) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  if (IsSpecialWindow(window)) return nullptr;
  switch (relation) {
    case GA_PARENT:
      // Gives the actual parent, the desktop included, where GetParent would return null.
      return HandleOf(window->parent);
    case GA_ROOT:
      return RootLocked(window)->handle;
    case GA_ROOTOWNER: {
      Window* root = RootLocked(window);
      // Alternates between climbing to the root and stepping to its owner. From a child in popup
      // C, owned by popup B, owned by overlapped window A, it goes to C, B and then A, where
      // ParentOrOwnerLocked returns null.
      for (Window* next = ParentOrOwnerLocked(root); next != nullptr; next = ParentOrOwnerLocked(root))
        root = RootLocked(next);
      return root->handle;
    }
    default:
      return Fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  }
}

BOOL WINAPI IsChild(HWND parentHandle, HWND handle) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* parent = FindWindowLocked(parentHandle);
  Window* window = FindWindowLocked(handle);
  if (parent == nullptr || window == nullptr) return FALSE;
  // Climbs only through windows with WS_CHILD, so an owned popup is not a child of its owner. The
  // comparison starts at the parent, so a window is not its own child. For T with child A and
  // grandchild B, IsChild(T, B) checks A, then finds T.
  for (Window* at = window; (at->style & WS_CHILD) && at->parent != nullptr; at = at->parent)
    if (at->parent == parent) return TRUE;
  return FALSE;
}

HWND WINAPI GetDesktopWindow(void) { return GetState().desktop->handle; }
