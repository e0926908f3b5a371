// The base of every exception of the system and the foundation's own kinds. Each kind is
// thrown through its function in kadrel/base/Throw.h, which formats its message.
#pragma once

#include "kadrel/base/IZKException.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::util {
class BackTrace;
}

namespace kadrel::base {

class ZKException : public IZKException {
 public:
  // Keeps the Clone of the message (a mutable message is copied, an immutable one shared) and
  // captures the calling thread's back trace.
  explicit ZKException(const data::IZKString* message);
  // Copies share the message and the trace.
  ZKException(const ZKException& other);
  ZKException& operator=(const ZKException& other);
  ~ZKException() override;

  const data::IZKString* Message() const override;
  const util::IZKStackTrace* Trace() const override;
  void Log(int32_t level) const override;

 private:
  ZKRef<const data::IZKString> m_message;
  ZKRef<util::BackTrace> m_trace;
};

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are class names
#define KADREL_EXCEPTION_KIND(Name, Parent) \
  class Name : public Parent {              \
    using ParentKind = Parent;              \
                                            \
   public:                                  \
    using ParentKind::ParentKind;           \
  }
// NOLINTEND(bugprone-macro-parentheses)

// "Out of memory"
KADREL_EXCEPTION_KIND(ZKOutOfMemory, ZKException);
// The empty message.
KADREL_EXCEPTION_KIND(ZKNullPtr, ZKException);
// "Cannot cast <%&> to <%@>"
KADREL_EXCEPTION_KIND(ZKBadCast, ZKException);
KADREL_EXCEPTION_KIND(ZKIllegalArgument, ZKException);
KADREL_EXCEPTION_KIND(ZKIllegalState, ZKException);
// The foundation's index checks give "Index out of bounds %d  [%d:%d]".
KADREL_EXCEPTION_KIND(ZKOutOfRange, ZKException);
KADREL_EXCEPTION_KIND(ZKUnsupportedOperation, ZKException);

}  // namespace kadrel::base
