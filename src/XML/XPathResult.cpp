/*
 * Owns the XPath object of one evaluation and hands out its nodes as wrappers. Reads go through
 * NodeSetOf, so a null object or a string, number or boolean result behaves like an empty node
 * set. A further evaluation runs from the single node through XPathNode's guarded path, where an
 * exception becomes the invalid result.
 */
#include "XML/XPathResult.h"

#include "XML/XPathEvaluator.h"
#include "XML/XPathInvalidNode.h"
#include "XML/XPathInvalidResult.h"
#include "XML/XPathNode.h"
#include "kadrel/data/MutableList.h"

namespace quaxo::xml {

XPathResult* XPathResult::New(XPathEvaluator* owner, xmlXPathObjectPtr object) {
  XPathResult* result;
  try {
    // If allocation or construction throws, no destructor will run for the result, so the object
    // is freed by hand before the exception goes on.
    result = new XPathResult(owner, object);
  } catch (...) {
    xmlXPathFreeObject(object);
    throw;
  }
  return AutoRelease(result);
}

XPathResult::XPathResult(XPathEvaluator* owner, xmlXPathObjectPtr object) : m_owner(Retain(owner)), m_object(object) {}

XPathResult::~XPathResult() {
  if (m_object != nullptr) xmlXPathFreeObject(m_object);
}

namespace {

xmlNodeSetPtr NodeSetOf(xmlXPathObjectPtr object) {
  if (object == nullptr || object->type != XPATH_NODESET) return nullptr;
  return object->nodesetval;
}

}  // namespace

xmlNodePtr FirstNodeOf(xmlXPathObjectPtr object) {
  xmlNodeSetPtr nodes = NodeSetOf(object);
  // A set can exist and still be empty, so the count is tested before the first entry is read.
  return nodes == nullptr || nodes->nodeNr < 1 ? nullptr : nodes->nodeTab[0];
}

xmlNodeSetPtr XPathResult::NodeSet() const { return NodeSetOf(m_object); }

IXPathResult* XPathResult::Evaluate(const kadrel::data::IZKString* expression) {
  return EvaluateWith(expression, nullptr, 0);
}

IXPathResult* XPathResult::EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                                        int32_t count) {
  xmlNodeSetPtr nodes = NodeSet();
  // With 0 or 2 nodes there is no single starting point, and the expression is not evaluated.
  if (nodes == nullptr || nodes->nodeNr != 1) return XPathInvalidResult::Instance();
  return XPathNode::EvaluateGuarded(m_owner.Get(), nodes->nodeTab[0], expression, variables, count);
}

kadrel::data::IZKList* XPathResult::GetNodes() {
  xmlNodeSetPtr nodes = NodeSet();
  int count = nodes == nullptr ? 0 : nodes->nodeNr;
  auto* list = kadrel::data::MutableList::New(count);
  for (int i = 0; i < count; ++i) list->Add(XPathNode::New(m_owner.Get(), m_owner->Context(), nodes->nodeTab[i]));
  return list;
}

IXPathNode* XPathResult::GetFirstNode() {
  xmlNodePtr first = FirstNodeOf(m_object);
  if (first == nullptr) return XPathInvalidNode::Instance();
  return XPathNode::New(m_owner.Get(), m_owner->Context(), first);
}

}  // namespace quaxo::xml
