// Window classes and registered messages. A class is found by name (or atom) and module
// instance (null meaning the executable); a CS_GLOBALCLASS class by name alone. Names compare without letter case.

#include <algorithm>
#include <cstring>

#include "Internal.h"
#include "UserState.h"
#include "win32posix/modules.h"

using namespace win32posix::user;
using win32posix::Fail;

namespace {

// The common form of the four public class structures, so that Register needs one version. The
// callers fill it by position in braces, so the order of the fields must match theirs.
struct ClassFields {
  UINT style;
  WNDPROC procedure;
  INT classExtra;
  INT windowExtra;
  HINSTANCE instance;
  HICON icon;
  HCURSOR cursor;
  HBRUSH background;
  HICON smallIcon;
};

// The procedure decides before the registering function does: a class registered through an A
// function with DefWindowProcW is still Wide. Other procedures take the charset of the function
// that registered them.
Charset ProcedureCharset(WNDPROC procedure, Charset registered) {
  if (procedure == DefWindowProcW) return Charset::Wide;
  if (procedure == DefWindowProcA) return Charset::Ansi;
  return registered;
}

// Checks the fields, turns the name into an atom and adds a class to the shared list, all under
// the state lock from the atom on. Returns the atom, or 0 with the last error set.
ATOM Register(const ClassFields& fields, const void* name, bool wide) {
  if (name == nullptr || IsIntAtom(name) || fields.procedure == nullptr || fields.classExtra < 0 ||
      fields.windowExtra < 0)
    return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  std::u16string text = wide ? std::u16string(static_cast<const WCHAR*>(name))
                             : win32posix::Utf16FromUtf8(static_cast<const char*>(name));
  if (text.empty()) return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  // Resolved before the comparison below, so a class registered with a null instance clashes with
  // one registered under the executable's own module.
  const HINSTANCE instance = ClassModule(fields.instance);
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  ATOM atom = AddAtomLocked(text);
  if (atom == 0) return Fail<ATOM>(ERROR_NOT_ENOUGH_MEMORY, 0);
  bool global = (fields.style & CS_GLOBALCLASS) != 0;
  for (const auto& existing : state.classes) {
    if (existing->atom != atom) continue;
    bool existingGlobal = (existing->style & CS_GLOBALCLASS) != 0;
    // Two classes of one name may coexist if their instances differ and at most one of them is
    // global. FindClassLocked settles which of them a lookup gets.
    if (existing->instance == instance || (global && existingGlobal)) return Fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0);
  }
  auto made = std::make_shared<WindowClass>();
  made->atom = atom;
  made->instance = instance;
  made->style = fields.style;
  made->procedure = fields.procedure;
  made->charset = ProcedureCharset(fields.procedure, wide ? Charset::Wide : Charset::Ansi);
  made->classExtra = fields.classExtra;
  made->windowExtra = fields.windowExtra;
  made->icon = fields.icon;
  made->smallIcon = fields.smallIcon;
  made->cursor = fields.cursor;
  made->background = fields.background;
  state.classes.push_back(std::move(made));
  return atom;
}

// Looks a name up without adding it, so a question about an unknown name leaves no atom behind.
// Accepts an atom in place of the string and returns 0 for null. The caller holds the state lock.
ATOM NameAtomLocked(const void* name, bool wide) {
  if (name == nullptr) return 0;
  if (IsIntAtom(name)) return IntAtom(name);
  return FindAtomLocked(wide ? std::u16string(static_cast<const WCHAR*>(name))
                             : win32posix::Utf16FromUtf8(static_cast<const char*>(name)));
}

BOOL Unregister(const void* name, HINSTANCE instance, bool wide) {
  instance = ClassModule(instance);
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  ATOM atom = NameAtomLocked(name, wide);
  for (auto it = state.classes.begin(); it != state.classes.end(); ++it) {
    // An unknown name gives atom 0, which no class has because Register refuses it, so the loop
    // ends in the error below. A global class, too, is removed only under the instance it was
    // registered with.
    if ((*it)->atom != atom || (*it)->instance != instance) continue;
    // Existing windows still refer to their class, so it stays registered while its window count
    // is above zero.
    if ((*it)->windows > 0) return Fail<BOOL>(ERROR_CLASS_HAS_WINDOWS, FALSE);
    state.classes.erase(it);
    return TRUE;
  }
  return Fail<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
}

}  // namespace

