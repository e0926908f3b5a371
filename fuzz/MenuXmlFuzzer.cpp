// The menu reader of the set-menu command over any text: the menu XML is the extension's
// text, handed over by its engine.
//
// Input: the menu XML (up to its first zero byte). Properties: the reader either refuses
// the text with 24 "Invalid MenuItem(s)" or gives a menu (empty when no item has a label) in
// which every item has a menu id and a name and each generated id is the extension's id,
// "_MenuID_" and a positive number; the menu is freed again. Limits: the input size, so one input stays fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Commands/MenuEventCommands.h"
#include "FuzzSupport.h"
#include "Internal/RecordHelpers.h"
#include "Internal/ZorbelException.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace {

constexpr size_t kMaxInputBytes = 32 * 1024;
constexpr const char* kExtensionId = "fuzz.ext";

using zorbel::fuzz::Check;

int CheckLevel(const ZorbelMenuItem* item) {
  int count = 0;
  const std::string generated = std::string(kExtensionId) + "_MenuID_";
  for (; item != nullptr; item = item->next) {
    Check(item->menuId != nullptr && item->nameUtf8 != nullptr, "every item has an id and a name");
    Check(item->extensionId == nullptr, "items carry no extension id");
    const std::string id = item->menuId;
    if (id.rfind(generated, 0) == 0 && id.size() > generated.size()) {
      const std::string number = id.substr(generated.size());
      if (number.find_first_not_of("0123456789") == std::string::npos)
        Check(std::atoi(number.c_str()) >= 1 || number.size() > 9, "generated numbers start at 1");
    }
    count += 1 + CheckLevel(item->submenu);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* zero = size == 0 ? nullptr : std::memchr(bytes, 0, size);
  const std::string text =
      zero != nullptr ? std::string(bytes, static_cast<const char*>(zero)) : std::string(bytes, size);
  const kadrel::data::IZKString* xml = nullptr;
  try {
    xml = kadrel::data::StringFromUTF8(text.c_str());
  } catch (const kadrel::base::ZKException&) {
    return 0;  // the engine's text never reaches the reader then
  }
  ZorbelMenuItem* menu = nullptr;
  try {
    menu = quaxo::commands::CmdSetPanelMenuImpl::ReadMenu(kadrel::data::StringFromUTF8(kExtensionId), xml);
  } catch (const quaxo::internal::ZorbelException& refused) {
    Check(refused.Code() == ZorbelErrorCode_invalidParam, "refusals are 24");
    Check(std::strcmp(refused.Message()->UTF8String(), "Invalid MenuItem(s)") == 0, "refusals say why");
    return 0;
  }
  CheckLevel(menu);
  FreeMenuTree(&menu);
  Check(menu == nullptr, "the menu is freed");
  return 0;
}
