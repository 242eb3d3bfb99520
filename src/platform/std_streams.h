#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"

// The process's standard output and input at the level of bytes; the console
// logic (buffering, lines) is built on top of it once for every platform.
class StdStreams {
 public:
  virtual ~StdStreams() = default;

  // Standard output is a terminal (a character device).
  virtual bool OutputIsTerminal() = 0;

  // Writes all the bytes to standard output; a Failure's reason is a whole
  // description ("cannot write to standard output: ...").
  virtual Result<> WriteAll(std::string_view bytes) = 0;

  // Reads one byte from standard input: true with the byte, false at the end
  // of the input; a Failure on a read error, described as WriteAll's.
  virtual Result<bool> ReadByte(char* c) = 0;

  // Writes the bytes and the platform's line break to standard error, best
  // effort: failures are ignored.
  virtual void WriteErrorLine(std::string_view bytes) = 0;
};

std::unique_ptr<StdStreams> NewStdStreams();
