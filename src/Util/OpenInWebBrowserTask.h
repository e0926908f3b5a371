// Opens a URL an extension asked for in the user's default browser, through the shell, on the
// set-up thread. Only web and mail addresses are opened; nothing is reported back.
#pragma once

#include <string>

#include "Internal/ITask.h"

namespace quaxo::zorbel::util {

class OpenInWebBrowserTask final : public internal::ITask {
 public:
  // Copies the URL (UTF-8, as the engine sent it).
  explicit OpenInWebBrowserTask(const char* url) : m_url(url != nullptr ? url : "") {}

  // Hands an "http:", "https:" or "mailto:" address to the shell's open; logs a refusal.
  void Run() override;

 private:
  ~OpenInWebBrowserTask() override = default;

  std::string m_url;
  bool m_succeeded = false;
};

}  // namespace quaxo::zorbel::util
