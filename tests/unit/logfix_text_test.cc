// The log's text: line splitting, the filter and scan pass, and the bytes of
// the rewritten log.

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "logfix/log_text.h"
#include "logfix/log_texts.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kObjectExists(kObjectExistsLine);
const std::string kSynonym(kXmlTypeSynonymLine);
const std::string kExpOk(kExportSuccessLine);
const std::string kImpOk(kImportSuccessLine);

std::string Crlf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(SplitLogLines, BreaksAndEnds) {
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\n\n\n", {"a", "", ""}},
      {"\r\n\n\r", {"", "", ""}},
      {std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLogLines(c.content), c.lines) << testing::PrintToString(c.content);
  }
}

struct FilterCase {
  const char* name;
  Lines in;
  Lines kept;
  bool error_found;
};

TEST(FilterLog, DropsWarningsAndPairScansTheRest) {
  const FilterCase cases[] = {
      {"plain lines stay", {"a", "", "b"}, {"a", "", "b"}, false},
      {"each warning code anywhere",
       {"x EXP-79", "EXP-00079: y", "zEXP-80z", "EXP-00080", "EXP-91", "EXP-00091: q",
        "k"},
       {"k"},
       false},
      {"warning found inside longer codes",
       {"EXP-790", "EXP-9100", "EXP-000910"},
       {},
       false},
      {"warning beats an error on the same line",
       {"ORA-01555 EXP-00091 x", "EXP-00091 then ORA-1"},
       {},
       false},
      {"lower case warning is neither dropped nor an error",
       {"exp-00091"},
       {"exp-00091"},
       false},
      {"lower case warning with an error elsewhere",
       {"exp-00091 ORA-1"},
       {"exp-00091 ORA-1"},
       true},
      {"other EXP code is an error", {"EXP-00008: x"}, {"EXP-00008: x"}, true},
      {"EXP-9 alone is an error", {"EXP-9"}, {"EXP-9"}, true},
      {"pair dropped", {"a", kObjectExists, kSynonym, "b"}, {"a", "b"}, false},
      {"two pairs in a row",
       {kObjectExists, kSynonym, kObjectExists, kSynonym},
       {},
       false},
      {"pair split by a warning stays",
       {kObjectExists, "EXP-00091", kSynonym},
       {kObjectExists, kSynonym},
       true},
      {"object-exists last stays", {"a", kObjectExists}, {"a", kObjectExists}, true},
      {"synonym alone stays, no error", {kSynonym}, {kSynonym}, false},
      {"synonym with trailing blank",
       {kObjectExists, kSynonym + " "},
       {kObjectExists, kSynonym + " "},
       true},
      {"object-exists with trailing blank",
       {kObjectExists + " ", kSynonym},
       {kObjectExists + " ", kSynonym},
       true},
      {"pair in an export log too", {kObjectExists, kSynonym}, {}, false},
      {"synonym then object-exists",
       {kSynonym, kObjectExists, kSynonym},
       {kSynonym},
       false},
      {"object-exists twice then synonym",
       {kObjectExists, kObjectExists, kSynonym},
       {kObjectExists},
       true},
      {"every prefix counts", {"RMAN-1"}, {"RMAN-1"}, true},
      {"prefix inside a word", {"xxTNS-12541"}, {"xxTNS-12541"}, true},
      {"digit prefix", {"O2I-1"}, {"O2I-1"}, true},
      {"near misses are no prefix",
       {"ORA 1", "ora-1", "OR-A", "MAN-1", "O3I-1", "-ORA"},
       {"ORA 1", "ora-1", "OR-A", "MAN-1", "O3I-1", "-ORA"},
       false},
      {"error kept after a warning",
       {"EXP-00091", "IMP-00017: x", "EXP-00091"},
       {"IMP-00017: x"},
       true},
      {"NUL bytes are ordinary",
       {std::string("a\0ORA-1", 7), std::string("\0EXP-91", 7)},
       {std::string("a\0ORA-1", 7)},
       true},
  };
  for (const FilterCase& c : cases) {
    std::string buffer = Crlf(c.in);
    FilteredLog log = FilterLogInPlace(buffer.data(), buffer.size());
    std::string kept = buffer.substr(0, log.size);
    EXPECT_EQ(SplitLogLines(kept), c.kept) << c.name;
    EXPECT_EQ(log.line_count, c.kept.size()) << c.name;
    EXPECT_EQ(log.error_found, c.error_found) << c.name;
  }
}

TEST(FilterLog, EveryErrorPrefixIsFound) {
  for (std::string_view prefix : kErrorPrefixes) {
    std::string buffer = "text " + std::string(prefix) + "00001: x\r\n";
    FilteredLog log = FilterLogInPlace(buffer.data(), buffer.size());
    EXPECT_TRUE(log.error_found) << prefix;
    // Letter case matters.
    std::string lower = "text " + std::string(prefix) + "00001: x\r\n";
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FilteredLog none = FilterLogInPlace(lower.data(), lower.size());
    EXPECT_FALSE(none.error_found) << prefix;
  }
}

struct RewriteCase {
  const char* name;
  std::string direction;
  std::string in;
  std::string out;
};

