#include "ipc/video/VideoChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes AsVector(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

TEST(VideoChannelLayout, HoldsTheChannelNumbering) {
  const TVideoChannelLayout layout;
  const std::uint16_t expected[9] = {1000, 0, 100, 200, 1, 100, 200, 1, 2};
  std::uint16_t actual[9];
  std::memcpy(actual, &layout, sizeof actual);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(actual[i], expected[i]) << "field " << i;
  EXPECT_EQ(layout.FrameBlock(3), 103);
  EXPECT_EQ(layout.HeaderBlock(99), 299);
  EXPECT_EQ(layout.FrameEvent(0), 100);
  EXPECT_EQ(layout.HeaderEvent(7), 207);
  EXPECT_EQ(layout.FrameBlock(MaxVideoCameras - 1) < layout.HeaderBlock(0), true)
      << "the last camera's frame block must stay below the first header block";
}

TEST(VideoChannelLayout, StatusGoldenBytes) {
  struct Case {
    const char* Name;
    TVideoServerStatus Status;
    Bytes Golden;
  } cases[] = {
      {"serving two cameras", {1, 2}, {0x01, 0x02}},
      {"last publication", {0, 0}, {0x00, 0x00}},
      {"serving none", {1, 0}, {0x01, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsVector(EncodeStatus(c.Status)), c.Golden) << c.Name;
    auto decoded = DecodeStatus(c.Golden.data(), c.Golden.size());
    ASSERT_TRUE(decoded) << c.Name;
    EXPECT_EQ(*decoded, c.Status) << c.Name;
  }
}

TEST(VideoChannelLayout, HeaderGoldenBytes) {
  struct Case {
    const char* Name;
    TVideoFrameHeader Header;
    Bytes Golden;
  } cases[] = {
      {"new capture thread", {}, {0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x00, 0x00}},
      {"active 24-bit 640x480", {1, 0, 640, 480, 3, 0}, {0x01, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x03, 0x00}},
      {"active 32-bit 1920x1080", {1, 0, 1920, 1080, 4, 0}, {0x01, 0x00, 0x80, 0x07, 0x38, 0x04, 0x04, 0x00}},
      {"widest", {0, 0, 0xFFFF, 0x0102, 3, 0}, {0x00, 0x00, 0xFF, 0xFF, 0x02, 0x01, 0x03, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsVector(EncodeHeader(c.Header)), c.Golden) << c.Name;
    // The in-memory record has the wire layout too (we build for little-endian x86-64).
    EXPECT_EQ(std::memcmp(&c.Header, c.Golden.data(), 8), 0) << c.Name;
    auto decoded = DecodeHeader(c.Golden.data(), c.Golden.size());
    ASSERT_TRUE(decoded) << c.Name;
    EXPECT_EQ(*decoded, c.Header) << c.Name;
  }
}

TEST(VideoChannelLayout, BlocksOfAnotherSizeAreNotDecoded) {
  const Bytes nine(9, 0), seven(7, 0), three(3, 0);
  EXPECT_FALSE(DecodeHeader(nine.data(), nine.size()));
  EXPECT_FALSE(DecodeHeader(seven.data(), seven.size()));
  EXPECT_FALSE(DecodeHeader(nullptr, 8));
  EXPECT_FALSE(DecodeStatus(three.data(), three.size()));
  EXPECT_FALSE(DecodeStatus(nullptr, 2));
}

TEST(VideoChannelLayout, FrameBytesFollowTheHeader) {
  EXPECT_EQ(FrameBytes({1, 0, 640, 480, 3, 0}), 921600u);
  EXPECT_EQ(FrameBytes({1, 0, 640, 480, 4, 0}), 1228800u);
  EXPECT_EQ(FrameBytes({0, 0, 640, 480, 0, 0}), 0u);
}

// The stamp and kept frame blocks lie past the status, frame and header blocks: a reader that
// knows only those three kinds never reads them.
TEST(VideoChannelLayout, TheStampAndKeptFramesHaveBlocksOfTheirOwn) {
  const TVideoChannelLayout layout;
  EXPECT_EQ(StampBlock(0), 300);
  EXPECT_EQ(StampBlock(MaxVideoCameras - 1), 399);
  EXPECT_EQ(KeptFrameBlock(0, 0), 400);
  EXPECT_EQ(KeptFrameBlock(1, KeptFrameSlots - 1), 431);
  EXPECT_GT(StampBlock(0), layout.HeaderBlock(MaxVideoCameras - 1));
  EXPECT_GT(KeptFrameBlock(0, 0), StampBlock(MaxVideoCameras - 1));
  EXPECT_GE(KeptFrameSlots * KeptFramePeriodMs, 3000u) << "at least 3 s of frames kept";
}

TEST(VideoChannelLayout, StampGoldenBytes) {
  const TVideoFrameStamp stamp{6, 0xA1B2C3D4, 0x0102030405060708};
  const Bytes golden{0x06, 0x00, 0x00, 0x00, 0xD4, 0xC3, 0xB2, 0xA1, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(AsVector(EncodeStamp(stamp)), golden);
  EXPECT_EQ(std::memcmp(&stamp, golden.data(), 16), 0);
  ASSERT_TRUE(DecodeStamp(golden.data(), golden.size()));
  EXPECT_EQ(*DecodeStamp(golden.data(), golden.size()), stamp);
  EXPECT_FALSE(DecodeStamp(golden.data(), 15));
  EXPECT_FALSE(DecodeStamp(nullptr, 16));
}

TEST(VideoChannelLayout, KeptFrameHeadGoldenBytesAndItsFrame) {
  TVideoKeptFrameHead head;
  head.Sequence = 8, head.Source = 3, head.CaptureUs = 1000000, head.Width = 640, head.Height = 480, head.BytesPerPixel = 3;
  const Bytes golden{0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x40, 0x42, 0x0F, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(AsVector(EncodeKeptHead(head)), golden);
  EXPECT_EQ(std::memcmp(&head, golden.data(), 24), 0);
  struct Case {
    const char* Name;
    std::size_t BlockSize;
    int BytesPerPixel;
    bool Decoded;
  } cases[] = {
      {"head and the frame", 24 + 921600, 3, true},
      {"a byte short", 24 + 921599, 3, false},
      {"a byte over", 24 + 921601, 3, false},
      {"the head alone", 24, 3, false},
      {"4 bytes a pixel", 24 + 1228800, 4, true},
      {"5 bytes a pixel", 24 + 1536000, 5, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = golden;
    bytes[20] = static_cast<std::uint8_t>(c.BytesPerPixel);
    const auto decoded = DecodeKeptHead(bytes.data(), c.BlockSize);
    EXPECT_EQ(decoded.has_value(), c.Decoded) << c.Name;
    if (decoded) {
      EXPECT_EQ(decoded->CaptureUs, 1000000) << c.Name;
      EXPECT_EQ(decoded->Width, 640) << c.Name;
    }
  }
}

}  // namespace
