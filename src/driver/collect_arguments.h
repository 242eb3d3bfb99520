#pragma once

#include <string_view>
#include <vector>

#include "params/argument_list.h"
#include "platform/command_line.h"

// Splits a raw command line into pieces:
// - bytes 1..32 separate pieces, runs of them are skipped;
// - at the start of a piece, pairs of double quotes are dropped (and the
//   separators after them skipped again);
// - a double quote opens a stretch that runs to the next double quote or the
//   end of the line, in which separators belong to the piece; the quotes never
//   become part of it; there is no escape character;
// - splitting stops at the first piece that comes out empty (the end of the
//   line, or a lone double quote at its very end).
// No piece is empty and none holds a double quote.
std::vector<std::string> SplitCommandLine(std::string_view raw);

// The ArgumentList of the program: the command line's pieces without the
// first one (the program's name). Of the pieces the shell delivered (after
// the program's name), empty ones are skipped.
ArgumentList CollectArguments(const CommandLine& line);
