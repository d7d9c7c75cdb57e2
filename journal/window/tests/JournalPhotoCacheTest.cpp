// The journal rows' photo cache over photo rows of a real database: one decode per photo and
// box, the least recently drawn photo dropped first, nothing kept after Clear; a kept picture
// given only while its row holds the bytes it was decoded from.
#include "journal/window/JournalPhotoCache.h"

#include <functional>
#include <string>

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

// After a change anywhere in the database a kept picture is checked against its row: a change
// elsewhere costs no decode; a row rewritten, deleted or reused under the same id (by this
// connection or another, committed or rolled back) gives the picture of what it holds now.
TEST_F(JournalPhotoCacheTest, AKeptPictureIsAlwaysThatOfWhatItsRowHoldsNow) {
  const int blue = AddPhoto(400, 300, Qt::blue, 1), green = AddPhoto(400, 300, Qt::green, 1);
  const int id = AddPhoto(400, 300, Qt::red, 1);  // the newest: its id is handed out again
  const std::string copyImage = "UPDATE photo SET image = (SELECT image FROM photo WHERE id = %d) WHERE id = " +
                                std::to_string(id);
  auto copyFrom = [&copyImage](int from) {
    std::string sql = copyImage;
    return sql.replace(sql.find("%d"), 2, std::to_string(from));
  };
  CppSQLite3DB other;
  other.OpenFile(FFile, false);
  TJournalPhotoCache cache(&FDb, 8);
  const QSize box(80, 60);
  struct Step {
    const char* Name;
    std::function<void()> Change;
    QColor Shown;  // invalid: no picture
    int Decodes;   // decodes in all after the step
  } steps[] = {
      {"first drawn", [] {}, Qt::red, 1},
      {"drawn again", [] {}, Qt::red, 1},
      {"a row of another table written", [this] { FDb.Execute("INSERT INTO vehicle (reg_number) VALUES ('A1')"); },
       Qt::red, 1},
      {"rewritten by another connection", [&] { other.Execute(copyFrom(blue)); }, Qt::blue, 2},
      {"a commit of another connection elsewhere", [&] { other.Execute("INSERT INTO vehicle (reg_number) VALUES ('A2')"); },
       Qt::blue, 2},
      {"deleted", [&] { FDb.Execute("DELETE FROM photo WHERE id = " + std::to_string(id)); }, QColor(), 2},
      {"its id reused", [&] { ASSERT_EQ(AddPhoto(400, 300, Qt::yellow, 1), id); }, Qt::yellow, 3},
      {"rewritten inside a transaction", [&] { FDb.Execute("BEGIN; " + copyFrom(green)); }, Qt::green, 4},
      {"that transaction rolled back", [&] { FDb.Execute("ROLLBACK"); }, Qt::yellow, 5},
      {"drawn again after the rollback", [] {}, Qt::yellow, 5},
  };
  const long long before = TPhoto::DecodeCount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    const QImage picture = cache.Picture(id, box);
    EXPECT_EQ(picture.isNull(), !step.Shown.isValid());
    if (!picture.isNull()) {
      const QColor c = picture.pixelColor(40, 30);
      EXPECT_LT(std::abs(c.red() - step.Shown.red()) + std::abs(c.green() - step.Shown.green()) +
                    std::abs(c.blue() - step.Shown.blue()), 40) << c.name().toStdString();
    }
    EXPECT_EQ(TPhoto::DecodeCount() - before, step.Decodes);
  }
}

// A picture decoded again for its changed row takes the old one's place: the least recently
// drawn still goes first, and no more pictures are kept than asked.
TEST_F(JournalPhotoCacheTest, APictureDecodedAgainTakesItsOldPlace) {
  const int blue = AddPhoto(400, 300, Qt::blue, 1), green = AddPhoto(400, 300, Qt::green, 1);
  const int red = AddPhoto(400, 300, Qt::red, 1), yellow = AddPhoto(400, 300, Qt::yellow, 1);
  TJournalPhotoCache cache(&FDb, 2);
  const QSize box(80, 60);
  const long long before = TPhoto::DecodeCount();
  cache.Picture(red, box);
  FDb.Execute("UPDATE photo SET image = (SELECT image FROM photo WHERE id = " + std::to_string(yellow) +
              ") WHERE id = " + std::to_string(red));
  struct Step {
    int Id;
    int Decodes;  // in all after the step
  } steps[] = {{red, 2}, {blue, 3}, {green, 4}, {blue, 4}, {red, 5}, {green, 6}};  // red, then blue, went first
  for (const Step& step : steps) {
    cache.Picture(step.Id, box);
    EXPECT_EQ(TPhoto::DecodeCount() - before, step.Decodes) << step.Id;
    EXPECT_LE(cache.Size(), 2u) << step.Id;
  }
}

}  // namespace
