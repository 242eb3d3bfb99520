#pragma once

#include <string>
#include <vector>

// The program's command line as the operating system delivers it: on Windows
// the raw text (the program splits it itself), elsewhere the pieces the shell
// already split, the program's own name first.
struct CommandLine {
  bool is_raw = false;
  std::string raw;                  // when is_raw
  std::vector<std::string> pieces;  // when !is_raw
};

CommandLine GetProgramCommandLine(int argc, char** argv);
