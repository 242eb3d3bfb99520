// The real log files of this system: loads and saves, a second process
// holding the log, save faults, and the whole rewrite with the operator's
// replies scripted.

#include "platform/log_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "files_and_holders.h"
#include "logfix/logfix_texts.h"
#include "logfix/rewrite_log.h"
#include "platform/clock.h"
#include "platform/pinned_log.h"
#include "platform/platform_error.h"
#include "support/scripted_console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Drives the real log files through load attempts on a log in a scratch directory, then checks the
// bytes on disk and the names left beside the log. Prepare runs one attempt and gives back its
// Result; Prepared turns a failure into a test failure, and Load and Save build on that. New
// content goes from the sink into a PendingLog and reaches the log when Replace succeeds, while
// dropping the PendingLog gives it up. Later tests run the whole rewrite the same way, with a
// second process holding the log or a child process working under a restriction.
class LogFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    files_ = NewLogFiles();
    log_ = dir_.path() / "export.log";
  }

  // One load attempt that reads the whole log into `loaded` and writes
  // `content` as the new log (nothing to save when `content` is null).
  Result<std::unique_ptr<PendingLog>> Prepare(const std::optional<std::string>& content,
                                              std::string* loaded = nullptr,
                                              const fs::path& path = {}) {
    // An empty `path` stands for the fixture's own log, so only tests that go through another
    // name, such as a link or a pipe, pass one.
    return PreparePath(*files_, (path.empty() ? log_ : path).string(),
                       [&](LogSource& source, ByteSink& sink) {
                         std::string bytes;
                         // An empty piece marks the end of the log. The source is drained before
                         // anything is appended, so `loaded` holds the whole old log even when new
                         // content follows.
                         for (std::string_view piece = source.Next(); !piece.empty();
                              piece = source.Next())
                           bytes.append(piece);
                         if (loaded) *loaded = bytes;
                         if (content) sink.Append(content->data(), content->size());
                         // False tells PreparePath that there is nothing to save, and the attempt
                         // then succeeds with a null PendingLog. An empty string still counts as
                         // content, which is how a log can be saved as empty.
                         return content.has_value();
                       });
  }
  // Prepare, which must not fail: none when there is nothing to save.
  std::unique_ptr<PendingLog> Prepared(const std::optional<std::string>& content,
                                       std::string* loaded = nullptr,
                                       const fs::path& path = {}) {
    Result<std::unique_ptr<PendingLog>> pending = Prepare(content, loaded, path);
    EXPECT_TRUE(pending.ok()) << pending.reason();
    // Null means either a failed attempt, already recorded above, or nothing to save. Callers that
    // go on to use the result must check it first.
    return pending.ok() ? std::move(*pending) : nullptr;
  }
  std::string Load() {
    std::string loaded;
    // A null result is what is expected here: without content the attempt must produce no
    // PendingLog.
    EXPECT_FALSE(Prepared(std::nullopt, &loaded));  // nothing to save
    return loaded;
  }
  void Save(const std::string& content, const fs::path& path = {}) {
    std::unique_ptr<PendingLog> pending = Prepared(content, nullptr, path);
    // An ASSERT here would only return from Save and let the test run on with the old log. The
    // exception ends the whole test.
    if (!pending) throw std::logic_error("nothing prepared");
    EXPECT_TRUE(Replaced(pending->Replace()));
  }

  // Declared first and so destroyed last: files_ is gone before the scratch directory is.
  ScratchDir dir_;
  std::unique_ptr<LogFiles> files_;
  std::unique_ptr<Clock> clock_ = NewClock();
  fs::path log_;
};

// The length is given because of the NUL inside: 8 bytes for the first line, 13 for the second,
// then 9 for the NUL, "nul", a carriage return and "last", 30 in all. Without it the string would
// stop after 21. The mixed line ends show up any text-mode translation.
const std::string kOriginal = std::string("line 1\r\nEXP-00091: x\n\0nul\rlast", 30);

