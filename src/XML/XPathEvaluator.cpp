#include "XML/XPathEvaluator.h"

#include <unordered_map>

#include "XML/XPathException.h"
#include "XML/XPathInvalidResult.h"
#include "XML/XPathResult.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/ZKASCIIWrapper.h"

namespace quaxo::xml {

namespace {

// The compiled forms of the fixed expressions, which are interned literals: a literal lives as
// long as the process and is the one object of its text, so its address names the expression.
// Every manifest asks the same few dozen of them; compiling each once per thread saves parsing
// the expression at every evaluation. Per thread, as a compiled expression is not shared.
class CompiledLiterals {
 public:
  CompiledLiterals() = default;
  CompiledLiterals(const CompiledLiterals&) = delete;
  CompiledLiterals& operator=(const CompiledLiterals&) = delete;
  ~CompiledLiterals() {
    for (auto& [literal, compiled] : m_compiled) xmlXPathFreeCompExpr(compiled);
  }

  // Null when the expression is not a literal or does not compile: it is then evaluated as
  // text, which reports its errors through the context.
  xmlXPathCompExprPtr Find(const kadrel::data::IZKString* expression, const char* text) {
    if (dynamic_cast<const kadrel::impl::ZKLiteral*>(expression) == nullptr) return nullptr;
    auto found = m_compiled.find(expression);
    if (found != m_compiled.end()) return found->second;
    xmlXPathCompExprPtr compiled = xmlXPathCompile(reinterpret_cast<const xmlChar*>(text));
    if (compiled != nullptr) m_compiled.emplace(expression, compiled);
    return compiled;
  }

 private:
  std::unordered_map<const kadrel::data::IZKString*, xmlXPathCompExprPtr> m_compiled;
};

thread_local CompiledLiterals t_compiledLiterals;

}  // namespace

XPathEvaluator* XPathEvaluator::New(const char* text) {
  xmlDocPtr document = ParseOutsideDocument(text);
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
  xmlXPathCompExprPtr compiled = t_compiledLiterals.Find(expression, text);
  xmlXPathObjectPtr object = compiled != nullptr
                                 ? xmlXPathCompiledEval(compiled, m_context)
                                 : xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text), m_context);
  m_context->node = previous;
  return XPathResult::New(this, object);
}

IXPathEvaluator* RequireValidEvaluator(IXPathEvaluator* evaluator, const kadrel::data::IZKString* message) {
  if (evaluator == nullptr || !evaluator->IsValid()) throw XPathException(message);
  return evaluator;
}

}  // namespace quaxo::xml
