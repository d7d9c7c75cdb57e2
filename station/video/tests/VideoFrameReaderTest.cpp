// The reader of the video channel against a writer in another process that is killed while it
// copies a kept frame into its block: the block then holds the new head over pixels partly of the
// frame before, and the reader must never take it.
#include "station/video/VideoFrameReader.h"

#include "ipc/IPCImpl.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t Channel = 1076;
constexpr int Width = 1280, Height = 720;
constexpr std::size_t FrameSize = std::size_t{Width} * Height * 3;
constexpr std::uint32_t Source = 5;

// Writes camera 0's frames as the capture server does, each one kept, as fast as it can: the stamp
// odd, the kept block (its head and frame in one write), the frame block (left small here), the
// stamp even. Kept frame j is filled with the byte 0x11 or 0xEE, the other one than the frame
// kept in its block before it. Tells `ready` once every block holds a frame.
[[noreturn]] void WriteUntilKilled(int ready) {
  TIPCImpl writer;
  if (!writer.OpenMap(Channel)) ::_exit(2);
  std::vector<std::uint8_t> blocks[2];
  for (int b = 0; b < 2; ++b) blocks[b].assign(sizeof(TVideoKeptHeadBytes) + FrameSize, b ? 0xEE : 0x11);
  std::uint32_t sequence = 0;
  for (std::uint32_t j = 0;; ++j) {
    std::vector<std::uint8_t>& block = blocks[(j / KeptFrameSlots) % 2];
    const TVideoKeptFrameHead head{sequence + 2, Source, std::int64_t{j} * 40'000, Width, Height, 3, 0, 0};
    const TVideoKeptHeadBytes headBytes = EncodeKeptHead(head);
    std::copy(headBytes.begin(), headBytes.end(), block.begin());
    const TVideoStampBytes replacing = EncodeStamp({sequence + 1, Source, head.CaptureUs});
    writer.Write(replacing.data(), replacing.size(), StampBlock(0));
    writer.Write(block.data(), std::uint32_t(block.size()), KeptFrameBlock(0, j % KeptFrameSlots));
    const std::uint8_t frame[4] = {};
    writer.Write(frame, sizeof frame, 100);
    sequence += 2;
    const TVideoStampBytes written = EncodeStamp({sequence, Source, head.CaptureUs});
    writer.Write(written.data(), written.size(), StampBlock(0));
    if (j == 2 * KeptFrameSlots) {
      const char byte = 1;
      if (::write(ready, &byte, 1) != 1) ::_exit(3);
    }
  }
}

// The kept block k as the channel holds it (a read that finds its writer dead fails once).
std::vector<std::uint8_t> RawKept(TIPCImpl& client, int k) {
  std::vector<std::uint8_t> block(sizeof(TVideoKeptHeadBytes) + FrameSize);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::uint32_t size = std::uint32_t(block.size());
    if (client.Read(block.data(), &size, KeptFrameBlock(0, k)) && size == block.size()) return block;
  }
  return {};
}

bool Torn(const std::vector<std::uint8_t>& block) {
  const auto pixels = block.begin() + sizeof(TVideoKeptHeadBytes);
  return std::any_of(pixels, block.end(), [&](std::uint8_t b) { return b != *pixels; });
}

TEST(VideoFrameReaderTest, AKeptFrameTornByAKillOfItsWriterIsNeverTaken) {
  TIPCImpl keeper;  // holds the channel while the writers come and go
  ASSERT_TRUE(keeper.OpenMap(Channel));
  std::mt19937 random(76);
  std::optional<int> tornSlot;
  for (int attempt = 0; attempt < 30 && !tornSlot; ++attempt) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      WriteUntilKilled(pipe[1]);
    }
    ::close(pipe[1]);
    char byte = 0;
    ASSERT_EQ(::read(pipe[0], &byte, 1), 1) << "the writer filled every kept block";
    ::close(pipe[0]);
    // mapped here as the main program maps them, so that they outlive their writer
    TVideoStampBytes stamp{};
    std::uint32_t size = stamp.size();
    keeper.Read(stamp.data(), &size, StampBlock(0));
    for (int k = 0; k < KeptFrameSlots; ++k) RawKept(keeper, k);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int k = 0; k < KeptFrameSlots && !tornSlot; ++k) {
      const std::vector<std::uint8_t> block = RawKept(keeper, k);
      if (!block.empty() && Torn(block)) tornSlot = k;
    }
  }
  ASSERT_TRUE(tornSlot) << "no kill came while a kept frame was copied";

  auto client = std::make_unique<TIPCImpl>();
  ASSERT_TRUE(client->OpenMap(Channel));
  TVideoFrameReader reader(std::move(client));
  int filled = 0;
  const std::vector<TVideoFrameReader::TKeptFrame> kept = reader.ReadKeptHeads(0, &filled);

  EXPECT_GE(kept.size(), std::size_t(KeptFrameSlots - 2)) << "the kept frames written whole";
  // the photo's cause judges the ring by it: full, so a frame older than every kept one was overwritten
  EXPECT_EQ(filled, KeptFrameSlots) << "the block in copy holds a frame too";
  for (const TVideoFrameReader::TKeptFrame& k : kept) {
    EXPECT_NE(k.Slot, *tornSlot) << "the torn kept frame is offered";
    const TVideoBitmapPtr frame = reader.ReadKeptFrame(0, k);
    ASSERT_TRUE(frame) << "slot " << k.Slot;
    const std::uint8_t* bits = frame->Bits();
    EXPECT_TRUE(std::all_of(bits, bits + frame->Size(), [&](std::uint8_t b) { return b == bits[0]; }))
        << "slot " << k.Slot << " is torn";
  }
}

}  // namespace