TEST(RewriteLogText, BytesOfTheSavedLog) {
  const std::string warn = "EXP-00091: Exporting questionable statistics.";
  const RewriteCase cases[] = {
      {"status line replaced", "EXP",
       "a\r\nExport terminated successfully with warnings.\r\n",
       "a\r\n" + kExpOk + "\r\n"},
      {"import direction", "IMP", "a\r\nb\r\n", "a\r\n" + kImpOk + "\r\n"},
      {"LF breaks become CR LF, missing last break added", "EXP", "a\nb\n" + kExpOk,
       "a\r\nb\r\n" + kExpOk + "\r\n"},
      {"CR breaks become CR LF", "IMP", "a\rb\r" + kImpOk + "\r",
       "a\r\nb\r\n" + kImpOk + "\r\n"},
      {"mixed breaks", "EXP", "a\r\nb\nc\rd\n\re\r\n",
       "a\r\nb\r\nc\r\nd\r\n\r\n" + kExpOk + "\r\n"},
      {"error keeps the status line", "EXP", "ORA-1\nfailed", "ORA-1\r\nfailed\r\n"},
      {"error: warnings still dropped", "EXP", warn + "\nORA-1\n" + warn + "\nfailed\n",
       "ORA-1\r\nfailed\r\n"},
      {"empty last line becomes the status line", "EXP",
       "Export terminated successfully with warnings.\r\n\r\n",
       "Export terminated successfully with warnings.\r\n" + kExpOk + "\r\n"},
      {"only a line break", "IMP", "\n", kImpOk + "\r\n"},
      {"only warnings: the success line alone", "EXP", warn + "\r\n" + warn + "\r\n",
       kExpOk + "\r\n"},
      {"only a pair", "IMP", kObjectExists + "\n" + kSynonym, kImpOk + "\r\n"},
      {"warning last: the line before becomes the status line", "EXP",
       "a\r\nb\r\n" + warn, "a\r\n" + kExpOk + "\r\n"},
      {"NUL bytes kept", "EXP", std::string("a\0b\r\n\0\r\nend", 11),
       std::string("a\0b\r\n\0\r\n", 8) + kExpOk + "\r\n"},
      {"NUL with error", "EXP", std::string("\0ORA-1\0", 7),
       std::string("\0ORA-1\0\r\n", 9)},
  };
  for (const RewriteCase& c : cases) {
    std::optional<std::string> out = RewriteLogText(c.in, c.direction);
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(*out, c.out) << c.name;
  }
  EXPECT_FALSE(RewriteLogText("", "EXP").has_value());
}

// The rewrite as the steps read, on a list of lines with deletions that move
// the rest up: the reference the one-pass version must agree with.
std::string Reference(const std::string& content, const std::string& direction) {
  Lines lines = SplitLogLines(content);
  bool error_found = false;
  size_t k = 0;
  while (k < lines.size()) {
    bool warning = false;
    for (std::string_view w : kIgnoredWarnings) {
      if (lines[k].find(w) != std::string::npos) warning = true;
    }
    if (warning) {
      lines.erase(lines.begin() + k);
      continue;
    }
    if (lines[k] == kObjectExistsLine && k + 1 < lines.size() &&
        lines[k + 1] == kXmlTypeSynonymLine) {
      lines.erase(lines.begin() + k);
      lines.erase(lines.begin() + k);
      continue;
    }
    for (std::string_view p : kErrorPrefixes) {
      if (lines[k].find(p) != std::string::npos) {
        error_found = true;
        break;
      }
    }
    ++k;
  }
  if (!error_found) {
    const std::string ok(direction == "EXP" ? kExportSuccessLine : kImportSuccessLine);
    if (lines.empty()) lines.push_back(ok);  // emptied log: the success line alone
    lines.back() = ok;
  }
  return Crlf(lines);
}

TEST(RewriteLogText, AgreesWithTheStepByStepRewrite) {
  const std::vector<std::string> pieces = {"a",
                                           "",
                                           ". . exporting table EMP  14 rows exported",
                                           "EXP-00091: x",
                                           "EXP-7",
                                           "xEXP-79",
                                           "EXP-0009",
                                           "EXP-00091",
                                           "ORA-00942: table",
                                           "RMAN-1",
                                           "R-MAN",
                                           kObjectExists,
                                           kSynonym,
                                           kSynonym + "x",
                                           kExpOk,
                                           kImpOk,
                                           "exp-00091",
                                           std::string("\0", 1),
                                           "LPX-",
                                           "-",
                                           "--",
                                           "EXP-",
                                           "EXP-8"};
  const std::vector<std::string> breaks = {"\r\n", "\n", "\r", "\n\r", ""};
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string content;
    int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      content += pieces[random() % pieces.size()];
      content += breaks[random() % breaks.size()];
    }
    const std::string direction = random() % 2 ? "EXP" : "IMP";
    std::optional<std::string> fast = RewriteLogText(content, direction);
    if (content.empty()) {
      EXPECT_FALSE(fast.has_value());
      continue;
    }
    ASSERT_TRUE(fast.has_value());
    ASSERT_EQ(*fast, Reference(content, direction))
        << "content: " << testing::PrintToString(content) << " " << direction;
  }
}

}  // namespace
