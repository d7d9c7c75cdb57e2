#include "capture_server/SampleBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::string Take(TSampleBuffer& buffer, std::size_t size) {
  std::string out(size, '\0');
  return buffer.GetSample(out.data(), size) ? out : "<none>";
}

TEST(SampleBuffer, TheNewestSampleIsTakenOnce) {
  TSampleBuffer buffer;
  EXPECT_EQ(Take(buffer, 4), "<none>") << "nothing before the first sample";
  buffer.BufferCB("abcd", 4);
  buffer.BufferCB("wxyz", 4);
  EXPECT_EQ(Take(buffer, 4), "wxyz");
  EXPECT_EQ(Take(buffer, 4), "<none>") << "a sample is taken at most once";
  buffer.BufferCB("1234", 4);
  EXPECT_EQ(Take(buffer, 4), "1234");
}

TEST(SampleBuffer, ASampleOfAnotherLengthIsNeverTaken) {
  TSampleBuffer buffer;
  buffer.BufferCB("abcdef", 6);
  EXPECT_EQ(Take(buffer, 4), "<none>");
  EXPECT_EQ(Take(buffer, 8), "<none>");
  EXPECT_FALSE(buffer.GetSample(nullptr, 6));
  EXPECT_EQ(Take(buffer, 6), "abcdef") << "the refusals left the sample fresh";
  buffer.BufferCB("ab", 2);  // the format changed
  EXPECT_EQ(Take(buffer, 6), "<none>");
  EXPECT_EQ(Take(buffer, 2), "ab");
}

TEST(SampleBuffer, CopiesInAndOutNeverMix) {
  TSampleBuffer buffer;
  const std::size_t size = 64 * 1024;
  std::thread streaming([&] {
    std::string sample(size, 'a');
    for (int i = 0; i < 2000; ++i) {
      std::fill(sample.begin(), sample.end(), static_cast<char>('a' + i % 26));
      buffer.BufferCB(sample.data(), size);
    }
  });
  int taken = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string out(size, '\0');
    if (!buffer.GetSample(out.data(), size)) continue;
    ++taken;
    ASSERT_EQ(out.find_first_not_of(out[0]), std::string::npos) << "a torn sample";
  }
  streaming.join();
  SUCCEED() << taken << " samples taken";
}

}  // namespace
