// The result of one evaluation: the XPath object (owned) and the document it came from.
#pragma once

#include <libxml/xpath.h>

#include "XML/IXPathResult.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::xml {

class XPathEvaluator;

class XPathResult final : public IXPathResult {
 public:
  // Takes over `object` (may be null: an expression that could not be evaluated), also when
  // this throws.
  static XPathResult* New(XPathEvaluator* owner, xmlXPathObjectPtr object);

  // Only a result of exactly one node can serve as the context; any other gives the invalid
  // result.
  IXPathResult* Evaluate(const kadrel::data::IZKString* expression) override;
  IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                             int32_t count) override;
  bool IsValid() const override { return true; }
  kadrel::data::IZKList* GetNodes() override;
  IXPathNode* GetFirstNode() override;

 private:
  XPathResult(XPathEvaluator* owner, xmlXPathObjectPtr object);
  ~XPathResult() override;
  xmlNodeSetPtr NodeSet() const;

  kadrel::ZKRef<XPathEvaluator> m_owner;
  xmlXPathObjectPtr m_object;
};

// The first node of the object's node set; null for a null object, one of another type or an
// empty node set.
xmlNodePtr FirstNodeOf(xmlXPathObjectPtr object);

}  // namespace quaxo::xml
