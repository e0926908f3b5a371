#include "Utility/XPathStringValue.h"

#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::utility {

const kadrel::data::IZKString* XPathStringValue(const kadrel::data::IZKString* text,
                                                const kadrel::data::IZKString* expression) {
  if (text == nullptr) return nullptr;
  auto* evaluator = xml::XPathEvaluator::New(text->UTF8String());
  if (!evaluator->IsValid()) return nullptr;
  xml::IXPathResult* result = evaluator->Evaluate(expression);
  if (!result->IsValid()) return nullptr;
  xml::IXPathNode* first = result->GetFirstNode();
  if (!first->IsValid()) {
    // No node at all gives the empty text; a first node that cannot be read gives null.
    return result->GetNodes()->Count() == 0 ? kadrel::data::EmptyString() : nullptr;
  }
  return first->GetStringValue();
}

}  // namespace quaxo::utility
