#include "logfix/log_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "driver/driver_texts.h"
#include "logfix/log_texts.h"

namespace {

const char* FindByte(const char* from, const char* end, char byte) {
  const void* hit = std::memchr(from, byte, static_cast<size_t>(end - from));
  return hit ? static_cast<const char*>(hit) : end;
}

// Error prefixes end in "-". Those of three characters before the hyphen are
// looked up in a bit table keyed by the low six bits of each character; the
// key is exact for capitals and digits, which is all the prefixes hold.
class PrefixTable {
 public:
  PrefixTable() {
    for (std::string_view prefix : kErrorPrefixes) {
      if (prefix.size() == 4) {
        size_t key = Key(prefix.data());
        bits_[key / 64] |= uint64_t{1} << (key % 64);
      } else {
        long_prefixes_[long_count_++] = prefix;
      }
    }
  }

  // Whether an error prefix ends at the hyphen `dash` of `line`.
  bool EndsAt(std::string_view line, size_t dash) const {
    if (dash >= 3) {
      const char* p = line.data() + dash - 3;
      size_t key = Key(p);
      if ((bits_[key / 64] >> (key % 64)) & 1) {
        if (IsCapitalOrDigit(p[0]) && IsCapitalOrDigit(p[1]) && IsCapitalOrDigit(p[2]))
          return true;
      }
    }
    for (size_t i = 0; i < long_count_; ++i) {
      std::string_view prefix = long_prefixes_[i];
      size_t before = prefix.size() - 1;
      if (dash >= before && line.substr(dash - before, prefix.size()) == prefix)
        return true;
    }
    return false;
  }

 private:
  static bool IsCapitalOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  static size_t Key(const char* p) {
    return (static_cast<size_t>(p[0] & 63) << 12) |
           (static_cast<size_t>(p[1] & 63) << 6) | static_cast<size_t>(p[2] & 63);
  }

  std::array<uint64_t, (1 << 18) / 64> bits_{};
  std::array<std::string_view, 4> long_prefixes_{};
  size_t long_count_ = 0;
};

const PrefixTable& Prefixes() {
  static const PrefixTable table;
  return table;
}

// Whether an ignored warning, all of which hold a hyphen, has its hyphen at
// `dash` of `line`.
bool WarningAt(std::string_view line, size_t dash) {
  for (std::string_view warning : kIgnoredWarnings) {
    size_t before = warning.find('-');
    if (dash >= before && line.substr(dash - before, warning.size()) == warning)
      return true;
  }
  return false;
}

struct LineScan {
  bool warning = false;
  bool error = false;
};

// Every warning and error prefix holds a hyphen, so only the hyphens of a
// line are looked at. `next_dash` is the first hyphen at or after the line's
// start (or `end`), kept from line to line so that a line without one costs
// nothing.
LineScan ScanLine(std::string_view line, const char*& next_dash, const char* end) {
  LineScan scan;
  const char* line_end = line.data() + line.size();
  if (next_dash < line.data()) next_dash = FindByte(line.data(), end, '-');
  const PrefixTable& prefixes = Prefixes();
  while (next_dash < line_end) {
    size_t dash = static_cast<size_t>(next_dash - line.data());
    if (WarningAt(line, dash)) {
      scan.warning = true;
      break;
    }
    if (!scan.error && prefixes.EndsAt(line, dash)) scan.error = true;
    next_dash = FindByte(next_dash + 1, end, '-');
  }
  return scan;
}

class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  void Append(const char* bytes, size_t count) override { out_->append(bytes, count); }

 private:
  std::string* out_;
};

// Writes the filtered lines, turning every lone LF break into CR LF.
void AppendWithCrLf(const char* data, size_t size, bool single_byte_breaks,
                    ByteSink& sink) {
  if (!single_byte_breaks) {
    if (size > 0) sink.Append(data, size);
    return;
  }
  const char* end = data + size;
  const char* span = data;
  for (const char* lf = FindByte(data, end, '\n'); lf < end;
       lf = FindByte(lf + 1, end, '\n')) {
    if (lf > data && lf[-1] == '\r') continue;
    sink.Append(span, static_cast<size_t>(lf - span));
    sink.Append("\r\n", 2);
    span = lf + 1;
  }
  if (span < end) sink.Append(span, static_cast<size_t>(end - span));
}

}  // namespace

