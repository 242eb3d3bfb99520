// The real checked copies of this system: what the utility reads through the
// path, that nobody can change it, and that it goes when dropped (on Windows
// also the sweep of leftovers).

#include "platform/checked_copy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files_and_holders.h"

#ifdef _WIN32
#include <sddl.h>
#include <windows.h>

#include <cstdio>
#include <regex>
#include <vector>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Bytes a parameter file may hold: line ends of both kinds, a NUL, bytes
// above 127, and more than one read's worth.
std::string SampleBytes() {
  static const char kHead[] = "USERID=a/b@c\r\n# \0\xe4\xff\n";
  std::string bytes(kHead, sizeof kHead - 1);
  while (bytes.size() < 300000) bytes += "TABLES=(emp, dept)\n";
  return bytes;
}

#ifndef _WIN32

std::string ReadPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  close(fd);
  return bytes;
}

TEST(CheckedCopyTest, AMemoryFileReadFromItsStartThroughDevFd) {
  std::unique_ptr<CheckedCopies> copies = NewCheckedCopies();
  const std::string bytes = SampleBytes();
  std::unique_ptr<CheckedCopy> copy = copies->Make(bytes).value();
  const int fd = copy->inherited_fd();
  ASSERT_GT(fd, STDERR_FILENO);
  EXPECT_EQ(copy->path(), "/dev/fd/" + std::to_string(fd));
  // Each open starts at the first byte.
  EXPECT_EQ(ReadPath(copy->path()), bytes);
  EXPECT_EQ(ReadPath(copy->path()), bytes);
  // No name on disk.
  char link[256] = {};
  ASSERT_GT(readlink(copy->path().c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link).rfind("/memfd:", 0), 0u) << link;
  // Closed on exec unless the launcher lets the utility inherit it.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
}

TEST(CheckedCopyTest, NobodyCanChangeAMemoryFile) {
  std::unique_ptr<CheckedCopy> copy = NewCheckedCopies()->Make("USERID=a/b@c\n").value();
  const int fd = copy->inherited_fd();
  EXPECT_EQ(fcntl(fd, F_GET_SEALS),
            F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  int writable = open(copy->path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writable, 0);
  errno = 0;
  EXPECT_EQ(write(writable, "USERID=x/y@z\n", 13), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(ftruncate(writable, 0), -1);
  EXPECT_EQ(ftruncate(writable, 100), -1);
  EXPECT_EQ(mmap(nullptr, 13, PROT_WRITE, MAP_SHARED, writable, 0), MAP_FAILED);
  EXPECT_EQ(fcntl(fd, F_ADD_SEALS, 0), -1);  // not even the seals
  close(writable);
  EXPECT_EQ(ReadPath(copy->path()), "USERID=a/b@c\n");
}

TEST(CheckedCopyTest, NeverAStandardDescriptorAndClosedWhenDropped) {
  // Started with standard input closed, the next descriptor would be 0.
  int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
  close(STDIN_FILENO);
  std::unique_ptr<CheckedCopy> copy = NewCheckedCopies()->Make("FULL=Y\n").value();
  const int fd = copy->inherited_fd();
  const bool zero_free = fcntl(STDIN_FILENO, F_GETFD) < 0;
  if (saved >= 0) {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
  EXPECT_GT(fd, STDERR_FILENO);
  EXPECT_TRUE(zero_free);
  copy.reset();
  EXPECT_LT(fcntl(fd, F_GETFD), 0);
  EXPECT_EQ(errno, EBADF);
}

TEST(CheckedCopyTest, AnEmptyFileIsCopiedToo) {
  std::unique_ptr<CheckedCopy> copy = NewCheckedCopies()->Make("").value();
  EXPECT_EQ(ReadPath(copy->path()), "");
}

#else

// The user's temporary directory, for one test: TMP and TEMP point into a
// scratch directory, and are put back afterwards.
class CheckedCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMP", "TEMP"}) {
      char value[MAX_PATH + 1];
      DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
      saved_.push_back(n > 0 && n < sizeof value ? std::string(value, n) : std::string());
      SetEnvironmentVariableA(name, dir_.path().string().c_str());
    }
    copies_ = NewCheckedCopies();
  }
  void TearDown() override {
    const char* names[] = {"TMP", "TEMP"};
    for (size_t k = 0; k < saved_.size(); ++k)
      SetEnvironmentVariableA(names[k], saved_[k].empty() ? nullptr : saved_[k].c_str());
  }

  std::string Read(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");  // as the utility opens it
    if (f == nullptr) return "(cannot open)";
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
  }

  ScratchDir dir_;
  std::vector<std::string> saved_;
  std::unique_ptr<CheckedCopies> copies_;
};

