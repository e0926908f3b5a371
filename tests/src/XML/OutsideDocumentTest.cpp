// XML from outside: document type declarations are refused before anything reads the
// document, so entity expansion never runs, and libxml2's process-wide state (which belongs to
// the host as much as to the library) is left alone.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Utility/XPathStringValue.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/XML/XPathTestSupport.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using quaxo::xml::XPathEvaluator;
using zorbel::test::S;
using zorbel::test::Text;

std::string Repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// One entity of 1 MiB referenced 1000 times: libxml2 accepts it and expands it to a gigabyte
// only when the text is read.
std::string LargeEntityDocument() {
  return "<!DOCTYPE a [<!ENTITY e \"" + std::string(size_t{1} << 20, 'x') + "\">]><a>" + Repeated("&e;", 1000) + "</a>";
}

// Nine levels of ten references each.
std::string BillionLaughsDocument() {
  std::string text = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
  for (int level = 1; level <= 9; ++level)
    text += "<!ENTITY l" + std::to_string(level) + " \"" + Repeated("&l" + std::to_string(level - 1) + ";", 10) + "\">";
  return text + "]><a>&l9;</a>";
}

// Counts the bytes libxml2 holds through its allocator hooks (the process is this test's own),
// keeping the peak.
class XmlMemoryMeter {
 public:
  XmlMemoryMeter() {
    xmlMemGet(&m_free, &m_malloc, &m_realloc, &m_strdup);
    Instance() = this;
    xmlMemSetup(Free, Malloc, Realloc, Strdup);
  }
  ~XmlMemoryMeter() {
    xmlMemSetup(m_free, m_malloc, m_realloc, m_strdup);
    Instance() = nullptr;
  }
  XmlMemoryMeter(const XmlMemoryMeter&) = delete;
  XmlMemoryMeter& operator=(const XmlMemoryMeter&) = delete;

  size_t Peak() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_peak;
  }

 private:
  static XmlMemoryMeter*& Instance() {
    static XmlMemoryMeter* meter = nullptr;
    return meter;
  }
  void Record(void* memory, size_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sizes[memory] = bytes;
    m_current += bytes;
    m_peak = std::max(m_peak, m_current);
  }
  void Forget(void* memory) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_sizes.find(memory);
    if (found == m_sizes.end()) return;  // allocated before the meter
    m_current -= found->second;
    m_sizes.erase(found);
  }
  static void* Malloc(size_t bytes) {
    void* memory = std::malloc(bytes);
    if (memory != nullptr) Instance()->Record(memory, bytes);
    return memory;
  }
  static void* Realloc(void* memory, size_t bytes) {
    Instance()->Forget(memory);
    void* moved = std::realloc(memory, bytes);
    if (moved != nullptr) Instance()->Record(moved, bytes);
    return moved;
  }
  static void Free(void* memory) {
    if (memory == nullptr) return;
    Instance()->Forget(memory);
    std::free(memory);
  }
  static char* Strdup(const char* text) {
    size_t bytes = std::char_traits<char>::length(text) + 1;
    auto* copy = static_cast<char*>(Malloc(bytes));
    if (copy != nullptr) std::char_traits<char>::copy(copy, text, bytes);
    return copy;
  }

  xmlFreeFunc m_free;
  xmlMallocFunc m_malloc;
  xmlReallocFunc m_realloc;
  xmlStrdupFunc m_strdup;
  std::mutex m_lock;
  std::unordered_map<void*, size_t> m_sizes;
  size_t m_current = 0;
  size_t m_peak = 0;
};

TEST(OutsideDocument, ParserOptionsAloneAcceptTheLargeEntityForm) {
  // The form the refusal guards against is well-formed XML to libxml2 with the options the
  // library parses with; reading its text would expand it.
  std::string text = LargeEntityDocument();
  xmlDocPtr document =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_COMPACT | XML_PARSE_NONET);
  ASSERT_NE(document, nullptr);
  EXPECT_NE(document->intSubset, nullptr);
  xmlFreeDoc(document);
}

