/*
 * Edits UTF-16 text held in m_builder, with insertions, deletions and replacements all ending in
 * its Splice. Indexes and ranges are checked before the splice, and count units rather than
 * characters. Text that may come from this same string is first copied to a temporary array,
 * because a splice can move the units it is reading.
 */
#include "kadrel/data/MutableString.h"

#include <cwctype>
#include <memory>

#include "kadrel/base/Throw.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/util/Format.h"

namespace kadrel::data {

MutableString* MutableString::Create(int32_t capacity) {
  if (capacity < 0) base::ThrowNegativeSize();
  auto* string = new MutableString();
  // Smaller capacities fit the inline units. If the reservation throws, the string has no owner
  // yet and must be released here.
  if (capacity > 255) {
    try {
      string->m_builder.Reserve(capacity);
    } catch (...) {
      IZKType::Release(string);
      throw;
    }
  }
  return string;
}

MutableString* MutableString::New(int32_t capacity) { return IZKType::AutoRelease(Create(capacity)); }

IZKString* MutableString::Clone() const { return UTF16String::Create(m_builder.Chars(), m_builder.Length()); }

const char16_t* MutableString::WideCString() const { return m_builder.TerminatedChars(); }

const char16_t* MutableString::DirectChars() const { return m_builder.TerminatedChars(); }

void MutableString::AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) {
  m_builder.AppendBytes(bytes, count, encoding);
}

void MutableString::AppendFormatV(const char* format, va_list arguments) {
  util::FormatV(&m_builder, format, arguments);
}

void MutableString::CheckInsertIndex(int32_t index) const {
  // An index equal to the length is valid and appends, so the reported range is one longer than
  // the text.
  if (index < 0 || index > Length()) base::ThrowIndexOutOfBounds(index, {0, Length() + 1});
}

void MutableString::InsertChars(int32_t index, const char16_t* units, int32_t count) {
  CheckInsertIndex(index);
  base::CheckLength(count, units);
  // Detects a source inside the builder's own storage, such as Units() + 2, which the splice could
  // shift or reallocate while reading. The test spans the whole capacity, not just the current
  // length.
  if (units >= m_builder.Chars() && units < m_builder.Chars() + m_builder.Capacity()) {
    std::unique_ptr<char16_t[]> copy(new char16_t[count]);
    std::copy(units, units + count, copy.get());
    m_builder.Splice(index, 0, copy.get(), count);
    return;
  }
  m_builder.Splice(index, 0, units, count);
}

void MutableString::InsertWideCString(int32_t index, const char16_t* units) {
  if (units == nullptr) base::ThrowNullPtr();
  int32_t count = 0;
  while (units[count] != 0) ++count;
  // The terminator is not counted. Passing this string's own WideCString() is handled by the
  // overlap test in InsertChars.
  InsertChars(index, units, count);
}

// Callers check the index and ranges beforehand. The units are read out completely before the
// builder changes, which is what lets a string be inserted into itself.
void MutableString::SpliceFrom(int32_t index, int32_t removed, const IZKString* string, ZKRange range) {
  int32_t count = static_cast<int32_t>(range.length);
  std::unique_ptr<char16_t[]> units(new char16_t[count > 0 ? count : 1]);
  string->GetChars(units.get(), range);
  m_builder.Splice(index, removed, units.get(), count);
}

void MutableString::InsertRange(int32_t index, const IZKString* string, ZKRange range) {
  if (string == nullptr) base::ThrowNullPtr();
  CheckInsertIndex(index);
  base::CheckRange(range, string->Length());
  SpliceFrom(index, 0, string, range);
}

void MutableString::InsertString(int32_t index, const IZKString* string) {
  // Checked here as well as in InsertRange, because the length is read before that call.
  if (string == nullptr) base::ThrowNullPtr();
  InsertRange(index, string, {0, string->Length()});
}

void MutableString::Delete(ZKRange range) {
  base::CheckRange(range, Length());
  m_builder.Splice(static_cast<int32_t>(range.location), static_cast<int32_t>(range.length), nullptr, 0);
}

void MutableString::Clear() { m_builder.Clear(); }

// Both ends are measured before anything changes. For two spaces, "ab" and one space, end is 4 and
// start is 2: the tail is cut to length 4, then two units are removed from the front. Text of only
// whitespace gives end 0 and start 0, so no splice is needed.
void MutableString::Trim() {
  const char16_t* units = m_builder.Chars();
  int32_t end = m_builder.Length();
  while (end > 0 && std::iswspace(static_cast<wint_t>(units[end - 1]))) --end;
  int32_t start = 0;
  while (start < end && std::iswspace(static_cast<wint_t>(units[start]))) ++start;
  m_builder.SetLength(end);
  if (start > 0) m_builder.Splice(0, start, nullptr, 0);
}

void MutableString::Replace(ZKRange range, const IZKString* string) {
  if (string == nullptr) base::ThrowNullPtr();
  base::CheckRange(range, Length());
  SpliceFrom(static_cast<int32_t>(range.location), static_cast<int32_t>(range.length), string, {0, string->Length()});
}

void MutableString::TakeImmutable(IZKString** out) {
  if (out == nullptr) base::ThrowNullPtr();
  *out = m_builder.CreateString();
}

}  // namespace kadrel::data
