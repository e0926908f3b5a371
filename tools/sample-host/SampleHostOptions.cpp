/*
 * Turns the command line into an Options object in one left-to-right pass, writing over the
 * defaults set by its member initialisers. Parsing stops at the first bad argument, so on failure
 * the options before it have already been stored.
 */
#include "SampleHostOptions.h"

#include <cstring>

namespace sample {

// The defaults in parentheses repeat the initialisers in Options as plain text, so change both
// together.
const char kUsage[] =
    "usage: sample-host [options] < commands\n"
    "  --app-name NAME        application name (SampleHost)\n"
    "  --app-version VERSION  application version (1.0.0)\n"
    "  --locale LOCALE        locale (en_US)\n"
    "  --ui-locale LOCALE     user-interface locale (the locale)\n"
    "  --extensions FOLDER    the host's extension folder\n"
    "  --engine-folder FOLDER folder of the HTML engine\n"
    "  --refuse ID            refuse to register this extension (repeatable)\n"
    "  --offline              start offline\n"
    "  --usage-opt-in         the user opted in to usage logging\n"
    "  --trace                switch on the library's trace lines\n"
    "  --help                 this text and the commands\n";

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Captures by reference, so taking a value also moves the loop index past it: with "--locale
    // de_DE --offline", i goes from 1 to 2 here and the loop resumes at 3.
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) {
        error = "missing value for " + option;
        return false;
      }
      target = argv[++i];
      return true;
    };
    std::string refused;
    if (option == "--app-name") {
      if (!value(options.appName)) return false;
    } else if (option == "--app-version") {
      if (!value(options.appVersion)) return false;
    } else if (option == "--locale") {
      if (!value(options.locale)) return false;
    } else if (option == "--ui-locale") {
      if (!value(options.uiLocale)) return false;
    } else if (option == "--extensions") {
      if (!value(options.extensionFolder)) return false;
      options.extensionFolderGiven = true;
    } else if (option == "--engine-folder") {
      if (!value(options.engineFolder)) return false;
    } else if (option == "--refuse") {
      if (!value(refused)) return false;
      // A set, so repeating the same ID has no further effect.
      options.refused.insert(refused);
    } else if (option == "--offline") {
      options.offline = true;
    } else if (option == "--usage-opt-in") {
      options.usageOptIn = true;
    } else if (option == "--trace") {
      options.trace = true;
    } else if (option == "--help" || option == "-h") {
      // Parsing goes on after this, so a later unknown option still makes the call return false.
      options.help = true;
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  return true;
}

}  // namespace sample
