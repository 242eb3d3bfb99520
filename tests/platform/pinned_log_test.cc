// The log's name pinned on the real file system (LogFiles::Pin): what is
// pinned, the log made for the utility, the changes a check tells, and loads
// and saves that go only to the pinned file.

#include "platform/pinned_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files_and_holders.h"
#include "platform/log_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What pinning a name gave.
enum class Pinned { kPinned, kNotAFile, kNoDirectory, kFailed };

Pinned KindOf(const Result<PinOutcome>& attempt) {
  if (!attempt.ok()) return Pinned::kFailed;
  switch (attempt->kind) {
    case PinOutcome::Kind::kPinned:
      return Pinned::kPinned;
    case PinOutcome::Kind::kNotAFile:
      return Pinned::kNotAFile;
    case PinOutcome::Kind::kNoDirectory:
      break;
  }
  return Pinned::kNoDirectory;
}

class LogPinTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return (dir_.path() / name).string();
  }

  std::unique_ptr<PinnedLog> PinOrFail(const std::string& path) {
    Result<PinOutcome> attempt = files_->Pin(path);
    EXPECT_EQ(KindOf(attempt), Pinned::kPinned) << path << ": " << attempt.reason();
    return attempt.ok() ? std::move(attempt->log) : nullptr;
  }

  // A check that must not fail.
  NameChange CheckOf(PinnedLog& pin) {
    LogIdentity ignored;
    Result<NameChange> change = pin.Check(&ignored);
    EXPECT_TRUE(change.ok()) << change.reason();
    return change.ok() ? *change : NameChange::kNone;
  }

  // One load and save through the pin, `content` as the new log: kNone when
  // it replaced the log, else the change that the load or the save found. A
  // failed attempt fails the test.
  NameChange Save(PinnedLog& pin, const std::string& content) {
    Result<LoadOutcome> loaded = pin.Prepare([&](LogSource& source, ByteSink& sink) {
      while (!source.Next().empty()) {
      }
      sink.Append(content.data(), content.size());
      return true;
    });
    EXPECT_TRUE(loaded.ok()) << loaded.reason();
    if (!loaded.ok()) return NameChange::kNone;
    if (loaded->kind == LoadOutcome::Kind::kNameChanged) return loaded->change;
    EXPECT_TRUE(loaded->pending);
    if (!loaded->pending) return NameChange::kNone;
    Result<SaveOutcome> saved = loaded->pending->Replace();
    EXPECT_TRUE(saved.ok()) << saved.reason();
    if (saved.ok() && saved->kind == SaveOutcome::Kind::kNameChanged)
      return saved->change;
    EXPECT_TRUE(Replaced(saved));
    return NameChange::kNone;
  }

  ScratchDir dir_;
  std::unique_ptr<LogFiles> files_ = NewLogFiles();
};

TEST_F(LogPinTest, AMissingLogIsMadeEmptyAndGoesAgainWhenNothingIsWritten) {
  const std::string log = Path("x.log");
  for (bool written : {false, true}) {
    {
      std::unique_ptr<PinnedLog> pin = PinOrFail(log);
      ASSERT_TRUE(pin);
      EXPECT_FALSE(pin->existed());
      EXPECT_FALSE(fs::exists(log));  // pinning makes nothing
      ASSERT_TRUE(pin->Create().ok());
      EXPECT_EQ(ReadAll(log), "");
      LogIdentity made;
      ASSERT_EQ(*pin->Check(&made), NameChange::kNone);
      EXPECT_EQ(made.size, 0u);
      if (written) WriteAll(log, "the utility's log\n");
      pin->RemoveIfEmpty();
    }
    EXPECT_EQ(fs::exists(log), written) << written;
  }
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"x.log"});
}

TEST_F(LogPinTest, TheLogIsMadeOnlyWhereNothingIsThere) {
  const std::string log = Path("x.log");
  std::unique_ptr<PinnedLog> pin = PinOrFail(log);
  ASSERT_TRUE(pin);
  WriteAll(log, "someone else's\n");  // between the pin and the making
  EXPECT_FALSE(pin->Create().ok());
  pin.reset();
  EXPECT_EQ(ReadAll(log), "someone else's\n");
}

