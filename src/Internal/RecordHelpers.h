// Helpers over the plain records of the exported interface: validity tests, deep copies and
// their releases, the debug text of a menu list and the names of the record enumerations.
// A record a helper returns is newly allocated and owned by the caller, who gives it back to
// the matching release helper. Any thread may call them on records it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Zorbel.h"

// The bytes of a host-data record that its version defines (the end of its last field that
// the version has); a negative version defines the version-0 fields, one above 20 the whole
// record.
size_t HostDataSizeForVersion(int32_t version);

// True when the application-bar and panel colours (else their sRGB twins, when the first pair
// is incomplete) are both valid colours with a valid gradient. Null is invalid.
bool IsSkinInfoValid(const ZorbelSkinInfo* skin);
// Type and antialias level are known values. Null is invalid.
bool IsColorValid(const ZorbelColor* color);
// True for every colour but a gradient whose gradient type is not Linear. Null is invalid.
bool IsGradientValid(const ZorbelColor* color);

// Deep copy (null for null); a gradient copies its stops only when it has a stop array and a
// positive stop count, else it gets 0 stops and no array.
ZorbelColor* CopyColor(const ZorbelColor* color);
// The system colour of selected items as an RGB colour, alpha 255, antialias None.
ZorbelColor* SystemHighlightColor();
// Releases a colour made by CopyColor or SystemHighlightColor, with its stops. Null is ignored.
void FreeColor(ZorbelColor* color);
// Releases the font-family text and the colours of a skin record the library built (texts by
// CopyRecordText, colours by CopyColor) and clears those fields; the record itself stays the
// owner's. Null is ignored.
void FreeSkinInfo(ZorbelSkinInfo* skin);

// A copy of a record text that FreeRecordText releases; null stays null.
char* CopyRecordText(const char* text);
void FreeRecordText(char* text);

// A menu item (disabled, unchecked, unlinked) with copies of its texts (nulls stay null) in one
// block: menus are copied by the thousand at set-up and freed together at teardown. The texts
// belong to the block, so they are never replaced; FreeMenuTree releases the item.
ZorbelMenuItem* NewMenuItem(const char* menuId, const char* nameUtf8, const char* extensionId);
// Deep copy of a menu list with its nested lists, stored through `out` (untouched for a null
// source). On an allocation failure the failure is logged at ERROR and raised again; the
// entries copied so far stay linked at `out`.
void CopyMenuTree(const ZorbelMenuItem* source, ZorbelMenuItem** out);
// Releases a list of items made by NewMenuItem or CopyMenuTree and sets the list pointer to null.
void FreeMenuTree(ZorbelMenuItem** list);
// "[{menuId: 'a',nameUtf8: 'b',extensionId: undefined}]" for the menu callbacks' log lines.
std::string MenuTreeToText(const ZorbelMenuItem* list);

// "ZorbelColorType_RGB" ...; "ZorbelColorType_lastValue" for another value.
const char* ColorTypeName(int32_t type);
// "ZorbelAntialiasLevel_High" ...; "ZorbelAntialiasLevel_lastValue" for another value.
const char* AntialiasLevelName(int32_t level);
// "ZorbelGradientType_Linear"; "ZorbelGradientType_lastValue" for another value.
const char* GradientTypeName(int32_t type);
// "ZorbelReskin" ...; "ZorbelStateChange_lastValue" for another value.
const char* StateChangeName(int32_t change);
// "Panel", "ModalDialog" ... for one bit; "ZorbelWindowType_lastValue" for anything else.
const char* WindowTypeName(int32_t type);
