// The registry functions over the hive files, within one process and between processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "win32posix/win32.h"

// The writer helper gets this process's environment through here, so it finds its hive files by
// the same variables as the tests do. POSIX leaves the declaration to the program.
extern char** environ;

namespace {

using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

// An unset variable gives an empty string, because building a std::string from the null that
// getenv returns is undefined.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Both hive paths are built anew on each call, so they follow the environment as it stands then.
// The user path has a win32posix folder in it, while the machine path goes straight from its
// variable to registry.
std::string UserHive() { return Variable("XDG_CONFIG_HOME") + "/win32posix/registry/HKEY_CURRENT_USER.reg"; }
std::string MachineHive() { return Variable("WIN32POSIX_MACHINE_DIR") + "/registry/HKEY_LOCAL_MACHINE.reg"; }

// Masking with 07777 drops the file type but keeps the setuid, setgid and sticky bits, so
// comparing with 0600 also fails when one of those is set. A failed stat gives -1, which no real
// mode can equal.
int Mode(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// A failure is recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. The test then goes on with whatever is in the handle, null at the start. The caller owns
// the key and has to close it.
HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                            &key, disposition),
            ERROR_SUCCESS)
      << path;
  return key;
}

// The size counts the terminating zero, so "1" is stored as 2 bytes. The status is returned
// unchecked because some tests expect the write to be refused.
LSTATUS SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// Reads a value the way the preference reader does: type and size first, then the data into
// size + 1 bytes, taken up to the first zero.
std::string ReadText(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  // Errors come back as text, so one string comparison covers both outcomes. For example,
  // ERROR_FILE_NOT_FOUND reads as "(error 2)".
  if (status != ERROR_SUCCESS) return "(error " + std::to_string(status) + ")";
  // The extra byte stays zero, because the second query is told only about `size` bytes. A value
  // that has grown since the first query therefore ends in an error and can't run past the buffer.
  std::vector<char> buffer(size + 1, 0);
  status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (status != ERROR_SUCCESS) return "(error " + std::to_string(status) + ")";
  // The search for the zero stops at `size`, so data stored without a terminator is still returned
  // whole.
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

// A missing key and a missing value both give "(error 2)" here. When the open fails, `key` was
// never set and must not be closed, hence the early return.
std::string ReadText(HKEY root, const char* path, const char* name) {
  HKEY key;
  LSTATUS status = RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WOW64_32KEY, &key);
  if (status != ERROR_SUCCESS) return "(error " + std::to_string(status) + ")";
  std::string text = ReadText(key, name);
  RegCloseKey(key);
  return text;
}

// The outcome of one QueryW call. `data` stays empty when the first query, the one for the size,
// already fails.
struct Stored {
  DWORD type = 0;
  std::vector<BYTE> data;
  LSTATUS status = ERROR_SUCCESS;
};

// Queries twice, first for type and size and then for the bytes. An empty name selects the key's
// default value.
Stored QueryW(HKEY key, const char16_t* name) {
  Stored stored;
  DWORD size = 0;
  stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &size);
  if (stored.status != ERROR_SUCCESS) return stored;
  stored.data.resize(size);
  stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, stored.data.data(), &size);
  // The second query may report another size than the first, so the vector is cut to what was
  // really delivered.
  stored.data.resize(size);
  return stored;
}

