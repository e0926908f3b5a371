/*
 * Checks the address against three allowed prefixes and only then passes it to the shell. A
 * refused address and a failed shell call each end in an error report, not an exception.
 */
#include "Util/OpenInWebBrowserTask.h"

#include <cstdint>
#include <string_view>

#include "Internal/Report.h"
#include "win32posix/win32.h"

namespace quaxo::zorbel::util {
namespace {

bool StartsWithIgnoringCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The shell would open anything else too: local files, programs, other schemes.
bool IsWebOrMailAddress(const std::string& url) {
  return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://") ||
         StartsWithIgnoringCase(url, "mailto:");
}

}  // namespace

void OpenInWebBrowserTask::Run() {
  if (!IsWebOrMailAddress(m_url)) {
    internal::ReportError("OpenInWebBrowserTask refused to open an address that is not http, https or mailto");
    return;
  }
  auto result =
      reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", m_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteA returns a value above 32 on success; smaller values are error codes, which is
  // why the handle is read as an integer.
  if (result > 32) {
    m_succeeded = true;
    return;
  }
  internal::ReportError("OpenInWebBrowserTask ShellExecuteA invocation failed - error code:%d",
                        static_cast<int>(result));
}

}  // namespace quaxo::zorbel::util