TEST(OutsideDocument, EntityExpansionFormsAreRefusedOnEveryReadingPathWithBoundedMemory) {
  const std::string texts[] = {LargeEntityDocument(), BillionLaughsDocument()};
  for (const std::string& text : texts) {
    AutoReleasePoolScope pool;
    zorbel::test::LogCapture log;
    XmlMemoryMeter meter;
    auto* evaluator = XPathEvaluator::New(text.c_str());
    EXPECT_FALSE(evaluator->IsValid());
    auto* node = evaluator->Evaluate(S("/a"))->GetFirstNode();
    EXPECT_EQ(node->GetContent(), nullptr);
    EXPECT_EQ(node->GetStringValue(), nullptr);
    EXPECT_EQ(evaluator->Evaluate(S("/a/text()"))->GetNodes()->Count(), 0);
    EXPECT_EQ(quaxo::utility::XPathStringValue(S(text.c_str()), S("/a")), nullptr);
    EXPECT_EQ(quaxo::utility::XPathStringValue(S(text.c_str()), S("string(/a)")), nullptr);
    // A few copies of the text at most; the expansions would take one and three gigabytes.
    EXPECT_LT(meter.Peak(), size_t{16} << 20);
    bool reported = false;
    for (const std::string& line : log->Lines()) reported |= line.rfind("ERROR XPATH ", 0) == 0;
    EXPECT_TRUE(reported);
  }
}

TEST(OutsideDocument, EveryDocumentTypeDeclarationIsRefused) {
  const char* texts[] = {
      "<!DOCTYPE a><a>x</a>",
      "<!DOCTYPE a []><a>x</a>",
      "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>x</a>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p \"\">]><a>x</a>",
      "<!DOCTYPE a [<!ATTLIST a v CDATA \"d\">]><a>x</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>x</a>",
      "<!DOCTYPE a PUBLIC \"-//X//DTD X//EN\" \"http://127.0.0.1:9/x.dtd\"><a>x</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>",
      "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a><a>x</a>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    AutoReleasePoolScope pool;
    zorbel::test::LogCapture log;
    EXPECT_FALSE(XPathEvaluator::New(text)->IsValid());
    EXPECT_EQ(quaxo::utility::XPathStringValue(S(text), S("/a")), nullptr);
  }
  AutoReleasePoolScope pool;
  // The same documents without their declaration are read.
  EXPECT_EQ(Text(quaxo::utility::XPathStringValue(S("<?xml version=\"1.0\"?><!-- c --><a>x&amp;&#65;</a>"), S("/a"))),
            "x&A");
}

