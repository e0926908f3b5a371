/*
 * Creates the library's shared objects once, on the first call to StartUp, and arranges clean-up
 * of the loading thread's record at process exit. The work runs in the initialiser of a
 * function-local static, so a second caller, even on another thread, waits until it is finished
 * and then just gets the stored true.
 */
#include "kadrel/impl/Startup.h"

#include <cstdlib>

#include "kadrel/base/Malloc.h"
#include "kadrel/base/WinVMAlloc.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/Uint.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/StdStream.h"
#include "kadrel/thread/TLS.h"
#include "kadrel/util/ASCII.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"
#include "kadrel/util/UTF16.h"
#include "kadrel/util/UTF8.h"
#include "kadrel/win32/LocalAllocator.h"

namespace kadrel::impl {
namespace {

void CleanUpAtExit() { CleanLoadingThreadRecord(); }

void BuildPrebuiltObjects() {
  data::Int::FromInt32(0);
  data::Uint::FromUint32(0);
  // Platform names; "win32" is named twice (the platform name and the windowing system).
  for (const char* name : {"arm_64", "ppc", "x86", "x86_64", "linux", "macosx", "win32", "carbon", "gtk", "win32"}) {
    int32_t length = 0;
    while (name[length] != 0) ++length;
    // The second "win32" finds the literal of the first and adds nothing, so the ten names take at
    // most nine slots.
    ZKLiteralCache::Add(name, length);
  }
  util::ASCII::Instance();
  util::UTF8::Instance();
  util::UTF16::Instance();
  util::UTF16_Flipped::Instance();
  base::Malloc::Instance();
  win32::LocalAllocator::Instance();
  base::WinVMAlloc::Instance();
  io::StdStream::StdErr();
  util::DefaultLog();
  util::NullLog::Instance();
}

}  // namespace

bool StartUp() {
  static const bool started = [] {
    BuildPrebuiltObjects();
    // The loading thread's record, then its clean-up at exit.
    thread::TLS::Current();
    // Exit handlers and static destructors run in reverse order, so this one runs before the
    // destructors of static objects completed earlier.
    std::atexit(CleanUpAtExit);
    return true;
  }();
  return started;
}

}  // namespace kadrel::impl
