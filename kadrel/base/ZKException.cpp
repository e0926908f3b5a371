/*
 * Implements the exception value that is copied as it is thrown: it owns one reference to its
 * message and one to its trace, and copying adds references instead of capturing again, so a copy
 * still shows where the first exception was made.
 */
#include "kadrel/base/ZKException.h"

#include "kadrel/data/IZKString.h"
#include "kadrel/util/BackTrace.h"
#include "kadrel/util/Log.h"

namespace kadrel::base {

__attribute__((noinline)) ZKException::ZKException(const data::IZKString* message)
    : m_message(message == nullptr ? nullptr : message->Clone()), m_trace(util::BackTrace::Capture()) {}

ZKException::ZKException(const ZKException& other)
    : IZKException(other),
      m_message(other.m_message ? other.m_message->Clone() : nullptr),
      m_trace(other.m_trace.Retained()) {}

ZKException& ZKException::operator=(const ZKException& other) {
  if (this != &other) {
    m_message.Reset(other.m_message ? other.m_message->Clone() : nullptr);
    m_trace.ResetRetaining(other.m_trace.Get());
  }
  return *this;
}

// Defined here because releasing m_trace needs the complete BackTrace type, which the header only
// forward-declares.
ZKException::~ZKException() = default;

const data::IZKString* ZKException::Message() const { return m_message.Get(); }

const util::IZKStackTrace* ZKException::Trace() const { return m_trace.Get(); }

void ZKException::Log(int32_t level) const {
  // A variadic call converts no pointers, so the arguments are cast beforehand to the base types
  // through which the formatter reads them.
  const IZKBase* self = this;
  if (m_trace != nullptr)
    util::LogAt(level, "%&: %@\nTrace: %@", self, m_message.Get(), static_cast<const IZKType*>(m_trace.Get()));
  else
    util::LogAt(level, "%&: %@", self, m_message.Get());
}

}  // namespace kadrel::base
