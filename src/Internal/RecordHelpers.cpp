/*
 * Checks, copies, releases and describes the plain structures shared with the host: host data,
 * colours, skins and menu trees. Each kind of copy has its own release function, and the pairs
 * must not be mixed because their allocations differ: CopyColor and SystemHighlightColor go with
 * FreeColor, CopyRecordText with FreeRecordText, NewMenuItem and CopyMenuTree with FreeMenuTree.
 * The name functions return string literals, with a fallback for unknown values, so their results
 * are not null and must not be freed.
 */
#include "Internal/RecordHelpers.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

#include "Internal/Report.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/win32.h"

// Gives the number of bytes from the start of ZorbelHostData through the last field the version
// has. A version without an entry takes the next lower one: 7 ends with kyroLibPath like 6, and 25
// covers the whole struct like 20.
size_t HostDataSizeForVersion(int32_t version) {
  // The end of the last field of each version, newest first.
  struct Extent {
    int32_t version;
    size_t end;
  };
  static constexpr Extent kExtents[] = {
      {20, sizeof(ZorbelHostData)},
      {19, offsetof(ZorbelHostData, GrendGetKyroProfileAsync) + sizeof(void*)},
      {18, offsetof(ZorbelHostData, GetIngestEnvironmentStage) + sizeof(void*)},
      {17, offsetof(ZorbelHostData, NotifyPanelResult) + sizeof(void*)},
      {16, offsetof(ZorbelHostData, GetExtensionScaleFactor) + sizeof(void*)},
      {15, offsetof(ZorbelHostData, hasSystemHighlightColor) + sizeof(bool)},
      {14, offsetof(ZorbelHostData, asyncEvalScriptEnabled) + sizeof(bool)},
      {13, offsetof(ZorbelHostData, NotifyVerificationResult) + sizeof(void*)},
      {12, offsetof(ZorbelHostData, SaveWindowGeometry) + sizeof(void*)},
      {11, offsetof(ZorbelHostData, ZorbelEvalScriptAsyncFn) + sizeof(void*)},
      {10, offsetof(ZorbelHostData, initialScaleFactor) + sizeof(float)},
      {9, offsetof(ZorbelHostData, GetAppMainWindow) + sizeof(void*)},
      {8, offsetof(ZorbelHostData, reserved280) + sizeof(bool)},
      {6, offsetof(ZorbelHostData, kyroLibPath) + sizeof(void*)},
      {5, offsetof(ZorbelHostData, GetCurrentKyroUserId) + sizeof(void*)},
      {4, offsetof(ZorbelHostData, hostLumaroHtmlEngineDirectory) + sizeof(void*)},
  };
  // The first match wins, so the entries must stay in descending order; with 4 at the front, each
  // version from 4 up would get the short size.
  for (const Extent& extent : kExtents)
    if (version >= extent.version) return extent.end;
  // Versions 0 to 3 end with the last version-0 field.
  return offsetof(ZorbelHostData, ZorbelAllocateEvalScriptEngineType) + sizeof(void*);
}

// Tests only that the two enumerations lie between their first and last known values; the channels
// and the gradient are not looked at.
bool IsColorValid(const ZorbelColor* color) {
  if (color == nullptr) return false;
  bool knownType = color->type >= ZorbelColorType_None && color->type <= ZorbelColorType_Gradient;
  bool knownLevel =
      color->antialiasLevel >= ZorbelAntialiasLevel_None && color->antialiasLevel <= ZorbelAntialiasLevel_High;
  return knownType && knownLevel;
}

bool IsGradientValid(const ZorbelColor* color) {
  if (color == nullptr) return false;
  // The gradient part is read only when the type says it is there; other types pass.
  if (color->type != ZorbelColorType_Gradient) return true;
  return color->value.gradient.type == ZorbelGradientType_Linear;
}

bool IsSkinInfoValid(const ZorbelSkinInfo* skin) {
  if (skin == nullptr) return false;
  const ZorbelColor* appBar = nullptr;
  const ZorbelColor* panel = nullptr;
  // The colours are taken as a pair from one set, never one from each. The SRGB pair counts only
  // when the first pair is incomplete: if both plain colours are present but one is invalid, the
  // skin fails without a look at the SRGB pair.
  if (skin->appBarBackgroundColor != nullptr && skin->panelBackgroundColor != nullptr) {
    appBar = skin->appBarBackgroundColor;
    panel = skin->panelBackgroundColor;
  } else if (skin->appBarBackgroundColorSRGB != nullptr && skin->panelBackgroundColorSRGB != nullptr) {
    appBar = skin->appBarBackgroundColorSRGB;
    panel = skin->panelBackgroundColorSRGB;
  } else {
    return false;
  }
  return IsColorValid(panel) && IsColorValid(appBar) && IsGradientValid(panel) && IsGradientValid(appBar);
}

