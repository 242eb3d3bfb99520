#pragma once

#include <memory>
#include <string>
#include <string_view>

// How every line of this program's own on standard output ends, on every
// platform.
inline constexpr std::string_view kConsoleLineBreak = "\r\n";

// Standard output and standard input of the program.
//
// When standard output is a terminal every write goes out at once; otherwise
// output gathers in a 128-byte buffer that goes out when it is full, on Flush()
// and when the console is destroyed. Failures throw PlatformError: a console
// that cannot be written ends the run.
class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes unchanged (no code-page conversion, no line break added).
  virtual void Write(std::string_view bytes) = 0;

  // Sends out whatever is still buffered.
  virtual void Flush() = 0;

  // Reads one line from standard input into *line, without its line break.
  // Returns false at the end of the input when nothing was read; a last line
  // without a line break is still returned. Never reads past the line break.
  virtual bool ReadLine(std::string* line) = 0;

  // Sends out what is buffered, then writes kErrorLinePrefix, `text` as
  // ShownText shows it, and a line break to standard error: a diagnostic for the
  // operator, outside the transcript that standard output carries. Never throws; a
  // diagnostic that cannot be written is dropped.
  virtual void WriteErrorLine(std::string_view text) = 0;
};

class StdStreams;

// The console on `streams`.
std::unique_ptr<Console> NewConsole(std::unique_ptr<StdStreams> streams);

// The process's real standard output and input.
std::unique_ptr<Console> NewStdConsole();
