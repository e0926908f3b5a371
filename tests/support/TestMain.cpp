// The main of every test program: refuses to run outside the isolated folders, so a test
// started by hand cannot touch the real user's registry hive, log files or extensions.
#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  bool listing = testing::GTEST_FLAG(list_tests);
  const char* root = std::getenv("ZORBEL_TEST_DIR");
  if (!listing && (root == nullptr || *root == '\0')) {
    std::fprintf(stderr,
                 "%s: run through ctest or tests/support/isolate, which isolate HOME, TMPDIR and the registry\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