// Makes a deep copy: the gradient stops get an array of their own, so the copy does not depend on
// the source's lifetime. For a type other than RGB or gradient only the type and the antialias
// level are carried over.
ZorbelColor* CopyColor(const ZorbelColor* color) {
  if (color == nullptr) return nullptr;
  auto* copy = new ZorbelColor{};
  copy->type = color->type;
  copy->antialiasLevel = color->antialiasLevel;
  if (color->type == ZorbelColorType_RGB) {
    copy->value.rgb = color->value.rgb;
  } else if (color->type == ZorbelColorType_Gradient) {
    const auto& source = color->value.gradient;
    auto& target = copy->value.gradient;
    target.type = source.type;
    target.x = source.x;
    target.y = source.y;
    // A negative count would read before the array; it copies as no stops.
    if (source.arrGradientStop != nullptr && source.numStops > 0) {
      try {
        target.arrGradientStop = new ZorbelGradientStop[source.numStops];
      } catch (...) {
        // Nobody else holds the copy yet, so it has to be released here before the exception goes
        // on.
        delete copy;
        throw;
      }
      std::memcpy(target.arrGradientStop, source.arrGradientStop, sizeof(ZorbelGradientStop) * source.numStops);
      target.numStops = source.numStops;
    }
  }
  return copy;
}

ZorbelColor* SystemHighlightColor() {
  // 0x00BBGGRR
  DWORD packed = GetSysColor(COLOR_HIGHLIGHT);
  auto* color = new ZorbelColor{};
  color->type = ZorbelColorType_RGB;
  color->antialiasLevel = ZorbelAntialiasLevel_None;
  // Channels are floats from 0 to 255, not 0 to 1: 0x00D77800 gives red 0, green 120 and blue 215.
  // The packed value carries no alpha, so that is set to 255.
  color->value.rgb.red = static_cast<float>(packed & 0xFF);
  color->value.rgb.green = static_cast<float>((packed >> 8) & 0xFF);
  color->value.rgb.blue = static_cast<float>((packed >> 16) & 0xFF);
  color->value.rgb.alpha = 255;
  return color;
}

void FreeColor(ZorbelColor* color) {
  if (color == nullptr) return;
  // The type decides whether there are stops to free, so the type of a copied gradient must not be
  // changed before it gets here.
  if (color->type == ZorbelColorType_Gradient) delete[] color->value.gradient.arrGradientStop;
  delete color;
}

char* CopyRecordText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, text, size);
  return copy;
}

// Only for results of CopyRecordText. Menu item texts lie inside the item's block and
// ExtensionRecord texts in the record's store, so neither may be passed to delete[].
void FreeRecordText(char* text) { delete[] text; }

// Releases what the skin points to but not the struct itself. The pointers are nulled, so a second
// call does nothing; each field must own its colour, since one shared by two fields would be freed
// twice.
void FreeSkinInfo(ZorbelSkinInfo* skin) {
  if (skin == nullptr) return;
  FreeRecordText(skin->baseFontFamily);
  skin->baseFontFamily = nullptr;
  for (ZorbelColor** color :
       {&skin->appBarBackgroundColor, &skin->panelBackgroundColor, &skin->appBarBackgroundColorSRGB,
        &skin->panelBackgroundColorSRGB, &skin->systemHighlightColor}) {
    FreeColor(*color);
    *color = nullptr;
  }
}

namespace {

void CopyMenuList(const ZorbelMenuItem* source, ZorbelMenuItem** out) {
  // Points to where the next copy's address belongs: first the caller's pointer, then the `next`
  // of the copy just made. This keeps the order without a special case for the first item.
  ZorbelMenuItem** link = out;
  for (const ZorbelMenuItem* item = source; item != nullptr; item = item->next) {
    // Each copy is linked in before its submenu is copied, so if a later allocation throws, all
    // that was made so far can still be reached from the caller's pointer.
    auto* copy = NewMenuItem(item->menuId, item->nameUtf8, item->extensionId);
    *link = copy;
    link = &copy->next;
    if (item->submenu != nullptr) CopyMenuList(item->submenu, &copy->submenu);
    copy->enabled = item->enabled;
    copy->checked = item->checked;
  }
}

// Null becomes a bare undefined, which keeps it apart from an empty text, written as two quotes.
void AppendQuoted(std::string& text, const char* value) {
  if (value == nullptr) {
    text += "undefined";
    return;
  }
  text += '\'';
  text += value;
  text += '\'';
}

// One item with the id m1, the name Open and no extension gives [{menuId: 'm1',nameUtf8:
// 'Open',extensionId: undefined}], and an empty list gives []. Submenus nest in the same form; the
// enabled and checked flags are left out.
void AppendMenuList(std::string& text, const ZorbelMenuItem* list) {
  text += '[';
  for (const ZorbelMenuItem* item = list; item != nullptr; item = item->next) {
    if (item != list) text += ',';
    text += "{menuId: ";
    AppendQuoted(text, item->menuId);
    text += ",nameUtf8: ";
    AppendQuoted(text, item->nameUtf8);
    text += ",extensionId: ";
    AppendQuoted(text, item->extensionId);
    if (item->submenu != nullptr) {
      text += ",submenu: ";
      AppendMenuList(text, item->submenu);
    }
    text += '}';
  }
  text += ']';
}

}  // namespace

