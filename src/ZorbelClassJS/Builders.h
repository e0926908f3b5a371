// The key/value trees the bridge turns into JSON. Members whose value is absent are left
// out; members come out in the foundation map's order. Results are autoreleased.
#pragma once

#include "Zorbel.h"

namespace kadrel::data {
class IZKList;
class IZKMap;
}  // namespace kadrel::data
namespace quaxo::extension {
class IBound;
}
namespace quaxo::commands {
class CmdGetHostEnvironment;
class CmdGetNetworkPreferences;
}  // namespace quaxo::commands

namespace ZorbelClassJS {

// {"version": {"major", "minor", "micro", "special"}, "inclusive"}; null for no bound.
kadrel::data::IZKMap* VersionToObject(const quaxo::extension::IBound* bound);
// {"type", "antialiasLevel", "color"}; a gradient shows its first stop only. Null for null.
kadrel::data::IZKMap* ColorToObject(const ZorbelColor* color);
// The host-environment object of a command that ran.
kadrel::data::IZKMap* HostEnvironmentToObject(const quaxo::commands::CmdGetHostEnvironment* command);
// One object per quaxo::commands::IExtensionResult of the list.
kadrel::data::IZKList* ExtensionsToList(const kadrel::data::IZKList* results);
kadrel::data::IZKMap* NetworkPreferencesToObject(const quaxo::commands::CmdGetNetworkPreferences* command);

}  // namespace ZorbelClassJS
