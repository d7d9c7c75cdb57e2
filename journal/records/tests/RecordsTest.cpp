// Measurement and photo records on a real journal database: round trips, the stored arrays,
// JPEG blobs checked with djpeg, the slot rules and the drawing of the photos.
#include <gtest/gtest.h>

#include <QBuffer>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Query.h"
#include "database/tests/TestSupport.h"
#include "journal/records/Measurement.h"
#include "journal/records/Photo.h"

namespace {

// Stamp counts days, so the .5 fraction puts it at noon; the stored time_stamp text checks that
// with "12:00:00".
constexpr TDateTime Stamp = 46000.5;  // a day at noon
// One second as a fraction of a day: Axle adds secondsAfter * Second to Stamp, so 1.9 s moves the
// time by 1.9/86400 of a day.
constexpr double Second = 1.0 / 86400;

// Each test gets its own copy of the post's initial database in a fresh temporary folder, so rows
// written by one test never reach another.
class TRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // The initial database is copied rather than opened, so the file under RLK_POST_DIR is left
    // unchanged by the writes below.
    std::filesystem::copy_file(RLK_POST_DIR "/database.init.db3", FFolder.Path() / "database.db3");
    FDb.OpenFile(FFolder.File("database.db3"), false);
  }
  // Reads the first column of the query's first row as text, the form in which the tests compare
  // stored times and JSON arrays.
  std::string Text(const std::string& sql) { return FDb.ExecuteQuery(sql).TextColumn(0); }

  // Declared before FDb, so it is destroyed after it: C++ destroys members in reverse order of
  // declaration, and FDb goes before the folder does.
  TTempFolder FFolder;
  CppSQLite3DB FDb;
};

// Builds one axle: PlatformTime is always 120 and SpacingTime is spacing / 10 in integer division,
// so 1320 gives 132, as checked on the third axle below.
TAxle Axle(double secondsAfter, int weight, int error, int spacing) {
  TAxle a;
  a.Time = Stamp + secondsAfter * Second;
  a.Weight = weight;
  a.Error = error;
  a.Spacing = spacing;
  a.PlatformTime = 120;
  a.SpacingTime = spacing / 10;
  return a;
}

TEST_F(TRecordsTest, MeasurementRoundTripTruncatesTimesAndEmptiesZeroArrays) {
  TDEMeasurement m;
  m.Database = &FDb;
  m.Type = 1;
  m.TimeStamp = Stamp;
  m.Speed = 12;
  m.TotalWeight = 20000;
  // Axles at 0.4, 1.9 and 2.0 s after the stamp are stored as whole seconds by truncation (0, 1
  // and 2), so 1.9 becomes 1 rather than 2.
  m.Axles = {Axle(0.4, 8000, 0, 0), Axle(1.9, 12000, 0, 3100), Axle(2.0, 9000, 0, 1320)};
  ASSERT_TRUE(m.Save());
  EXPECT_FALSE(m.IsNull);
  const std::string where = " FROM measurement WHERE id = " + std::to_string(m.Id);
  EXPECT_EQ(Text("SELECT time_stamp" + where), "2025-12-09 12:00:00");
  EXPECT_EQ(Text("SELECT axle_time" + where), "[0,1,2]");
  EXPECT_EQ(Text("SELECT axle_spacing" + where), "[0,3100,1320]");
  // An error array of all zeros is stored as the empty array "[]", not as "[0,0,0]".
  EXPECT_EQ(Text("SELECT axle_error" + where), "[]");
  EXPECT_EQ(Text("SELECT total_error" + where), "0");

  TDEMeasurement back;
  back.Database = &FDb;
  ASSERT_TRUE(back.Load(m.Id));
  EXPECT_EQ(back.Id, m.Id);
  EXPECT_EQ(back.Type, 1);
  EXPECT_EQ(back.Speed, 12);
  EXPECT_EQ(back.TotalWeight, 20000);
  ASSERT_EQ(back.Axles.size(), 3u);
  // Loaded back, each axle time is the stamp plus its stored whole seconds: 0.4 s comes back as
  // the stamp itself and 1.9 s as one second later.
  EXPECT_NEAR(back.Axles[0].Time, Stamp, 1e-9);
  EXPECT_NEAR(back.Axles[1].Time, Stamp + Second, 1e-9);
  EXPECT_EQ(back.Axles[1].Weight, 12000);
  EXPECT_EQ(back.Axles[1].Spacing, 3100);
  EXPECT_EQ(back.Axles[2].SpacingTime, 132);
  EXPECT_EQ(back.Axles[2].PlatformTime, 120);
  EXPECT_EQ(back.Axles[2].Error, 0);
  // The largest of 8000, 12000 and 9000.
  EXPECT_EQ(back.GetMaxAxleWeight(), 12000);

  ASSERT_TRUE(m.Save());  // never updated in place: a second row
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM measurement"), 2);
  // After Delete the row is gone, Load fails and clears the axles it held.
  EXPECT_TRUE(back.Delete(back.Id));
  EXPECT_FALSE(back.Load(back.Id));
  EXPECT_TRUE(back.Axles.empty());
}

