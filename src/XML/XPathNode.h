// An element, text or other node of a document. Retains the document's evaluator, so the
// document lives as long as the node.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "XML/IXPathNode.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::xml {

class XPathEvaluator;

class XPathNode final : public IXPathNode {
 public:
  // A null owner, context or node raises ZKNullPtr.
  static XPathNode* New(XPathEvaluator* owner, xmlXPathContextPtr context, xmlNodePtr node);
  // Evaluates with `node` as the current node. Any exception is logged ("Exception occured
  // during XPath evaluation" at ERROR) and gives the invalid result.
  static IXPathResult* EvaluateGuarded(XPathEvaluator* owner, xmlNodePtr node,
                                       const kadrel::data::IZKString* expression,
                                       const XPathVariable* variables = nullptr, int32_t count = 0);

  IXPathResult* Evaluate(const kadrel::data::IZKString* expression) override;
  IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                             int32_t count) override;
  bool IsValid() const override { return m_node != nullptr; }
  const kadrel::data::IZKString* GetName() const override;
  IXPathNode* GetAttribute(const kadrel::data::IZKString* name) override;
  const kadrel::data::IZKString* GetAttributeValue(const kadrel::data::IZKString* name) override;
  IXPathNode* GetParent() override;
  const kadrel::data::IZKString* GetContent() override;
  kadrel::data::IZKList* GetChildren(const kadrel::data::IZKString* name) override;
  const kadrel::data::IZKString* GetStringValue() override;
  const kadrel::data::IZKString* EvaluateStringValue(const kadrel::data::IZKString* expression) override;
  const kadrel::data::IZKString* DumpNode() override;
  char* GetCString() override;
  kadrel::data::IZKNumber* GetDoubleValue() override;

 private:
  XPathNode(XPathEvaluator* owner, xmlXPathContextPtr context, xmlNodePtr node);
  ~XPathNode() override;

  // Made at the first GetName: the readers wrap many nodes and ask few of them their name.
  mutable kadrel::ZKRef<const kadrel::data::IZKString> m_name;
  xmlNodePtr m_node;
  xmlXPathContextPtr m_context;
  kadrel::ZKRef<XPathEvaluator> m_owner;
};

}  // namespace quaxo::xml
