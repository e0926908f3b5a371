// Names of the result codes for log lines.
#pragma once

#include <string>

#include "Zorbel.h"

// The identifier of a named code ("ZorbelErrorCode_invalidParam" for 24), else
// "ZorbelErrorCode_unknown" (40, 57 and above, negative values and the gaps). Never fails.
std::string ErrorCodeName(ZorbelErrorCode code);