TEST(OutsideDocument, DocumentsOfABatchReadAsTheyWouldAlone) {
  AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<XPathEvaluator> kept;
  {
    quaxo::xml::ParsingBatch batch;
    kept.ResetRetaining(XPathEvaluator::New("<a><b>one</b></a>", S("first.xml")));
    {
      quaxo::xml::ParsingBatch inner;
      EXPECT_FALSE(XPathEvaluator::New("<!DOCTYPE a><a>x</a>", S("refused.xml"))->IsValid());
    }
    EXPECT_FALSE(XPathEvaluator::New("<a><b></a>", S("broken.xml"))->IsValid());
    auto* next = XPathEvaluator::New("<a><b>two</b></a>", S("next.xml"));
    ASSERT_TRUE(next->IsValid());
    EXPECT_EQ(Text(next->Evaluate(S("/a/b"))->GetFirstNode()->GetStringValue()), "two");
    // Names enough to make the batch start a new parser for the document after them.
    std::string many = "<a>";
    for (int i = 0; i < 60000; ++i) many += "<name_of_twenty_" + std::to_string(100000 + i) + "/>";
    auto* large = XPathEvaluator::New((many + "</a>").c_str());
    ASSERT_TRUE(large->IsValid());
    auto* after = XPathEvaluator::New("<a><b>three</b></a>");
    ASSERT_TRUE(after->IsValid());
    EXPECT_EQ(Text(after->Evaluate(S("/a/b"))->GetFirstNode()->GetStringValue()), "three");
    EXPECT_EQ(large->Evaluate(S("/a/name_of_twenty_159999"))->GetNodes()->Count(), 1);
  }
  // Each error names its own document; the document read first outlives the batch.
  std::string errors;
  for (const std::string& line : log->Lines()) errors += line + "\n";
  EXPECT_NE(errors.find("refused.xml"), std::string::npos) << errors;
  EXPECT_NE(errors.find("(file 'broken.xml', line 1)"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("next.xml"), std::string::npos) << errors;
  EXPECT_EQ(Text(kept->Evaluate(S("/a/b"))->GetFirstNode()->GetStringValue()), "one");
}

// What one reading gave: the document as libxml2 writes it back, and the lines logged.
struct Reading {
  bool parsed = false;
  std::string dump;
  std::vector<std::string> lines;
  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& reading, std::ostream* out) {
  *out << (reading.parsed ? "parsed: " + reading.dump.substr(0, 200) : std::string("not parsed"));
  for (const std::string& line : reading.lines) *out << "\n  " << line;
}

Reading Read(xmlDocPtr (*parse)(const char*, const char*), const std::string& text) {
  zorbel::test::LogCapture log;
  Reading reading;
  xmlDocPtr document = parse(text.c_str(), "doc.xml");
  reading.lines = log->Lines();
  if (document == nullptr) return reading;
  reading.parsed = true;
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpMemory(document, &bytes, &size);
  reading.dump.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  xmlFree(bytes);
  xmlFreeDoc(document);
  return reading;
}

// Text read where it lies must read as libxml2's UTF-8 decoder gives it, errors and their
// lines included, whatever the declaration, the marks and the bytes.
TEST(OutsideDocument, TextReadInPlaceReadsAsThroughTheDecoder) {
  AutoReleasePoolScope pool;
  std::vector<std::string> texts = {
      "<a>x</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b=\"\xC3\xA9\">caf\xC3\xA9 &amp; &#x20AC;</a>",
      "<?xml version='1.0' encoding = 'utf8' standalone='yes' ?>\n<a/>",
      "<?xml version=\"1.0\"?><a><![CDATA[<x>]]><!-- c --><?pi data?></a>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
      "\xEF\xBB\xBF<a/>",
      "\xEF\xBB\xBF\xEF\xBB\xBF<a/>",
      "<a>\xC3(</a>",
      "<a>x</a>\xE2\x82",
      "<a>\xF0\x9F\x98\x80 \xED\xA0\x80</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"UTF-8\"?><a/>",
      "<?xml-stylesheet href=\"s\"?><a/>",
      " <?xml version=\"1.0\"?><a/>",
      "<a><b></a>",
      "<a>",
      "",
      "  \n",
      "<!DOCTYPE a><a/>",
      "<a xmlns:p=\"urn:p\"><p:b p:c=\"1\"/><d>&undefined;</d></a>",
  };
  // Long documents: characters of two to four bytes across every offset near libxml2's chunk
  // sizes, and an error far in.
  for (size_t pad = 3990; pad < 4010; ++pad)
    texts.push_back("<a>" + std::string(pad, 'x') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>");
  std::string lines = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n";
  for (int i = 0; i < 2000; ++i) lines += "  <b n=\"" + std::to_string(i) + "\">text \xC3\xA9</b>\n";
  texts.push_back(lines + "</a>\n");
  texts.push_back(lines + "  <c>\n</a>\n");
  for (const std::string& text : texts) {
    EXPECT_EQ(Read(quaxo::xml::ParseOutsideDocument, text), Read(quaxo::xml::ParseOutsideDocumentDecoded, text))
        << text.substr(0, 120);
    quaxo::xml::ParsingBatch batch;
    EXPECT_EQ(Read(quaxo::xml::ParseOutsideDocument, text), Read(quaxo::xml::ParseOutsideDocumentDecoded, text))
        << "in a batch: " << text.substr(0, 120);
  }
  EXPECT_TRUE(Read(quaxo::xml::ParseOutsideDocument, texts[1]).parsed);
  EXPECT_TRUE(Read(quaxo::xml::ParseOutsideDocument, texts[4]).parsed) << "a byte order mark is passed over";
  EXPECT_FALSE(Read(quaxo::xml::ParseOutsideDocument, texts[7]).parsed);
}

// A host's own process-wide handler, as an application that uses libxml2 itself would set it.
int g_hostErrors = 0;
void HostErrorHandler(void*, xmlErrorPtr) { ++g_hostErrors; }
int g_hostGenericErrors = 0;
void HostGenericErrorHandler(void*, const char*, ...) { ++g_hostGenericErrors; }

TEST(OutsideDocument, ErrorsGoToTheLibrarysLogAndNotToTheHostsHandlers) {
  AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  xmlSetStructuredErrorFunc(nullptr, HostErrorHandler);
  xmlSetGenericErrorFunc(nullptr, HostGenericErrorHandler);
  g_hostErrors = 0;
  g_hostGenericErrors = 0;
  EXPECT_FALSE(XPathEvaluator::New("<a><b></a>")->IsValid());
  auto* evaluator = XPathEvaluator::New("<a/>");
  EXPECT_EQ(evaluator->Evaluate(S("//["))->GetNodes()->Count(), 0);
  EXPECT_EQ(g_hostErrors, 0);
  EXPECT_EQ(g_hostGenericErrors, 0);
  EXPECT_EQ(xmlStructuredError, HostErrorHandler);
  EXPECT_EQ(xmlGenericError, HostGenericErrorHandler);
  int reports = 0;
  for (const std::string& line : log->Lines()) reports += line.rfind("ERROR XPATH ", 0) == 0 ? 1 : 0;
  EXPECT_GE(reports, 2);
  for (const std::string& line : log->Lines()) EXPECT_NE(line.back(), '\n') << line;
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
