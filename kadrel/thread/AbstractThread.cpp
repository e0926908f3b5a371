#include "kadrel/thread/AbstractThread.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/thread/IZKRunnable.h"
#include "kadrel/thread/ZKSynchronized.h"

namespace kadrel::thread {

AbstractThread::AbstractThread(const data::IZKString* name, IZKRunnable* runnable)
    : m_name(name), m_runnable(IZKType::Retain(runnable)) {}

AbstractThread::~AbstractThread() {
  IZKType::Release(m_locals);
  IZKType::Release(m_runnable);
  IZKType::Release(m_name);
}

const data::IZKString* AbstractThread::Name() const {
  ZKSynchronized lock(this);
  return IZKType::AutoRelease(IZKType::Retain(m_name));
}

void AbstractThread::SetName(const data::IZKString* name) {
  if (name == nullptr) base::ThrowNullPtr();
  data::IZKString* copy = name->Clone();
  ZKSynchronized lock(this);
  // Autoreleased, not released: a caller of Name on another thread may still read it.
  IZKType::AutoRelease(m_name);
  m_name = copy;
}

data::IZKMutableMap* AbstractThread::ThreadLocals() {
  if (m_locals == nullptr) data::MutableMap::Create(&m_locals);
  return m_locals;
}

void AbstractThread::ClearThreadLocals() {
  if (m_locals != nullptr) m_locals->Clear();
}

}  // namespace kadrel::thread
