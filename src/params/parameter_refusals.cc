#include "params/parameter_refusals.h"

#include <utility>

#include "base/case_fold.h"
#include "base/text_format.h"
#include "params/parameter_names.h"
#include "params/params_texts.h"

namespace {

// Refused before an "=" inside another item, whole or shortened.
constexpr std::string_view kRefusedInsideItems[] = {kUserIdName, kParameterFileName,
                                                    kIncludeFileName};
// Refused as a shortened keyword: the names the utility could take a login, a
// parameter file or a log from.
constexpr std::string_view kRefusedShortened[] = {kUserIdName, kParameterFileName,
                                                  kIncludeFileName, kLogArgumentName};

bool Is(const ParameterItem& item, std::string_view name) {
  return EqualsIgnoringCase(item.keyword, name);
}

bool HoldsLogon(const std::string& text) {
  return text.find_first_of("/@") != std::string::npos;
}

bool HoldsQuote(std::string_view name) {
  return name.find_first_of("\"'") != std::string_view::npos;
}

bool HoldsNonAscii(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The name of `names` that `name` shortens, as the program writes it: the one
// whose leading letters (one or more, not all) `name` is, in any case. The
// utility takes unique abbreviations of its keywords. Empty when none.
template <size_t N>
std::string_view ShortenedName(std::string_view name,
                               const std::string_view (&names)[N]) {
  for (std::string_view full : names) {
    if (!name.empty() && name.size() < full.size() &&
        EqualsIgnoringCase(name, full.substr(0, name.size()))) {
      return full;
    }
  }
  return std::string_view();
}

// One of `names` that `name` is, as the program writes it; empty when none.
template <size_t N>
std::string_view WholeName(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view full : names) {
    if (EqualsIgnoringCase(name, full)) return full;
  }
  return std::string_view();
}

// The first name before an "=" inside `item` that is one of `names`
// (`shortened`: one that shortens one of them), and that full name as the
// program writes it; both empty when none.
template <size_t N>
std::pair<std::string, std::string_view> Inner(const ParameterItem& item,
                                               const std::string_view (&names)[N],
                                               bool shortened) {
  for (const std::string& inner : item.inner_keywords) {
    std::string_view full =
        shortened ? ShortenedName(inner, names) : WholeName(inner, names);
    if (!full.empty()) return {inner, full};
  }
  return {};
}

// Whether an item without "=" is USERID, PARFILE, IFILE or LOG, or a
// shortened one, written with quotes ("USERID"): the utility may read it as
// that name, as this program reads it without the quotes.
bool IsQuotedName(const ParameterItem& item) {
  if (item.has_equals || !HoldsQuote(item.keyword)) return false;
  std::string name;
  for (char c : item.keyword) {
    if (c != '"' && c != '\'') name.push_back(c);
  }
  return !WholeName(name, kRefusedShortened).empty() ||
         !ShortenedName(name, kRefusedShortened).empty();
}

// Whether the item's keyword (where it has "=") or a name before an "="
// inside it `holds` what is looked for.
bool AnyKeyword(const ParameterItem& item, bool (*holds)(std::string_view)) {
  if (item.has_equals && holds(item.keyword)) return true;
  for (const std::string& inner : item.inner_keywords) {
    if (holds(inner)) return true;
  }
  return false;
}

// The line `file_line` for an item of a parameter file, filled with the
// file, the line and then `value` and `more`.
Failure InFileLine(const ItemPlace& place, std::string_view file_line,
                   std::string_view value = {}, std::string_view more = {}) {
  return Fail(
      FormatText(file_line, {place.file, std::to_string(place.line), value, more}));
}

// The line for an item where it stands: `argument_line` filled with `value`
// and `more`, or InFileLine's.
Failure ByPlace(const ItemPlace& place, std::string_view argument_line,
                std::string_view file_line, std::string_view value = {},
                std::string_view more = {}) {
  if (place.InFile()) return InFileLine(place, file_line, value, more);
  return Fail(FormatText(argument_line, {value, more}));
}

Failure PositionalLogon(const ItemPlace& place) {
  return ByPlace(place, kPositionalLogonArgumentLine, kPositionalLogonFileLine);
}

Failure NestedParameterFile(const ItemPlace& place) {
  return InFileLine(place, kNestedParameterFileLine);
}

Failure FirstArgument() { return Fail(std::string(kFirstArgumentLine)); }

Failure Include(const ItemPlace& place) {
  return ByPlace(place, kIncludeArgumentLine, kIncludeFileLine);
}

// USERID, PARFILE or IFILE (`full`), written `inner` inside an item;
// `shortened` when `inner` is a shortened form of it.
Failure Inside(const ItemPlace& place, const std::string& inner, std::string_view full,
               bool shortened) {
  if (!shortened) return ByPlace(place, kInsideArgumentLine, kInsideFileLine, full);
  return ByPlace(place, kShortenedInsideArgumentLine, kShortenedInsideFileLine, inner,
                 full);
}

// The refusal of a PARFILE argument that is not the name of a file alone;
// done when it is.
Result<> ParameterFileArgument(const ParameterItem& item) {
  if (!item.has_equals || item.value.empty())
    return Fail(std::string(kParameterFileNamesNoFileLine));
  if (item.inner_keywords.empty()) return {};
  return Fail(FormatText(kParameterFileHoldsLine, {item.inner_keywords.front()}));
}

Failure Shortened(const ParameterItem& item, const ItemPlace& place,
                  std::string_view full) {
  return Fail(FormatText(kShortenedLine, {item.keyword + (item.has_equals ? "=" : ""),
                                          WhereItemStands(place), full, full}));
}

Failure QuotedKeyword(const ItemPlace& place) {
  return ByPlace(place, kQuotedKeywordArgumentLine, kQuotedKeywordFileLine);
}

Failure NonAsciiKeyword(const ItemPlace& place) {
  return ByPlace(place, kNonAsciiKeywordArgumentLine, kNonAsciiKeywordFileLine);
}

}  // namespace

