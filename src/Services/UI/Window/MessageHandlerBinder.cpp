/*
 * Routes a window's messages through a heap record that hangs on the window as a property. Bind
 * creates the record and swaps the window procedure; SubclassProc finds the record by property
 * name on each message and calls the bound handler, or the previous procedure once the binder is
 * gone. Binder and record point at each other, so whichever goes first clears the other's pointer.
 */
#include "Services/UI/Window/MessageHandlerBinder.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quaxo::services::ui::window {

struct MessageHandlerBinder::Binding {
  MessageHandlerBinder* binder = nullptr;
  WNDPROC previousProcedure = nullptr;
};

MessageHandlerBinder::MessageHandlerBinder(Handler handler) : m_handler(std::move(handler)) {}

MessageHandlerBinder::~MessageHandlerBinder() { Unbind(); }

void MessageHandlerBinder::Bind(HWND window, const char* propertyName, WNDPROC subclassProcedure) {
  if (m_binding != nullptr) throw std::runtime_error("Message handler already bound to a target.");
  if (GetPropA(window, propertyName) != nullptr)
    throw std::runtime_error(std::string("Handler already installed with name ") + propertyName);
  // Both checks come before this allocation, so a refused Bind leaves window and binder untouched.
  auto* binding = new Binding{this, nullptr};
  m_binding = binding;
  binding->previousProcedure =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProcedure)));
  SetPropA(window, propertyName, binding);
}

void MessageHandlerBinder::Unbind() {
  if (m_binding == nullptr) return;
  // The record stays on the window, because the installed subclass procedure still needs
  // previousProcedure from it.
  m_binding->binder = nullptr;
  m_binding = nullptr;
}

LRESULT MessageHandlerBinder::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           const char* propertyName) {
  auto* binding = static_cast<Binding*>(GetPropA(window, propertyName));
  if (binding == nullptr) return 0;
  // A child cut off from every root is mid-teardown: nothing may run for it, but its record
  // still goes with it below.
  const bool detachedChild =
      (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0 && GetAncestor(window, GA_ROOT) == nullptr;

  LRESULT result = 0;
  if (!detachedChild) {
    try {
      MessageHandlerBinder* binder = binding->binder;
      if (binder != nullptr && binder->m_handler) {
        result = binder->m_handler(window, message, wParam, lParam, binding->previousProcedure);
      } else if (binding->previousProcedure != nullptr) {
        result = CallWindowProcW(binding->previousProcedure, window, message, wParam, lParam);
      }
    } catch (...) {
      result = 0;
    }
  }

  // WM_NCDESTROY is the last message a window gets, so the record is freed only after the handler
  // has seen it. Clearing m_binding keeps a later Unbind from writing to the freed record.
  if (message == WM_NCDESTROY) {
    if (binding->binder != nullptr) binding->binder->m_binding = nullptr;
    RemovePropA(window, propertyName);
    delete binding;
  }
  return result;
}

}  // namespace quaxo::services::ui::window