TEST_F(CheckedCopyTest, APrivateFileInTheTemporaryDirectoryWhileItLives) {
  const std::string bytes = SampleBytes();
  std::unique_ptr<CheckedCopy> copy = copies_->Make(bytes).value();
  EXPECT_EQ(copy->inherited_fd(), -1);
  fs::path path(copy->path());
  EXPECT_TRUE(fs::equivalent(path.parent_path(), dir_.path())) << copy->path();
  EXPECT_TRUE(std::regex_match(path.filename().string(),
                               std::regex(R"(\.fgac-expimp-parfile-[0-9a-f]{16}\.par)")))
      << copy->path();
  EXPECT_EQ(Read(copy->path()), bytes);
  EXPECT_EQ(Read(copy->path()), bytes);
  copy.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{});
}

TEST_F(CheckedCopyTest, NobodyCanChangeOrRemoveItWhileItLives) {
  std::unique_ptr<CheckedCopy> copy = copies_->Make("USERID=a/b@c\n").value();
  const std::string& path = copy->path();
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileA(path.c_str(), (dir_.path() / "moved.par").string().c_str()));
  EXPECT_EQ(Read(path), "USERID=a/b@c\n");
}

// The SIDs that the access rules of `path` let in, as text ("S-1-5-18 ...");
// a rule that denies is shown as "deny", a missing or null DACL as "everybody".
std::string AllowedSids(const std::string& path) {
  DWORD size = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<char> buffer(size);
  if (size == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION,
                                     buffer.data(), size, &size))
    return "(cannot read)";
  BOOL present = FALSE, defaulted = FALSE;
  ACL* acl = nullptr;
  if (!GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted))
    return "(cannot read)";
  if (!present || acl == nullptr) return "everybody";
  std::string sids;
  for (DWORD k = 0; k < acl->AceCount; ++k) {
    void* entry = nullptr;
    if (!GetAce(acl, k, &entry)) return "(cannot read)";
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      sids += " deny";
      continue;
    }
    char* text = nullptr;
    if (!ConvertSidToStringSidA(&ace->SidStart, &text)) return "(cannot read)";
    sids += std::string(" ") + text;
    LocalFree(text);
  }
  return sids.empty() ? sids : sids.substr(1);
}

std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  std::string sid = "?";
  char* text = nullptr;
  if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid,
                             &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(CheckedCopyTest, OnlyTheUserMayOpenIt) {
  std::unique_ptr<CheckedCopy> copy = copies_->Make("USERID=a/b@c\n").value();
  const std::string user = UserSid();
  // Wine cannot keep a file's access rules on this file system: it shows
  // rules made from the file's mode bits, with the local system's account
  // (S-1-5-18) always in them. Only the user's own bits count there.
  const std::string expected = UnderWine() ? "S-1-5-18 " + user : user;
  EXPECT_EQ(AllowedSids(copy->path()), expected);
  // An ordinary file in the same directory lets in more than that, so the
  // comparison above can tell them apart.
  const fs::path plain = dir_.path() / "plain.par";
  WriteAll(plain, "FULL=Y");
  EXPECT_NE(AllowedSids(plain.string()), expected);
}

TEST_F(CheckedCopyTest, LeftoversOfOurPatternThatNobodyHoldsAreRemoved) {
  const std::string leftover = ".fgac-expimp-parfile-0123456789abcdef.par";
  const std::string held = ".fgac-expimp-parfile-00000000000000aa.par";
  const std::vector<std::string> others = {
      ".fgac-expimp-parfile-0123456789abcdeg.par",  // not hex
      ".fgac-expimp-parfile-0123456789abcde.par",   // too short
      "x.fgac-expimp-parfile-0123456789abcdef.par",
      ".fgac-expimp-parfile-0123456789abcdef.par.bak",
      ".fgac-expimp-tmp-0123456789abcdef.tmp",
      "nightly.par"};
  for (const std::string& name : others) WriteAll(dir_.path() / name, "x");
  WriteAll(dir_.path() / leftover, "USERID=a/b@c");
  WriteAll(dir_.path() / held, "USERID=a/b@c");
  fs::create_directory(dir_.path() / ".fgac-expimp-parfile-fedcba9876543210.par");
  // A live run holds its copy open without delete sharing.
  HANDLE holder = CreateFileA((dir_.path() / held).string().c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  copies_->RemoveLeftovers();
  CloseHandle(holder);
  std::vector<std::string> expected = others;
  expected.push_back(held);
  expected.push_back(".fgac-expimp-parfile-fedcba9876543210.par");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir_.path()), expected);
}

#endif

}  // namespace
