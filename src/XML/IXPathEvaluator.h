// XPath 1.0 over an XML text held in memory.
//
// An evaluator is one parsed document; its nodes and results keep it alive. A lookup that
// finds nothing never returns null: it returns the invalid node or the invalid result, whose
// operations answer false, null or an empty list, so calls can be chained without tests. Only
// their evaluations (Evaluate, EvaluateWith, and the node's EvaluateStringValue) raise
// (ZKIllegalState).
//
// Threads: node and result evaluations move the document's one XPath context to another node
// and back, so a document, with every node and result taken from it, is used by one thread at
// a time. Different documents may be used on different threads. Objects returned are
// autoreleased; the two invalid objects are immortal.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::xml {

class IXPathResult;

// A string bound to `$name` for one evaluation.
struct XPathVariable {
  const char* name;
  const kadrel::data::IZKString* value;
};

class IXPathEvaluator : public kadrel::IZKType {
 public:
  // The nodes that the expression selects, relative to this object's node (an evaluator: the
  // root element). An expression that cannot be compiled or evaluated gives a valid result
  // without nodes; an evaluator that is not valid gives the invalid result.
  virtual IXPathResult* Evaluate(const kadrel::data::IZKString* expression) = 0;
  // As Evaluate, with each `$name` of the expression standing for the string bound to that
  // name; a name not bound is an error of the expression. A value is compared as text, so it
  // cannot change what the expression selects, and a fixed expression naming variables is
  // compiled once however its values change. Null values raise ZKNullPtr.
  virtual IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                                     int32_t count) = 0;
  virtual bool IsValid() const = 0;
};

}  // namespace quaxo::xml
