// File-system failures raised by the system-error functions of kadrel/system/ZKSysError.h.
#pragma once

#include "kadrel/system/ZKSysError.h"

namespace kadrel::io {

KADREL_EXCEPTION_KIND(ZKFileExists, system::ZKSysError);
KADREL_EXCEPTION_KIND(ZKFileNotFound, system::ZKSysError);
KADREL_EXCEPTION_KIND(ZKDiskFull, system::ZKSysError);
// A time-out carries the message only: no domain and no code.
KADREL_EXCEPTION_KIND(ZKTimeOut, base::ZKException);

}  // namespace kadrel::io
