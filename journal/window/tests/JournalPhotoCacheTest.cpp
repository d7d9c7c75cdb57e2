// The journal rows' photo cache over photo rows of a real database: one decode per photo and
// box, the least recently drawn photo dropped first, nothing kept after Clear.
#include "journal/window/JournalPhotoCache.h"

#include "journal/records/Photo.h"
#include "journal/window/tests/JournalWindowFixture.h"

namespace {

class JournalPhotoCacheTest : public TJournalWindowFixture {};

TEST_F(JournalPhotoCacheTest, EachPhotoIsDecodedOnceUntilItIsTheLeastRecentlyDrawn) {
  const int red = AddPhoto(400, 300, Qt::red, 1), blue = AddPhoto(400, 300, Qt::blue, 1),
            green = AddPhoto(400, 300, Qt::green, 1);
  TJournalPhotoCache cache(&FDb, 2);
  const QSize box(80, 60);
  struct Step {
    int id;
    int decodes;       // decodes in all after the step
    std::size_t kept;  // pictures kept after the step
  } steps[] = {{red, 1, 1},   {blue, 2, 2},  {red, 2, 2},   // red drawn again: now the more recent
               {green, 3, 2},                              // blue, the least recent, goes
               {red, 3, 2},   {blue, 4, 2},                // blue again: decoded again; green goes
               {green, 5, 2}, {0, 5, 2},    {99999, 5, 2}};  // no photo, or no such row: nothing
  const long long before = TPhoto::DecodeCount();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const QImage picture = cache.Picture(steps[i].id, box);
    EXPECT_EQ(TPhoto::DecodeCount() - before, steps[i].decodes) << "step " << i;
    EXPECT_EQ(cache.Size(), steps[i].kept) << "step " << i;
    EXPECT_EQ(picture.isNull(), steps[i].id == 0 || steps[i].id == 99999) << "step " << i;
    if (!picture.isNull()) {
      EXPECT_EQ(picture.size(), box) << "step " << i;
    }
  }
  // Another box is another picture; Clear forgets them all.
  EXPECT_EQ(cache.Picture(green, QSize(40, 30)).size(), QSize(40, 30));
  EXPECT_EQ(TPhoto::DecodeCount() - before, 6);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  cache.Picture(green, box);
  EXPECT_EQ(TPhoto::DecodeCount() - before, 7);
  cache.Picture(green, box);
  EXPECT_EQ(TPhoto::DecodeCount() - before, 7);
}

}  // namespace
