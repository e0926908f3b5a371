// Signs one package folder with the demo signer: KEY CERTIFICATE FOLDER.
#include <cstdio>
#include <exception>

#include "TestSigner.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zorbel-demo-sign KEY CERTIFICATE FOLDER\n");
    return 2;
  }
  try {
    mopaksign::test::SignOptions options;
    options.key = argv[1];
    options.keyInfo.push_back(argv[2]);
    mopaksign::test::signPackage(argv[3], options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "zorbel-demo-sign: %s\n", failure.what());
    return 1;
  }
  return 0;
}
