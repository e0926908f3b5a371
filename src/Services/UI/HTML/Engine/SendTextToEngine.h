// The one channel from the host to an engine: a zero-terminated UTF-8 text (an id, "&&&" and a
// payload) sent as WM_COPYDATA to the extension's content view, whose procedure passes it on to
// the engine's message window (at most 200 ms; dropped until that window is known).
//
// Host thread: the send reaches the content view at once.
#pragma once

#include <string>

#include "win32posix/types.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::services::ui::html {

class IHtmlExtension;

// The result of the send; 0, with nothing sent, without an extension or content view.
LRESULT SendTextToEngine(IHtmlExtension* extension, const std::string& text);
LRESULT SendTextToEngine(IHtmlExtension* extension, const kadrel::data::IZKString* text);

}  // namespace quaxo::services::ui::html