TEST_F(TRecordsTest, MeasurementWithBrokenOrShortArraysLoadsWhatItCan) {
  // A row written by hand: NULL time and type, an error array shorter than the weights, an
  // axle_time that is not JSON and NULL spacings.
  FDb.Execute("INSERT INTO measurement (id, time_stamp, type, axle_weight, axle_error, axle_time, axle_spacing) "
              "VALUES (7, NULL, NULL, '[5000, 6000]', '[40]', 'not json', NULL)");
  TDEMeasurement m;
  m.Database = &FDb;
  // Set beforehand so that the check below shows Load resetting a field the row does not hold.
  m.TotalWeight = 5;
  ASSERT_TRUE(m.Load(7));
  EXPECT_EQ(m.TimeStamp, 0);
  EXPECT_EQ(m.TotalWeight, 0) << "cleared";
  // The weight array decides the axle count; the one error fills the first axle, and missing or
  // unreadable entries load as 0.
  ASSERT_EQ(m.Axles.size(), 2u);
  EXPECT_EQ(m.Axles[0].Error, 40);
  EXPECT_EQ(m.Axles[1].Error, 0);
  EXPECT_EQ(m.Axles[1].Weight, 6000);
  EXPECT_EQ(m.Axles[1].Spacing, 0);
  // With the weight array unreadable, no axles are loaded at all, though the other arrays still
  // hold values.
  FDb.Execute("UPDATE measurement SET axle_weight = '{' WHERE id = 7");
  ASSERT_TRUE(m.Load(7));
  EXPECT_TRUE(m.Axles.empty());
  m.TimeStamp = 0;
  m.Axles.clear();
  // A zero time stamp is saved as NULL and no axles as "[]", which the count below checks.
  ASSERT_TRUE(m.Save());
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM measurement WHERE time_stamp IS NULL AND axle_weight = '[]'"), 1);
}

