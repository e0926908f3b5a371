// The library's use of libxml2, which it shares with the host process: set-up once, error
// reports through handlers set on each parser and XPath context (never the process-wide
// handlers, which belong to the host), and the one way a document is parsed.
//
// The library never calls xmlCleanupParser: the host may still be using libxml2.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

namespace kadrel::data {
class IZKString;
}

namespace quaxo::xml {

// libxml2's UTF-8 text as an autoreleased string; null for null.
const kadrel::data::IZKString* StringFromXml(const xmlChar* text);
// The same, then xmlFree of the text, also when the conversion throws.
const kadrel::data::IZKString* TakeXmlString(xmlChar* text);
// A node's XPath string value, never null.
const kadrel::data::IZKString* StringValueOf(xmlNodePtr node);

// xmlInitParser, once per process; any thread may call.
void EnsureXmlLibrary();

// Writes "XPATH " and libxml2's message at ERROR on the default log, followed by
// " (file '<path>', line <n>)" when the document came from a file. libxml2's advice to lift
// its limits is not for users: the depth limit reads "nested deeper than 256 levels". Never
// throws.
void ReportXmlError(void* userData, xmlErrorPtr error);

// Parses zero-terminated UTF-8 text from outside. Null when the text is null, does not parse,
// or holds a document type declaration: documents from outside need no DTD, and refusing it
// before anything reads the document keeps entity expansion (one large entity referenced many
// times, nested entities) from ever running. The network is never used. The caller frees the
// document with xmlFreeDoc. `sourcePath` (UTF-8, may be null) names the file the text was read
// from, for the error lines.
xmlDocPtr ParseOutsideDocument(const char* text, const char* sourcePath = nullptr);
// The same through libxml2's UTF-8 decoder, which ParseOutsideDocument passes by where that
// changes nothing: for the tests that hold the two to the same documents and errors.
xmlDocPtr ParseOutsideDocumentDecoded(const char* text, const char* sourcePath = nullptr);

// While one lives on a thread, the documents parsed on that thread share one parser and its
// dictionary of names, rather than each making and freeing its own: for many documents read in
// a row, such as every installed manifest at set-up. Its documents may outlive it, but those
// parsed while it lives must be freed on its thread, since the dictionary they share is still
// being added to. Batches may nest; the outermost one holds the parser.
class ParsingBatch {
 public:
  ParsingBatch();
  ParsingBatch(const ParsingBatch&) = delete;
  ParsingBatch& operator=(const ParsingBatch&) = delete;
  ~ParsingBatch();
};

// An XPath context on the document with the library's error handler and the root element
// as its current node; null when libxml2 cannot make one. It is the calling thread's context
// last given back when there is one, else a new one. Given back with ReleaseXPathContext.
xmlXPathContextPtr NewXPathContext(xmlDocPtr document);
// Ends the context's use on its document (null is ignored). The calling thread keeps one for
// its next document, reset to what a new context holds: making one registers every XPath
// function anew.
void ReleaseXPathContext(xmlXPathContextPtr context);

}  // namespace quaxo::xml