TEST_F(LogPinTest, ACheckTellsWhatBecameOfTheName) {
  const std::string log = Path("x.log");
  struct Case {
    const char* label;
    std::function<void()> act;
    NameChange change;
  } cases[] = {
      {"nothing", [] {}, NameChange::kNone},
      {"written", [&] { WriteAll(log, "longer than before\n"); }, NameChange::kNone},
      {"replaced",
       [&] {
         WriteAll(Path("new"), "new\n");
         fs::rename(Path("new"), log);
       },
       NameChange::kReplaced},
      {"removed", [&] { fs::remove(log); }, NameChange::kGone},
      {"renamed", [&] { fs::rename(log, Path("y.log")); }, NameChange::kGone},
  };
  for (const Case& c : cases) {
    fs::remove(Path("y.log"));
    WriteAll(log, "before\n");
    std::unique_ptr<PinnedLog> pin = PinOrFail(log);
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->existed());
    LogIdentity before, after;
    ASSERT_EQ(*pin->Check(&before), NameChange::kNone) << c.label;
    c.act();
    EXPECT_EQ(*pin->Check(&after), c.change) << c.label;
    if (c.change == NameChange::kNone) {
      EXPECT_EQ(after.file, before.file) << c.label;
      EXPECT_EQ(after.size, ReadAll(log).size()) << c.label;
    }
  }
}

TEST_F(LogPinTest, LoadAndSaveReachOnlyThePinnedFile) {
  const std::string log = Path("x.log");
  WriteAll(log, "pinned\n");
  {
    std::unique_ptr<PinnedLog> pin = PinOrFail(log);
    ASSERT_TRUE(pin);
    EXPECT_EQ(Save(*pin, "rewritten\n"), NameChange::kNone);
  }
  EXPECT_EQ(ReadAll(log), "rewritten\n");

  // Replaced between the load and the save: the save replaces nothing.
  WriteAll(log, "pinned\n");
  std::unique_ptr<PinnedLog> pin = PinOrFail(log);
  ASSERT_TRUE(pin);
  Result<LoadOutcome> loaded = pin->Prepare([](LogSource&, ByteSink& sink) {
    sink.Append("rewritten\n", 10);
    return true;
  });
  ASSERT_TRUE(loaded.ok() && loaded->pending) << loaded.reason();
  fs::rename(log, Path("kept"));  // the pinned file lives on elsewhere
  WriteAll(Path("new"), "someone else's\n");
  fs::rename(Path("new"), log);
  Result<SaveOutcome> saved = loaded->pending->Replace();
  ASSERT_TRUE(saved.ok()) << saved.reason();
  EXPECT_EQ(saved->kind, SaveOutcome::Kind::kNameChanged) << "replaced another file";
  EXPECT_EQ(saved->change, NameChange::kReplaced);
  loaded->pending.reset();
  EXPECT_TRUE(pin->RemoveTemporary().ok());  // the run's one temporary file goes
  EXPECT_EQ(ReadAll(log), "someone else's\n");
  EXPECT_EQ(ReadAll(Path("kept")), "pinned\n");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"kept", "x.log"}));

  // Gone before the load: nothing is read or made.
  fs::remove(log);
  Result<LoadOutcome> gone = pin->Prepare([](LogSource&, ByteSink&) { return true; });
  ASSERT_TRUE(gone.ok()) << gone.reason();
  EXPECT_EQ(gone->kind, LoadOutcome::Kind::kNameChanged) << "loaded a file that is gone";
  EXPECT_EQ(gone->change, NameChange::kGone);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"kept"});
}

TEST_F(LogPinTest, WhatIsNoLogIsNotPinned) {
  fs::create_directory(Path("sub"));
  struct Case {
    std::string path;
    Pinned kind;
  } cases[] = {
      {Path("sub"), Pinned::kNotAFile},
      {Path("sub") + "/", Pinned::kNotAFile},
      {"", Pinned::kFailed},
      {Path("no such directory") + "/x.log", Pinned::kNoDirectory},
#ifdef _WIN32
      {"NUL", Pinned::kNotAFile},
#else
      {"/dev/null", Pinned::kNotAFile},
#endif
  };
  for (const Case& c : cases) {
    Result<PinOutcome> attempt = files_->Pin(c.path);
    EXPECT_EQ(KindOf(attempt), c.kind) << c.path;
    EXPECT_EQ(!attempt.ok() || attempt->log == nullptr, c.kind != Pinned::kPinned)
        << c.path;
    if (c.kind == Pinned::kFailed) {
      EXPECT_NE(attempt.reason(), "") << c.path;
    }
  }
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"sub"});
}

