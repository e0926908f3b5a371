#include "kadrel/base/ZKException.h"

#include "kadrel/data/IZKString.h"
#include "kadrel/util/BackTrace.h"
#include "kadrel/util/Log.h"

namespace kadrel::base {

__attribute__((noinline)) ZKException::ZKException(const data::IZKString* message)
    : m_message(message == nullptr ? nullptr : message->Clone()), m_trace(util::BackTrace::Capture()) {}

ZKException::ZKException(const ZKException& other)
    : IZKException(other),
      m_message(other.m_message == nullptr ? nullptr : other.m_message->Clone()),
      m_trace(IZKType::Retain(other.m_trace)) {}

ZKException& ZKException::operator=(const ZKException& other) {
  if (this != &other) {
    const data::IZKString* message = other.m_message == nullptr ? nullptr : other.m_message->Clone();
    IZKType::Release(m_message);
    m_message = message;
    util::BackTrace* trace = IZKType::Retain(other.m_trace);
    IZKType::Release(m_trace);
    m_trace = trace;
  }
  return *this;
}

ZKException::~ZKException() {
  IZKType::Release(m_message);
  IZKType::Release(m_trace);
}

const data::IZKString* ZKException::Message() const { return m_message; }

const util::IZKStackTrace* ZKException::Trace() const { return m_trace; }

void ZKException::Log(int32_t level) const {
  const IZKBase* self = this;
  if (m_trace != nullptr)
    util::LogAt(level, "%&: %@\nTrace: %@", self, m_message, static_cast<const IZKType*>(m_trace));
  else
    util::LogAt(level, "%&: %@", self, m_message);
}

}  // namespace kadrel::base
