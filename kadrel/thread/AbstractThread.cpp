/*
 * Keeps a thread's name, runnable and local values, with the name exchanged under the object's
 * monitor and the locals created when first needed.
 */
#include "kadrel/thread/AbstractThread.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/thread/IZKRunnable.h"
#include "kadrel/thread/ZKSynchronized.h"

namespace kadrel::thread {

AbstractThread::AbstractThread(const data::IZKString* name, IZKRunnable* runnable)
    : m_name(name), m_runnable(IZKType::Retain(runnable)) {}

AbstractThread::~AbstractThread() = default;

const data::IZKString* AbstractThread::Name() const {
  ZKSynchronized lock(this);
  // The extra reference is taken while the lock is held, so SetName cannot drop the string between
  // reading and retaining it.
  return IZKType::AutoRelease(m_name.Retained());
}

void AbstractThread::SetName(const data::IZKString* name) {
  if (name == nullptr) base::ThrowNullPtr();
  // Copied before locking, so a failing copy leaves the old name in place.
  data::IZKString* copy = name->Clone();
  ZKSynchronized lock(this);
  // Autoreleased, not released: a caller of Name on another thread may still read it.
  IZKType::AutoRelease(m_name.Detach());
  m_name.Reset(copy);
}

data::IZKMutableMap* AbstractThread::ThreadLocals() {
  if (!m_locals) data::MutableMap::Create(m_locals.Out());
  return m_locals.Get();
}

void AbstractThread::ClearThreadLocals() {
  // The map itself stays, so pointers from ThreadLocals remain valid.
  if (m_locals) m_locals->Clear();
}

}  // namespace kadrel::thread
