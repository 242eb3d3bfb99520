// Fuzzes the reading of parameter files and arguments together with the
// choice of the one login and log (ResolveRunParameters), the file read by a
// fake that answers every path with the same text.
//
// The input is either a parameter file alone, read through the fixed
// arguments "PARFILE=f.par" and "LOG=x.log", or "ARGS\0\0FILE": the
// arguments separated by NUL bytes (empty ones dropped, as the program drops
// them) and the parameter file's text. Every byte 0x02 in either stands for
// a password, kSecret, so that the fuzzer can place one anywhere.
//
// Properties checked on every input:
// - no crash and no undefined behaviour (ASan and UBSan);
// - reading only ever drops bytes (quotes, blanks, comments, a leading "-"),
//   so in an accepted run "USERID" (in any case) is a subsequence of one
//   argument or of the file, and so is its login's text
//   user/password@database;
// - an accepted run's first argument has "=", or the second one starts with
//   "=" (blanks before it allowed): the utility would take it for a login;
// - an accepted run is refused once one more USERID is added, at the end of
//   the arguments or on a line of its own at the end of the file: the run
//   never goes on with two logins;
// - an accepted run's parameter file holds no backslash right before a line
//   break (LF, CR LF or CR), wherever it stands (the utility would continue
//   the line, a comment too);
// - no item of an accepted run, as the grammar reads the arguments and the
//   file, has a keyword that is one or more of the leading letters of
//   USERID, PARFILE, IFILE or LOG but not all of them, nor an inner keyword
//   that is such a shortened USERID, PARFILE or IFILE;
//   and an accepted run is refused once such a shortened keyword is added,
//   as an argument or as a line of the file;
// - an accepted run's parameter file holds no carriage return that a line
//   feed does not follow (the utility may not end the line there);
// - no item of an accepted run, as the grammar reads the arguments and the
//   file, has a keyword (where it has "=") or an inner keyword that holds a
//   quote or a byte outside ASCII; and an accepted run is refused once such
//   a keyword is added, as an argument or as a line of the file, or once a
//   lone carriage return is added to the file;
// - no refusal and no log reason holds kSecret, unless an argument holding
//   it follows one holding "PARFILE" (only a parameter file's path is ever
//   quoted from the input; nothing is ever quoted from a file's text).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"
#include "fuzz_check.h"
#include "params/parameter_file.h"
#include "params/parameter_grammar.h"
#include "params/run_parameters.h"

namespace {

constexpr std::string_view kSecret = "Zq9-SeCrEt-pW";
constexpr std::string_view kSecondLogin = "USERID=other/Other-pw@DB";

std::string WithSecrets(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\x02') {
      out += kSecret;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
  size_t pos = 0;
  for (char c : part) {
    while (pos < whole.size() && whole[pos] != c) ++pos;
    if (pos == whole.size()) return false;
    ++pos;
  }
  return true;
}

bool StartsWithEquals(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && static_cast<unsigned char>(text[k]) >= 1 &&
         static_cast<unsigned char>(text[k]) <= 32) {
    ++k;
  }
  return k < text.size() && text[k] == '=';
}

// Whether `name` is one or more of the leading letters of one of `names`,
// but not all.
bool Shortens(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view full : names) {
    if (!name.empty() && name.size() < full.size() &&
        AsciiUpper(name) == full.substr(0, name.size())) {
      return true;
    }
  }
  return false;
}

// Whether an item's keyword shortens one the utility could take a login, a
// parameter file or a log from, or an inner keyword one of those that are
// watched inside items (a LOG inside another item is not).
bool HasShortenedKeyword(const std::vector<ParameterItem>& items) {
  for (const ParameterItem& item : items) {
    if (Shortens(item.keyword, {"USERID", "PARFILE", "IFILE", "LOG"})) return true;
    for (const std::string& inner : item.inner_keywords) {
      if (Shortens(inner, {"USERID", "PARFILE", "IFILE"})) return true;
    }
  }
  return false;
}

