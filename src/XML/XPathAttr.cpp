/*
 * Answers node calls from two retained strings, without reference to the document they came from.
 * A null value marks the attribute as not valid, and the value getters then give null. Calls that
 * would lead on to other nodes return the shared invalid objects or an empty list instead of null,
 * so chained calls keep working.
 */
#include "XML/XPathAttr.h"

#include <cstring>

#include "XML/XPathInvalidNode.h"
#include "XML/XPathInvalidResult.h"
#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/List.h"
#include "kadrel/data/StringOperations.h"

namespace quaxo::xml {

XPathAttr* XPathAttr::New(const kadrel::data::IZKString* name, const kadrel::data::IZKString* value) {
  return AutoRelease(new XPathAttr(name, value));
}

XPathAttr::XPathAttr(const kadrel::data::IZKString* name, const kadrel::data::IZKString* value)
    : m_name(Retain(name)), m_value(Retain(value)) {}

XPathAttr::~XPathAttr() = default;

IXPathResult* XPathAttr::Evaluate(const kadrel::data::IZKString*) { return XPathInvalidResult::Instance(); }

IXPathResult* XPathAttr::EvaluateWith(const kadrel::data::IZKString*, const XPathVariable*, int32_t) {
  return XPathInvalidResult::Instance();
}

IXPathNode* XPathAttr::GetAttribute(const kadrel::data::IZKString*) { return XPathInvalidNode::Instance(); }

IXPathNode* XPathAttr::GetParent() { return XPathInvalidNode::Instance(); }

kadrel::data::IZKList* XPathAttr::GetChildren(const kadrel::data::IZKString*) {
  return kadrel::data::List::NewWithItems(0, nullptr);
}

const kadrel::data::IZKString* XPathAttr::DumpNode() {
  // Raises instead of returning null, unlike the other calls that an attribute cannot serve.
  kadrel::base::ThrowUnsupportedOperation("DumpNode can not be called on an attribute");
}

char* XPathAttr::GetCString() {
  if (m_value == nullptr) return nullptr;
  const char* text = m_value->UTF8String();
  size_t length = std::strlen(text);
  // The extra byte holds the terminator, which the copy below takes along; an empty value thus
  // gives a one-byte string, not null.
  auto* copy = static_cast<char*>(kadrel::base::CheckedCalloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

kadrel::data::IZKNumber* XPathAttr::GetDoubleValue() {
  // Null means there is no value at all; a value that is present goes through the conversion
  // whatever its text.
  if (m_value == nullptr) return nullptr;
  return kadrel::data::Double::FromDouble(kadrel::data::DoubleValue(m_value.Get()));
}

}  // namespace quaxo::xml
