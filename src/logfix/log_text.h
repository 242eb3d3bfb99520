#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_files.h"

// The log's text: splitting it into lines, dropping the harmless lines,
// looking for error prefixes, and the bytes the rewritten log holds.
//
// A line ends at CR LF, at a CR not followed by LF, or at an LF; the line
// break is not part of the line. A last line without a break is a line; a
// break at the very end makes no empty line after it. Every other byte, NUL
// included, is an ordinary byte of its line.

struct LogLine {
  std::string_view text;
  size_t break_size = 0;  // 2 for CR LF, 1 for a lone CR or LF, 0 at the end
};

// Walks the lines of a text in order.
class LineCursor {
 public:
  explicit LineCursor(std::string_view content)
      : pos_(content.data()), end_(content.data() + content.size()) {}

  // The next line; false once the text is used up.
  bool Next(LogLine* line);

 private:
  const char* pos_;
  const char* end_;
  const char* next_cr_ = nullptr;  // next CR at or after pos_, end_ if none
  const char* next_lf_ = nullptr;  // next LF at or after pos_, end_ if none
};

// The lines of `content`, each without its break.
std::vector<std::string> SplitLogLines(std::string_view content);

// What the filter pass left at the start of the buffer: the kept lines in
// order, each followed by CR LF or by a single LF (a lone CR became an LF);
// the last one may have no break when the file ended without one.
struct FilteredLog {
  size_t size = 0;             // bytes kept at the start of the buffer
  size_t line_count = 0;       // kept lines
  size_t last_line_begin = 0;  // offset of the last kept line
  bool last_line_unended = false;
  bool single_byte_breaks = false;  // some kept line ends in a lone LF
  bool error_found = false;         // a kept line holds an error prefix
};

// One pass over the lines, in place: drops every line holding an ignored
// warning, drops the object-exists line together with the synonym line right
// after it, and notes whether any kept line holds an error prefix.
FilteredLog FilterLogInPlace(char* data, size_t size);

// Writes what the rewritten log holds: the kept lines, each followed by
// CR LF, with the last one replaced by the success line of `direction`
// ("EXP" or "IMP") when no error prefix was found. A log that the filters
// emptied holds the success line alone.
void WriteRewrittenLog(const char* data, const FilteredLog& log,
                       std::string_view direction, ByteSink& sink);

// The whole rewrite on a text in memory: the bytes the save would write, or
// nothing for an empty log, which is never saved.
std::optional<std::string> RewriteLogText(std::string_view content,
                                          std::string_view direction);
