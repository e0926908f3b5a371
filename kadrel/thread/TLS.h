// The per-thread record: the thread's current autorelease pool and its thread object, held in
// one operating-system thread-local slot. Only its own thread touches a record, so no lock.
//
// The thread that loads the library has a static record; any other thread gets a heap record
// the first time it asks. A thread started by the library frees its record through
// ReleaseThreadRecord; for any other thread (a host thread, an RPC worker) the slot's clean-up
// function frees it when the thread ends.
#pragma once

#include "kadrel/base/IZKBase.h"

namespace kadrel::thread::TLS {

// An entry of the record, told when its thread ends.
class Base : public IZKBase {
 public:
  virtual void ThreadEnded() = 0;
};

struct Record {
  Base* pool;
  Base* thread;
};

// The calling thread's record, created on first use.
Record* Current();
// The calling thread's record, or null when it has none yet (never creates one).
Record* Peek();
// Ends the calling thread's record: the thread object first, then the pool stack; the record
// is freed and the slot cleared. The loading thread's static record is left alone.
void ReleaseThreadRecord();

}  // namespace kadrel::thread::TLS

namespace kadrel::impl {
// Cleans the loading thread's static record at process exit (thread object, then pools).
void CleanLoadingThreadRecord();
}  // namespace kadrel::impl