// A log that cannot be made because a directory on its way does not exist
// names the first such directory; any other failure names none.
TEST_F(LogPinTest, TheFirstMissingDirectoryOnTheWayIsNamed) {
  fs::create_directory(Path("sub"));
  WriteAll(Path("file"), "not a directory\n");
  struct Case {
    std::string path;
    std::string missing;
  } cases[] = {
      {Path("gone") + "/x.log", Path("gone")},
      {Path("gone") + "/deeper/x.log", Path("gone")},
      {Path("sub") + "/gone/x.log", Path("sub") + "/gone"},
      {Path("file") + "/x.log", ""},
      {"", ""},
  };
  // The system's separators, wherever a path gives its own.
  auto same = [](std::string path) {
#ifdef _WIN32
    for (char& c : path)
      if (c == '/') c = '\\';
#endif
    return path;
  };
  for (const Case& c : cases) {
    Result<PinOutcome> attempt = files_->Pin(c.path);
    EXPECT_EQ(KindOf(attempt), c.missing.empty() ? Pinned::kFailed : Pinned::kNoDirectory)
        << c.path;
    const std::string missing = attempt.ok() ? attempt->missing_directory : "";
    EXPECT_EQ(same(missing), same(c.missing)) << c.path;
  }
  EXPECT_EQ(files_->Pin(Path("sub") + "/x.log")->missing_directory, "");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"file", "sub"}));
}

#ifdef _WIN32

// The held directory can be neither renamed nor removed while the pin lasts.
TEST_F(LogPinTest, TheHeldDirectoryStaysWhereItIs) {
  fs::create_directory(Path("logs"));
  WriteAll(Path("logs/x.log"), "log\n");
  {
    std::unique_ptr<PinnedLog> pin = PinOrFail(Path("logs/x.log"));
    ASSERT_TRUE(pin);
    std::error_code error;
    fs::rename(Path("logs"), Path("moved"), error);
    EXPECT_TRUE(error) << "renamed while held";
    EXPECT_TRUE(fs::exists(Path("logs/x.log")));
  }
  fs::rename(Path("logs"), Path("moved"));  // let go with the pin
  EXPECT_EQ(ReadAll(Path("moved/x.log")), "log\n");
}

#else