// Gives the bytes a wide registry call expects for a string: the UTF-16 units in the machine's own
// byte order, then a two-byte zero. "default" has 7 units, so it becomes 7 * 2 + 2 = 16 bytes.
std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                          reinterpret_cast<const BYTE*>(text.data() + text.size()));
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Starts the writer helper with `arguments` and waits for it; its wait status.
int RunWriter(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {WIN32POSIX_REGISTRY_WRITER};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so that vector must be complete before this loop
  // and stay unchanged until the spawn.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid;
  // As a wait status on Linux, -1 counts neither as a normal exit nor as death by signal, so both
  // kinds of check in the tests fail when the helper can't be started.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = -1;
  // A signal can interrupt the wait before the child has ended, so only EINTR leads to another
  // try.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Returns without waiting, which lets two writers run at the same time. The caller must pass the
// pid to Wait to collect the child. The arguments are taken by value because the program path is
// put in front of them.
pid_t StartWriter(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), WIN32POSIX_REGISTRY_WRITER);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Gives the raw wait status, to be taken apart with WIFEXITED and its relatives, and not the exit
// code itself.
int Wait(pid_t pid) {
  int status = -1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

constexpr const char* kProductKey = "Software\\Norvane\\QUAXO.11";

// The same key and value name get different data under the two roots, so a mix-up of the two files
// would show in the text.
TEST(Registry, HivesAreFilesWhereTheVariablesPoint) {
  HKEY user = Create(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(SetText(user, "LogLevel", "1"), ERROR_SUCCESS);
  RegCloseKey(user);
  HKEY machine = Create(HKEY_LOCAL_MACHINE, kProductKey);
  ASSERT_EQ(SetText(machine, "LogLevel", "4"), ERROR_SUCCESS);
  RegCloseKey(machine);

  // The whole file is compared, so this holds only if the user hive was empty when the test began.
  EXPECT_EQ(ReadTextFile(UserHive()),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\n"
            "\"LogLevel\"=\"1\"\n");
  EXPECT_THAT(ReadTextFile(MachineHive()), testing::HasSubstr("[HKEY_LOCAL_MACHINE\\Software\\Norvane\\QUAXO.11]\n"
                                                              "\"LogLevel\"=\"4\"\n"));
  // The mode comparisons are exact: the files are open to their owner alone, and so are the
  // folders above them.
  EXPECT_EQ(Mode(UserHive()), 0600);
  EXPECT_EQ(Mode(MachineHive()), 0600);
  EXPECT_EQ(Mode(Variable("XDG_CONFIG_HOME") + "/win32posix"), 0700);
  EXPECT_EQ(Mode(Variable("XDG_CONFIG_HOME") + "/win32posix/registry"), 0700);
  EXPECT_EQ(Mode(Variable("WIN32POSIX_MACHINE_DIR") + "/registry"), 0700);
  // Nothing but the hive and its lock file is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Variable("XDG_CONFIG_HOME") + "/win32posix/registry"))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, testing::UnorderedElementsAre("HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.lock"));
}

// Stores one value of each type, checks how each is spelled in the file, then reads all of them
// back through a new handle and other letter case.
TEST(Registry, ValuesRoundTripThroughTheFile) {
  HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
  const DWORD number = 10;
  const std::vector<BYTE> binary = {0x00, 0xff, 0x10, 0x0a};
  // With its line break and accented letter, this string is expected in the file as hex(1) bytes,
  // while the plain default value appears in quotes.
  const std::vector<BYTE> lines = Utf16Bytes(u"first line\r\nsecond\u00e9");
  const std::vector<BYTE> expand = Utf16Bytes(u"%USERPROFILE%/Norvane");
  // Two strings, "a" and "b", each with its own two-byte zero, then one more two-byte zero that
  // ends the list: 10 bytes.
  const std::vector<BYTE> multi = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
  // The highest and the lowest bit are set, so a lost upper half or a wrong byte order can't go
  // unnoticed. The file must show 01 first and 80 last.
  const uint64_t big = 0x8000000000000001ull;
  ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Binary", 0, REG_BINARY, binary.data(), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Lines", 0, REG_SZ, lines.data(), static_cast<DWORD>(lines.size())), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Expand", 0, REG_EXPAND_SZ, expand.data(), static_cast<DWORD>(expand.size())),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Multi", 0, REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size())),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8), ERROR_SUCCESS);
  // A null name addresses the default value, which the file writes as @. The size of 16 is 7
  // letters and a terminator at 2 bytes each.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, Utf16Bytes(u"default").data(), 16), ERROR_SUCCESS);
  RegCloseKey(key);

  const std::string text = ReadTextFile(UserHive());
  // The line break in front ties each match to the start of a line. A dword is written as one
  // number of eight hex digits, so 10 becomes 0000000a, whereas the hex forms list the bytes in
  // stored order.
  EXPECT_THAT(text, testing::HasSubstr("\n\"Number\"=dword:0000000a\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n\"Binary\"=hex:00,ff,10,0a\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n\"Lines\"=hex(1):66,00,69,00,72,00,"));
  EXPECT_THAT(text, testing::HasSubstr("\n\"Expand\"=hex(2):25,00,55,00,"));
  EXPECT_THAT(text, testing::HasSubstr("\n\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n@=\"default\"\n"));

  // Every query reads the file again, so what comes back is what the file holds.
  key = nullptr;
  // The key is opened in lower case and without KEY_WOW64_32KEY, although Create used both the
  // original spelling and that flag. It must still be the same key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\norvane\\quaxo.11", 0, KEY_READ, &key), ERROR_SUCCESS);
  struct Expected {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Some names are in another case than they were written in, and the default value, set through a
  // null name, is asked for with an empty one. The DWORD 10 comes back as the bytes 10, 0, 0, 0.
  const Expected expected[] = {
      {u"NUMBER", REG_DWORD, {10, 0, 0, 0}},
      {u"binary", REG_BINARY, binary},
      {u"Lines", REG_SZ, lines},
      {u"Expand", REG_EXPAND_SZ, expand},
      {u"Multi", REG_MULTI_SZ, multi},
      {u"Big", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}},
      {u"", REG_SZ, Utf16Bytes(u"default")},
  };
  for (const Expected& e : expected) {
    Stored stored = QueryW(key, e.name);
    EXPECT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, e.type);
    EXPECT_EQ(stored.data, e.data);
  }
  // The "A" form gives string values as UTF-8.
  EXPECT_EQ(ReadText(key, "Lines"), "first line\r\nsecond\xC3\xA9");
  // The variable between the percent signs comes back as written, because a query doesn't expand
  // it.
  EXPECT_EQ(ReadText(key, "Expand"), "%USERPROFILE%/Norvane");
  EXPECT_EQ(ReadText(key, nullptr), "default");
  RegCloseKey(key);
}

