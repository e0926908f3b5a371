// A named system thread that runs one runnable inside its own autorelease pool. Any thread may
// call the operations except `ThreadLocals`, which is meant for the thread itself.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKMutableMap;
class IZKString;
}  // namespace kadrel::data

namespace kadrel::thread {

class IZKRunnable;

class IZKThread : public IZKType {
 public:
  // The name, retained and autoreleased for the caller; null when there is none.
  virtual const data::IZKString* Name() const = 0;
  // Stores an immutable copy; null throws ZKNullPtr. The system thread keeps the name it was
  // given at start.
  virtual void SetName(const data::IZKString* name) = 0;
  virtual bool IsRunning() const = 0;
  // 0.0 idle, 0.5 normal, 1.0 time-critical.
  virtual double GetPriority() const = 0;
  // From 0 to 1; outside throws ZKIllegalArgument "Bad priority: %f".
  virtual void SetPriority(double priority) = 0;
  // Waits without limit for the thread to end; returns at once on the thread itself.
  virtual void Join() = 0;
  // Waits at most `seconds`: WAIT_OBJECT_0 (0) when the thread ended, WAIT_TIMEOUT (258) else.
  virtual uint32_t JoinFor(double seconds) = 0;
  virtual IZKRunnable* Runnable() const = 0;
  // The thread's map of thread-local values, made empty on first request; no lock.
  virtual data::IZKMutableMap* ThreadLocals() = 0;
};

}  // namespace kadrel::thread
