/*
 * Gives each truth value one shared object, built once by a thread-safe function-local static, so
 * pointer comparison is enough.
 */
#include "kadrel/data/Bool.h"

#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/impl/Immortal.h"

namespace kadrel::data {

Bool* Bool::True() {
  static impl::Immortal<Bool> value(true);
  return value.Get();
}

Bool* Bool::False() {
  static impl::Immortal<Bool> value(false);
  return value.Get();
}

// Higher bits are ignored: 256 gives False, -1 gives True.
Bool* Bool::FromBool(int value) { return (value & 0xFF) != 0 ? True() : False(); }

void Bool::Describe(IZKStringAppender* out) const {
  if (m_value) {
    out->AppendASCII("true", 4);
  } else {
    out->AppendASCII("false", 5);
  }
}

}  // namespace kadrel::data
