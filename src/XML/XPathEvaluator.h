// A parsed document with its XPath context; the root of every node and result taken from it.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "XML/IXPathEvaluator.h"

namespace quaxo::xml {

class XPathEvaluator final : public IXPathEvaluator {
 public:
  // Parses zero-terminated UTF-8 text (may be null). Text that is null, does not parse, or
  // carries a document type declaration gives an evaluator that is not valid; nothing throws.
  // `sourcePath` (may be null) names the file the text came from in the error lines.
  static XPathEvaluator* New(const char* text, const kadrel::data::IZKString* sourcePath = nullptr);

  IXPathResult* Evaluate(const kadrel::data::IZKString* expression) override;
  IXPathResult* EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                             int32_t count) override;
  bool IsValid() const override { return m_valid; }

  // For the nodes and results of this document: evaluates in the one context, with `node`
  // as the current node for the time of the evaluation; the result owns the XPath object.
  IXPathResult* EvaluateAt(xmlNodePtr node, const kadrel::data::IZKString* expression,
                           const XPathVariable* variables = nullptr, int32_t count = 0);
  // The same, giving libxml2's object (null when the evaluation fails), which the caller frees.
  xmlXPathObjectPtr EvaluateObject(xmlNodePtr node, const kadrel::data::IZKString* expression,
                                   const XPathVariable* variables = nullptr, int32_t count = 0);
  xmlXPathContextPtr Context() const { return m_context; }

 private:
  XPathEvaluator(xmlDocPtr document, xmlXPathContextPtr context);
  ~XPathEvaluator() override;

  xmlDocPtr m_document;
  xmlXPathContextPtr m_context;
  bool m_valid;
};

// The evaluator when it is not null and valid; otherwise raises XPathException with the
// message.
IXPathEvaluator* RequireValidEvaluator(IXPathEvaluator* evaluator, const kadrel::data::IZKString* message);

}  // namespace quaxo::xml
