/*
 * Runs each command as one call on its owner: Execute tests the owner, then forwards the values
 * the constructor stored, so the real work happens in the extension. Create only builds the object
 * and does not call the owner. The two title commands also convert between UTF-8 text and string
 * objects, and hold a pool open around the owner's call for that.
 */
#include "Services/UI/HTML/Engine/OwnerCommands.h"

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::services::ui::html {

void InitContentCommand::Create(InitContentCommand** out, IHtmlExtension* owner) {
  *out = new InitContentCommand(owner);
}

void InitContentCommand::Execute() {
  if (m_owner) m_owner->InitContent();
}

void CloseExtensionCommand::Create(CloseExtensionCommand** out, IHtmlExtension* owner) {
  *out = new CloseExtensionCommand(owner);
}

void CloseExtensionCommand::Execute() {
  if (m_owner) m_owner->UnloadSelf();
}

void ResizeContentCommand::Create(ResizeContentCommand** out, IHtmlExtension* owner, int32_t width, int32_t height) {
  *out = new ResizeContentCommand(owner, width, height);
}

void ResizeContentCommand::Execute() {
  if (m_owner) m_owner->ResizeContent(m_width, m_height);
}

void SetVerificationResultCommand::Create(SetVerificationResultCommand** out, IHtmlExtension* owner, bool isSigned,
                                          bool isNorvaneExtension) {
  *out = new SetVerificationResultCommand(owner, isSigned, isNorvaneExtension);
}

void SetVerificationResultCommand::Execute() {
  // The flags are stored as bytes, and the comparison with zero turns them back into bools.
  if (m_owner) m_owner->SetVerificationResult(m_isSigned != 0, m_isNorvaneExtension != 0);
}

void SetWindowTitleCommand::Create(SetWindowTitleCommand** out, IHtmlExtension* owner, const char* title) {
  *out = new SetWindowTitleCommand(owner, title);
}

void SetWindowTitleCommand::Execute() {
  if (!m_owner) return;
  // The owner's title calls make autoreleased strings; the runner's pool may not be ours.
  kadrel::base::AutoReleasePoolScope pool;
  m_owner->SetTitle(kadrel::data::StringFromUTF8(m_title.c_str()));
}

void GetWindowTitleCommand::Create(GetWindowTitleCommand** out, IHtmlExtension* owner) {
  *out = new GetWindowTitleCommand(owner);
}

void GetWindowTitleCommand::Execute() {
  if (!m_owner) return;
  // The pool must stay open until the text is copied into m_textResult, because the title is
  // autoreleased. A null title gives an empty result.
  kadrel::base::AutoReleasePoolScope pool;
  const kadrel::data::IZKString* title = m_owner->GetTitle();
  m_textResult = title != nullptr ? title->UTF8String() : "";
}

}  // namespace quaxo::services::ui::html
