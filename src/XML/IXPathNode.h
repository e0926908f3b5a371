// One node of a parsed document (element, text, attribute, ...), or the invalid node.
#pragma once

#include "XML/IXPathEvaluator.h"

namespace kadrel::data {
class IZKList;
class IZKNumber;
}  // namespace kadrel::data

namespace quaxo::xml {

class IXPathNode : public IXPathEvaluator {
 public:
  // The node's name, or null.
  virtual const kadrel::data::IZKString* GetName() const = 0;
  // The attribute of that name, or the invalid node.
  virtual IXPathNode* GetAttribute(const kadrel::data::IZKString* name) = 0;
  // That attribute's string value, or null when there is none: what GetAttribute's node would
  // give, without making the node.
  virtual const kadrel::data::IZKString* GetAttributeValue(const kadrel::data::IZKString* name) = 0;
  // The parent node, or the invalid node.
  virtual IXPathNode* GetParent() = 0;
  // An element's descendant text; for a text or CDATA node, its text and that of the text and
  // CDATA siblings after it (comments, processing instructions and elements left out).
  virtual const kadrel::data::IZKString* GetContent() = 0;
  // The element children of that name (exact, case-sensitive), in document order.
  virtual kadrel::data::IZKList* GetChildren(const kadrel::data::IZKString* name) = 0;
  // The XPath string value, or null.
  virtual const kadrel::data::IZKString* GetStringValue() = 0;
  // What Evaluate(expression)->GetFirstNode()->GetStringValue() gives, without making the
  // result and the node: the string value of the first node selected, or null.
  virtual const kadrel::data::IZKString* EvaluateStringValue(const kadrel::data::IZKString* expression) = 0;
  // The node serialised as XML, or null.
  virtual const kadrel::data::IZKString* DumpNode() = 0;
  // A zero-terminated UTF-8 copy of the string value, or null. The caller frees it with
  // std::free.
  virtual char* GetCString() = 0;
  // The value as a number (a Double, or the Int 0 for zero), or null.
  virtual kadrel::data::IZKNumber* GetDoubleValue() = 0;
};

}  // namespace quaxo::xml