std::string WhereItemStands(const ItemPlace& place) {
  if (!place.InFile()) return std::string(kInTheArguments);
  return FormatText(kInParameterFileOnLine, {place.file, std::to_string(place.line)});
}

// The rules, one line each, grouped by what they keep; the first that applies
// is the refusal.
Result<> ItemRefusal(const ParameterItem& item, const ItemPlace& place) {
  const bool in_file = place.InFile();

  // One login, the checked one: a logon given by position.
  if (!item.has_equals && HoldsLogon(item.value)) return PositionalLogon(place);
  // One login, the checked one: another parameter file named inside one.
  if (in_file && Is(item, kParameterFileName)) return NestedParameterFile(place);
  // The grammar read conservatively: the utility takes a first argument
  // without "=" for its USERID.
  if (place.first_argument && !item.has_equals) return FirstArgument();
  // The grammar read conservatively: an include, as an argument or in a
  // parameter file.
  if (Is(item, kIncludeFileName)) return Include(place);
  // The grammar read conservatively: USERID, PARFILE or IFILE before an "="
  // inside another item.
  if (auto [inner, full] = Inner(item, kRefusedInsideItems, false); !full.empty())
    return Inside(place, inner, full, false);
  // The utility reads the file that was checked: it is handed the checked
  // copy in place of a PARFILE argument.
  if (!in_file && Is(item, kParameterFileName)) return ParameterFileArgument(item);
  // Shortened names the utility also reads: a shortened USERID, PARFILE,
  // IFILE or LOG; inside another item, a shortened USERID, PARFILE or IFILE.
  if (auto full = ShortenedName(item.keyword, kRefusedShortened); !full.empty())
    return Shortened(item, place, full);
  if (auto [inner, full] = Inner(item, kRefusedInsideItems, true); !full.empty())
    return Inside(place, inner, full, true);
  // Keywords the utility and this program may read differently: in quotes or
  // with a quote inside it.
  if (AnyKeyword(item, HoldsQuote) || IsQuotedName(item)) return QuotedKeyword(place);
  // Keywords the utility and this program may read differently: holding a
  // byte outside ASCII.
  if (AnyKeyword(item, HoldsNonAscii)) return NonAsciiKeyword(place);
  return {};
}

// A line end the utility and this program may read differently: a carriage return
// not followed by a line feed.
Result<> ParameterTextRefusal(std::string_view text) {
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      return Fail(FormatText(kLoneCarriageReturnReason, {std::to_string(line)}));
  }
  return {};
}
