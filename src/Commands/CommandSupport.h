// What every command does the same way: copying its text arguments, the argument checks,
// the service lookups, the host-record lookup and its INFO lines.
#pragma once

#include <cstdint>

#include "Services/Core/IServiceContext.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"

struct ExtensionRecord;
class IAppServices;

namespace quaxo::commands {

using TextRef = kadrel::ZKRef<const kadrel::data::IZKString>;

// An immutable copy of the argument (Clone); an absent argument stays absent.
TextRef CopyText(const kadrel::data::IZKString* text);

// Present and not empty.
bool HasText(const kadrel::data::IZKString* text);
// Present and not empty once white space is trimmed from both ends.
bool HasNonBlankText(const kadrel::data::IZKString* text);
// The UTF-8 form, or null for an absent text.
const char* Utf8OrNull(const kadrel::data::IZKString* text);

// The service registered under its interface's key, verified and retained:
// NoSuchServiceException for a key that is not registered, ZKBadCast for a service of
// another type.
template <class Interface>
kadrel::ZKRef<Interface> LookUpService(services::core::IServiceContext* context) {
  return kadrel::ZKRef<Interface>(kadrel::IZKType::Retain(services::core::GetServiceAs<Interface>(context)));
}

// The host record of the id; 22 "Extension not found: %@" when there is none.
ExtensionRecord* FindRecordOrThrow(IAppServices* appServices, const kadrel::data::IZKString* extensionId);

// A line on the default log only; a failure while writing it is swallowed.
void LogLine(int32_t level, const char* format, ...);

// Builds a command in the model's order: the constructor copies the arguments, `Init` runs
// the checks and the lookups; a failure in either frees the half-built command.
template <class Command, class... Arguments>
Command* BuildCommand(services::core::IServiceContext* context, Arguments&&... arguments) {
  kadrel::ZKRef<Command> command(new Command(static_cast<Arguments&&>(arguments)...));
  command->Init(context);
  return kadrel::IZKType::AutoRelease(command.Detach());
}

}  // namespace quaxo::commands
