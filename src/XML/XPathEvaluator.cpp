#include "XML/XPathEvaluator.h"

#include <libxml/xpathInternals.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "XML/XPathException.h"
#include "XML/XPathInvalidResult.h"
#include "XML/XPathResult.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/ZKASCIIWrapper.h"
#include "kadrel/util/UTF8.h"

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
    for (auto& [literal, compiled] : m_compiled) {
      if (compiled != nullptr) xmlXPathFreeCompExpr(compiled);
    }
    if (m_silent != nullptr) xmlXPathFreeContext(m_silent);
  }

  // Null when the expression is not a literal or does not compile: it is then evaluated as
  // text, which reports its errors through the context. Only literals are ever stored, and no
  // other object can take the address of one, so the lookup comes first.
  xmlXPathCompExprPtr Find(const kadrel::data::IZKString* expression) {
    auto found = m_compiled.find(expression);
    if (found != m_compiled.end()) return found->second;
    if (dynamic_cast<const kadrel::impl::ZKLiteral*>(expression) == nullptr) return nullptr;
    // Compiled in a context of no document that keeps quiet: a literal that does not compile
    // is remembered as such, and its evaluation as text reports the error once, as before.
    if (m_silent == nullptr) {
      m_silent = xmlXPathNewContext(nullptr);
      if (m_silent == nullptr) return nullptr;
      m_silent->error = [](void*, xmlErrorPtr) {};
    }
    xmlXPathCompExprPtr compiled =
        xmlXPathCtxtCompile(m_silent, reinterpret_cast<const xmlChar*>(expression->UTF8String()));
    m_compiled.emplace(expression, compiled);
    return compiled;
  }

 private:
  std::unordered_map<const kadrel::data::IZKString*, xmlXPathCompExprPtr> m_compiled;
  xmlXPathContextPtr m_silent = nullptr;
};

thread_local CompiledLiterals t_compiledLiterals;

// The bound strings of one evaluation, already in UTF-8: libxml2 asks for them from its C code,
// where nothing may throw.
struct Bindings {
  const XPathVariable* variables;
  const char* const* values;
  int32_t count;
};

xmlXPathObjectPtr LookUpVariable(void* data, const xmlChar* name, const xmlChar* namespaceUri) {
  if (namespaceUri != nullptr) return nullptr;
  const auto* bindings = static_cast<const Bindings*>(data);
  for (int32_t i = 0; i < bindings->count; ++i) {
    if (std::strcmp(bindings->variables[i].name, reinterpret_cast<const char*>(name)) == 0)
      return xmlXPathNewCString(bindings->values[i]);
  }
  return nullptr;
}

// Manifest expressions bind one or two strings, ids and host names, whose UTF-8 forms are
// made on the stack when they fit.
constexpr int32_t kInlineVariables = 4;
constexpr int64_t kInlineValueBytes = 128;

}  // namespace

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
    ReleaseXPathContext(context);
    if (document != nullptr) xmlFreeDoc(document);
    throw;
  }
  return AutoRelease(evaluator);
}

XPathEvaluator::XPathEvaluator(xmlDocPtr document, xmlXPathContextPtr context)
    : m_document(document), m_context(context), m_valid(document != nullptr && context != nullptr) {}

XPathEvaluator::~XPathEvaluator() {
  ReleaseXPathContext(m_context);
  if (m_document != nullptr) xmlFreeDoc(m_document);
}

IXPathResult* XPathEvaluator::Evaluate(const kadrel::data::IZKString* expression) {
  if (!m_valid) return XPathInvalidResult::Instance();
  return EvaluateAt(xmlDocGetRootElement(m_document), expression);
}

IXPathResult* XPathEvaluator::EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                                           int32_t count) {
  if (!m_valid) return XPathInvalidResult::Instance();
  return EvaluateAt(xmlDocGetRootElement(m_document), expression, variables, count);
}

IXPathResult* XPathEvaluator::EvaluateAt(xmlNodePtr node, const kadrel::data::IZKString* expression,
                                         const XPathVariable* variables, int32_t count) {
  return XPathResult::New(this, EvaluateObject(node, expression, variables, count));
}

xmlXPathObjectPtr XPathEvaluator::EvaluateObject(xmlNodePtr node, const kadrel::data::IZKString* expression,
                                                 const XPathVariable* variables, int32_t count) {
  if (expression == nullptr || (count > 0 && variables == nullptr)) kadrel::base::ThrowNullPtr();
  const char* inlineValues[kInlineVariables];
  std::vector<const char*> moreValues;
  const char** values = inlineValues;
  if (count > kInlineVariables) {
    moreValues.resize(static_cast<size_t>(count));
    values = moreValues.data();
  }
  char inlineTexts[kInlineVariables][kInlineValueBytes];
  for (int32_t i = 0; i < count; ++i) {
    if (variables[i].name == nullptr || variables[i].value == nullptr) kadrel::base::ThrowNullPtr();
    const kadrel::data::IZKString* value = variables[i].value;
    if (i < kInlineVariables && value->GetCString(inlineTexts[i], kInlineValueBytes, kadrel::util::UTF8::Instance()))
      values[i] = inlineTexts[i];
    else
      values[i] = value->UTF8String();
  }
  xmlXPathCompExprPtr compiled = t_compiledLiterals.Find(expression);
  const char* text = compiled == nullptr ? expression->UTF8String() : nullptr;
  Bindings bindings{variables, values, count};
  xmlNodePtr previous = m_context->node;
  m_context->node = node;
  if (count > 0) xmlXPathRegisterVariableLookup(m_context, LookUpVariable, &bindings);
  xmlXPathObjectPtr object = compiled != nullptr
                                 ? xmlXPathCompiledEval(compiled, m_context)
                                 : xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text), m_context);
  if (count > 0) xmlXPathRegisterVariableLookup(m_context, nullptr, nullptr);
  m_context->node = previous;
  return object;
}

IXPathEvaluator* RequireValidEvaluator(IXPathEvaluator* evaluator, const kadrel::data::IZKString* message) {
  if (evaluator == nullptr || !evaluator->IsValid()) throw XPathException(message);
  return evaluator;
}

}  // namespace quaxo::xml