TEST_F(LogFilesTest, LoadAndSaveEveryByte) {
  WriteAll(log_, kOriginal);
  EXPECT_EQ(Load(), kOriginal);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
  std::string big(3 << 20, 'x');
  // 4097 is 16 * 256 + 1, so step k writes the byte k % 256: 0 at offset 0, 1 at 4097, 2 at 8194.
  // The 3 MiB take 768 steps, which puts each of the 256 byte values in three times, at shifting
  // places within a block.
  for (size_t i = 0; i < big.size(); i += 4097) big[i] = static_cast<char>(i % 256);
  std::string loaded;
  std::unique_ptr<PendingLog> pending = Prepared(big, &loaded);
  ASSERT_TRUE(pending);
  EXPECT_EQ(loaded, kOriginal);
  // Until it is replaced the log is as it was; the new content waits next to it.
  EXPECT_EQ(ReadAll(log_), kOriginal);
  // The second name is the temporary file holding the new content. It must be gone again once the
  // log has been replaced.
  EXPECT_EQ(Names(dir_.path()).size(), 2u);
  EXPECT_TRUE(Replaced(pending->Replace()));
  pending.reset();
  EXPECT_EQ(ReadAll(log_), big);
  EXPECT_EQ(Load(), big);
  Save("");
  EXPECT_EQ(ReadAll(log_), "");
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

TEST_F(LogFilesTest, GivingUpLeavesTheLog) {
  WriteAll(log_, kOriginal);
  // A rewrite that fails part way.
  EXPECT_THROW(
      static_cast<void>(PreparePath(*files_, log_.string(),
                                    [](LogSource& source, ByteSink& sink) -> bool {
                                      // One piece is read and some bytes are written before the
                                      // throw, so the attempt is given up with a temporary file
                                      // under way. The exception must come out of PreparePath
                                      // unchanged and the file must not stay behind.
                                      source.Next();
                                      sink.Append("partial", 7);
                                      throw PlatformError("no more");
                                    })),
      PlatformError);
  EXPECT_EQ(ReadAll(log_), kOriginal);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
  // A prepared log that never replaces the old one.
  std::unique_ptr<PendingLog> pending = Prepared("new\r\n");
  ASSERT_TRUE(pending);
  pending.reset();
  EXPECT_EQ(ReadAll(log_), kOriginal);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

TEST_F(LogFilesTest, WhatThePathNames) {
  WriteAll(log_, "x");
  fs::create_directory(dir_.path() / "sub");
  struct Case {
    std::string path;
    bool log;  // pinned with a regular file there
  } cases[] = {
      {log_.string(), true},
      {(dir_.path() / "missing.log").string(), false},
      {"", false},
      {(dir_.path() / "sub").string(), false},
      {(dir_.path() / "*.log").string(), false},  // no wildcard matching
      {(dir_.path() / "export.lo?").string(), false},
#ifdef _WIN32
      {"NUL", false},
      {"CON", false},
      {(dir_.path() / "nul.log").string(), false},
#else
      {"/dev/null", false},
#endif
  };
  for (const Case& c : cases) {
    Result<PinOutcome> pinned = files_->Pin(c.path);
    // The order of the tests matters: `kind` may be read only from a successful result, and `log`
    // is used only for kPinned. A path with no file can still be pinned, so existed() has to tell
    // it from a real log.
    EXPECT_EQ(pinned.ok() && pinned->kind == PinOutcome::Kind::kPinned &&
                  pinned->log->existed(),
              c.log)
        << c.path;
  }
  // Pinning creates nothing: neither missing.log nor the wildcard names have appeared.
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"export.log", "sub"}));
}

TEST_F(LogFilesTest, HeldExclusivelyNeitherLoadsNorSaves) {
  WriteAll(log_, kOriginal);
  // Prepared before the holder starts, because no load could succeed once the log is held
  // exclusively. This way the save is tested against the lock by itself.
  std::unique_ptr<PendingLog> pending = Prepared("new\r\n");
  ASSERT_TRUE(pending);
  {
    Holder holder("exclusive", log_, dir_.path());
    ASSERT_TRUE(holder.holding());
    EXPECT_FALSE(Prepare(std::nullopt).ok());
    // A failed Replace must keep the PendingLog usable, since the same object is asked again after
    // the release.
    EXPECT_FALSE(pending->Replace().ok());
    EXPECT_EQ(ReadAll(log_), kOriginal);
    holder.Release();
    EXPECT_EQ(Load(), kOriginal);
    EXPECT_TRUE(Replaced(pending->Replace()));  // the same temporary file, tried again
  }
  pending.reset();
  EXPECT_EQ(ReadAll(log_), "new\r\n");
  // The holder's two signal files stay in the directory, so they are expected here. What the
  // comparison rules out is a leftover temporary file.
  const std::vector<std::string> expected = {"export.log", "holder.ready",
                                             "holder.release"};
  EXPECT_EQ(Names(dir_.path()), expected);
}

