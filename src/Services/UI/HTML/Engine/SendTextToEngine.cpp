/*
 * Wraps a text in a COPYDATASTRUCT and sends it to the extension's content view; the string-object
 * overload converts to UTF-8 and calls the other.
 */
#include "Services/UI/HTML/Engine/SendTextToEngine.h"

#include "Services/UI/HTML/HtmlExtension/IHtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {

LRESULT SendTextToEngine(IHtmlExtension* extension, const std::string& text) {
  HWND contentView = extension != nullptr ? extension->GetContentView() : nullptr;
  if (contentView == nullptr) return 0;
  COPYDATASTRUCT copy{};
  copy.dwData = 0;
  // The terminating zero is counted too: "ab" goes out as 3 bytes.
  copy.cbData = static_cast<DWORD>(text.size() + 1);
  copy.lpData = const_cast<char*>(text.c_str());
  // The send must be synchronous, since lpData points into the caller's text and the structure is
  // a local.
  return SendMessageW(contentView, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

LRESULT SendTextToEngine(IHtmlExtension* extension, const kadrel::data::IZKString* text) {
  kadrel::base::AutoReleasePoolScope pool;
  return SendTextToEngine(extension, std::string(text != nullptr ? text->UTF8String() : ""));
}

}  // namespace quaxo::services::ui::html
