#include "XML/XPathInvalidNode.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/List.h"
#include "kadrel/impl/Immortal.h"

namespace quaxo::xml {

XPathInvalidNode* XPathInvalidNode::Instance() {
  // A function-local static is built once, at the first call, even when several threads arrive
  // together.
  static kadrel::impl::Immortal<XPathInvalidNode> instance;
  return instance.Get();
}

IXPathResult* XPathInvalidNode::Evaluate(const kadrel::data::IZKString*) {
  kadrel::base::ThrowIllegalState("Can't evalute an invalide node.");
}

IXPathResult* XPathInvalidNode::EvaluateWith(const kadrel::data::IZKString*, const XPathVariable*, int32_t) {
  kadrel::base::ThrowIllegalState("Can't evalute an invalide node.");
}

const kadrel::data::IZKString* XPathInvalidNode::EvaluateStringValue(const kadrel::data::IZKString*) {
  kadrel::base::ThrowIllegalState("Can't evalute an invalide node.");
}

kadrel::data::IZKList* XPathInvalidNode::GetChildren(const kadrel::data::IZKString*) {
  // Empty rather than null, so a caller can loop over it unchecked.
  return kadrel::data::List::NewWithItems(0, nullptr);
}

}  // namespace quaxo::xml
