// The library's version as text and numbers.
#pragma once

#include <string>
#include <vector>

namespace quaxo::utility {

struct VersionString {
  // The three numbers, each followed by "." ("11.5.3." for 11, 5 and 3), trimmed of blanks,
  // tabs and line breaks at both ends.
  std::string text;
  // The pieces of `text` between dots, empty pieces left out.
  std::vector<std::string> parts;

  // Raises std::runtime_error "VersionString: Invalid or empty input param" for a number of
  // five or more digits.
  VersionString(unsigned major, unsigned minor, unsigned patch);
};

// 11, 5 and 3, the build's major, minor and patch numbers, into the pointers that are not null.
// Works without set-up.
void ParseBuildVersion(int* major, int* minor, int* patch);

}  // namespace quaxo::utility
