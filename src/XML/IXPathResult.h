// The nodes selected by one evaluation, or the invalid result.
#pragma once

#include "XML/IXPathEvaluator.h"

namespace kadrel::data {
class IZKList;
}

namespace quaxo::xml {

class IXPathNode;

class IXPathResult : public IXPathEvaluator {
 public:
  // One node per entry of the node set, in node-set order; empty without a node set.
  virtual kadrel::data::IZKList* GetNodes() = 0;
  // The first node, or the invalid node.
  virtual IXPathNode* GetFirstNode() = 0;
};

}  // namespace quaxo::xml
