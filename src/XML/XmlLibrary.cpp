#include "XML/XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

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

// libxml2's message without its advice to lift the parser's limits (XML_PARSE_HUGE), which the
// library never does on documents from outside.
std::string UserMessage(const std::string& message) {
  static const char kDepth[] = "Excessive depth in document: ";
  if (message.rfind(kDepth, 0) == 0) {
    size_t digits = sizeof kDepth - 1;
    size_t end = message.find_first_not_of("0123456789", digits);
    if (end == std::string::npos) end = message.size();
    if (end > digits)
      return std::string(kDepth) + "nested deeper than " + message.substr(digits, end - digits) + " levels";
  }
  size_t advice = message.find("use XML_PARSE_HUGE");
  if (advice == std::string::npos) return message;
  std::string kept = message.substr(0, advice);
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',')) kept.pop_back();
  return kept;
}

// " (file '<path>', line <n>)" for an error of a document read from a file, else "".
std::string SourceDetail(xmlErrorPtr error) {
  if (error == nullptr || error->file == nullptr || error->file[0] == 0) return "";
  std::string detail = std::string(" (file '") + error->file + "'";
  if (error->line > 0) detail += ", line " + std::to_string(error->line);
  return detail + ")";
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

const kadrel::data::IZKString* StringValueOf(xmlNodePtr node) {
  // A text node's value is its own text: read in place rather than copied out first.
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
    return node->content == nullptr ? kadrel::data::EmptyString() : StringFromXml(node->content);
  return TakeXmlString(xmlXPathCastNodeToString(node));
}

void EnsureXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void ReportXmlError(void*, xmlErrorPtr error) {
  try {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    WriteErrorLine("XPATH " + UserMessage(message) + SourceDetail(error));
  } catch (...) {
    // Called from libxml2's C code: nothing may be thrown through it.
  }
}

namespace {

struct Batch {
  xmlParserCtxtPtr parser;
  int32_t depth;
};
thread_local Batch t_batch{nullptr, 0};

// The names a batch's parser may gather before a new one starts: well below libxml2's own limit
// on a dictionary (10 MB), which documents would otherwise reach together.
constexpr size_t kBatchDictionaryBytes = 1024 * 1024;

// The parser of the thread's batch, reset by the parse that uses it; null outside a batch.
xmlParserCtxtPtr BatchParser() {
  if (t_batch.depth == 0) return nullptr;
  if (t_batch.parser != nullptr && xmlDictGetUsage(t_batch.parser->dict) > kBatchDictionaryBytes) {
    xmlFreeParserCtxt(t_batch.parser);
    t_batch.parser = nullptr;
  }
  if (t_batch.parser == nullptr) t_batch.parser = xmlNewParserCtxt();
  return t_batch.parser;
}

}  // namespace

ParsingBatch::ParsingBatch() { ++t_batch.depth; }

ParsingBatch::~ParsingBatch() {
  if (--t_batch.depth > 0 || t_batch.parser == nullptr) return;
  // Documents of the batch keep the dictionary alive; the parser's own share goes.
  xmlFreeParserCtxt(t_batch.parser);
  t_batch.parser = nullptr;
}

namespace {

constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF";

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the text's XML declaration, if it has one, names no encoding or UTF-8. Read as
// UTF-8, libxml2 2.9 passes the text through its UTF-8 decoder, a plain copy; only a
// declaration of another encoding changes the bytes the parser sees, switching decoders part of
// the way in. A declaration this cannot read goes the decoder's way.
bool DeclaresUTF8OrNothing(std::string_view text) {
  if (text.starts_with(kUTF8Mark)) text.remove_prefix(kUTF8Mark.size());
  if (!text.starts_with("<?xml") || text.size() < 6 || !IsXmlBlank(text[5])) return true;
  const size_t end = text.substr(0, 512).find("?>");
  if (end == std::string_view::npos) return false;
  const std::string_view declaration = text.substr(0, end);
  const size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return true;
  if (declaration.find("encoding", name + 1) != std::string_view::npos) return false;
  size_t at = name + 8;
  while (at < declaration.size() && IsXmlBlank(declaration[at])) ++at;
  if (at == declaration.size() || declaration[at++] != '=') return false;
  while (at < declaration.size() && IsXmlBlank(declaration[at])) ++at;
  if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return false;
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return false;
  // libxml2's own test for the names it reads natively.
  const std::string_view value = declaration.substr(at + 1, close - at - 1);
  auto names = [&](std::string_view name) {
    return value.size() == name.size() &&
           xmlStrncasecmp(reinterpret_cast<const xmlChar*>(value.data()), reinterpret_cast<const xmlChar*>(name.data()),
                          static_cast<int>(name.size())) == 0;
  };
  return names("UTF-8") || names("UTF8");
}

// What xmlCtxtReadMemory does with the encoding "UTF-8", but for its decoder: the parser reads
// the text where it lies, instead of a copy made chunk by chunk into buffers of libxml2's own.
// The text must stay, zero-terminated, until the parse returns.
xmlDocPtr ReadUTF8InPlace(xmlParserCtxtPtr parser, std::string_view text, const char* url, int options) {
  xmlCtxtReset(parser);
  // The decoder drops a UTF-8 byte order mark; with the encoding given, nothing else would.
  if (text.starts_with(kUTF8Mark)) text.remove_prefix(kUTF8Mark.size());
  // An input without a buffer, as libxml2 reads an internal entity: the parser neither grows
  // nor shrinks it, and frees nothing of it.
  xmlParserInputPtr stream = xmlNewInputStream(parser);
  if (stream == nullptr) return nullptr;
  stream->base = reinterpret_cast<const xmlChar*>(text.data());
  stream->cur = stream->base;
  stream->end = stream->base + text.size();
  inputPush(parser, stream);
  xmlCtxtUseOptions(parser, options);
  // A given encoding: the declaration's is then read but not followed, as with the decoder.
  parser->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  if (url != nullptr && parser->input != nullptr && parser->input->filename == nullptr)
    parser->input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
  xmlParseDocument(parser);
  xmlDocPtr document = parser->myDoc;
  parser->myDoc = nullptr;
  if (document != nullptr && !parser->wellFormed && !parser->recovery) {
    xmlFreeDoc(document);
    document = nullptr;
  }
  return document;
}

xmlDocPtr ParseOutsideDocumentWith(const char* text, const char* sourcePath, bool inPlace) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  EnsureXmlLibrary();
  xmlParserCtxtPtr batchParser = BatchParser();
  xmlParserCtxtPtr parser = batchParser != nullptr ? batchParser : xmlNewParserCtxt();
  if (parser == nullptr) return nullptr;
  // The parser has its own copy of the SAX handler, so these changes stay with it.
  parser->sax->serror = ReportXmlError;
  parser->sax->internalSubset = RefuseDocumentType;
  // The source path becomes the document's URL, which libxml2 puts in its error reports; with
  // neither DTDs nor XInclude nothing is ever loaded relative to it.
  xmlDocPtr document =
      inPlace && DeclaresUTF8OrNothing({text, length})
          ? ReadUTF8InPlace(parser, {text, length}, sourcePath, kParseOptions)
          : xmlCtxtReadMemory(parser, text, static_cast<int>(length), sourcePath, "UTF-8", kParseOptions);
  bool refused = parser->errNo == XML_ERR_USER_STOP;
  if (parser != batchParser) xmlFreeParserCtxt(parser);
  if (refused) {
    if (document != nullptr) xmlFreeDoc(document);
    std::string line = "XPATH Document type declarations are not accepted; document refused";
    if (sourcePath != nullptr && sourcePath[0] != 0) line += std::string(" (file '") + sourcePath + "')";
    WriteErrorLine(line);
    return nullptr;
  }
  if (document != nullptr && (document->intSubset != nullptr || document->extSubset != nullptr)) {
    xmlFreeDoc(document);
    return nullptr;
  }
  return document;
}

}  // namespace

