#include "XML/XPathEvaluator.h"

#include "XML/XPathException.h"
#include "XML/XPathInvalidResult.h"
#include "XML/XPathResult.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"

namespace quaxo::xml {

XPathEvaluator* XPathEvaluator::New(const char* text, const kadrel::data::IZKString* sourcePath) {
  xmlDocPtr document = ParseOutsideDocument(text, sourcePath != nullptr ? sourcePath->UTF8String() : nullptr);
  xmlXPathContextPtr context = nullptr;
  if (document != nullptr) {
    context = NewXPathContext(document);
    if (context == nullptr) {
      xmlFreeDoc(document);
      document = nullptr;
    }
  }
  XPathEvaluator* evaluator;
  try {
    evaluator = new XPathEvaluator(document, context);
  } catch (...) {
    if (context != nullptr) xmlXPathFreeContext(context);
    if (document != nullptr) xmlFreeDoc(document);
    throw;
  }
  return AutoRelease(evaluator);
}

XPathEvaluator::XPathEvaluator(xmlDocPtr document, xmlXPathContextPtr context)
    : m_document(document), m_context(context), m_valid(document != nullptr && context != nullptr) {}

XPathEvaluator::~XPathEvaluator() {
  if (m_context != nullptr) xmlXPathFreeContext(m_context);
  if (m_document != nullptr) xmlFreeDoc(m_document);
}

IXPathResult* XPathEvaluator::Evaluate(const kadrel::data::IZKString* expression) {
  if (!m_valid) return XPathInvalidResult::Instance();
  return EvaluateAt(xmlDocGetRootElement(m_document), expression);
}

IXPathResult* XPathEvaluator::EvaluateAt(xmlNodePtr node, const kadrel::data::IZKString* expression) {
  if (expression == nullptr) kadrel::base::ThrowNullPtr();
  const char* text = expression->UTF8String();
  xmlNodePtr previous = m_context->node;
  m_context->node = node;
  xmlXPathObjectPtr object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text), m_context);
  m_context->node = previous;
  return XPathResult::New(this, object);
}

IXPathEvaluator* RequireValidEvaluator(IXPathEvaluator* evaluator, const kadrel::data::IZKString* message) {
  if (evaluator == nullptr || !evaluator->IsValid()) throw XPathException(message);
  return evaluator;
}

}  // namespace quaxo::xml
