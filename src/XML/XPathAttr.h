// An attribute taken by GetAttribute: its name and value, copied out of the document.
#pragma once

#include "XML/IXPathNode.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::xml {

class XPathAttr final : public IXPathNode {
 public:
  static XPathAttr* New(const kadrel::data::IZKString* name, const kadrel::data::IZKString* value);

  // An attribute is no context: the invalid result.
  IXPathResult* Evaluate(const kadrel::data::IZKString* expression) override;
  IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                             int32_t count) override;
  bool IsValid() const override { return m_value != nullptr; }
  const kadrel::data::IZKString* GetName() const override { return m_name.Get(); }
  IXPathNode* GetAttribute(const kadrel::data::IZKString* name) override;
  const kadrel::data::IZKString* GetAttributeValue(const kadrel::data::IZKString*) override { return nullptr; }
  IXPathNode* GetParent() override;
  const kadrel::data::IZKString* GetContent() override { return m_value.Get(); }
  kadrel::data::IZKList* GetChildren(const kadrel::data::IZKString* name) override;
  const kadrel::data::IZKString* GetStringValue() override { return m_value.Get(); }
  const kadrel::data::IZKString* EvaluateStringValue(const kadrel::data::IZKString*) override { return nullptr; }
  // Raises ZKUnsupportedOperation "DumpNode can not be called on an attribute".
  const kadrel::data::IZKString* DumpNode() override;
  char* GetCString() override;
  // strtod of the value's first 31 ASCII characters.
  kadrel::data::IZKNumber* GetDoubleValue() override;

 private:
  XPathAttr(const kadrel::data::IZKString* name, const kadrel::data::IZKString* value);
  ~XPathAttr() override;

  kadrel::ZKRef<const kadrel::data::IZKString> m_name;
  kadrel::ZKRef<const kadrel::data::IZKString> m_value;
};

}  // namespace quaxo::xml
