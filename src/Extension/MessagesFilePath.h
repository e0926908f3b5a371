// Where an extension's messages file for a locale is.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::extension {

// The first existing one of: the messages file of the locale that
// "locale/<locale>/fallback.properties" names (its top-level INI value "fallback", used only
// when it is a plain locale name, so that it cannot lead out of the bundle), then
// "locale/<locale>/messages.properties", then "locale/messages.properties", all below
// `basePath`; null when none exists. A fallback file that cannot be read or parsed changes
// nothing. Null arguments raise ZKNullPtr. Autoreleased.
const kadrel::data::IZKString* GetMessagesFilePath(const kadrel::data::IZKString* basePath,
                                                   const kadrel::data::IZKString* locale);

// True when `name` can name a locale folder: not empty, not "." or "..", and without a path
// separator of either kind, a drive colon or a control character.
bool IsPlainLocaleName(const kadrel::data::IZKString* name);

}  // namespace quaxo::extension
