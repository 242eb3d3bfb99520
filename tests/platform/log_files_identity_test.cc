// The real file system: the identity of a log (PinnedLog::Check) and
// reading parameter files whole (ReadWholeFile).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "files_and_holders.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "platform/whole_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class RealFileTest : public testing::Test {
 protected:
  // The identity of the regular file `path` leads to now, as a fresh pin
  // sees it; none for anything else.
  std::optional<LogIdentity> Identify(const std::string& path) {
    Result<PinOutcome> pinned = files_->Pin(path);
    LogIdentity identity;
    if (!pinned.ok() || pinned->kind != PinOutcome::Kind::kPinned ||
        !pinned->log->existed())
      return std::nullopt;
    Result<NameChange> change = pinned->log->Check(&identity);
    if (!change.ok() || *change != NameChange::kNone) return std::nullopt;
    return identity;
  }

  std::string Path(const char* name) const { return (dir_.path() / name).string(); }

  ScratchDir dir_;
  std::unique_ptr<LogFiles> files_ = NewLogFiles();
};

TEST_F(RealFileTest, IdentityStaysUntilTheFileChanges) {
  const std::string log = Path("x.log");
  WriteAll(log, "first night\r\n");
  std::optional<LogIdentity> before = Identify(log);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(Identify(log), before);  // reading nothing changes nothing
  EXPECT_EQ(before->size, 13u);

  // Written again with the same size: only the modification time tells.
  WriteAll(log, "second night\n");
  fs::last_write_time(log, fs::last_write_time(log) + std::chrono::seconds(5));
  std::optional<LogIdentity> rewritten = Identify(log);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_NE(rewritten, before);
  EXPECT_EQ(rewritten->size, before->size);
  EXPECT_EQ(rewritten->file, before->file);

  // Grown, with the clock put back: the size tells.
  std::optional<LogIdentity> grown_from = Identify(log);
  auto time = fs::last_write_time(log);
  std::ofstream(log, std::ios::binary | std::ios::app) << "more\n";
  fs::last_write_time(log, time);
  EXPECT_NE(Identify(log), grown_from);

  // Replaced by another file of the same size and time: the file index tells.
  std::optional<LogIdentity> replaced_from = Identify(log);
  const std::string other = Path("other");
  WriteAll(other, std::string(replaced_from->size, 'x'));
  fs::last_write_time(other, fs::last_write_time(log));
  fs::path keep = Path("kept");
  fs::rename(log, keep);  // the old file lives on, so its index is not reused
  fs::rename(other, log);
  std::optional<LogIdentity> replaced = Identify(log);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(replaced->file, replaced_from->file);
  EXPECT_NE(replaced, replaced_from);
}

TEST_F(RealFileTest, NoIdentityForWhatIsNoRegularFile) {
  EXPECT_FALSE(Identify(Path("missing.log")).has_value());
  EXPECT_FALSE(Identify("").has_value());
  fs::create_directory(Path("dir"));
  EXPECT_FALSE(Identify(Path("dir")).has_value());
#ifdef _WIN32
  EXPECT_FALSE(Identify("NUL").has_value());
#else
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Identify(Path("fifo")).has_value());  // and does not block
  EXPECT_FALSE(Identify("/dev/null").has_value());
  // Through a symbolic link: the file it leads to.
  WriteAll(Path("target"), "x");
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  EXPECT_EQ(Identify(Path("link")), Identify(Path("target")));
#endif
}

TEST_F(RealFileTest, ParameterFileReadWhole) {
  std::string content = std::string("userid=a/b@c\r\n# ", 16) + '\0' + " and \xff\n";
  content += std::string(200000, 'x');  // more than one read
  WriteAll(Path("n.par"), content);
  EXPECT_EQ(ReadWholeFile(Path("n.par"), content.size()).value(), content);
  WriteAll(Path("empty.par"), "");
  EXPECT_EQ(ReadWholeFile(Path("empty.par"), 0).value(), "");
}

TEST_F(RealFileTest, ParameterFileOverTheLimitIsNotRead) {
  WriteAll(Path("full.par"), std::string(1000, 'x'));
  EXPECT_EQ(ReadWholeFile(Path("full.par"), 1000).value(), std::string(1000, 'x'));
  WriteAll(Path("over.par"), std::string(1001, 'x'));
  // A mistaken PARFILE naming a dump: sparse, so that only a read of it
  // would cost anything.
  WriteAll(Path("dump.par"), "");
  fs::resize_file(Path("dump.par"), 1ull << 30);
  for (const auto& [name, limit] :
       {std::pair{"over.par", size_t{1000}}, std::pair{"dump.par", size_t{1} << 20}}) {
    Result<std::string> read = ReadWholeFile(Path(name), limit);
    EXPECT_FALSE(read.ok()) << name << " was read";
    EXPECT_EQ(read.reason(), "larger than " + std::to_string(limit) + " bytes");
  }
}

TEST_F(RealFileTest, ParameterFileThatCannotBeRead) {
  fs::create_directory(Path("dir"));
  std::vector<std::string> refused = {Path("missing.par"), Path("dir")};
#ifdef _WIN32
  refused.push_back("NUL");
  refused.push_back("\\\\.\\pipe\\fgac-none");
#else
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  refused.push_back(Path("fifo"));  // never opened, so no wait for a writer
  refused.push_back("/dev/null");
#endif
  for (const std::string& path : refused) {
    Result<std::string> read = ReadWholeFile(path, 1 << 20);
    EXPECT_FALSE(read.ok()) << path << " was read";
    std::string reason = read.reason();
    EXPECT_FALSE(reason.empty()) << path;
    // The reason alone: the caller names the file.
    EXPECT_EQ(reason.find(path), std::string::npos) << reason;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  }
}

}  // namespace
