/*
 * Formats three numbers into dotted text, then splits that text back into pieces.
 * ParseBuildVersion takes the build constants through the same round trip and converts the pieces
 * to integers, so the constants are the one place where the build's numbers are set.
 */
#include "Utility/VersionString.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quaxo::utility {

namespace {

constexpr unsigned kBuildMajor = 11;
constexpr unsigned kBuildMinor = 5;
constexpr unsigned kBuildPatch = 3;

}  // namespace

VersionString::VersionString(unsigned major, unsigned minor, unsigned patch) {
  bool failed = false;
  for (unsigned number : {major, minor, patch}) {
    // Room for four digits, the dot and the terminator: 1234 gives a length of 5 and passes, 12345
    // gives 6 and fails.
    char piece[6];
    int length = std::snprintf(piece, sizeof piece, "%u.", number);
    if (length < 0 || length >= static_cast<int>(sizeof piece)) {
      failed = true;
      break;
    }
    text += piece;
  }
  const char* blanks = " \t\n\r";
  size_t first = text.find_first_not_of(blanks);
  text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (failed || text.empty()) throw std::runtime_error("VersionString: Invalid or empty input param");
  size_t start = 0;
  while (start < text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    if (dot > start) parts.push_back(text.substr(start, dot - start));
    // Steps past the dot; after the last dot of "11.5.3." start is 7, the text's size, and the
    // loop ends.
    start = dot + 1;
  }
}

void ParseBuildVersion(int* major, int* minor, int* patch) {
  VersionString version(kBuildMajor, kBuildMinor, kBuildPatch);
  int* targets[] = {major, minor, patch};
  for (size_t i = 0; i < 3 && i < version.parts.size(); ++i)
    if (targets[i] != nullptr) *targets[i] = std::atoi(version.parts[i].c_str());
}

}  // namespace quaxo::utility
