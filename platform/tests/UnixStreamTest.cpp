// The stream socket's waits: until the peer has read all that was written, and for a line of input
// that may never come.
#include "platform/UnixStream.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

TEST(UnixStream, WaitAllReadTellsWhenThePeerHasReadEverything) {
  TTestFolder folder;
  platform::TUnixStreamListener listener(folder / "s");
  const int fd = platform::ConnectUnixStream(listener.Path());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(listener.Accept(), 1);
  // With nothing written, all is already read: 1 at once, even with a zero wait.
  EXPECT_EQ(platform::WaitAllRead(fd, 0), 1) << "nothing written";
  const std::vector<char> bytes(1000, 'x');
  std::atomic<bool> stop{false};
  ASSERT_TRUE(platform::WriteFully(fd, bytes.data(), bytes.size(), stop));
  const auto start = std::chrono::steady_clock::now();
  // 1000 bytes are unread, so it waits the whole 50 ms and then gives 0.
  EXPECT_EQ(platform::WaitAllRead(fd, 50), 0) << "not read yet";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  std::vector<char> got(600);
  ASSERT_EQ(listener.Read(got.data(), got.size()), 600);
  // A zero wait checks once: 600 of 1000 bytes read is still 0.
  EXPECT_EQ(platform::WaitAllRead(fd, 0), 0) << "400 bytes still unread";
  ASSERT_EQ(listener.Read(got.data(), got.size()), 400);
  EXPECT_EQ(platform::WaitAllRead(fd, 50), 1);
  ASSERT_TRUE(platform::WriteFully(fd, bytes.data(), bytes.size(), stop));
  listener.Disconnect();
  // The peer leaves with 1000 more bytes unread, giving -1 rather than a time-out.
  EXPECT_EQ(platform::WaitAllRead(fd, 1000), -1) << "the peer went without reading";
  ::close(fd);
}

TEST(UnixStream, AnInputLineIsWaitedForOnlyAsLongAsAsked) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const auto start = std::chrono::steady_clock::now();
  // Arguments are the descriptor, the longest line accepted and the wait in ms. With nothing in
  // the pipe it gives up after the wait.
  EXPECT_EQ(platform::ReadInputLine(pipe[0], 100, 50), std::nullopt) << "nothing came";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  ASSERT_EQ(::write(pipe[1], "first\nsecond\n", 13), 13);
  // The pipe holds 13 bytes, two lines. The first comes back without its newline.
  EXPECT_EQ(platform::ReadInputLine(pipe[0], 100, 50), std::optional<std::string>("first"));
  // "second" has 6 characters, more than the 3 allowed, so no line is returned.
  EXPECT_EQ(platform::ReadInputLine(pipe[0], 3, 50), std::nullopt) << "longer than asked for";
  ::close(pipe[1]);
  ::close(pipe[0]);
}

}  // namespace
