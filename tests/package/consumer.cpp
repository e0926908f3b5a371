// Prints the library's version: enough to show that the header is found, the program links and
// the library and its private libraries load.
#include <cstdio>

#include "Zorbel.h"

int main() {
  int32_t major = 0, minor = 0, micro = 0;
  ZorbelGetVersion(&major, &minor, &micro);
  std::printf("%d.%d.%d\n", major, minor, micro);
  return 0;
}
