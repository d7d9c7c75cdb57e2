// Photos from outside are bounded before they are decoded: a stream of endless scans (10,000
// repeats of a scan took the decoder a minute on a 4000x4000 picture) and a frame larger than
// any camera's are refused with their reason, while the pictures encoders write (baseline and
// progressive) decode; a refused photo leaves its slot as it was.
#include <gtest/gtest.h>

#include <string>

#include <QBuffer>

#include "database/tests/TestSupport.h"
#include "journal/records/Photo.h"
#include "journal/records/tests/ForgedJpeg.h"

TEST(TPhotoBoundsTest, StreamsBeyondTheBoundsAreRefusedBeforeDecoding) {
  EnsureQtApp();
  const std::string progressive = forged_jpeg::Progressive(64, 48);
  const int scans = forged_jpeg::ScansOf(progressive);
  ASSERT_GT(scans, 1) << "the encoder wrote a progressive picture";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Problem;  // empty: decoded
  } cases[] = {
      {"a progressive picture", progressive, ""},
      {"a picture with as many scans as allowed", forged_jpeg::WithRepeatedScans(progressive, TPhoto::MaxScans - scans), ""},
      {"10,000 more scans", forged_jpeg::WithRepeatedScans(progressive, 10000), "more than 64 scans"},
      {"one scan too many", forged_jpeg::WithRepeatedScans(progressive, TPhoto::MaxScans - scans + 1), "more than 64 scans"},
      {"a frame larger than any camera's", forged_jpeg::WithFrameSize(progressive, 4097, 4096), "a frame of 4097x4096 pixels"},
      {"a frame of no height", forged_jpeg::WithFrameSize(progressive, 64, 0), "a frame of 64x0 pixels"},
      {"no JPEG at all", "GIF89a", "not a JPEG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string problem = "unset";
    const QImage picture = TPhoto::DecodeJpeg(c.Bytes.data(), c.Bytes.size(), &problem);
    EXPECT_EQ(problem, c.Problem);
    EXPECT_EQ(picture.isNull(), !c.Problem.empty());
    if (c.Problem.empty()) {
      EXPECT_EQ(picture.size(), QSize(64, 48));
    }
    TPhoto photo;
    photo.LoadFromBlob(1, c.Bytes.data(), static_cast<int>(c.Bytes.size()));
    EXPECT_EQ(photo.IsLoaded(1), c.Problem.empty());
  }
}

// Tighter bounds, as the receiving post sets them for what a sending post makes (the pixels of
// its capture server's largest frame, sequential Huffman frames, a scan per component): a
// baseline picture of that size and a grey one decode; a progressive picture, a frame of one
// pixel more, a scan more than the components, or more components are refused before decoding.
TEST(TPhotoBoundsTest, TighterBoundsForPhotosFromAnotherPost) {
  EnsureQtApp();
  constexpr TPhoto::TJpegBounds bounds = {2560LL * 1365, 3, 3, true};
  const std::string baseline = forged_jpeg::Baseline(64, 48);
  ASSERT_EQ(forged_jpeg::ScansOf(baseline), 1);
  QImage grey(64, 48, QImage::Format_Grayscale8);
  grey.fill(128);
  QByteArray greyBytes;
  QBuffer buffer(&greyBytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(grey.save(&buffer, "JPG", 90));
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Problem;  // empty: decoded
  } cases[] = {
      {"a baseline picture of the largest frame", forged_jpeg::Baseline(2560, 1365), ""},
      {"a grey picture", greyBytes.toStdString(), ""},
      {"a progressive picture", forged_jpeg::Progressive(64, 48), "a frame of kind C2 (not sequential Huffman)"},
      {"a frame of one row more", forged_jpeg::WithFrameSize(baseline, 2560, 1366), "a frame of 2560x1366 pixels"},
      {"three scans more", forged_jpeg::WithRepeatedScans(baseline, 3), "more than 3 scans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string problem = "unset";
    const QImage picture = TPhoto::DecodeJpeg(c.Bytes.data(), c.Bytes.size(), &problem, bounds);
    EXPECT_EQ(problem, c.Problem);
    EXPECT_EQ(picture.isNull(), !c.Problem.empty());
  }
  std::string problem;
  EXPECT_TRUE(TPhoto::DecodeJpeg(baseline.data(), baseline.size(), &problem, {64 * 48, 1, 2, true}).isNull());
  EXPECT_EQ(problem, "a frame of 3 components");
}