TEST_F(LogPinTest, TheMadeLogHasTheModeTheUtilityWouldGiveIt) {
  for (mode_t mask : {022, 027, 077}) {
    mode_t old = umask(mask);
    std::unique_ptr<PinnedLog> pin = PinOrFail(Path("x.log"));
    ASSERT_TRUE(pin);
    ASSERT_TRUE(pin->Create().ok());
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(Path("x.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << mask;
    pin->RemoveIfEmpty();
  }
}

// LOG names a link: its target is pinned too, and the link must stay as it
// was for anything to be rewritten.
TEST_F(LogPinTest, ALinkIsPinnedWithWhereItLeads) {
  fs::create_directory(Path("logs"));
  const std::string link = Path("current.log");
  const std::string target = Path("logs/a.log");
  struct Case {
    const char* label;
    std::function<void()> act;
    NameChange change;
  } cases[] = {
      {"kept", [] {}, NameChange::kNone},
      {"re-pointed",
       [&] {
         fs::remove(link);
         fs::create_symlink("logs/b.log", link);
       },
       NameChange::kLeadsElsewhere},
      {"same text, other directory",
       [&] {
         fs::rename(Path("logs"), Path("logs.old"));
         fs::create_directory(Path("logs"));
         WriteAll(target, "new directory\n");
       },
       NameChange::kLeadsElsewhere},
      {"a file in its place",
       [&] {
         fs::remove(link);
         WriteAll(link, "file\n");
       },
       NameChange::kLeadsElsewhere},
      {"removed", [&] { fs::remove(link); }, NameChange::kGone},
      {"target replaced",
       [&] {
         WriteAll(Path("logs/new"), "new\n");
         fs::rename(Path("logs/new"), target);
       },
       NameChange::kReplaced},
  };
  for (const Case& c : cases) {
    fs::remove_all(Path("logs"));
    fs::remove_all(Path("logs.old"));
    fs::create_directory(Path("logs"));
    WriteAll(Path("logs/b.log"), "b\n");
    fs::remove(link);
    fs::create_symlink("logs/a.log", link);
    WriteAll(target, "a\n");
    std::unique_ptr<PinnedLog> pin = PinOrFail(link);
    ASSERT_TRUE(pin) << c.label;
    EXPECT_EQ(pin->target(), fs::canonical(Path("logs")).string() + "/a.log") << c.label;
    EXPECT_TRUE(pin->existed()) << c.label;
    c.act();
    const std::string at_target = ReadAll(target);
    EXPECT_EQ(CheckOf(*pin), c.change) << c.label;
    if (c.change == NameChange::kNone) {
      EXPECT_EQ(Save(*pin, "rewritten\n"), NameChange::kNone) << c.label;
      EXPECT_TRUE(fs::is_symlink(link)) << c.label;
      EXPECT_EQ(ReadAll(target), "rewritten\n") << c.label;
    } else {
      EXPECT_NE(Save(*pin, "rewritten\n"), NameChange::kNone) << c.label;
      EXPECT_EQ(ReadAll(target), at_target) << c.label;
    }
    if (fs::exists(Path("logs/b.log"))) {
      EXPECT_EQ(ReadAll(Path("logs/b.log")), "b\n") << c.label;
    }
  }
}

// A link put at the name after the pin is never followed, even to the
// pinned file itself.
TEST_F(LogPinTest, ALinkPutAtTheNameIsNotFollowed) {
  const std::string log = Path("x.log");
  WriteAll(log, "pinned\n");
  WriteAll(Path("secret"), "secret\n");
  for (const char* to : {"secret", "kept"}) {
    fs::remove(Path("kept"));
    if (!fs::exists(log)) WriteAll(log, "pinned\n");
    std::unique_ptr<PinnedLog> pin = PinOrFail(log);
    ASSERT_TRUE(pin);
    fs::rename(log, Path("kept"));
    fs::create_symlink(to, log);
    EXPECT_EQ(CheckOf(*pin), NameChange::kLeadsElsewhere) << to;
    EXPECT_NE(Save(*pin, "rewritten\n"), NameChange::kNone) << to;
    EXPECT_EQ(ReadAll(Path("secret")), "secret\n") << to;
    EXPECT_EQ(ReadAll(Path("kept")), "pinned\n") << to;
    fs::remove(log);
  }
}

// A link at the name that leads to nothing is refused, naming the link: the
// log is never made where a link points.
TEST_F(LogPinTest, ALinkToNothingIsRefusedAndNothingIsMade) {
  fs::create_directory(Path("logs"));
  for (const char* text : {"logs/a.log", "missing-dir/a.log"}) {
    fs::remove(Path("current.log"));
    fs::create_symlink(text, Path("current.log"));
    Result<PinOutcome> attempt = files_->Pin(Path("current.log"));
    // Where the link leads into a directory that does not exist, that one is
    // named.
    EXPECT_EQ(KindOf(attempt),
              std::string(text) == "logs/a.log" ? Pinned::kFailed : Pinned::kNoDirectory)
        << text;
    if (std::string(text) == "logs/a.log") {
      EXPECT_NE(attempt.reason().find("current.log leads to logs/a.log"),
                std::string::npos)
          << attempt.reason();
    }
  }
  EXPECT_EQ(Names(Path("logs")), std::vector<std::string>{});
}

// The protected_symlinks rule, applied by the program whatever the machine
// says: in a sticky directory others may write, only a link of this user or
// of the directory's owner is followed; anywhere else every link is. Needs
// root, to give links and directories other owners.
TEST_F(LogPinTest, LinksAreFollowedByTheProtectedLinksRule) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  constexpr uid_t kOther = 65534, kDirOwner = 65533;
  struct Case {
    const char* label;
    mode_t dir_mode;
    uid_t dir_owner;
    uid_t link_owner;
    bool in_directory_part;  // the link names a directory on the way
    bool followed;
  } cases[] = {
      {"sticky, world-writable, another user's", 01777, 0, kOther, false, false},
      {"the same, on the way", 01777, 0, kOther, true, false},
      {"sticky, world-writable, this user's", 01777, kDirOwner, 0, false, true},
      {"sticky, world-writable, the directory owner's", 01777, kDirOwner, kDirOwner,
       false, true},
      {"world-writable, not sticky", 0777, 0, kOther, false, true},
      {"sticky, not world-writable", 01775, 0, kOther, true, true},
      {"only its owner may write", 0755, 0, kOther, false, true},
  };
  WriteAll(Path("target.log"), "root's file\n");
  fs::create_directory(Path("target-dir"));
  WriteAll(Path("target-dir/x.log"), "root's file\n");
  for (const Case& c : cases) {
    fs::remove_all(Path("shared"));
    fs::create_directory(Path("shared"));
    ASSERT_EQ(chown(Path("shared").c_str(), c.dir_owner, 0), 0);
    ASSERT_EQ(chmod(Path("shared").c_str(), c.dir_mode), 0);
    const std::string link = Path("shared/link");
    fs::create_symlink(c.in_directory_part ? Path("target-dir") : Path("target.log"),
                       link);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, 0), 0);
    Result<PinOutcome> attempt =
        files_->Pin(c.in_directory_part ? link + "/x.log" : link);
    if (c.followed) {
      EXPECT_EQ(KindOf(attempt), Pinned::kPinned) << c.label << attempt.reason();
    } else {
      EXPECT_EQ(KindOf(attempt), Pinned::kFailed) << c.label;
      EXPECT_EQ(attempt.reason(),
                "symbolic link " + link +
                    " belongs to user nobody, "
                    "neither this user nor the owner of its directory, which "
                    "others may write (sticky): not followed")
          << c.label;
    }
  }
  fs::remove_all(Path("shared"));
}

