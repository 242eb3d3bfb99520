#include <windows.h>

#include "platform/command_line.h"

CommandLine GetProgramCommandLine(int, char**) {
  CommandLine line;
  line.is_raw = true;
  const char* raw = GetCommandLineA();
  if (raw != nullptr) line.raw = raw;
  return line;
}
