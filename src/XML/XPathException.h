// The XPath wrapper's exception: a message and the back trace.
#pragma once

#include "kadrel/base/ZKException.h"

namespace quaxo::xml {

class XPathException : public kadrel::base::ZKException {
 public:
  using kadrel::base::ZKException::ZKException;
};

}  // namespace quaxo::xml
