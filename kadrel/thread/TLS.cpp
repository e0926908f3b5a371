#include "kadrel/thread/TLS.h"

#include "kadrel/base/Fatal.h"
#include "win32posix/win32.h"

namespace kadrel::thread::TLS {
namespace {

Record g_loadingThreadRecord{};
// A cache of the slot's value for this thread, kept equal to it, so the common lookup is one
// read of a C++ thread-local instead of a call into the platform layer.
thread_local Record* t_record = nullptr;

void WINAPI ThreadEndedCleanup(PVOID value);

DWORD Slot() {
  // The first thread to ask is the one that loads the library (static initialisation).
  static const DWORD slot = [] {
    DWORD allocated = FlsAlloc(ThreadEndedCleanup);
    if (allocated == FLS_OUT_OF_INDEXES) base::FatalError("kadrel::thread::TLS", "no thread-local slot");
    FlsSetValue(allocated, &g_loadingThreadRecord);
    return allocated;
  }();
  return slot;
}

void EndEntry(Base*& entry) {
  Base* ending = entry;
  if (ending == nullptr) return;
  ending->ThreadEnded();
  entry = nullptr;
}

// Thread object first, then the pool stack; with the record still reachable through the slot,
// so that destructors run by the drain find their pool.
void CleanRecord(Record* record, const char* place) {
  base::RunOrDie(place, [record] {
    EndEntry(record->thread);
    EndEntry(record->pool);
  });
}

void SetRecord(DWORD slot, Record* record) {
  FlsSetValue(slot, record);
  t_record = record;
}

void EndRecord(Record* record, const char* place) {
  DWORD slot = Slot();
  SetRecord(slot, record);
  CleanRecord(record, place);
  SetRecord(slot, nullptr);
  if (record != &g_loadingThreadRecord) delete record;
}

// Runs at the end of a thread that still has a record: one the library did not start.
void WINAPI ThreadEndedCleanup(PVOID value) {
  if (value != nullptr) EndRecord(static_cast<Record*>(value), "kadrel::thread::TLS::ThreadEnded");
}

}  // namespace

Record* Peek() {
  Record* record = t_record;
  if (record == nullptr) {
    record = static_cast<Record*>(FlsGetValue(Slot()));
    t_record = record;
  }
  return record;
}

Record* Current() {
  Record* record = Peek();
  if (record == nullptr) {
    record = new Record{};
    SetRecord(Slot(), record);
  }
  return record;
}

void ReleaseThreadRecord() {
  Record* record = Peek();
  if (record == &g_loadingThreadRecord) return;
  if (record == nullptr) {
    SetRecord(Slot(), nullptr);
    return;
  }
  EndRecord(record, "kadrel::thread::TLS::ReleaseThreadRecord");
}

}  // namespace kadrel::thread::TLS

namespace kadrel::impl {

void CleanLoadingThreadRecord() {
  thread::TLS::Record* record = &thread::TLS::g_loadingThreadRecord;
  thread::TLS::CleanRecord(record, "kadrel::thread::TLS::ProcessExit");
}

}  // namespace kadrel::impl
