// Prints the entries the program collects from its own command line, one per
// line, hex-encoded, so tests can compare them byte for byte.

#include <cstdio>

#include "driver/collect_arguments.h"

int main(int argc, char** argv) {
  ArgumentList args = CollectArguments(GetProgramCommandLine(argc, argv));
  for (const std::string& entry : args.entries()) {
    for (unsigned char c : entry) std::printf("%02x", c);
    std::printf("\n");
  }
  return 0;
}
