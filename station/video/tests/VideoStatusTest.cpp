// What the video window says where the operator looks when the video cannot come: why the
// exchange with the capture server does not open (a full /dev/shm, an object of another user's,
// another failed call), for the whole channel or one camera, drawn in place of the picture and
// written to the program's log.
#include "station/video/VideoForm.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "journal/records/Photo.h"
#include "ipc/IPCImpl.h"
#include "ipc/Procbus.h"
#include "ipc/video/VideoChannel.h"
#include "platform/WinMsg.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/tests/FullShm.h"
#include "platform/tests/RuntimeNamespace.h"
#include "platform/tests/TestFolder.h"
#include "station/tests/EventPump.h"
#include "station/video/tests/VideoProgramFolder.h"

namespace {

class VideoStatusTest : public ::testing::Test {
 protected:
  TRuntimeNamespace FNamespace{"vs" + std::to_string(getpid())};
  TTestFolder FFolder;

  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(UseVideoProgramFolder(FFolder));   // no FrameHost there: none is started
  }
  void TearDown() override {
    FForm.reset();
    Logger.SetFileName("");
  }
  TVideoForm& MakeForm() {
    FForm = std::make_unique<TVideoForm>(nullptr, TSystemClock::Instance());
    FForm->resize(400, 432);
    FForm->show();
    PumpFor(20);
    return *FForm;
  }
  QRgb Probe(int x, int y) { return FForm->VideoPaintBox->grab().toImage().pixel(x, y) & 0xFFFFFF; }
  std::string Log() { return platform::Utf8ToCp1251(TTestFolder::Read(Logger.FileName())); }

  std::unique_ptr<TVideoForm> FForm;
};

// A /dev/shm that any account (or a leak) has filled: the channel cannot be opened, so no capture
// server is started and no photo can come. The window says so in place of the picture, white on
// maroon, and the program's log says which object found no room.
TEST_F(VideoStatusTest, AFullDevShmIsSaidInPlaceOfThePictureAndInTheLog) {
  TFullShm full;
  if (!full.Problem().empty()) GTEST_SKIP() << "no full /dev/shm can be made here: " << full.Problem();
  TVideoForm& form = MakeForm();
  EXPECT_STREQ(form.ShownMessage(), "сервер видеозахвата недоступен: нет места в /dev/shm (подробности в журнале программы)");
  EXPECT_EQ(Probe(2, 2), 0x800000u) << "white on maroon";
  const std::string log = Log();
  EXPECT_NE(log.find("Видео: нет места в /dev/shm для объекта общей памяти " +
                     platform::TSharedMemory::PathOf("PROCBUSMutex_03e8")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(posix_fallocate: No space left on device, свободно 0 из 262144 байт)"), std::string::npos) << log;
}

// Each cause, of the whole channel or of a camera's frames, is said in its own words.
TEST_F(VideoStatusTest, EachCauseIsSaidInItsOwnWords) {
  const struct {
    int Block, Error;
    const char* Shown;
  } cases[] = {
      {IPCReportChannel, ENOSPC, "сервер видеозахвата недоступен: нет места в /dev/shm (подробности в журнале программы)"},
      {IPCReportChannel, EACCES,
       "сервер видеозахвата недоступен: объект обмена с ним принадлежит другому пользователю или открыт для других "
       "(подробности в журнале программы)"},
      {IPCReportChannel, EMFILE,
       "сервер видеозахвата недоступен: объект обмена с ним не открывается (подробности в журнале программы)"},
      {0, ENOSPC, "сервер видеозахвата недоступен: нет места в /dev/shm (подробности в журнале программы)"},   // the status
      {IPCReportLog, ENOSPC, "сервер видеозахвата отключен"},   // only logged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Block) + " " + std::strerror(c.Error));
    TVideoForm& form = MakeForm();
    form.ProcbusReport(c.Block, c.Error, "the cause in words");
    EXPECT_STREQ(form.ShownMessage(), c.Shown);
    EXPECT_NE(Log().find("Видео: the cause in words"), std::string::npos);
    FForm.reset();
  }

  // A camera's frames that do not open are said on that camera's picture.
  platform::TMsgQueue queue;
  platform::TMsgWindow serverWindow(queue, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0u; });
  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(1000, serverWindow.Handle()));
  const TVideoHeaderBytes header = EncodeHeader({1, 0, 64, 48, 3, 0});
  ASSERT_TRUE(server.Write(header.data(), header.size(), 200));
  const TVideoStatusBytes status = EncodeStatus({1, 1});
  ASSERT_TRUE(server.Write(status.data(), status.size(), 0));
  const struct {
    int Block, Error;
    const char* Shown;
  } cameras[] = {
      {100, ENOSPC, "камера 1: кадры не принимаются, нет места в /dev/shm (подробности в журнале программы)"},
      {200, EACCES,
       "камера 1: кадры не принимаются, объект обмена кадрами принадлежит другому пользователю или открыт для других "
       "(подробности в журнале программы)"},
      {100, EIO, "камера 1: кадры не принимаются, объект обмена кадрами не открывается (подробности в журнале программы)"},
  };
  for (const auto& c : cameras) {
    SCOPED_TRACE(std::to_string(c.Block) + " " + std::strerror(c.Error));
    TVideoForm& form = MakeForm();
    ASSERT_EQ(form.CameraCount(), 1);
    form.ProcbusReport(c.Block, c.Error, "the camera's cause");
    EXPECT_STREQ(form.ShownMessage(), c.Shown);
    FForm.reset();
  }
  server.StopServer();
}

