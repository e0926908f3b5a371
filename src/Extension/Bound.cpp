/*
 * Checks the version before constructing, so that each bound made through New pairs a non-null,
 * retained version with its inclusive flag.
 */
#include "Extension/Bound.h"

#include "Extension/IVersion.h"
#include "kadrel/base/Throw.h"

namespace quaxo::extension {

Bound* Bound::New(IVersion* version, bool inclusive) {
  if (version == nullptr) kadrel::base::ThrowNullPtr();
  return AutoRelease(new Bound(version, inclusive));
}

Bound::Bound(IVersion* version, bool inclusive) : m_version(Retain(version)), m_inclusive(inclusive) {}

Bound::~Bound() = default;

}  // namespace quaxo::extension