// A null source leaves the caller's pointer as it was, so it should be null beforehand. After a
// failure it may hold part of the tree, which the caller releases with FreeMenuTree.
void CopyMenuTree(const ZorbelMenuItem* source, ZorbelMenuItem** out) {
  if (source == nullptr) return;
  try {
    CopyMenuList(source, out);
  } catch (const std::exception& failure) {
    quaxo::internal::Report(kadrel::util::kLogError, "%s", failure.what());
    throw;
  }
}

// Puts the item and its texts into a single block, the texts right behind the struct. For the id
// m1, the name Open and a null extension id, 3 + 5 + 0 bytes follow the struct; the null text
// takes no room and its field stays null.
ZorbelMenuItem* NewMenuItem(const char* menuId, const char* nameUtf8, const char* extensionId) {
  const char* texts[] = {menuId, nameUtf8, extensionId};
  size_t sizes[3] = {};
  size_t bytes = sizeof(ZorbelMenuItem);
  for (size_t i = 0; i < 3; ++i) {
    if (texts[i] != nullptr) sizes[i] = std::strlen(texts[i]) + 1;
    bytes += sizes[i];
  }
  auto* item = new (::operator new(bytes)) ZorbelMenuItem{};
  char* at = reinterpret_cast<char*>(item + 1);
  char** fields[] = {&item->menuId, &item->nameUtf8, &item->extensionId};
  for (size_t i = 0; i < 3; ++i) {
    if (texts[i] == nullptr) continue;
    std::memcpy(at, texts[i], sizes[i]);
    *fields[i] = at;
    at += sizes[i];
  }
  return item;
}

// Walks along `next` and recurses only into submenus, so the stack grows with the nesting depth
// and not with the list length. The caller's pointer ends up null, which makes a repeated call
// harmless.
void FreeMenuTree(ZorbelMenuItem** list) {
  if (list == nullptr) return;
  ZorbelMenuItem* item = *list;
  while (item != nullptr) {
    // Read before the item's block is released, since the link lies inside it.
    ZorbelMenuItem* next = item->next;
    FreeMenuTree(&item->submenu);
    // The texts are in the item's block.
    item->~ZorbelMenuItem();
    ::operator delete(item);
    item = next;
  }
  *list = nullptr;
}

std::string MenuTreeToText(const ZorbelMenuItem* list) {
  std::string text;
  AppendMenuList(text, list);
  return text;
}

const char* ColorTypeName(int32_t type) {
  switch (type) {
    case ZorbelColorType_None:
      return "ZorbelColorType_None";
    case ZorbelColorType_RGB:
      return "ZorbelColorType_RGB";
    case ZorbelColorType_Gradient:
      return "ZorbelColorType_Gradient";
    default:
      return "ZorbelColorType_lastValue";
  }
}

const char* AntialiasLevelName(int32_t level) {
  switch (level) {
    case ZorbelAntialiasLevel_None:
      return "ZorbelAntialiasLevel_None";
    case ZorbelAntialiasLevel_Medium:
      return "ZorbelAntialiasLevel_Medium";
    case ZorbelAntialiasLevel_High:
      return "ZorbelAntialiasLevel_High";
    default:
      return "ZorbelAntialiasLevel_lastValue";
  }
}

const char* GradientTypeName(int32_t type) {
  return type == ZorbelGradientType_Linear ? "ZorbelGradientType_Linear" : "ZorbelGradientType_lastValue";
}

const char* StateChangeName(int32_t change) {
  switch (change) {
    case ZorbelGetFocus:
      return "ZorbelGetFocus";
    case ZorbelLoseFocus:
      return "ZorbelLoseFocus";
    case ZorbelGoOffline:
      return "ZorbelGoOffline";
    case ZorbelGoOnline:
      return "ZorbelGoOnline";
    case ZorbelReskin:
      return "ZorbelReskin";
    default:
      return "ZorbelStateChange_lastValue";
  }
}

// Known types give the short name without the enumeration's prefix, unlike the functions above;
// only the fallback carries it.
const char* WindowTypeName(int32_t type) {
  switch (type) {
    case ZorbelWindowType_Panel:
      return "Panel";
    case ZorbelWindowType_ModalDialog:
      return "ModalDialog";
    case ZorbelWindowType_Modeless:
      return "Modeless";
    case ZorbelWindowType_Tooltip:
      return "Tooltip";
    case ZorbelWindowType_Custom:
      return "Custom";
    case ZorbelWindowType_Embedded:
      return "Embedded";
    case ZorbelWindowType_Dashboard:
      return "Dashboard";
    default:
      return "ZorbelWindowType_lastValue";
  }
}
