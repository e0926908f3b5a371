// The state every thread object shares: its name, its runnable and its thread-local values.
// The name is guarded by the object's own monitor; the locals belong to the thread itself.
#pragma once

#include "kadrel/thread/IZKThread.h"
#include "kadrel/thread/TLS.h"

namespace kadrel::data {
class MutableMap;
}

namespace kadrel::thread {

class AbstractThread : public IZKThread, public TLS::Base {
 public:
  const data::IZKString* Name() const override;
  void SetName(const data::IZKString* name) override;
  IZKRunnable* Runnable() const override { return m_runnable; }
  data::IZKMutableMap* ThreadLocals() override;

 protected:
  // Takes over the owned `name`; retains the runnable.
  AbstractThread(const data::IZKString* name, IZKRunnable* runnable);
  ~AbstractThread() override;

  // Clears the thread-local values when there are any.
  void ClearThreadLocals();

 private:
  const data::IZKString* m_name;
  IZKRunnable* m_runnable;
  data::MutableMap* m_locals = nullptr;
};

}  // namespace kadrel::thread