// A picture of one colour, enough for the size and colour checks after a JPEG round trip.
QImage Picture(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// djpeg's verdict on a blob: the PPM header it decodes to, or "" when it refuses the bytes.
std::string DjpegHeader(const TTempFolder& folder, const std::string& bytes) {
  const std::filesystem::path file = folder.Path() / "blob.jpg";
  std::ofstream(file, std::ios::binary) << bytes;
  // The path is quoted for the shell and djpeg's messages are discarded; only its output and exit
  // status count.
  FILE* pipe = popen(("djpeg -pnm '" + file.string() + "' 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[64];
  // Only the first 64 bytes are kept: a PPM header such as "P6\n400 300\n255\n" fits in them.
  size_t n = fread(buffer, 1, sizeof buffer, pipe);
  out.assign(buffer, n);
  // The rest is read and dropped so djpeg can write all its output and exit, and pclose reports
  // djpeg's own status rather than a broken pipe.
  while (fread(buffer, 1, sizeof buffer, pipe) > 0) {
  }
  // Searching for '\n' from index 3 skips the one after "P6", so "P6\n400 300\n255..." is cut to
  // "P6\n400 300"; a failed decode gives "".
  return pclose(pipe) == 0 ? out.substr(0, out.find('\n', 3)) : "";
}

TEST_F(TRecordsTest, PhotosAreStoredAsJpegRowsAndLoadBack) {
  TPhoto photo;
  photo.SetDatabase(&FDb);
  photo.TimeStamp = Stamp;
  const QImage red = Picture(400, 300, Qt::red);
  // The first picture set makes its slot current, here slot 1.
  photo.SetBitmap(1, &red);
  EXPECT_EQ(photo.Count, 1);
  EXPECT_EQ(photo.Current, 1);
  photo.Save();
  const int id = photo.GetId(1);
  ASSERT_GT(id, 0);
  EXPECT_EQ(photo.GetId(0), 0);
  // The row of slot 1 holds code 2.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT code FROM photo WHERE id = " + std::to_string(id)), 2);
  EXPECT_EQ(Text("SELECT time_stamp FROM photo WHERE id = " + std::to_string(id)), "2025-12-09 12:00:00");
  CppSQLite3Query q = FDb.ExecuteQuery("SELECT image FROM photo WHERE id = " + std::to_string(id));
  int length = 0;
  const unsigned char* blob = q.BlobColumn(0, length);
  // The stored blob must be a real JPEG of the picture's size, as an outside decoder reads it.
  EXPECT_EQ(DjpegHeader(FFolder, std::string(reinterpret_cast<const char*>(blob), length)), "P6\n400 300");

  TPhoto back;
  back.SetDatabase(&FDb);
  EXPECT_FALSE(back.Load(0, 0)) << "id 0 loads nothing";
  ASSERT_TRUE(back.Load(0, id));
  EXPECT_EQ(back.GetId(0), id);
  ASSERT_NE(back.GetBitmap(0), nullptr);
  EXPECT_EQ(back.GetBitmap(0)->size(), QSize(400, 300));
  // JPEG is lossy, so red is checked as above 240 rather than as exactly 255.
  EXPECT_GT(qRed(back.GetBitmap(0)->pixel(200, 150)), 240);
  EXPECT_TRUE(back.Load(1, 0)) << "id 0: whether another slot is loaded";
  EXPECT_TRUE(back.Load(1, 9999)) << "no such row; slot 0 is still loaded";
  EXPECT_FALSE(back.IsLoaded(1));

  back.LoadFromBlob(0, "not a jpeg", 10);
  EXPECT_EQ(back.GetBitmap(0)->size(), QSize(400, 300)) << "bad bytes leave the slot as it was";
  // A row whose image is four bytes that are no JPEG, loaded into slot 0 next.
  FDb.Execute("INSERT INTO photo (id, code, image) VALUES (500, 1, x'00112233')");
  EXPECT_TRUE(back.Load(0, 500));
  EXPECT_EQ(back.GetId(0), id) << "an undecodable row is not taken";

  TPhoto copy;
  copy.Inset = false;
  // Assign copies the slots and their ids into separate picture objects, but not Inset, which
  // stays as the copy had it.
  copy.Assign(back);
  EXPECT_FALSE(copy.Inset);
  EXPECT_EQ(copy.GetId(0), id);
  EXPECT_NE(copy.GetBitmap(0), back.GetBitmap(0));
  int slot = -1;
  EXPECT_EQ(copy.GetFirstBitmap(slot), copy.GetBitmap(0));
  EXPECT_EQ(slot, 0);
  copy.Clear();
  EXPECT_EQ(copy.GetFirstBitmap(slot), nullptr);
  // With no picture in any slot, GetFirstBitmap returns null and sets the index to 2.
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(copy.GetId(0), 0);
  EXPECT_EQ(copy.Count, 0);
  EXPECT_EQ(copy.Current, -1);
}

// A slot decoded from a JPEG file (a received photo) is stored as that file, byte for byte, with
// no encoding; once its picture is replaced, or after Clear, the picture is encoded again.
TEST_F(TRecordsTest, APhotoDecodedFromItsFileIsStoredAsThatFile) {
  const QImage red = Picture(400, 300, Qt::red);
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(red.save(&buffer, "JPG", 50));
  // Bytes after the picture that an encoder would not write: equal stored bytes then prove the
  // file was kept and not encoded again.
  const std::string file = encoded.toStdString() + "a comment the encoder would never write";
  const auto storedBytes = [&](const TPhoto& photo, int slot) {
    CppSQLite3Query q = FDb.ExecuteQuery("SELECT image FROM photo WHERE id = " + std::to_string(photo.GetId(slot)));
    int length = 0;
    const unsigned char* blob = q.BlobColumn(0, length);
    return std::string(reinterpret_cast<const char*>(blob), static_cast<size_t>(length));
  };
  TPhoto photo;
  photo.SetDatabase(&FDb);
  // Given both the picture and its file, the slot remembers the file for Save.
  photo.SetDecoded(0, TPhoto::DecodeJpeg(file.data(), file.size()), file);
  ASSERT_TRUE(photo.IsLoaded(0));
  photo.Save();
  EXPECT_EQ(storedBytes(photo, 0), file);

  TPhoto copy;
  copy.SetDatabase(&FDb);
  copy.Assign(photo);
  copy.Save();
  EXPECT_EQ(storedBytes(copy, 0), file) << "a copy keeps the file";

  const QImage blue = Picture(64, 48, Qt::blue);
  // Replacing the picture drops the remembered file, so the next Save encodes the new 64x48
  // picture.
  photo.SetBitmap(0, &blue);
  photo.Save();
  EXPECT_EQ(DjpegHeader(FFolder, storedBytes(photo, 0)), "P6\n64 48") << "a new picture is encoded";
  photo.Clear();
  // Without the file argument the same picture is encoded on Save, and the bytes differ from the
  // file.
  photo.SetDecoded(0, TPhoto::DecodeJpeg(file.data(), file.size()));
  photo.Save();
  EXPECT_NE(storedBytes(photo, 0), file) << "decoded without its file: encoded";
}

// Kept as its JPEG (a vehicle waiting in memory for a full disk): the picture goes, the JPEG is
// what Save stores, once, and SaveToFile still writes the photo; a photo with its file keeps it.
TEST_F(TRecordsTest, APhotoKeptAsItsJpegLetsThePictureGoAndStoresThatJpeg) {
  const auto storedBytes = [&](const TPhoto& photo, int slot) {
    CppSQLite3Query q = FDb.ExecuteQuery("SELECT image FROM photo WHERE id = " + std::to_string(photo.GetId(slot)));
    int length = 0;
    const unsigned char* blob = q.BlobColumn(0, length);
    return std::string(reinterpret_cast<const char*>(blob), static_cast<size_t>(length));
  };
  TPhoto photo;
  photo.SetDatabase(&FDb);
  const QImage red = Picture(400, 300, Qt::red);
  photo.SetBitmap(0, &red);
  const std::size_t whole = photo.HeldBytes();
  // A 400x300 picture holds at least three bytes a pixel, 360000 bytes, before it is kept as JPEG.
  EXPECT_GE(whole, 400u * 300u * 3u);
  photo.KeepAsJpeg();
  EXPECT_TRUE(photo.IsLoaded(0));
  EXPECT_TRUE(photo.GetBitmap(0)->isNull());
  EXPECT_GT(photo.HeldBytes(), 0u);
  // The kept JPEG of a plain red picture holds under a tenth of that.
  EXPECT_LT(photo.HeldBytes(), whole / 10);
  photo.KeepAsJpeg();   // a second time changes nothing
  const std::size_t held = photo.HeldBytes();
  photo.Save();
  // Save stores the kept JPEG as it is: its size equals what the photo held.
  EXPECT_EQ(storedBytes(photo, 0).size(), held);
  EXPECT_EQ(DjpegHeader(FFolder, storedBytes(photo, 0)), "P6\n400 300");
  EXPECT_EQ(photo.GetId(1), 0) << "an empty slot stays empty";
  const std::string path = FFolder.File("kept.jpg");
  // SaveToFile works from the kept JPEG too, and the file decodes back to 400x300.
  photo.SaveToFile(path, 0);
  TPhoto back;
  back.LoadFromFile(path, 0);
  ASSERT_NE(back.GetBitmap(0), nullptr);
  EXPECT_EQ(back.GetBitmap(0)->size(), QSize(400, 300));
}

TEST_F(TRecordsTest, EncodingFailuresAreSwallowedDatabaseFailuresAreNot) {
  TPhoto photo;
  photo.SetDatabase(&FDb);
  // A null picture cannot be encoded: nothing is stored, the id stays 0 and no exception leaves
  // SavePhoto.
  photo.SavePhoto(QImage(), 0);
  EXPECT_EQ(photo.GetId(0), 0);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM photo"), 0);
  const QImage blue = Picture(8, 8, Qt::blue);
  photo.SetBitmap(0, &blue);
  // With the table gone the insert fails; that error reaches the caller and the slot gets no id.
  FDb.Execute("DROP TABLE photo");
  EXPECT_THROW(photo.Save(), CppSQLite3Exception);
  EXPECT_EQ(photo.GetId(0), 0);
}

TEST_F(TRecordsTest, FilesOfPhotos) {
  TPhoto photo;
  const QImage green = Picture(64, 48, Qt::green);
  photo.SetBitmap(0, &green);
  // A file name in Cyrillic checks that non-ASCII paths are written and read.
  const std::string path = FFolder.File("фото.jpg");
  photo.SaveToFile(path, 0);
  // An empty slot writes no file.
  photo.SaveToFile(FFolder.File("none.jpg"), 1);
  EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "none.jpg"));
  TPhoto back;
  back.LoadFromFile(path, 1);
  // Slot 2 and a missing file load nothing, so only slot 1 is counted and it becomes current.
  back.LoadFromFile(path, 2);
  back.LoadFromFile(FFolder.File("missing.jpg"), 0);
  EXPECT_EQ(back.Count, 1);
  EXPECT_EQ(back.Current, 1);
  ASSERT_NE(back.GetBitmap(1), nullptr);
  EXPECT_EQ(back.GetBitmap(1)->size(), QSize(64, 48));
}

TEST(TPhotoSlotsTest, SetBitmapCountAndNextIndex) {
  EnsureQtApp();
  TPhoto photo;
  // A picture of zero width counts as no picture.
  const QImage empty(0, 10, QImage::Format_RGB32);
  const QImage one = Picture(4, 4, Qt::white);
  photo.SetBitmap(0, &empty);
  EXPECT_FALSE(photo.IsLoaded(0));
  EXPECT_EQ(photo.Count, 0);
  EXPECT_EQ(photo.NextIndex(0), 0) << "none loaded: the last tried";
  // Slot 5 is out of range: ignored, and Count stays 0.
  photo.SetBitmap(5, &one);
  EXPECT_EQ(photo.Count, 0);
  EXPECT_FALSE(photo.IsLoaded(5));
  EXPECT_EQ(photo.GetId(-1), 0);
  photo.SetBitmap(0, &one);
  EXPECT_EQ(photo.NextIndex(0), 0);
  // With only slot 0 loaded, the next from either slot is 0.
  EXPECT_EQ(photo.NextIndex(1), 0);
  photo.SetBitmap(1, &one);
  EXPECT_EQ(photo.Count, 2);
  // Setting a second slot leaves the current one as it was.
  EXPECT_EQ(photo.Current, 0);
  EXPECT_EQ(photo.NextIndex(0), 1);
  EXPECT_EQ(photo.NextIndex(1), 0);
  // Clearing the current slot moves Current to the slot still loaded.
  photo.SetBitmap(0, nullptr);
  EXPECT_EQ(photo.Count, 1);
  EXPECT_EQ(photo.Current, 1);
}

// FitRect scales the picture to fit inside the bounds, keeping its shape, and centres it.
TEST(TPhotoSlotsTest, FitRect) {
  struct TCase {
    TRect Bounds, Picture, Expected;
  } cases[] = {
      {{0, 0, 200, 200}, {0, 0, 400, 300}, {0, 25, 200, 175}},
      {{10, 10, 110, 60}, {0, 0, 400, 300}, {27, 10, 93, 60}},
      {{0, 0, 0, 50}, {0, 0, 40, 30}, {-20, 10, 20, 40}},
      {{0, 0, 101, 101}, {0, 0, 1, 1}, {0, 0, 101, 101}},
  };
  for (const TCase& c : cases) {
    // In the second case the scale is min(100/400, 50/300) = 1/6, so 400x300 becomes about
    // 66.7x50, with left at 10 + (100 - 66.7)/2 = 26.7, rounded to 27, and right at 93; bounds of
    // no width leave 40x30 at its own size, centred on x 0; and 1x1 is scaled up to fill 101x101.
    const TRect r = FitRect(c.Bounds, c.Picture);
    EXPECT_EQ(std::make_tuple(r.Left, r.Top, r.Right, r.Bottom),
              std::make_tuple(c.Expected.Left, c.Expected.Top, c.Expected.Right, c.Expected.Bottom));
  }
}

TEST(TPhotoSlotsTest, DrawingWithFramesInsetAndNoPhotoText) {
  EnsureQtApp();
  TPhoto photo;
  QImage canvas(200, 200, QImage::Format_RGB32);
  canvas.fill(Qt::cyan);
  {
    QPainter painter(&canvas);
    photo.Draw(painter, 0, 0, 20, 10);  // too small for "нет фото": the fill only
  }
  // The fill colour of an empty frame, read from inside the small rectangle and used below to tell
  // text pixels apart.
  const QRgb face = canvas.pixel(5, 5);
  EXPECT_NE(face, QColor(Qt::cyan).rgb());
  EXPECT_EQ(canvas.pixel(0, 0), QColor(Qt::black).rgb()) << "black pen";
  {
    QPainter painter(&canvas);
    photo.Draw(painter, 0, 0, 200, 200);
  }
  // Pixels that are neither the fill nor the black frame can only be the text, which is drawn in
  // the larger rectangle.
  int grey = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) grey += canvas.pixel(x, y) != face && canvas.pixel(x, y) != QColor(Qt::black).rgb();
  EXPECT_GT(grey, 20) << "the text is written";

  const QImage red = Picture(400, 300, Qt::red);
  const QImage blue = Picture(100, 100, Qt::blue);
  photo.SetBitmap(0, &red);
  canvas.fill(Qt::cyan);
  {
    QPainter painter(&canvas);
    photo.Draw(painter, 0, 0, 200, 200);
  }
  EXPECT_EQ(canvas.pixel(100, 10), QColor(Qt::cyan).rgb()) << "outside the fitted picture";
  // The 400x300 picture fits 200x200 as (0,25)-(200,175), as in FitRect's first case; its black
  // frame runs along those edges, one pixel in on the right and bottom.
  EXPECT_EQ(canvas.pixel(0, 25), QColor(Qt::black).rgb());
  EXPECT_EQ(canvas.pixel(199, 174), QColor(Qt::black).rgb());
  // Just inside the black frame lies a white line.
  EXPECT_EQ(canvas.pixel(1, 26), QColor(Qt::white).rgb());
  EXPECT_EQ(canvas.pixel(100, 100), QColor(Qt::red).rgb());
  photo.SetBitmap(1, &blue);
  {
    QPainter painter(&canvas);
    photo.Draw(painter, 0, 0, 200, 200);  // inset 72 wide at (124, 4)-(196, 76)
  }
  // The second slot is drawn as a small picture over the first, so a point inside it shows blue.
  EXPECT_EQ(canvas.pixel(160, 40), QColor(Qt::blue).rgb());
  EXPECT_EQ(canvas.pixel(124, 4), QColor(Qt::black).rgb());
  // Left of the inset the first picture shows.
  EXPECT_EQ(canvas.pixel(120, 40), QColor(Qt::red).rgb());
  // Without Inset, slot 0's picture alone is drawn and covers the inset's place.
  photo.Inset = false;
  {
    QPainter painter(&canvas);
    photo.Draw(painter, 0, 0, 200, 200);
  }
  EXPECT_EQ(canvas.pixel(160, 40), QColor(Qt::red).rgb());
}

}  // namespace
