/*
 * Scans the text for both kinds of quote, then either wraps it whole or cuts it at its single
 * quotes into concat() arguments, because an XPath string literal has no escape for its own
 * delimiter.
 */
#include "Extension/XPathLiteral.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringOperations.h"

namespace quaxo::extension {

const kadrel::data::IZKString* XPathLiteral(const kadrel::data::IZKString* text) {
  if (text == nullptr) kadrel::base::ThrowNullPtr();
  const int32_t length = text->Length();
  bool hasSingle = false;
  bool hasDouble = false;
  for (int32_t i = 0; i < length; ++i) {
    hasSingle = hasSingle || text->CharAt(i) == u'\'';
    hasDouble = hasDouble || text->CharAt(i) == u'"';
  }
  kadrel::data::MutableString* literal = kadrel::data::MutableString::New(length + 16);
  if (!hasSingle || !hasDouble) {
    // Text without a single quote, the empty text included, gets single quotes; it's gives "it's".
    const char16_t quote = hasSingle ? u'"' : u'\'';
    literal->AppendChar(quote);
    literal->AppendString(text);
    literal->AppendChar(quote);
    return kadrel::data::TakeString(literal);
  }
  // concat('a', "'", 'b', ...): runs without a single quote between single quotes, each single
  // quote between double quotes.
  literal->AppendFormat("concat(");
  // For a'b"c the passes append 'a', then "'", then 'b"c', giving concat('a',"'",'b"c'). Both
  // kinds of quote are present here, so concat() gets the two or more arguments it requires.
  bool first = true;
  for (int32_t start = 0; start < length;) {
    if (!first) literal->AppendChar(u',');
    first = false;
    if (text->CharAt(start) == u'\'') {
      literal->AppendFormat("\"'\"");
      ++start;
      continue;
    }
    int32_t end = start;
    while (end < length && text->CharAt(end) != u'\'') ++end;
    literal->AppendChar(u'\'');
    literal->AppendString(kadrel::data::Substring(text, {start, end - start}));
    literal->AppendChar(u'\'');
    start = end;
  }
  literal->AppendChar(u')');
  return kadrel::data::TakeString(literal);
}

}  // namespace quaxo::extension
