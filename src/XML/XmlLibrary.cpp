#include "XML/XmlLibrary.h"

#include <libxml/parser.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/Log.h"

namespace quaxo::xml {

namespace {

constexpr int kErrorLevel = 1;

// COMPACT as the library always parsed; NONET so that nothing reaches the network. Never
// NOENT (entity substitution), DTDLOAD or HUGE (lifting the parser's size limits).
constexpr int kParseOptions = XML_PARSE_COMPACT | XML_PARSE_NONET;

void WriteErrorLine(const std::string& text) {
  auto* log = kadrel::util::DefaultLog();
  if (log == nullptr || log->GetLevel() < kErrorLevel) return;
  const kadrel::data::IZKString* line = nullptr;
  try {
    line = kadrel::data::StringFromUTF8Bytes(text.data(), static_cast<int32_t>(text.size()));
  } catch (...) {
    // A message quoting undecodable input: keep its ASCII part.
    std::string ascii;
    for (char c : text) ascii += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
    line = kadrel::data::StringFromUTF8Bytes(ascii.data(), static_cast<int32_t>(ascii.size()));
  }
  log->LogObject(kErrorLevel, line);
}

// A document type declaration ends the parse at once; the document is refused.
void RefuseDocumentType(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlStopParser(static_cast<xmlParserCtxtPtr>(userData));
}

}  // namespace

const kadrel::data::IZKString* StringFromXml(const xmlChar* text) {
  if (text == nullptr) return nullptr;
  return kadrel::data::StringFromUTF8(reinterpret_cast<const char*>(text));
}

const kadrel::data::IZKString* TakeXmlString(xmlChar* text) {
  struct Freer {
    xmlChar* text;
    ~Freer() {
      if (text != nullptr) xmlFree(text);
    }
  } freer{text};
  return StringFromXml(text);
}

void EnsureXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void ReportXmlError(void*, xmlErrorPtr error) {
  try {
    std::string text = "XPATH ";
    if (error != nullptr && error->message != nullptr) text += error->message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    WriteErrorLine(text);
  } catch (...) {
    // Called from libxml2's C code: nothing may be thrown through it.
  }
}

xmlDocPtr ParseOutsideDocument(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  EnsureXmlLibrary();
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) return nullptr;
  // The parser has its own copy of the SAX handler, so these changes stay with it.
  parser->sax->serror = ReportXmlError;
  parser->sax->internalSubset = RefuseDocumentType;
  xmlDocPtr document = xmlCtxtReadMemory(parser, text, static_cast<int>(length), nullptr, "UTF-8", kParseOptions);
  bool refused = parser->errNo == XML_ERR_USER_STOP;
  xmlFreeParserCtxt(parser);
  if (refused) {
    if (document != nullptr) xmlFreeDoc(document);
    WriteErrorLine("XPATH Document type declarations are not accepted; document refused");
    return nullptr;
  }
  if (document != nullptr && (document->intSubset != nullptr || document->extSubset != nullptr)) {
    xmlFreeDoc(document);
    return nullptr;
  }
  return document;
}

xmlXPathContextPtr NewXPathContext(xmlDocPtr document) {
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  if (context == nullptr) return nullptr;
  context->error = ReportXmlError;
  context->userData = nullptr;
  context->node = xmlDocGetRootElement(document);
  return context;
}

}  // namespace quaxo::xml
