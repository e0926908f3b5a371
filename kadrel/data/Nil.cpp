/*
 * Provides one shared null object, built by a function-local static whose initialization is
 * thread-safe.
 */
#include "kadrel/data/Nil.h"

#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/impl/Immortal.h"

namespace kadrel::data {

Nil* Nil::Instance() {
  static impl::Immortal<Nil> nil;
  return nil.Get();
}

void Nil::Describe(IZKStringAppender* out) const { out->AppendASCII("null", 4); }

}  // namespace kadrel::data
