// The Windows API subset of the library, implemented on POSIX by libwin32posix.so.
// Code outside platform/ includes this header (or one area header) and reaches the
// operating system only through it.
#pragma once

#include "win32posix/bcrypt.h"
#include "win32posix/debug.h"
#include "win32posix/dpi.h"
#include "win32posix/environment.h"
#include "win32posix/errors.h"
#include "win32posix/files.h"
#include "win32posix/folders.h"
#include "win32posix/gdi.h"
#include "win32posix/handles.h"
#include "win32posix/memory.h"
#include "win32posix/modules.h"
#include "win32posix/paths.h"
#include "win32posix/processes.h"
#include "win32posix/registry.h"
#include "win32posix/rpc.h"
#include "win32posix/shell.h"
#include "win32posix/sync.h"
#include "win32posix/system.h"
#include "win32posix/text.h"
#include "win32posix/threads.h"
#include "win32posix/timing.h"
#include "win32posix/types.h"
#include "win32posix/user.h"
#include "win32posix/wincrypt.h"
