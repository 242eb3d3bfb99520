// The streams of one load attempt on POSIX (fd_streams.h): each keeps its
// first failure, writes or reads nothing after it, and tells it once at the
// end. The descriptor under a stream is swapped for a working one after the
// failure, so that anything the stream still did would show.

#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "files_and_holders.h"
#include "platform/posix/fd_streams.h"

namespace {

class StreamsTest : public testing::Test {
 protected:
  // Opens `name` in the scratch directory with `flags`.
  int Open(const char* name, int flags) {
    int fd = open((dir_.path() / name).c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << name;
    return fd;
  }

  ScratchDir dir_;
};

TEST_F(StreamsTest, ASinkWritesNothingAfterItsFirstFailure) {
  const std::string big(600 << 10, 'b');  // written past the buffers
  for (const std::string& first : {big, std::string("small")}) {
    WriteAll(dir_.path() / "out", "");
    int fd = Open("out", O_RDONLY);  // every write fails
    int writable = Open("out", O_WRONLY);
    ASSERT_TRUE(fd >= 0 && writable >= 0);
    Result<> flushed;
    {
      FdSink sink(fd);
      sink.Append(first.data(), first.size());
      if (first.size() < big.size()) {
        // Buffered: the failure comes when the buffer goes to the file.
        sink.Append(big.data(), big.size());
      }
      ASSERT_EQ(dup2(writable, fd), fd);  // from now on a write would work
      sink.Append(big.data(), big.size());
      sink.Append("later", 5);
      flushed = sink.Flush();
    }
    EXPECT_FALSE(flushed.ok()) << first.size();
    EXPECT_EQ(flushed.reason(), "Bad file descriptor") << first.size();
    EXPECT_EQ(ReadAll(dir_.path() / "out"), "") << first.size();
    close(fd);
    close(writable);
  }
}

TEST_F(StreamsTest, ASourceReadsNothingAfterItsFirstFailure) {
  WriteAll(dir_.path() / "in", "the whole log\n");
  int fd = Open("in", O_WRONLY);  // every read fails
  int readable = Open("in", O_RDONLY);
  ASSERT_TRUE(fd >= 0 && readable >= 0);
  FdSource source(fd, 14);
  EXPECT_EQ(source.Next(), "");
  ASSERT_EQ(dup2(readable, fd), fd);  // from now on a read would work
  EXPECT_EQ(source.Next(), "");
  EXPECT_EQ(source.state().reason(), "Bad file descriptor");
  close(fd);
  close(readable);
}

TEST_F(StreamsTest, ALogShorterThanItWasOpenedFailsTheSource) {
  WriteAll(dir_.path() / "in", "short\n");
  int fd = Open("in", O_RDONLY);
  ASSERT_GE(fd, 0);
  FdSource source(fd, 100);
  EXPECT_EQ(source.Next(), "short\n");
  EXPECT_TRUE(source.state().ok());
  EXPECT_EQ(source.Next(), "");
  EXPECT_EQ(source.state().reason(), "the file became shorter");
  close(fd);
}

}  // namespace

#endif  // !_WIN32