namespace win32posix::user {

HINSTANCE ClassModule(HINSTANCE instance) { return instance != nullptr ? instance : GetModuleHandleW(nullptr); }

// The caller holds the state lock. The instance is compared as given, while Register stores the
// resolved module, so a null one should go through ClassModule first.
std::shared_ptr<WindowClass> FindClassLocked(const void* name, bool wide, HINSTANCE instance) {
  ATOM atom = NameAtomLocked(name, wide);
  if (atom == 0) return nullptr;
  State& state = GetState();
  // A class of the module itself wins over a global class of the same name, whatever the order of
  // registration. That is why the list is searched twice.
  for (const auto& candidate : state.classes)
    if (candidate->atom == atom && candidate->instance == instance) return candidate;
  for (const auto& candidate : state.classes)
    if (candidate->atom == atom && (candidate->style & CS_GLOBALCLASS)) return candidate;
  return nullptr;
}

}  // namespace win32posix::user

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* c) {
  if (c == nullptr || c->cbSize != sizeof(WNDCLASSEXW)) return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  return Register({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon, c->hCursor,
                   c->hbrBackground, c->hIconSm},
                  c->lpszClassName, true);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* c) {
  if (c == nullptr || c->cbSize != sizeof(WNDCLASSEXA)) return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  return Register({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon, c->hCursor,
                   c->hbrBackground, c->hIconSm},
                  c->lpszClassName, false);
}

// The older structure has neither a size field to check nor a small icon, which is therefore
// passed as null.
ATOM WINAPI RegisterClassW(const WNDCLASSW* c) {
  if (c == nullptr) return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  return Register({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon, c->hCursor,
                   c->hbrBackground, nullptr},
                  c->lpszClassName, true);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* c) {
  if (c == nullptr) return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  return Register({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon, c->hCursor,
                   c->hbrBackground, nullptr},
                  c->lpszClassName, false);
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) { return Unregister(className, instance, true); }

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) { return Unregister(className, instance, false); }

INT WINAPI GetClassNameW(HWND window, LPWSTR className, INT maxCount) {
  std::u16string name;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return Fail<INT>(ERROR_INVALID_WINDOW_HANDLE, 0);
    // The name is copied out under the lock, and the caller's buffer is written after its release.
    if (found->windowClass) name = AtomNameLocked(found->windowClass->atom);
  }
  if (className == nullptr || maxCount <= 0) return Fail<INT>(ERROR_INSUFFICIENT_BUFFER, 0);
  return static_cast<INT>(CopyTextCut(name, className, static_cast<size_t>(maxCount)));
}

INT WINAPI GetClassNameA(HWND window, LPSTR className, INT maxCount) {
  WCHAR wide[257];
  if (GetClassNameW(window, wide, 257) == 0 && GetLastError() == ERROR_INVALID_WINDOW_HANDLE) return 0;
  if (className == nullptr || maxCount <= 0) return Fail<INT>(ERROR_INSUFFICIENT_BUFFER, 0);
  // The limit is applied after the conversion because lengths differ: a name of one "é" is one
  // UTF-16 unit but two UTF-8 bytes.
  return static_cast<INT>(CopyTextCut(win32posix::Utf8FromUtf16(wide), className, static_cast<size_t>(maxCount)));
}

// The message number is the atom of the name, from the same table that class names use.
// Registering a name again therefore gives the same number, and nothing is recorded besides the
// atom.
UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) return Fail<UINT>(ERROR_INVALID_PARAMETER, 0);
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  ATOM atom = AddAtomLocked(name);
  if (atom == 0) return Fail<UINT>(ERROR_NOT_ENOUGH_MEMORY, 0);
  return atom;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (name == nullptr || name[0] == 0) return Fail<UINT>(ERROR_INVALID_PARAMETER, 0);
  // Going through the wide version makes a name give the same number from either function.
  return RegisterWindowMessageW(win32posix::Utf16FromUtf8(name).c_str());
}
