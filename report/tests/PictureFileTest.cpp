// Picture files that a template names: only regular files of bounded size are read, without
// blocking, so a FIFO or a folder named by a template gives a clear error at once, and a report
// that names one is made without the picture, saying so once in the log.
#include "report/layout/PictureFile.h"

#include "core/Logger.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"
#include "report/layout/ReportBuilder.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace Report {
namespace {

// Should a FIFO ever be opened to wait for a writer (as a plain open does), a writer comes after
// three seconds with bytes that are no picture, so that a test fails instead of hanging; Met()
// tells whether it found a reader waiting.
class TFifoWriter {
 public:
  explicit TFifoWriter(std::string path) : FPath(std::move(path)), FThread([this] { Run(); }) {}
  ~TFifoWriter() {
    FDone = true;
    FThread.join();
  }
  bool Met() const { return FMet; }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    while (!FDone && std::chrono::steady_clock::now() < start + std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (std::chrono::steady_clock::now() < start + std::chrono::seconds(3)) continue;
      int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO while nobody reads
      if (fd >= 0) {
        FMet = true;
        (void)!::write(fd, "garbage", 7);
        ::close(fd);
      }
    }
  }
  std::string FPath;
  std::atomic<bool> FDone{false}, FMet{false};
  std::thread FThread;
};

class PictureFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    QImage jpeg(40, 30, QImage::Format_RGB32);
    jpeg.fill(Qt::blue);
    ASSERT_TRUE(jpeg.save(QString::fromStdString(FFolder / "photo.jpg"), "JPEG"));
    ASSERT_EQ(::mkfifo((FFolder / "pipe.jpg").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(FFolder / "folder.jpg"));
    TTestFolder::Write(FFolder / "text.jpg", "no picture");
    int fd = ::open((FFolder / "huge.jpg").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::ftruncate(fd, off_t{MaxPictureFileBytes} + 1), 0);  // sparse: costs no disk
    ::close(fd);
  }

  TTestFolder FFolder;
};

TEST_F(PictureFileTest, OnlyARegularFileOfBoundedSizeIsRead) {
  struct Case {
    const char* Name;
    bool Loaded;
    std::string Error;
  } cases[] = {
      {"photo.jpg", true, ""},
      {"pipe.jpg", false, "not a regular file '" + FFolder / "pipe.jpg" + "'"},
      {"folder.jpg", false, "not a regular file '" + FFolder / "folder.jpg" + "'"},
      {"huge.jpg", false, "file '" + FFolder / "huge.jpg" + "' is larger than 67108864 bytes"},
      {"text.jpg", false, "file '" + FFolder / "text.jpg" + "' holds no picture that can be read"},
      {"missing.jpg", false, "cannot open '" + FFolder / "missing.jpg" + "': No such file or directory"},
  };
  TFifoWriter writer(FFolder / "pipe.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QImage picture(5, 5, QImage::Format_RGB32);
    std::string error;
    EXPECT_EQ(LoadPictureFile(FFolder / c.Name, "JPEG", picture, error), c.Loaded);
    EXPECT_EQ(picture.isNull(), !c.Loaded);
    if (c.Loaded) {
      EXPECT_EQ(picture.size(), QSize(40, 30));
    }
    EXPECT_EQ(error, c.Error);
  }
  EXPECT_FALSE(writer.Met()) << "the FIFO was held open, waiting for a writer";
}

// Two picture objects of a template name one FIFO: the report is made without their picture,
// and the log names the file once.
TEST_F(PictureFileTest, AReportNamingAFifoIsMadeWithoutItAndSaysSoOnce) {
  Logger.SetFileName(FFolder / "rlk");
  std::optional<TFifoWriter> writer(std::in_place, FFolder / "pipe.jpg");
  TTemplate t;
  TPage& page = t.Pages.emplace_back();
  page.Name = "Page1";
  TBand band = MakeBand(TBandKind::ReportTitle, "Title", 0, 200);
  for (const char* name : {"Logo", "Stamp"}) {
    TReportObject picture = MakeObject(TObjectKind::Picture, name, 0, 0, 100, 80);
    picture.File = FFolder / "pipe.jpg";
    band.Objects.push_back(picture);
  }
  band.Objects.push_back(MakeObject(TObjectKind::Memo, "Text", 0, 100, 300, 20, "Акт"));
  page.Bands.push_back(band);
  TPreparedReport report = PrepareReport(t, TReportCallbacks{});
  EXPECT_FALSE(writer->Met()) << "the FIFO was held open, waiting for a writer";
  writer.reset();
  int images = 0;
  for (const TDrawItem& item : report.Pages.at(0).Items) images += item.Image && !item.Image->isNull();
  EXPECT_EQ(images, 0);
  EXPECT_NE(FindItem(report, 0, "Text", "Акт"), nullptr);
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
  const std::string line = "Отчёт: рисунок не загружен: not a regular file '" + FFolder / "pipe.jpg" + "'";
  const std::size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once for the report: " << log;
  Logger.SetFileName("");
}

}  // namespace
}  // namespace Report
