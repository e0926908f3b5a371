// Command-line options of the sample host.
#pragma once

#include <set>
#include <string>

namespace sample {

struct Options {
  std::string appName = "SampleHost";
  std::string appVersion = "1.0.0";
  std::string locale = "en_US";
  std::string uiLocale;         // empty: the same as the locale
  std::string extensionFolder;  // the host's own extension folder, searched first
  bool extensionFolderGiven = false;
  std::string engineFolder;       // folder of the HTML engine program
  std::set<std::string> refused;  // extension ids whose registration the host refuses
  bool offline = false;
  bool usageOptIn = false;  // the opt-in state the usage-logging stand-in reports
  bool trace = false;
  bool help = false;
};

extern const char kUsage[];

// False with a message for an unknown option or a missing value.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace sample
