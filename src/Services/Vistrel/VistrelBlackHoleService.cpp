/*
 * Implements the interface with empty bodies, so callers can log without testing whether a session
 * exists. The group id -1 is also what VistrelService::NewDataGroup returns when it may not send.
 */
#include "Services/Vistrel/VistrelBlackHoleService.h"

namespace quaxo::services::vistrel {

VistrelBlackHoleService* VistrelBlackHoleService::New() { return AutoRelease(new VistrelBlackHoleService()); }

void VistrelBlackHoleService::Activate(core::IServiceContext*) {}

void VistrelBlackHoleService::Deactivate(core::IServiceContext*) {}

void VistrelBlackHoleService::LogEvent(const char*, const char*, const char*) {}

int32_t VistrelBlackHoleService::NewDataGroup(const char*, const char*, const char*) { return -1; }

void VistrelBlackHoleService::AddToGroup(int32_t, const char*, const char*) {}

bool VistrelBlackHoleService::GetVistrelOptInState() { return false; }

}  // namespace quaxo::services::vistrel
