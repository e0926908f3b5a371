/*
 * Pairs a runtime name with its version range, cloning the name and retaining the range; a null in
 * either place is stored as it is.
 */
#include "Extension/Runtime.h"

#include "Extension/IVersionRange.h"
#include "kadrel/data/IZKString.h"

namespace quaxo::extension {

Runtime* Runtime::New(const kadrel::data::IZKString* name, IVersionRange* range) {
  return AutoRelease(new Runtime(name, range));
}

Runtime::Runtime(const kadrel::data::IZKString* name, IVersionRange* range)
    : m_name(name == nullptr ? nullptr : name->Clone()), m_range(Retain(range)) {}

Runtime::~Runtime() = default;

}  // namespace quaxo::extension