TEST(Registry, QueriesReportSizesAndMissingValues) {
  HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(SetText(key, "LastVrelkETag", "\xC3\xA9tag"), ERROR_SUCCESS);  // 5 bytes of UTF-8, 4 units
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "LastVrelkETag", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // 5 bytes of UTF-8 and the terminating zero. The size is given for the form in which the "A"
  // call would deliver the text.
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(RegQueryValueExW(key, u"LastVrelkETag", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // The same value through the "W" call: 4 units and a terminator make 5 * 2 = 10 bytes.
  EXPECT_EQ(size, 10u);

  char small[3] = {'x', 'x', 'x'};
  // Three bytes are too few for the six needed, so the call must fail and still report the full
  // size, which lets a caller retry with a larger buffer.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "LastVrelkETag", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  // With a buffer but no size, the function can't know how much room there is, so it refuses the
  // call.
  EXPECT_EQ(RegQueryValueExA(key, "LastVrelkETag", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "NoSuchValue", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Norvane\\NoSuchKey", "LogLevel"), "(error 2)");
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kProductKey, "LogLevel"), "(error 2)");  // no machine hive at all
  RegCloseKey(key);
}

TEST(Registry, KeyNamesIgnoreLetterCaseAndKeepTheirOwn) {
  DWORD disposition = 0;
  // This first creation fixes the spelling "SOFTWARE" for the shared parent. The product key below
  // asks for "Software" and must land under the same one.
  HKEY norvane = Create(HKEY_CURRENT_USER, "SOFTWARE\\Norvane", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetText(norvane, "NorvaneOnlineDefault", "0"), ERROR_SUCCESS);
  // The disposition speaks of the last key in the path, so it is "created" although both parents
  // exist already.
  HKEY product = Create(HKEY_CURRENT_USER, kProductKey, &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetText(product, "LogLevel", "2"), ERROR_SUCCESS);
  HKEY again = Create(HKEY_CURRENT_USER, "software\\NORVANE", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  // One parent: the user hive has one key "SOFTWARE" with one subkey "Norvane".
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 1u);
  ASSERT_EQ(RegQueryInfoKeyW(again, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The count covers direct subkeys only. The one found here was made through the `product`
  // handle, yet it shows through `again`, which was opened by another spelling.
  EXPECT_EQ(subKeys, 1u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Norvane", "norvaneonlinedefault"), "0");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "SOFTWARE\\NORVANE\\quaxo.11", "LOGLEVEL"), "2");
  const std::string text = ReadTextFile(UserHive());
  EXPECT_THAT(text, testing::HasSubstr("[HKEY_CURRENT_USER\\SOFTWARE\\Norvane]\n"));
  EXPECT_THAT(text, testing::HasSubstr("[HKEY_CURRENT_USER\\SOFTWARE\\Norvane\\QUAXO.11]\n"));
  // A second section spelled "Software" would mean that the hive had split one key in two.
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("[HKEY_CURRENT_USER\\Software")));

  // Setting a value again under another case keeps the name it was created with.
  ASSERT_EQ(SetText(again, "NORVANEONLINEDEFAULT", "1"), ERROR_SUCCESS);
  EXPECT_THAT(ReadTextFile(UserHive()), testing::HasSubstr("\"NorvaneOnlineDefault\"=\"1\"\n"));
  // `norvane` and `again` stand for the same key but are separate handles, so each needs its own
  // close.
  for (HKEY key : {norvane, product, again}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(Registry, ParentKeysExistWithoutSections) {
  // Only the deepest key is created explicitly. The keys above it exist merely because its path
  // runs through them.
  HKEY deep = Create(HKEY_CURRENT_USER, "Software\\Norvane\\CommonFiles\\Usage\\OmbraVistrel\\Host");
  RegCloseKey(deep);
  for (const char* parent : {"Software", "Software\\Norvane", "Software\\Norvane\\CommonFiles\\Usage"}) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, parent, 0, KEY_READ, &key), ERROR_SUCCESS) << parent;
    RegCloseKey(key);
  }
  DWORD disposition = 0;
  HKEY usage = Create(HKEY_CURRENT_USER, "Software\\Norvane\\CommonFiles\\Usage", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(usage);
  // Neither opening the parents nor calling create on "Usage" may add a section, so the file still
  // names just the one key.
  EXPECT_EQ(ReadTextFile(UserHive()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Norvane\\CommonFiles\\Usage\\OmbraVistrel\\Host]\n");
}

TEST(Registry, HandWrittenHiveIsRead) {
  // The sample gathers what a hand-edited file may contain: a byte order mark, CRLF line ends, a
  // comment, a line that is no value, and hex data continued on a second line after a backslash.
  WriteTextFile(MachineHive(),
                "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                "\r\n"
                "; machine defaults\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane]\r\n"
                "\"NorvaneOnlineDefault\"=\"0\"\r\n"
                "\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\QUAXO.11]\r\n"
                "\"VrelkUpdateCheckInterval\"=dword:00015180\r\n"
                "this line is not a value\r\n"
                "\"VrelkManifestBaseURL\"=\"https://example.invalid/manifests\"\r\n"
                "\"Bytes\"=hex:de,ad,\\\r\n"
                "  be,ef\r\n");
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane", "NorvaneOnlineDefault"), "0");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
  // `size` must hold the room in the buffer before the call, here the 4 bytes of a DWORD.
  DWORD type = 0, interval = 0, size = sizeof interval;
  ASSERT_EQ(
      RegQueryValueExA(key, "VrelkUpdateCheckInterval", nullptr, &type, reinterpret_cast<BYTE*>(&interval), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // dword:00015180 is hexadecimal, and 0x15180 is 86400.
  EXPECT_EQ(interval, 86400u);

  DWORD values = 0, longestName = 0, largestData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                             &largestData, nullptr, nullptr),
            ERROR_SUCCESS);
  // The line that is no value is passed over without ending the section, and the continued hex
  // line counts as part of "Bytes", which leaves three values.
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(longestName, 24u);  // "VrelkUpdateCheckInterval"
  // Name lengths are counted in characters without the terminator, but data sizes in bytes with
  // it. The URL has 33 characters, so (33 + 1) * 2 = 68.
  EXPECT_EQ(largestData, 68u);  // the URL in UTF-16 with its terminator

  // Enumeration as the usage-logging reader does it: a large name buffer, then the value.
  std::vector<std::string> names;
  std::vector<DWORD> types;
  for (DWORD index = 0;; ++index) {
    char name[16383];
    // The call replaces this with the length of the name it found, so it has to be set again for
    // each index. Left at 24 after the first value, it would leave too little room for a longer
    // name.
    DWORD nameLength = sizeof name;
    LSTATUS status = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(nameLength, std::strlen(name));
    names.push_back(name);
    types.push_back(type);
  }
  // Values are listed in the order in which they stand in the file.
  EXPECT_THAT(names, testing::ElementsAre("VrelkUpdateCheckInterval", "VrelkManifestBaseURL", "Bytes"));
  EXPECT_THAT(types, testing::ElementsAre(REG_DWORD, REG_SZ, REG_BINARY));

  char16_t shortName[4];
  // "Bytes" needs 5 units and a terminator, so 4 units are too few and 6 are just enough.
  DWORD nameLength = 4;
  EXPECT_EQ(RegEnumValueW(key, 2, shortName, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char16_t name[6];
  nameLength = 6;
  BYTE bytes[4];
  // Now the name fits but the 4 data bytes don't. The failed call must put the needed size into
  // `size`.
  size = 2;
  ASSERT_EQ(RegEnumValueW(key, 2, name, &nameLength, nullptr, &type, bytes, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  // The name length is set again because the failed call may have changed it. `size` already holds
  // 4 from that call, which is exactly what `bytes` can take.
  nameLength = 6;
  ASSERT_EQ(RegEnumValueW(key, 2, name, &nameLength, nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Bytes");
  EXPECT_EQ(nameLength, 5u);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), (std::vector<BYTE>{0xde, 0xad, 0xbe, 0xef}));
  RegCloseKey(key);
}

TEST(Registry, NothingIsCached) {
  HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(SetText(key, "LogLevel", "1"), ERROR_SUCCESS);
  // Another writer replaces the file: the open key reads the new state at its next call.
  WriteTextFile(UserHive(),
                "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\n"
                "\"LogLevel\"=\"5\"\n\"PlayerDebugMode\"=\"1\"\n");
  // The handle was opened before the file was replaced and still works, because it finds its key
  // by looking in the current file.
  EXPECT_EQ(ReadText(key, "LogLevel"), "5");
  EXPECT_EQ(ReadText(key, "PlayerDebugMode"), "1");
  // A write keeps what the other writer added.
  ASSERT_EQ(SetText(key, "LastVrelkETag", "abc"), ERROR_SUCCESS);
  // The new value goes after those already there, and the value that came only from the other
  // writer survives the rewrite.
  EXPECT_THAT(ReadTextFile(UserHive()), testing::HasSubstr("\"PlayerDebugMode\"=\"1\"\n\"LastVrelkETag\"=\"abc\"\n"));
  // The key removed from the file: the open handle reports it deleted.
  WriteTextFile(UserHive(), "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Other]\n");
  DWORD size = 0;
  // A vanished key has an error of its own. ERROR_FILE_NOT_FOUND would say that the key is there
  // and only the value is missing.
  EXPECT_EQ(RegQueryValueExA(key, "LogLevel", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetText(key, "LogLevel", "1"), ERROR_KEY_DELETED);
  // The file must not even be rewritten with the same content: this text lacks the blank line the
  // library puts after its header, so a rewrite would show.
  EXPECT_EQ(ReadTextFile(UserHive()), "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Other]\n");
  RegCloseKey(key);
}

TEST(Registry, RefusedCallsChangeNothing) {
  HKEY writable = Create(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(SetText(writable, "LogLevel", "1"), ERROR_SUCCESS);
  // Compared again after the refused calls, so a single changed byte in the hive fails the test.
  const std::string before = ReadTextFile(UserHive());
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetText(readOnly, "LogLevel", "2"), ERROR_ACCESS_DENIED);
  // Only a marker to compare with. It is never used as a key.
  HKEY child = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegCreateKeyExA(readOnly, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(child, reinterpret_cast<HKEY>(0x1234));  // untouched on failure
  // A line break in a name would change the file's structure.
  EXPECT_EQ(SetText(writable, "Log\nLevel", "2"), ERROR_INVALID_PARAMETER);
  // Written out as it is, this name would close its section line and begin a second section under
  // another key.
  EXPECT_EQ(RegCreateKeyExA(writable, "a]\n[HKEY_CURRENT_USER\\Evil", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  // The size claims 4 bytes, but there is no data to read them from.
  EXPECT_EQ(RegSetValueExA(writable, "Null", 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &child), ERROR_BAD_PATHNAME);
  EXPECT_EQ(ReadTextFile(UserHive()), before);

  EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
  // No key is opened between the two closes, so the handle can't have been given out again in the
  // meantime.
  EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetText(readOnly, "LogLevel", "2"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x4444)), ERROR_INVALID_HANDLE);
  // Closing a root reports success, and `writable`, which was opened under it, can still be closed
  // properly afterwards.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(writable), ERROR_SUCCESS);
}

// The file is made with 0600, and its mode is then changed from outside. A rewrite that put a
// fresh file in place without carrying the mode over would bring 0600 back.
TEST(Registry, RewriteKeepsTheHivePermissions) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kProductKey);
  ASSERT_EQ(SetText(key, "LogLevel", "1"), ERROR_SUCCESS);
  ASSERT_EQ(::chmod(MachineHive().c_str(), 0644), 0);
  ASSERT_EQ(SetText(key, "LogLevel", "2"), ERROR_SUCCESS);
  EXPECT_EQ(Mode(MachineHive()), 0644);
  RegCloseKey(key);
}

TEST(Registry, ThreadsWritingAtOnceLoseNothing) {
  // 4 threads with 15 values each must leave 60 values, all under different names such as "T2-7".
  constexpr int kThreads = 4, kValues = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread opens a handle of its own, so the threads meet only at the hive. A write based
      // on an outdated reading of the file would drop another thread's value and lower the count.
      HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
      for (int i = 0; i < kValues; ++i)
        EXPECT_EQ(SetText(key, ("T" + std::to_string(t) + "-" + std::to_string(i)).c_str(), "x"), ERROR_SUCCESS);
      RegCloseKey(key);
    });
  for (std::thread& thread : threads) thread.join();
  HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kValues));
  RegCloseKey(key);
}

TEST(RegistryProcesses, ValueWrittenByAnotherProcessIsSeenAtTheNextRead) {
  HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
  // The key is open before the other process writes, so the later read shows that an existing
  // handle sees the change.
  EXPECT_EQ(ReadText(key, "LastVrelkETag"), "(error 2)");
  int status = RunWriter({kProductKey, "LastVrelkETag", "from another process"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadText(key, "LastVrelkETag"), "from another process");
  RegCloseKey(key);
}

TEST(RegistryProcesses, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 40;
  // Both writers are started before either is waited for, so their writes can overlap. They use
  // different prefixes, "First0" to "First39" and "Second0" to "Second39", and so never replace
  // each other's values.
  pid_t first = StartWriter({kProductKey, "--many", "First", std::to_string(kValues)});
  pid_t second = StartWriter({kProductKey, "--many", "Second", std::to_string(kValues)});
  for (pid_t pid : {first, second}) {
    int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  // All 80 values are checked for their content and not just counted.
  for (const char* prefix : {"First", "Second"})
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(ReadText(key, (prefix + std::to_string(i)).c_str()), "value " + std::to_string(i));
  RegCloseKey(key);
}

TEST(RegistryProcesses, WriterKilledMidWriteLeavesThePreviousHive) {
  HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(SetText(key, "LogLevel", "1"), ERROR_SUCCESS);
  const std::string before = ReadTextFile(UserHive());
  // The helper dies by SIGKILL in both rounds, so it has no chance to tidy up. The hive must stay
  // whole without its help.
  for (const char* step : {"kill-before-rename", "kill-when-locked"}) {
    SCOPED_TRACE(step);
    int status = RunWriter({kProductKey, "LogLevel", "6", step});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The file is compared as a whole, and the value is then read through the handle opened before
    // the kill. A half-done write of "6" would show in one or the other.
    EXPECT_EQ(ReadTextFile(UserHive()), before);
    EXPECT_EQ(ReadText(key, "LogLevel"), "1");
  }
  // The dead writer's lock went with it, and its temporary file is cleared by the next write.
  ASSERT_EQ(SetText(key, "LogLevel", "3"), ERROR_SUCCESS);
  EXPECT_EQ(ReadText(key, "LogLevel"), "3");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Variable("XDG_CONFIG_HOME") + "/win32posix/registry"))
    names.push_back(entry.path().filename().string());
  // The listing comes after a successful write, because a temporary file left by the killed writer
  // is only expected to be gone by then.
  EXPECT_THAT(names, testing::UnorderedElementsAre("HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.lock"));
  RegCloseKey(key);
}

}  // namespace
