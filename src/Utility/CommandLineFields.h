// Writing fields of a Windows command line so that CommandLineToArgvW gives each back as it
// was: a field cannot add, lose or shift fields whatever blanks, tabs, quotes or backslashes
// it holds. Any thread.
#pragma once

#include <string>

namespace quaxo::utility {

// The program field: quoted, taking no escapes (CommandLineToArgvW reads it up to the next
// quote). False, with nothing appended, when it holds a double quote, which it cannot carry.
bool AppendProgramField(const std::u16string& program, std::u16string* line);
// A later field: as it is when it is plain, else quoted with backslashes before a quote
// doubled and quotes escaped; `alwaysQuote` quotes a plain one too.
void AppendCommandLineField(const std::u16string& field, bool alwaysQuote, std::u16string* line);

}  // namespace quaxo::utility
