// The state every thread object shares: its name, its runnable and its thread-local values.
// The name is guarded by the object's own monitor; the locals belong to the thread itself.
#pragma once

#include "kadrel/base/ZKRef.h"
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
  IZKRunnable* Runnable() const override { return m_runnable.Get(); }
  data::IZKMutableMap* ThreadLocals() override;

 protected:
  // Takes over the owned `name`; retains the runnable.
  AbstractThread(const data::IZKString* name, IZKRunnable* runnable);
  ~AbstractThread() override;

  // Clears the thread-local values when there are any.
  void ClearThreadLocals();

 private:
  ZKRef<const data::IZKString> m_name;
  ZKRef<IZKRunnable> m_runnable;
  ZKRef<data::MutableMap> m_locals;
};

}  // namespace kadrel::thread
