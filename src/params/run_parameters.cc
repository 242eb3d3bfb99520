#include "params/run_parameters.h"

#include <vector>

#include "base/case_fold.h"
#include "base/text_format.h"
#include "params/parameter_file.h"
#include "params/parameter_grammar.h"
#include "params/parameter_names.h"
#include "params/parameter_refusals.h"
#include "params/params_texts.h"
#include "params/privileged_logon.h"

namespace {

// A USERID or LOG item.
struct Mention {
  ItemPlace place;
  bool has_equals = false;
  std::string value;
};

// "2 in the arguments, 1 in parameter file a.par on line 3": the places of
// several mentions, grouped by where they stand, in order.
std::string CountedPlaces(const std::vector<Mention>& mentions) {
  struct Group {
    std::string file;
    std::vector<int> lines;
  };
  std::vector<Group> groups;
  for (const Mention& m : mentions) {
    Group* group = nullptr;
    for (Group& g : groups) {
      if (g.file == m.place.file) group = &g;
    }
    if (group == nullptr) {
      groups.push_back({m.place.file, {}});
      group = &groups.back();
    }
    group->lines.push_back(m.place.line);
  }
  std::string text;
  for (const Group& g : groups) {
    if (!text.empty()) text += ", ";
    const std::string count = std::to_string(g.lines.size());
    if (g.file.empty()) {
      text += FormatText(kCountInTheArguments, {count});
      continue;
    }
    std::string lines;
    for (int line : g.lines) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    text += FormatText(
        g.lines.size() == 1 ? kCountInParameterFileOnLine : kCountInParameterFileOnLines,
        {count, g.file, lines});
  }
  return text;
}

// What is wrong with a USERID value that does not give all three parts.
// Names the parts, never their text.
std::string WhatIsMissing(const std::string& value) {
  size_t slash = value.find('/');
  if (slash == std::string::npos) return std::string(kNoSlashReason);
  if (value.find('@', slash + 1) == std::string::npos) return std::string(kNoAtReason);
  LogonParts parts = SplitUserId(value);
  std::vector<const char*> empty;
  if (parts.user.empty()) empty.push_back("user");
  if (parts.password.empty()) empty.push_back("password");
  if (parts.database.empty()) empty.push_back("database");
  std::string names;
  for (size_t k = 0; k < empty.size(); ++k) {
    if (k > 0) names += k + 1 == empty.size() ? " and " : ", ";
    names += empty[k];
  }
  return FormatText(empty.size() == 1 ? kPartEmptyReason : kPartsEmptyReason, {names});
}

class Collector {
 public:
  explicit Collector(const ReadParameterFile& read) : read_(read) {}

  // Each fails once the run is refused, with the reason why.
  Result<> Arguments(const ArgumentList& args) {
    std::vector<ParameterItem> items = ReadArgumentItems(args.entries());
    for (size_t k = 0; k < items.size(); ++k) {
      ItemPlace place;
      place.first_argument = k == 0;
      if (Result<> taken = Item(items[k], place); !taken.ok()) return taken;
    }
    return {};
  }

  std::vector<Mention> userids;
  std::vector<Mention> logs;
  std::vector<ParameterFileArgument> parameter_files;

 private:
  // Records a USERID or LOG item, and reads the file a PARFILE argument
  // names, unless the item refuses the run.
  Result<> Item(const ParameterItem& item, const ItemPlace& place) {
    if (Result<> may_stand = ItemRefusal(item, place); !may_stand.ok()) return may_stand;
    if (!place.InFile() && EqualsIgnoringCase(item.keyword, kParameterFileName)) {
      return File(item);
    }
    if (EqualsIgnoringCase(item.keyword, kUserIdName)) {
      userids.push_back({place, item.has_equals, item.has_equals ? item.value : ""});
    } else if (item.has_equals && EqualsIgnoringCase(item.keyword, kLogArgumentName)) {
      logs.push_back({place, true, item.value});
    }
    return {};
  }

  // Reads the file a PARFILE argument names and looks at its items.
  Result<> File(const ParameterItem& argument) {
    const std::string& path = argument.value;
    Result<std::string> text = read_(path, kMaxParameterFileSize);
    if (!text.ok())
      return Fail(FormatText(kParameterFileUnreadableLine, {path, text.reason()}));
    if (Result<> line_ends = ParameterTextRefusal(*text); !line_ends.ok())
      return Fail(FormatText(kParameterFileRefusedLine, {path, line_ends.reason()}));
    Result<std::vector<ParameterItem>> items = ParseParameterFile(*text);
    if (!items.ok())
      return Fail(FormatText(kParameterFileRefusedLine, {path, items.reason()}));
    for (const ParameterItem& item : *items) {
      ItemPlace place;
      place.file = path;
      place.line = item.line;
      if (Result<> taken = Item(item, place); !taken.ok()) return taken;
    }
    ParameterFileArgument file;
    file.first = static_cast<size_t>(argument.line);  // its index
    file.count = static_cast<size_t>(argument.word_count);
    file.keyword = argument.keyword;
    file.path = path;
    file.bytes = std::move(*text);
    parameter_files.push_back(std::move(file));
    return {};
  }

  const ReadParameterFile& read_;
};

// The login of the one USERID among `userids`.
Result<LogonParts> OneUserId(const std::vector<Mention>& userids) {
  if (userids.empty()) return Fail(std::string(kNoUserIdLine));
  if (userids.size() > 1) {
    return Fail(FormatText(kSeveralUserIdsLine,
                           {std::to_string(userids.size()), CountedPlaces(userids)}));
  }
  const Mention& userid = userids.front();
  const std::string where = WhereItemStands(userid.place);
  if (!userid.has_equals || userid.value.empty())
    return Fail(FormatText(kUserIdWithoutValueLine, {where}));
  LogonParts logon = SplitUserId(userid.value);
  std::string_view privilege = PrivilegedLogon(logon.database);
  if (!privilege.empty()) return Fail(PrivilegedLogonRefusal(where, privilege));
  if (!logon.IsValid())
    return Fail(FormatText(kNotAWholeLogonLine, {where, WhatIsMissing(userid.value)}));
  return logon;
}

}  // namespace

Result<RunParameters> ResolveRunParameters(const ArgumentList& args,
                                           const ReadParameterFile& read_parameter_file) {
  Collector collector(read_parameter_file);
  if (Result<> collected = collector.Arguments(args); !collected.ok())
    return Fail(collected.reason());
  Result<LogonParts> logon = OneUserId(collector.userids);
  if (!logon.ok()) return Fail(logon.reason());

  RunParameters result;
  result.logon = std::move(*logon);
  result.parameter_files = std::move(collector.parameter_files);
  const std::vector<Mention>& logs = collector.logs;
  if (logs.size() == 1) {
    result.log.kind = LogChoice::Kind::kOne;
    result.log.path = logs.front().value;
  } else if (logs.size() > 1) {
    result.log.kind = LogChoice::Kind::kSeveral;
    result.log.reason = FormatText(kSeveralLogsReason,
                                   {std::to_string(logs.size()), CountedPlaces(logs)});
  }
  return result;
}