TEST_F(LogPinTest, LinkChainsAreFollowedAsFarAsTheSystemFollowsThem) {
  // x0 -> x1 -> ... -> xN, xN a regular file.
  auto chain = [&](int links) {
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      fs::remove(entry.path());
    for (int i = 0; i < links; ++i)
      fs::create_symlink("x" + std::to_string(i + 1), Path("x" + std::to_string(i)));
    WriteAll(Path("x" + std::to_string(links)), "log\n");
    return files_->Pin(Path("x0"));
  };
  Result<PinOutcome> longest = chain(40);
  ASSERT_EQ(KindOf(longest), Pinned::kPinned) << longest.reason();
  EXPECT_EQ(longest->log->target(), fs::canonical(dir_.path()).string() + "/x40");
  Result<PinOutcome> too_long = chain(41);
  EXPECT_EQ(KindOf(too_long), Pinned::kFailed);
  EXPECT_EQ(too_long.reason(), "Too many levels of symbolic links");

  for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
  fs::create_symlink("b", Path("a"));
  fs::create_symlink("a", Path("b"));
  EXPECT_EQ(KindOf(files_->Pin(Path("a"))), Pinned::kFailed);
}

TEST_F(LogPinTest, AWayThatIsNoLongerADirectoryLeadsElsewhere) {
  // What the walk finds in the way's place is a change (told, not tried
  // again): a file where a directory was (ENOTDIR), a chain of links longer
  // than the system follows (ELOOP).
  struct Case {
    const char* label;
    std::function<void()> act;
  } cases[] = {
      {"a file in the directory's place",
       [&] {
         fs::rename(Path("sub"), Path("old"));
         WriteAll(Path("sub"), "a file\n");
       }},
      {"too many links in the directory's place",
       [&] {
         fs::rename(Path("sub"), Path("old"));
         for (int i = 0; i < 41; ++i)
           fs::create_symlink(i == 40 ? "old" : "l" + std::to_string(i + 1),
                              Path(i == 0 ? "sub" : "l" + std::to_string(i)));
       }},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      fs::remove_all(entry.path());
    fs::create_directory(Path("sub"));
    WriteAll(Path("sub/x.log"), "before\n");
    std::unique_ptr<PinnedLog> pin = PinOrFail(Path("sub/x.log"));
    ASSERT_TRUE(pin) << c.label;
    c.act();
    LogIdentity now;
    EXPECT_EQ(*pin->Check(&now), NameChange::kLeadsElsewhere) << c.label;
  }
}

#endif  // _WIN32

}  // namespace