TEST_F(LogFilesTest, HeldForReadingLoadsButDoesNotSave) {
  WriteAll(log_, kOriginal);
  Holder holder("shared", log_, dir_.path());
  ASSERT_TRUE(holder.holding());
  std::string loaded;
  // A shared hold lets others read, so the attempt succeeds and the lock is first felt at Replace.
  std::unique_ptr<PendingLog> pending = Prepared("new\r\n", &loaded);
  ASSERT_TRUE(pending);
  EXPECT_EQ(loaded, kOriginal);
  EXPECT_FALSE(pending->Replace().ok());
  EXPECT_EQ(ReadAll(log_), kOriginal);
  holder.Release();
  EXPECT_TRUE(Replaced(pending->Replace()));
  EXPECT_EQ(ReadAll(log_), "new\r\n");
}

// The whole rewrite through the real files, the operator's replies scripted
// and the holder let go from inside the reply.
class RewriteOnDiskTest : public LogFilesTest {
 protected:
  std::string Rewrite(ScriptedConsole& console, const std::string& direction = "EXP") {
    // Only the reason is handed back, so a test can compare it directly and a failed comparison
    // prints why the rewrite failed.
    return RewriteLog(*files_, console, *clock_, direction, log_.string()).reason();
  }
};

const std::string kExportLog =
    "Export: Release 9.2.0.1.0\r\n"
    ". . exporting table  EMP  14 rows exported\r\n"
    "EXP-00091: Exporting questionable statistics.\r\n"
    "Export terminated successfully with warnings.\r\n";
// Differs from kExportLog in two places: the EXP-00091 line is gone, and the last line says
// "without" where it said "with".
const std::string kExportRewritten =
    "Export: Release 9.2.0.1.0\r\n"
    ". . exporting table  EMP  14 rows exported\r\n"
    "Export terminated successfully without warnings.\r\n";

TEST_F(RewriteOnDiskTest, ExportAndImportLogs) {
  WriteAll(log_, kExportLog);
  ScriptedConsole console;
  EXPECT_EQ(Rewrite(console), "");
  EXPECT_EQ(ReadAll(log_), kExportRewritten);
  // Both import messages are lines the rewrite drops, which leaves the closing line alone. It goes
  // in ending in a bare line feed and comes out with a carriage return and line feed.
  WriteAll(log_, std::string(kObjectExistsLine) + "\n" +
                     std::string(kXmlTypeSynonymLine) +
                     "\nImport terminated successfully with warnings.\n");
  EXPECT_EQ(Rewrite(console, "IMP"), "");
  EXPECT_EQ(ReadAll(log_), "Import terminated successfully without warnings.\r\n");
  // The same console served both rewrites, so this shows that neither of them asked the operator
  // anything.
  EXPECT_EQ(console.output, "");
  WriteAll(log_, "");
  EXPECT_EQ(Rewrite(console), "");
  EXPECT_EQ(ReadAll(log_), "");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

TEST_F(RewriteOnDiskTest, NotARegularFile) {
  ScriptedConsole console;
  // Calls RewriteLog directly because the Rewrite helper is tied to log_, and here the path is the
  // directory itself.
  EXPECT_EQ(RewriteLog(*files_, console, *clock_, "EXP", dir_.path().string()).reason(),
            "Log file not produced.");
}

TEST_F(RewriteOnDiskTest, OperatorAnswersWhileTheLogIsHeld) {
  struct Case {
    const char* name;
    const char* mode;  // exclusive: the load fails; shared: the save fails
    std::optional<std::string> reply;
    bool release_on_reply;
    bool rewritten;
  } cases[] = {
      {"N leaves the log", "exclusive", "N", false, false},
      {"end of input leaves the log", "exclusive", std::nullopt, false, false},
      {"Y after release loads", "exclusive", "Y", true, true},
      {"Y after release saves", "shared", "y", true, true},
      {"N on the save leaves the log", "shared", "n", false, false},
      {"T keeps trying until release", "exclusive", "T", false, true},
      {"T keeps trying to save", "shared", "t", false, true},
  };
  for (const Case& c : cases) {
    WriteAll(log_, kExportLog);
    Holder holder(c.mode, log_, dir_.path());
    ASSERT_TRUE(holder.holding()) << c.name;
    // One reply is scripted for each case, and the output is later compared with a single prompt.
    // A retry after Y must therefore succeed, and T must go on without asking again.
    ScriptedConsole console({c.reply});
    std::thread later;
    bool keep_trying = c.reply && (*c.reply == "T" || *c.reply == "t");
    // Runs inside the console's read, when the first attempt has already failed and the prompt is
    // out. Releasing here makes sure the failure came first, with no timing involved.
    console.before_read = [&] {
      if (c.release_on_reply) holder.Release();
      if (keep_trying) {
        // Let the silent retries run for a while, then let go.
        later = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          holder.Release();
        });
      }
    };
    EXPECT_EQ(Rewrite(console), "") << c.name;
    // The thread uses `holder` by reference and must end before the Release below and before both
    // go out of scope. Destroying a thread that is still joinable would terminate the program.
    if (later.joinable()) later.join();
    holder.Release();
    EXPECT_EQ(console.output, kRetryPrompt) << c.name;
    EXPECT_EQ(ReadAll(log_), c.rewritten ? kExportRewritten : kExportLog) << c.name;
    // Removed so that the listing can be compared with the log alone, and so that the next case's
    // holder does not find the signal files of this one.
    fs::remove(dir_.path() / "holder.ready");
    fs::remove(dir_.path() / "holder.release");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"}) << c.name;
  }
}