bool HasLoneCarriageReturn(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
  }
  return false;
}

// Whether a name holds a quote or a byte outside ASCII.
bool IsOddName(std::string_view name) {
  for (char c : name) {
    if (c == '"' || c == '\'' || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Whether an item's keyword (where it has "=") or a name before an "=" inside
// it holds a quote or a byte outside ASCII.
bool HasOddKeyword(const std::vector<ParameterItem>& items) {
  for (const ParameterItem& item : items) {
    if (item.has_equals && IsOddName(item.keyword)) return true;
    for (const std::string& inner : item.inner_keywords) {
      if (IsOddName(inner)) return true;
    }
  }
  return false;
}

bool HasContinuedLine(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && (text[i + 1] == '\n' || text[i + 1] == '\r')) return true;
  }
  return false;
}

// Shortened keywords for the property that adding one refuses the run,
// each with a value.
constexpr std::string_view kShortenedItems[] = {"U=a/b@c", "-Use = a/b@c", "PARF=f.par",
                                                "i=g.par", "LO=y.log",     "l = y.log"};

// Keywords the utility may read as another one, for the property that adding
// one refuses the run, each with a value. In a file they stand inside
// quotes of the other kind, where the quotes stay part of the keyword.
constexpr std::string_view kOddArguments[] = {"\"USERID\"=a/b@c",
                                              "U\"SERID\"=a/b@c",
                                              "'PARFILE'=f.par",
                                              "u\xC5\xBF"
                                              "erid=a/b@c",
                                              "FILE=x \"USERID\"=a/b@c",
                                              "FILE=x,PAR\xEF\xAC\x81LE=f.par"};
constexpr std::string_view kOddLines[] = {"'\"USERID\"'=a/b@c",
                                          "\"U'SERID'\"=a/b@c",
                                          "u\xC5\xBF"
                                          "erid=a/b@c",
                                          "FILE=x,PAR\xEF\xAC\x81LE=f.par",
                                          "\xEF\xBC\xB5SERID=a/b@c",
                                          "FILE=x\rUSERID=a/b@c"};

struct Outcome {
  Result<RunParameters> parameters = Fail("not resolved");
  bool file_read = false;
};

Outcome Resolve(const std::vector<std::string>& args, const std::string& file) {
  ArgumentList list;
  for (const std::string& a : args) list.Add(a);
  Outcome outcome;
  outcome.parameters =
      ResolveRunParameters(list, [&](const std::string&, size_t max_size) {
        outcome.file_read = true;
        return Result<std::string>(file.substr(0, max_size + 1));
      });
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::string file;
  const size_t split = input.find(std::string_view("\0\0", 2));
  if (split == std::string_view::npos) {
    args = {"PARFILE=f.par", "LOG=x.log"};
    file = WithSecrets(input);
  } else {
    std::string_view rest = input.substr(0, split);
    while (!rest.empty()) {
      size_t end = rest.find('\0');
      std::string arg = WithSecrets(rest.substr(0, end));
      if (!arg.empty()) args.push_back(std::move(arg));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    file = WithSecrets(input.substr(split + 2));
  }

  const Outcome outcome = Resolve(args, file);
  const Result<RunParameters>& resolved = outcome.parameters;

  for (const std::string& message :
       {resolved.reason(), resolved.ok() ? resolved->log.reason : std::string()}) {
    if (message.find(kSecret) == std::string::npos) continue;
    bool quotable = false;
    bool after_parfile = false;
    for (const std::string& a : args) {
      after_parfile = after_parfile || ContainsIgnoringCase(a, "PARFILE");
      if (after_parfile && a.find(kSecret) != std::string::npos) quotable = true;
    }
    FUZZ_CHECK(quotable, "a message quotes a password");
  }

  if (!resolved.ok()) {
    FUZZ_CHECK(!resolved.reason().empty(), "a refused run has no reason");
    return 0;
  }
  const RunParameters& p = *resolved;

  FUZZ_CHECK(p.logon.IsValid(), "an accepted run has no complete login");
  bool userid_written = outcome.file_read && IsSubsequence("USERID", AsciiUpper(file));
  for (const std::string& a : args) {
    userid_written = userid_written || IsSubsequence("USERID", AsciiUpper(a));
  }
  FUZZ_CHECK(userid_written, "a login was accepted from an input without USERID");

  const std::string logon =
      p.logon.user + "/" + p.logon.password + "@" + p.logon.database;
  bool found = outcome.file_read && IsSubsequence(logon, file);
  for (const std::string& a : args) found = found || IsSubsequence(logon, a);
  FUZZ_CHECK(found, "the accepted login is not written in the input");

  FUZZ_CHECK(!args.empty(), "a run without arguments was accepted");
  FUZZ_CHECK(args[0].find('=') != std::string::npos ||
                 (args.size() > 1 && StartsWithEquals(args[1])),
             "a first argument without \"=\" was accepted");

  if (outcome.file_read) {
    FUZZ_CHECK(!HasContinuedLine(file),
               "a parameter file with a backslash before a line break was accepted");
  }
  FUZZ_CHECK(!HasShortenedKeyword(ReadArgumentItems(args)),
             "an argument with a shortened keyword was accepted");
  if (outcome.file_read) {
    FUZZ_CHECK(!HasShortenedKeyword(ParseParameterFile(file).value()),
               "a parameter file with a shortened keyword was accepted");
  }
  const std::string_view shortened = kShortenedItems[size % std::size(kShortenedItems)];
  std::vector<std::string> shortened_args = args;
  shortened_args.emplace_back(shortened);
  FUZZ_CHECK(!Resolve(shortened_args, file).parameters.ok(),
             "a shortened keyword added as an argument was accepted");
  if (outcome.file_read) {
    FUZZ_CHECK(
        !Resolve(args, file + "\n" + std::string(shortened) + "\n").parameters.ok(),
        "a shortened keyword added to the parameter file was accepted");
  }

  if (outcome.file_read) {
    FUZZ_CHECK(
        !HasLoneCarriageReturn(file),
        "a parameter file with a carriage return without a line feed was accepted");
  }
  FUZZ_CHECK(!HasOddKeyword(ReadArgumentItems(args)),
             "an argument with a keyword holding a quote or a byte outside ASCII was "
             "accepted");
  if (outcome.file_read) {
    FUZZ_CHECK(!HasOddKeyword(ParseParameterFile(file).value()),
               "a parameter file with a keyword holding a quote or a byte outside ASCII "
               "was accepted");
  }
  const std::string_view odd_argument = kOddArguments[size % std::size(kOddArguments)];
  std::vector<std::string> odd_args = args;
  odd_args.emplace_back(odd_argument);
  FUZZ_CHECK(!Resolve(odd_args, file).parameters.ok(),
             "a keyword with a quote or a byte outside ASCII added as an argument was "
             "accepted");
  if (outcome.file_read) {
    const std::string_view odd_line = kOddLines[size % std::size(kOddLines)];
    FUZZ_CHECK(!Resolve(args, file + "\n" + std::string(odd_line) + "\n").parameters.ok(),
               "a keyword with a quote or a byte outside ASCII, or a lone carriage "
               "return, added to the parameter file was accepted");
  }

  std::vector<std::string> more_args = args;
  more_args.emplace_back(kSecondLogin);
  FUZZ_CHECK(!Resolve(more_args, file).parameters.ok(),
             "a second USERID argument was accepted");
  if (outcome.file_read) {
    FUZZ_CHECK(
        !Resolve(args, file + "\n" + std::string(kSecondLogin) + "\n").parameters.ok(),
        "a second USERID line in the parameter file was accepted");
  }
  return 0;
}