// A plate reader that gives no readings says why on the status line (with its library's Linux
// name), as a missing video switch is said there, and says it again whenever no reading is shown,
// after a vehicle and after a reading alike; the log says the same, without a Windows file name.
TEST_F(VideoStatusTest, APlateReaderThatCannotBeLoadedIsSaidOnTheStatusLine) {
  const std::string dir = FFolder.Dir();
  const struct {
    const char* Name;
    int Unit;
    const char* File;    // the library made of pixwork (no exports of a reader); "" none
    bool FullShm;        // unit 1's shared area on a full /dev/shm
    std::string Status;  // the status line
    std::string Logged;  // a line of the log
  } cases[] = {
      {"unit 2 missing", 2, "", false,
       "распознавание номеров не работает: нет библиотеки libRossiPotok6.so в папке программы",
       "Сбой подключения " + dir + "libRossiPotok6.so: нет библиотеки libRossiPotok6.so в папке программы"},
      {"unit 2 without its exports", 2, "libRossiPotok6.so", false,
       "распознавание номеров не работает: в библиотеке libRossiPotok6.so нет функции rp6_OpenChannel",
       "Сбой подключения " + dir + "libRossiPotok6.so: в библиотеке libRossiPotok6.so нет функции rp6_OpenChannel"},
      {"unit 0 missing", 0, "", false,
       "распознавание номеров не работает: нет библиотеки libOCR.so в папке программы",
       "Сбой подключения " + dir + "libOCR.so: нет библиотеки libOCR.so в папке программы"},
      {"unit 0 without its export", 0, "libOCR.so", false,
       "распознавание номеров не работает: в библиотеке libOCR.so нет функции _CreateOCRModule",
       "Сбой подключения " + dir + "libOCR.so: в библиотеке libOCR.so нет функции _CreateOCRModule"},
      {"unit 1 on a full /dev/shm", 1, "", true,
       "распознавание номеров не работает: мьютекс общей памяти ПОТОК не создан (подробности в журнале программы)",
       "Общая память ПОТОК: мьютекс не создан: нет места в /dev/shm для объекта общей памяти "},
  };
  TVideoForm::SetOcrFactory(nullptr);   // the window's own loading of the built-in reader
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(dir + "libRossiPotok6.so");
    std::filesystem::remove(dir + "libOCR.so");
    if (*c.File) std::filesystem::copy_file(PIXWORK_LIBRARY_PATH, dir + c.File);
    IniFile->WriteBool("Ocr", "Enabled", true);
    IniFile->WriteInteger("Ocr", "Unit", c.Unit);
    std::unique_ptr<TFullShm> full;
    if (c.FullShm) {
      full = std::make_unique<TFullShm>();
      if (!full->Problem().empty()) {
        std::printf("%s: skipped, no full /dev/shm here: %s\n", c.Name, full->Problem().c_str());
        continue;
      }
    }
    const std::size_t logBefore = Log().size();
    TVideoForm& form = MakeForm();
    EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), c.Status);
    EXPECT_EQ(form.width(), 400) << "a long status never widens the window";
    EXPECT_EQ(platform::FromQString(form.StatusLbl->toolTip()), c.Status) << "the tooltip holds it whole";
    const std::string log = Log().substr(logBefore);
    EXPECT_NE(log.find(c.Logged), std::string::npos) << platform::Cp1251ToUtf8(log);
    EXPECT_EQ(log.find(".dll"), std::string::npos) << platform::Cp1251ToUtf8(log);
    // A vehicle, then a reading shown and done with: the cause is back each time no reading is shown.
    TPhoto photo;
    photo.TimeStamp = TSystemClock::Instance().Now();
    TOcrResult reading;
    form.FindVehiclePhoto(0, &photo, &reading);
    EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), c.Status);
    form.AddOcrResult(photo.TimeStamp, "А123ВС77", 90);
    EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), "А123ВС77 (90 %)");
    form.AddOcrResult(photo.TimeStamp, "", 0);
    EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), c.Status);
    FForm.reset();
  }
  IniFile->WriteBool("Ocr", "Enabled", false);
}

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window at its design size on a full /dev/shm with the plate reader's library missing: it saves
// video-status.png into RLK_SCREENSHOT_DIR (default: the current folder).
TEST_F(VideoStatusTest, DISABLED_ScreenshotOfTheCauses) {
  TFullShm full;
  if (!full.Problem().empty()) GTEST_SKIP() << "no full /dev/shm can be made here: " << full.Problem();
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 2);
  TVideoForm& form = MakeForm();
  form.resize(352, 288);
  PumpFor(200);
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  EXPECT_TRUE(form.grab().save(QString::fromStdString(std::string(dir ? dir : ".") + "/video-status.png")));
  IniFile->WriteBool("Ocr", "Enabled", false);
}

}  // namespace