#ifdef _WIN32

TEST_F(LogFilesTest, ReadOnlyLogIsLeftAlone) {
  WriteAll(log_, kOriginal);
  ASSERT_TRUE(SetFileAttributesA(log_.string().c_str(), FILE_ATTRIBUTE_READONLY));
  // Tries whether the attribute is enforced at all: if the file opens for writing, a failing
  // Replace cannot be expected and the test is skipped.
  HANDLE probe = CreateFileA(log_.string().c_str(), GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesA(log_.string().c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP()
        << "the read-only attribute does not stop writes here (wine run by root)";
  }
  // It can be read, but not replaced.
  std::unique_ptr<PendingLog> pending = Prepared("new\r\n");
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->Replace().ok());
  pending.reset();
  // Windows refuses to delete a read-only file, so the attribute is taken off before the scratch
  // directory is cleared away.
  SetFileAttributesA(log_.string().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadAll(log_), kOriginal);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

TEST_F(LogFilesTest, HiddenAttributeIsKept) {
  WriteAll(log_, kOriginal);
  ASSERT_TRUE(SetFileAttributesA(log_.string().c_str(), FILE_ATTRIBUTE_HIDDEN));
  Save("new\r\n");
  EXPECT_EQ(ReadAll(log_), "new\r\n");
  // Only the one bit is tested, as the system may set others, such as the archive attribute, on a
  // file that was written.
  EXPECT_TRUE(GetFileAttributesA(log_.string().c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

#else

TEST_F(LogFilesTest, NonRegularEntriesAreNotFiles) {
  std::string fifo = (dir_.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(files_->Pin(fifo)->kind, PinOutcome::Kind::kNotAFile);
  // Were a pipe to take the log's place after the check, the load must not
  // hang on it.
  EXPECT_FALSE(Prepare("new\r\n", nullptr, fifo).ok());
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"fifo"});

  std::string socket_path = (dir_.path() / "sock").string();
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(files_->Pin(socket_path)->kind, PinOutcome::Kind::kNotAFile);
  close(s);

  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling");
  // Here Pin itself fails, whereas the pipe and the socket are pinned with success and reported as
  // kNotAFile.
  EXPECT_FALSE(files_->Pin((dir_.path() / "dangling").string()).ok());
}

TEST_F(LogFilesTest, SymbolicLinkStaysAndPermissionsAreKept) {
  fs::create_directory(dir_.path() / "real");
  fs::path target = dir_.path() / "real" / "x.log";
  WriteAll(target, kOriginal);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::path link = dir_.path() / "link.log";
  // The link text is relative, so it resolves against the link's own directory. The save must work
  // on real/x.log and leave this text as it is.
  fs::create_symlink("real/x.log", link);
  Save("new\r\n", link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/x.log");
  EXPECT_EQ(ReadAll(target), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so a bit
  // gained in the rewrite would show as well.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir_.path() / "real"), std::vector<std::string>{"x.log"});
}

// Runs `body` in a child process; true when it exits with status 0.
template <typename Body>
bool InChild(Body body) {
  // Limits and user ids changed in the child do not touch the test process. Failures recorded by
  // EXPECT in the child do not reach it either, so a body has to report through its return value.
  pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body() ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    // Leaves without running exit handlers, flushing copied stdio buffers or destroying the
    // fixture, all of which belong to the parent.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has not exited in this sense and counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The rewrite in a child process with `limit` applied, the operator answering
// N to the first question: true when the question came exactly once.
template <typename Limit>
bool RewriteAnsweringNo(LogFiles& files, const fs::path& log, Limit limit) {
  return InChild([&] {
    // If the restriction could not be set up the child reports false, so the test fails instead of
    // passing without the fault.
    if (!limit()) return false;
    ScriptedConsole console({"N"});
    return RewriteLog(files, console, *NewClock(), "EXP", log.string()).ok() &&
           console.output == kRetryPrompt;
  });
}

// The new content cannot be written: the load attempt fails (the temporary
// file is written while the log is read), the operator is asked, and giving
// up leaves the log and no temporary file.
TEST_F(LogFilesTest, NoRoomToWriteLeavesTheLog) {
  WriteAll(log_, kOriginal);
  auto no_room = [] {
    // Going over the file size limit raises SIGXFSZ, which by default kills the process. Ignored,
    // it lets the write fail with an error the code can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The limit counts for files written, not read: the log can still be loaded, but the 1 MiB of
    // new content stops at 4096 bytes.
    rlimit limit{4096, 4096};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  std::string big(1 << 20, 'y');
  EXPECT_TRUE(InChild([&] {
    if (!no_room()) return false;
    return !Prepare(big).ok();  // the attempt failed, as it must
  }));
  EXPECT_EQ(ReadAll(log_), kOriginal);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});

  std::string long_log;
  // Each line has 38 bytes, so the loop ends after 1725 lines with 65550 bytes, far over the 4096
  // a file may reach.
  while (long_log.size() < 64 * 1024)
    long_log += ". . exporting table X 1 rows exported\n";
  WriteAll(log_, long_log);
  EXPECT_TRUE(RewriteAnsweringNo(*files_, log_, no_room));
  EXPECT_EQ(ReadAll(log_), long_log);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

TEST_F(LogFilesTest, DirectoryAdmittingNoNewFileLeavesTheLog) {
  WriteAll(log_, kOriginal);
  // Permission bits do not stop the superuser: the attempt then runs as an
  // ordinary user who owns the log.
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  if (root) {
    // Both the directory and the log go to the ordinary user, so that the mode set below is the
    // one thing keeping a new file out.
    ASSERT_EQ(chown(dir_.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(log_.c_str(), nobody, nobody), 0);
  }
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  auto no_new_file = [&] {
    // The group goes first: after setuid the process is no longer the superuser and could not
    // change it.
    if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) return false;
    return access(dir_.path().c_str(), W_OK) != 0;  // the fault must hold
  };
  EXPECT_TRUE(InChild([&] {
    if (!no_new_file()) return false;
    return !Prepare("new\r\n").ok();
  }));
  EXPECT_TRUE(RewriteAnsweringNo(*files_, log_, no_new_file));
  // Write permission must be back before the scratch directory can be emptied by an ordinary user.
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(ReadAll(log_), kOriginal);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

TEST_F(LogFilesTest, RootRewritingAnotherUsersLogKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file away";
  // Owner and group apart: a rewrite that kept only one of them would show.
  const uid_t other = 65534;
  struct Case {
    uid_t uid;
    gid_t gid;
  } cases[] = {{other, 0}, {0, other}, {other, other}, {0, 0}};
  for (const Case& c : cases) {
    WriteAll(log_, kOriginal);
    // Sets both ids in each round, as the file still has those of the round before. The last case,
    // 0:0, is the superuser's own log.
    ASSERT_EQ(chown(log_.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(log_.c_str(), 0640), 0);
    Save("new\r\n");
    struct stat st;
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(ReadAll(log_), "new\r\n");
    EXPECT_EQ(st.st_uid, c.uid) << c.uid << ":" << c.gid;
    EXPECT_EQ(st.st_gid, c.gid) << c.uid << ":" << c.gid;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.uid << ":" << c.gid;
  }
}

#endif  // !_WIN32

}  // namespace
