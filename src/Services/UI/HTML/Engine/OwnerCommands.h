// The engine commands that call only their owner, on the host thread (through
// WM_HTML_RUN_COMMAND or the script queue). Each reads its owner afresh at every run; a
// command without an owner does nothing. Create gives a command with one reference, owned by
// the caller through the out-parameter.
#pragma once

#include <cstdint>
#include <string>

#include "Services/UI/HTML/Engine/ICommand.h"

namespace quaxo::services::ui::html {

// "initContent": attaches and shows the content. Posted; no result.
class InitContentCommand final : public ICommand {
 public:
  static void Create(InitContentCommand** out, IHtmlExtension* owner);
  void Execute() override;

 private:
  explicit InitContentCommand(IHtmlExtension* owner) : ICommand(owner, CommandResultKind::none) {}
};

// "closeExtension", the engine-exit watcher and a deferred unload: the owner unloads itself.
// Posted or queued; no result.
class CloseExtensionCommand final : public ICommand {
 public:
  static void Create(CloseExtensionCommand** out, IHtmlExtension* owner);
  void Execute() override;

 private:
  explicit CloseExtensionCommand(IHtmlExtension* owner) : ICommand(owner, CommandResultKind::none) {}
};

// "resizeContent": width then height to the owner. Posted; no result.
class ResizeContentCommand final : public ICommand {
 public:
  static void Create(ResizeContentCommand** out, IHtmlExtension* owner, int32_t width, int32_t height);
  void Execute() override;

 private:
  ResizeContentCommand(IHtmlExtension* owner, int32_t width, int32_t height)
      : ICommand(owner, CommandResultKind::none), m_width(width), m_height(height) {}
  const int32_t m_width;
  const int32_t m_height;
};

// "setVerificationResult": the engine's own package check. Posted; no result.
class SetVerificationResultCommand final : public ICommand {
 public:
  static void Create(SetVerificationResultCommand** out, IHtmlExtension* owner, bool isSigned, bool isNorvaneExtension);
  void Execute() override;

 private:
  SetVerificationResultCommand(IHtmlExtension* owner, bool isSigned, bool isNorvaneExtension)
      : ICommand(owner, CommandResultKind::none), m_isSigned(isSigned), m_isNorvaneExtension(isNorvaneExtension) {}
  const uint8_t m_isSigned;
  const uint8_t m_isNorvaneExtension;
};

// "setWindowTitle": the kept title (UTF-8) to the owner. Posted; no result.
class SetWindowTitleCommand final : public ICommand {
 public:
  static void Create(SetWindowTitleCommand** out, IHtmlExtension* owner, const char* title);
  void Execute() override;

 private:
  SetWindowTitleCommand(IHtmlExtension* owner, const char* title)
      : ICommand(owner, CommandResultKind::none), m_title(title != nullptr ? title : "") {}
  const std::string m_title;
};

// "getWindowTitle": the owner's title as the text result. Sent.
class GetWindowTitleCommand final : public ICommand {
 public:
  static void Create(GetWindowTitleCommand** out, IHtmlExtension* owner);
  void Execute() override;

 private:
  explicit GetWindowTitleCommand(IHtmlExtension* owner) : ICommand(owner, CommandResultKind::text) {}
};

}  // namespace quaxo::services::ui::html
