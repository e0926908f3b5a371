/*
 * Serves as the result of an evaluation that could not run: reading its nodes gives nothing found,
 * while evaluating further from it raises an exception.
 */
#include "XML/XPathInvalidResult.h"

#include "XML/XPathInvalidNode.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/List.h"
#include "kadrel/impl/Immortal.h"

namespace quaxo::xml {

XPathInvalidResult* XPathInvalidResult::Instance() {
  static kadrel::impl::Immortal<XPathInvalidResult> instance;
  return instance.Get();
}

IXPathResult* XPathInvalidResult::Evaluate(const kadrel::data::IZKString*) {
  kadrel::base::ThrowIllegalState("Can't evaluate an invalide result.");
}

IXPathResult* XPathInvalidResult::EvaluateWith(const kadrel::data::IZKString*, const XPathVariable*, int32_t) {
  kadrel::base::ThrowIllegalState("Can't evaluate an invalide result.");
}

kadrel::data::IZKList* XPathInvalidResult::GetNodes() { return kadrel::data::List::NewWithItems(0, nullptr); }

// The invalid node rather than null, so a chained call such as GetFirstNode()->IsValid() works and
// answers false.
IXPathNode* XPathInvalidResult::GetFirstNode() { return XPathInvalidNode::Instance(); }

}  // namespace quaxo::xml
