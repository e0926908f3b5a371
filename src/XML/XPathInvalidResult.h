// The invalid result: what an evaluation gives on a document that is not valid, or on a
// context that is not exactly one node. One immortal object per process, shared by every
// thread; it holds no state.
#pragma once

#include "XML/IXPathResult.h"

namespace quaxo::xml {

class XPathInvalidResult final : public IXPathResult {
 public:
  static XPathInvalidResult* Instance();

  // Raises ZKIllegalState "Can't evaluate an invalide result.".
  IXPathResult* Evaluate(const kadrel::data::IZKString* expression) override;
  IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                             int32_t count) override;
  bool IsValid() const override { return false; }
  kadrel::data::IZKList* GetNodes() override;
  IXPathNode* GetFirstNode() override;
};

}  // namespace quaxo::xml
