/*
 * Exercises both forms of ReadBoundedFile: one takes a path and a bound and returns the bytes, the
 * other also takes attributes queried earlier and fills a string. Outcome turns a read or an
 * exception into one line of text with the path masked, so the expectations can be plain literals.
 * Regular files are read with bounds at and just below their size, and a folder, a device and a
 * FIFO cover what is not a regular file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "Utility/BoundedFileChannel.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::extension {
namespace {

using kadrel::data::StringFromUTF8;

// The message of what reading the file raises, or "read N bytes".
std::string Outcome(const std::string& path, int64_t maxBytes) {
  // Declared outside the try block so that it is still open when the handler reads the message.
  // Both exits return a std::string, which does not depend on the pool.
  kadrel::base::AutoReleasePoolScope pool;
  try {
    return "read " + std::to_string(ReadBoundedFile(StringFromUTF8(path.c_str()), maxBytes).size()) + " bytes";
  } catch (const kadrel::base::ZKException& error) {
    std::string message = error.Message()->UTF8String();
    std::string::size_type at = message.find(path);
    if (at != std::string::npos) message.replace(at, path.size(), "PATH");
    return message;
  }
}

TEST(BoundedFileChannelTest, ReadsOnlyRegularFilesUpToTheBound) {
  std::string folder = zorbel::test::MakeTestFolder("bounded");
  zorbel::test::WriteTextFile(folder + "/small.txt", "0123456789");
  zorbel::test::WriteTextFile(folder + "/empty.txt", "");
  // The bound is inclusive: ten bytes pass with a bound of 10 and raise with 9.
  EXPECT_EQ(Outcome(folder + "/small.txt", 10), "read 10 bytes");
  EXPECT_EQ(Outcome(folder + "/small.txt", 9), "'PATH' is larger than 9 bytes");
  EXPECT_EQ(Outcome(folder + "/empty.txt", 10), "read 0 bytes");
  EXPECT_EQ(Outcome(folder, 10), "'PATH' is not a regular file");
  // A device, also through a link, is refused before it is opened.
  EXPECT_EQ(Outcome("/dev/zero", 1 << 20), "'PATH' is not a regular file");
  std::filesystem::create_symlink("/dev/zero", folder + "/zero");
  EXPECT_EQ(Outcome(folder + "/zero", 1 << 20), "'PATH' is not a regular file");
  // The wording for a missing file is left open. rfind from position 0 looks only at the
  // beginning, so the outcome merely must not start with "read ".
  EXPECT_NE(Outcome(folder + "/missing.txt", 10).rfind("read ", 0), 0u);
}

// Attributes queried before the file grew: the read is bounded all the same.
TEST(BoundedFileChannelTest, AFileThatGrewSinceItsQueryIsStillBounded) {
  kadrel::base::AutoReleasePoolScope pool;
  std::string folder = zorbel::test::MakeTestFolder("bounded-queried");
  std::string path = folder + "/grown.txt";
  zorbel::test::WriteTextFile(path, "0123456789");
  WIN32_FILE_ATTRIBUTE_DATA queried{};
  queried.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  // The attributes claim four bytes while the file holds ten. Four is within both bounds used
  // below, so only a check made during the read can notice the excess, and the first read must
  // still return all ten.
  queried.nFileSizeLow = 4;
  std::string bytes;
  ReadBoundedFile(StringFromUTF8(path.c_str()), 10, queried, &bytes);
  EXPECT_EQ(bytes, "0123456789");
  try {
    ReadBoundedFile(StringFromUTF8(path.c_str()), 9, queried, &bytes);
    // Without this line a read that returns normally would let the test pass.
    ADD_FAILURE() << "no exception";
  } catch (const kadrel::base::ZKException& error) {
    EXPECT_EQ(std::string(error.Message()->UTF8String()), "'" + path + "' is larger than 9 bytes");
  }
}

TEST(BoundedFileChannelTest, NeverOpensAFifo) {
  std::string fifo = zorbel::test::MakeTestFolder("fifo") + "/manifest.xml";
  // Unlike a folder or a device, a FIFO does not raise: the outcome is an empty read.
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  // Opening it would wait for a writer that never comes.
  EXPECT_EQ(Outcome(fifo, 1 << 20), "read 0 bytes");
}

}  // namespace
}  // namespace quaxo::extension