xmlDocPtr ParseOutsideDocument(const char* text, const char* sourcePath) {
  return ParseOutsideDocumentWith(text, sourcePath, true);
}

xmlDocPtr ParseOutsideDocumentDecoded(const char* text, const char* sourcePath) {
  return ParseOutsideDocumentWith(text, sourcePath, false);
}

namespace {

// The context a thread gave back last: no document, nothing bound, no error kept. Plain data,
// so that documents freed late in the thread's exit still find it; the cleaner frees the
// context at exit and keeps no other from then on.
struct SpareContext {
  xmlXPathContextPtr context;
  bool ended;
};
thread_local SpareContext t_spareContext{nullptr, false};

struct SpareContextCleaner {
  SpareContextCleaner() = default;
  SpareContextCleaner(const SpareContextCleaner&) = delete;
  SpareContextCleaner& operator=(const SpareContextCleaner&) = delete;
  ~SpareContextCleaner() {
    if (t_spareContext.context != nullptr) xmlXPathFreeContext(t_spareContext.context);
    t_spareContext.context = nullptr;
    t_spareContext.ended = true;
  }
};
thread_local SpareContextCleaner t_spareContextCleaner;

}  // namespace

xmlXPathContextPtr NewXPathContext(xmlDocPtr document) {
  xmlXPathContextPtr context = t_spareContext.context;
  t_spareContext.context = nullptr;
  if (context != nullptr) {
    context->doc = document;
  } else {
    context = xmlXPathNewContext(document);
    if (context == nullptr) return nullptr;
  }
  context->error = ReportXmlError;
  context->userData = nullptr;
  context->node = xmlDocGetRootElement(document);
  return context;
}

void ReleaseXPathContext(xmlXPathContextPtr context) {
  if (context == nullptr) return;
  // Only the library's own contexts come here: no variables, namespaces or functions were
  // registered on them, so the registered functions and the object cache are all they keep.
  if (t_spareContext.ended || t_spareContext.context != nullptr || context->varHash != nullptr ||
      context->nsHash != nullptr || context->varLookupFunc != nullptr || context->funcLookupFunc != nullptr ||
      context->tmpNsList != nullptr) {
    xmlXPathFreeContext(context);
    return;
  }
  xmlResetError(&context->lastError);
  context->doc = nullptr;
  context->node = nullptr;
  context->namespaces = nullptr;
  context->nsNr = 0;
  context->contextSize = -1;
  context->proximityPosition = -1;
  context->here = nullptr;
  context->origin = nullptr;
  context->function = nullptr;
  context->functionURI = nullptr;
  context->debugNode = nullptr;
  context->opCount = 0;
  context->depth = 0;
  // Touched here, so that the thread's exit frees what it keeps.
  static_cast<void>(&t_spareContextCleaner);
  t_spareContext.context = context;
}

}  // namespace quaxo::xml
