#include "platform/command_line.h"

CommandLine GetProgramCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 0; i < argc; ++i) line.pieces.emplace_back(argv[i]);
  return line;
}
