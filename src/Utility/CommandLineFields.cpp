#include "Utility/CommandLineFields.h"

namespace quaxo::utility {

bool AppendProgramField(const std::u16string& program, std::u16string* line) {
  if (program.find(u'"') != std::u16string::npos) return false;
  *line += u'"';
  *line += program;
  *line += u'"';
  return true;
}

void AppendCommandLineField(const std::u16string& field, bool alwaysQuote, std::u16string* line) {
  bool plain = !alwaysQuote && !field.empty() && field.find_first_of(u" \t\"") == std::u16string::npos;
  if (plain) {
    *line += field;
    return;
  }
  *line += u'"';
  size_t backslashes = 0;
  for (char16_t c : field) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one is doubled.
    line->append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, u'\\');  // they come before the closing quote
  *line += u'"';
}

}  // namespace quaxo::utility
