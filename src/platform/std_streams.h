#pragma once

#include <memory>
#include <string_view>

// The process's standard output and input at the level of bytes; the console
// logic (buffering, lines) is built on top of it once for every platform.
class StdStreams {
 public:
  virtual ~StdStreams() = default;

  // Standard output is a terminal (a character device).
  virtual bool OutputIsTerminal() = 0;

  // Writes all the bytes to standard output. Throws PlatformError on failure.
  virtual void WriteAll(std::string_view bytes) = 0;

  // Reads one byte from standard input; false at the end of the input.
  // Throws PlatformError on a read error.
  virtual bool ReadByte(char* c) = 0;

  // Writes the bytes and the platform's line break to standard error, best
  // effort: failures are ignored.
  virtual void WriteErrorLine(std::string_view bytes) = 0;
};

std::unique_ptr<StdStreams> NewStdStreams();
