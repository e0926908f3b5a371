// The invalid node: what a lookup gives when it finds nothing. One immortal object per
// process, shared by every thread; it holds no state.
#pragma once

#include "XML/IXPathNode.h"

namespace quaxo::xml {

class XPathInvalidNode final : public IXPathNode {
 public:
  static XPathInvalidNode* Instance();

  // Raise ZKIllegalState "Can't evalute an invalide node.".
  IXPathResult* Evaluate(const kadrel::data::IZKString* expression) override;
  IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                             int32_t count) override;
  const kadrel::data::IZKString* EvaluateStringValue(const kadrel::data::IZKString* expression) override;
  bool IsValid() const override { return false; }
  const kadrel::data::IZKString* GetName() const override { return nullptr; }
  IXPathNode* GetAttribute(const kadrel::data::IZKString*) override { return this; }
  const kadrel::data::IZKString* GetAttributeValue(const kadrel::data::IZKString*) override { return nullptr; }
  IXPathNode* GetParent() override { return this; }
  const kadrel::data::IZKString* GetContent() override { return nullptr; }
  kadrel::data::IZKList* GetChildren(const kadrel::data::IZKString* name) override;
  const kadrel::data::IZKString* GetStringValue() override { return nullptr; }
  const kadrel::data::IZKString* DumpNode() override { return nullptr; }
  char* GetCString() override { return nullptr; }
  kadrel::data::IZKNumber* GetDoubleValue() override { return nullptr; }
};

}  // namespace quaxo::xml
