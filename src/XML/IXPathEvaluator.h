// XPath 1.0 over an XML text held in memory.
//
// An evaluator is one parsed document; its nodes and results keep it alive. A lookup that
// finds nothing never returns null: it returns the invalid node or the invalid result, whose
// operations answer false, null or an empty list, so calls can be chained without tests. Only
// their Evaluate raises (ZKIllegalState).
//
// Threads: node and result evaluations move the document's one XPath context to another node
// and back, so a document, with every node and result taken from it, is used by one thread at
// a time. Different documents may be used on different threads. Objects returned are
// autoreleased; the two invalid objects are immortal.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::xml {

class IXPathResult;

class IXPathEvaluator : public kadrel::IZKType {
 public:
  // The nodes that the expression selects, relative to this object's node (an evaluator: the
  // root element). An expression that cannot be compiled or evaluated gives a valid result
  // without nodes; an evaluator that is not valid gives the invalid result.
  virtual IXPathResult* Evaluate(const kadrel::data::IZKString* expression) = 0;
  virtual bool IsValid() const = 0;
};

}  // namespace quaxo::xml