bool LineCursor::Next(LogLine* line) {
  if (pos_ >= end_) return false;
  if (next_cr_ < pos_) next_cr_ = FindByte(pos_, end_, '\r');
  if (next_lf_ < pos_) next_lf_ = FindByte(pos_, end_, '\n');
  const char* stop = next_cr_ < next_lf_ ? next_cr_ : next_lf_;
  line->text = std::string_view(pos_, static_cast<size_t>(stop - pos_));
  if (stop == end_) {
    line->break_size = 0;
    pos_ = end_;
  } else if (*stop == '\r' && stop + 1 < end_ && stop[1] == '\n') {
    line->break_size = 2;
    pos_ = stop + 2;
  } else {
    line->break_size = 1;
    pos_ = stop + 1;
  }
  return true;
}

std::vector<std::string> SplitLogLines(std::string_view content) {
  std::vector<std::string> lines;
  LineCursor cursor(content);
  LogLine line;
  while (cursor.Next(&line)) lines.emplace_back(line.text);
  return lines;
}

FilteredLog FilterLogInPlace(char* data, size_t size) {
  FilteredLog out;
  const char* end = data + size;
  LineCursor cursor(std::string_view(data, size));
  // Kept bytes from run_begin on have not moved yet; they go to `write`.
  // Runs move only when a line is dropped, so a log with nothing to drop is
  // not copied at all.
  size_t run_begin = 0;
  size_t write = 0;
  auto drop = [&](size_t begin, size_t after) {
    size_t count = begin - run_begin;
    if (count > 0 && write != run_begin)
      std::memmove(data + write, data + run_begin, count);
    write += count;
    run_begin = after;
  };
  const char* next_dash = nullptr;
  LogLine line;
  while (cursor.Next(&line)) {
    size_t begin = static_cast<size_t>(line.text.data() - data);
    size_t after = begin + line.text.size() + line.break_size;
    LineScan scan = ScanLine(line.text, next_dash, end);
    if (scan.warning) {
      drop(begin, after);
      continue;
    }
    if (line.text == kObjectExistsLine) {
      LineCursor ahead = cursor;
      LogLine next;
      if (ahead.Next(&next) && next.text == kXmlTypeSynonymLine) {
        drop(begin, static_cast<size_t>(next.text.data() - data) + next.text.size() +
                        next.break_size);
        cursor = ahead;
        continue;
      }
    }
    if (scan.error) out.error_found = true;
    ++out.line_count;
    out.last_line_begin = write + (begin - run_begin);
    if (line.break_size == 1) {
      data[begin + line.text.size()] = '\n';
      out.single_byte_breaks = true;
    }
    out.last_line_unended = line.break_size == 0;
  }
  drop(size, size);
  out.size = write;
  return out;
}

void WriteRewrittenLog(const char* data, const FilteredLog& log,
                       std::string_view direction, ByteSink& sink) {
  if (log.error_found) {
    AppendWithCrLf(data, log.size, log.single_byte_breaks, sink);
    if (log.last_line_unended) sink.Append("\r\n", 2);
    return;
  }
  // No error: the last line becomes the success line, whatever it holds.
  std::string_view success =
      direction == kExportDirection ? kExportSuccessLine : kImportSuccessLine;
  size_t body = log.line_count > 0 ? log.last_line_begin : 0;
  AppendWithCrLf(data, body, log.single_byte_breaks, sink);
  std::string status(success);
  status += "\r\n";
  sink.Append(status.data(), status.size());
}

std::optional<std::string> RewriteLogText(std::string_view content,
                                          std::string_view direction) {
  if (content.empty()) return std::nullopt;
  std::string buffer(content);
  FilteredLog log = FilterLogInPlace(buffer.data(), buffer.size());
  std::string out;
  StringSink sink(&out);
  WriteRewrittenLog(buffer.data(), log, direction, sink);
  return out;
}
