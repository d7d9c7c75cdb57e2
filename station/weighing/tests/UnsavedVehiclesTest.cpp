// Vehicles weighed while the journal database cannot be written: the measuring window offscreen
// on a real journal file under a file layer that refuses writes as a full disk or a failing
// drive does, at each write of a vehicle's save in turn, and on a small real file system that
// fills. No weighed vehicle is lost: it is kept, counted in the window with the reason, stored
// in its order and its own shift once writing works, or logged whole when the program ends.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/Utf8.h"
#include "database/Transaction.h"
#include "database/tests/FaultVfs.h"
#include "journal/record/tests/JournalFixture.h"
#include "platform/QtText.h"
#include "platform/tests/RuntimeNamespace.h"
#include "scales_server/PeloMessages.h"
#include "station/tests/EventPump.h"
#include "station/display/MonitoringForm.h"
#include "station/display/PhotoForm.h"
#include "station/display/VehicleSchemaForm.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/VehicleWidgets.h"

namespace {

class UnsavedVehiclesTest : public TJournalFixture {
 protected:
  TRuntimeNamespace FNamespace{"uv" + std::to_string(::getpid())};
  TManualClock FClock{EncodeDate(2025, 12, 9) + EncodeTime(22, 44, 29, 0), 1000};
  std::unique_ptr<TSubscriber> FSubscriberWindow;
  std::unique_ptr<TMeasuringForm> FForm;

  void SetUp() override {
    TJournalFixture::SetUp();
    // the shift on the test's clock, so that a vehicle's moment finds the shift it was weighed in
    FContextScope.reset();
    FSession.reset();
    ReopenThrough(faultvfs::Name());
    FSession = std::make_unique<TDESession>(&FClock);
    FSession->OpenChosen(2, 0, static_cast<int>(TSessionEndCause::NotClosed));
    FContext.Session = FSession.get();
    FContext.Clock = &FClock;
    FContextScope.emplace(FContext);
    FSubscriberWindow = std::make_unique<TSubscriber>();
    Options.ExeDir = FFolder.Path().string() + "/";
    Options.PlatformWidth = 600;
    Logger.SetFileName(FFolder.File("rlk"));
    IniFile->WriteInteger("param", "VehicleDistance", 10);
    FCalculator.Result = FixedResult(2, false);
  }
  void TearDown() override {
    faultvfs::Clear();
    FForm.reset();
    Options.ExeDir.clear();
    Logger.SetFileName("");
    FSubscriberWindow.reset();
    TJournalFixture::TearDown();
  }
  void ReopenThrough(const char* vfs) {
    FDb.OpenFile(FFile, false, vfs);
    FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
  }
  TMeasuringForm& Form() {
    FForm = std::make_unique<TMeasuringForm>();
    FForm->Attached = FForm->Connected = true;
    FForm->Regime = 1;
    FForm->Subscribe(FSubscriberWindow.get());
    return *FForm;
  }
  void Axle(int weight, int t2, int t1) {
    FClock.AdvanceMs(t1);
    const pelo::TAxleParams p = pelo::PackAxle(weight, t2, t1, 1);
    FForm->OnServerMessage(pelo::WM_PELO_AXLE, p.WParam, p.LParam);
  }
  // A two-axle vehicle a minute after the last, closed by the detector's timer.
  void Vehicle(int first, int second) {
    Axle(first, 300, 60000);
    Axle(second, 300, 1500);
    ASSERT_TRUE(FForm->VehicleDetectorTimer->isActive());
    FClock.AdvanceMs(FForm->VehicleDetectorTimer->interval());
    FForm->AxlePath->DetectorTimerTick();
  }
  // The axle weights of the journal rows after `afterId`, in the order of their ids, one a line.
  std::string StoredAfter(int afterId) {
    return FDb
        .ExecuteQuery("SELECT coalesce(group_concat(w, ' '), '') FROM (SELECT m.axle_weight || '@' || j.session_id AS w "
                      "FROM journal j JOIN measurement m ON m.id = j.measurement1_id WHERE j.id > " +
                      std::to_string(afterId) + " ORDER BY j.id)")
        .TextColumn(0);
  }
  int LastId() { return FDb.ExecuteScalar("SELECT coalesce(max(id), 0) FROM journal"); }
  // The shift's events "измерение сохранено".
  int SavingEvents() { return FDb.ExecuteScalar("SELECT count(*) FROM slog WHERE event_id = 16"); }
  std::string Log() { return ReadFileBytes(FFolder.Path() / "rlk.log"); }
  std::string Shown() { return platform::FromQString(FForm->UnsavedVehiclesLabel->text()); }
  std::vector<int> SavedNotices() {
    QCoreApplication::sendPostedEvents();
    return FSubscriberWindow->Saved();
  }
};

}  // namespace

// The disk fills (or the drive fails) at each write of a vehicle's save in turn; the next
// vehicle comes while it lasts; then writing works again.
TEST_F(UnsavedVehiclesTest, AVehicleRefusedAtAnyWriteOfItsSaveIsKeptCountedAndStoredOnceInItsOrderAndShift) {
  TMeasuringForm& form = Form();
  form.UnsavedRetryTimer->setInterval(10);
  Axle(6000, 300, 60000);
  Axle(9000, 300, 1500);
  faultvfs::Clear();
  FClock.AdvanceMs(form.VehicleDetectorTimer->interval());
  form.AxlePath->DetectorTimerTick();
  const int writes = faultvfs::Writes();   // of a whole save, its event included
  ASSERT_GT(writes, 2);
  ASSERT_EQ(form.UnsavedVehicles.Count(), 0);
  struct Case {
    const char* Name;
    int Error;
    bool Once;
  } cases[] = {
      {"full disk", SQLITE_FULL, false},
      {"failing drive", SQLITE_IOERR_WRITE, false},
      {"one write error", SQLITE_IOERR_WRITE, true},
  };
  const std::string shift = std::to_string(FSession->Id);
  const std::string folder = FFolder.Path().string();
  int keptSeen = 0;
  for (const Case& c : cases) {
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE(std::string(c.Name) + ", write " + std::to_string(k) + " of " + std::to_string(writes));
      const int last = LastId();
      const int eventsBefore = SavingEvents();
      SavedNotices();   // the notices of the vehicles before, delivered
      FSubscriberWindow->Got.clear();
      Axle(6000 + k, 300, 60000);
      Axle(9000, 300, 1500);
      faultvfs::FailFrom(k, c.Error, c.Once);
      ASSERT_NO_THROW({
        FClock.AdvanceMs(form.VehicleDetectorTimer->interval());
        form.AxlePath->DetectorTimerTick();
      });
      const bool kept = form.UnsavedVehicles.Count() == 1;
      keptSeen += kept;
      if (kept) {
        EXPECT_TRUE(form.UnsavedVehiclesLabel->isVisibleTo(&form));
        EXPECT_NE(Shown().find("Не записано в журнал ТС: 1 ("), std::string::npos) << Shown();
        if (c.Error == SQLITE_FULL) {
          EXPECT_NE(Shown().find("диск заполнен: папка " + folder + ", свободно "), std::string::npos) << Shown();
        }
        EXPECT_TRUE(form.UnsavedRetryTimer->isActive());
        EXPECT_EQ(SavedNotices(), std::vector<int>{0}) << "shown as weighed, not yet stored";
      }
      EXPECT_FALSE(InTransaction(FDb));
      // the next truck, while the disk is as it is; SQLite may refuse even the reads that show it
      // (its file cannot be put back while nothing can be written), but not its keeping
      try {
        Vehicle(5000, 8000 + k);
      } catch (const CppSQLite3Exception& e) {
        EXPECT_FALSE(c.Once) << e.what();
      }
      // a disk still full keeps the next one too, whatever became of the first: kept and counted
      // even when its record cannot be made yet
      const int unstored = c.Once ? 0 : kept ? 2 : 1;
      EXPECT_EQ(form.VehiclesWaitingForPhotos(), 0);
      EXPECT_EQ(form.UnsavedVehicles.Count(), unstored);
      if (unstored > 0) {
        EXPECT_NE(Shown().find("Не записано в журнал ТС: " + std::to_string(unstored) + " ("), std::string::npos)
            << Shown();
      }
      // the scales let go (an archive opened) while the disk refuses still: nothing is dropped
      try {
        form.DetachFromServer();
      } catch (const std::exception&) {
        // the disconnection's event; the trucks are what counts here
      }
      form.Attached = form.Connected = true;
      EXPECT_EQ(form.UnsavedVehicles.Count(), unstored);
      EXPECT_EQ(Log().find(ToUtf8("(база данных недоступна)")), std::string::npos);
      faultvfs::Clear();
      ASSERT_TRUE(PumpUntil(
          [&] { return form.UnsavedVehicles.Count() == 0 && form.VehiclesWaitingForPhotos() == 0; }, 30000));
      // each stored truck gets its saving event, later when the disk refused it
      EXPECT_TRUE(PumpUntil([&] { return SavingEvents() == eventsBefore + 2; }, 3000))
          << SavingEvents() - eventsBefore << " events";
      EXPECT_FALSE(form.UnsavedVehiclesLabel->isVisibleTo(&form));
      EXPECT_FALSE(form.UnsavedRetryTimer->isActive());
      EXPECT_EQ(StoredAfter(last), "[" + std::to_string(6000 + k) + ",9000]@" + shift + " [5000," +
                                       std::to_string(8000 + k) + "]@" + shift);
      // every vehicle announced with its record once it is stored
      std::vector<int> stored;
      for (int id : SavedNotices())
        if (id != 0) stored.push_back(id);
      EXPECT_EQ(stored, (std::vector<int>{last + 1, last + 2}));
    }
  }
  EXPECT_GT(keptSeen, 0) << "no refused write kept a vehicle";
  EXPECT_EQ(FDb.ExecuteQuery("PRAGMA integrity_check").TextColumn(0), "ok");
}

namespace {

// The main window's widgets a vehicle is shown on, and how often the traffic light was asked for
// red (there is none: its library is another folder's test).
class TShownWidgets : public IVehicleWidgets {
 public:
  mutable TVehicleSchemaForm Schema, ViolationSchema;
  mutable TPhotoForm Photo, ViolationPhoto;
  mutable TMonitoringForm Strip;
  mutable int LightAsked = 0;
  TVehicleSchemaForm* LastVehicleSchema() const override { return &Schema; }
  TPhotoForm* LastVehiclePhoto() const override { return &Photo; }
  TVehicleSchemaForm* LastViolationSchema() const override { return &ViolationSchema; }
  TPhotoForm* LastViolationPhoto() const override { return &ViolationPhoto; }
  TSvetoforForm* Svetofor() const override { return ++LightAsked, nullptr; }
  TMonitoringForm* Monitoring() const override { return &Strip; }
};

}  // namespace

// An overloaded truck weighed while a light one before it is kept (the disk full): it is
// calculated, shown with its loads, put into the overload windows and signalled red at once, and
// stored later with that calculation.
TEST_F(UnsavedVehiclesTest, AnOverloadedTruckBehindAKeptOneIsCalculatedShownAndSignalledWhenWeighed) {
  TMeasuringForm& form = Form();
  form.UnsavedRetryTimer->setInterval(20);
  TShownWidgets widgets;
  form.Widgets = &widgets;
  const int last = LastId();
  faultvfs::FailFrom(1, SQLITE_FULL);
  Vehicle(3000, 3500);   // light: score 0
  ASSERT_EQ(form.UnsavedVehicles.Count(), 1);
  EXPECT_EQ(widgets.Schema.Schema().AxleCount, 2);
  EXPECT_FALSE(widgets.ViolationSchema.Schema().Valid);
  EXPECT_EQ(widgets.LightAsked, 0);
  Vehicle(6000, 9000);   // over 7000 kg an axle: score 100
  ASSERT_EQ(form.UnsavedVehicles.Count(), 2);
  const TVehicleSchema& shown = widgets.Schema.Schema();
  EXPECT_TRUE(shown.Valid);
  EXPECT_EQ(shown.AxleCount, 2);
  EXPECT_EQ(shown.Axles[1].Load, 8000) << "its calculation (8 t an axle) is shown";
  EXPECT_GE(shown.ViolationScore, 100);
  const TVehicleSchema& over = widgets.ViolationSchema.Schema();
  EXPECT_TRUE(over.Valid) << "the overload windows show it";
  EXPECT_EQ(over.Axles[1].Load, 8000);
  EXPECT_EQ(widgets.LightAsked, 1) << "red for the overloaded truck";
  faultvfs::Clear();
  ASSERT_TRUE(PumpUntil([&] { return form.UnsavedVehicles.Count() == 0; }, 30000));
  EXPECT_EQ(FDb.ExecuteQuery("SELECT group_concat(violation_score, ' ') FROM journal WHERE id > " +
                             std::to_string(last))
                .TextColumn(0),
            "0 100");
  EXPECT_EQ(widgets.LightAsked, 1) << "not signalled again when stored";
  form.Widgets = nullptr;
}

// The tester's night: the disk full while trucks cross, the shift's own writes refused first;
// the operator changes shift before the space comes back.
TEST_F(UnsavedVehiclesTest, TrucksWeighedWhileTheDiskIsFullAreStoredByTheTimerInTheirShiftWhenSpaceReturns) {
  TMeasuringForm& form = Form();
  form.UnsavedRetryTimer->setInterval(20);
  const int last = LastId();
  const int shift = FSession->Id;
  faultvfs::FailFrom(1, SQLITE_FULL);
  for (int truck = 0; truck < 4; ++truck) ASSERT_NO_THROW(Vehicle(7000 + truck, 11000));
  EXPECT_EQ(form.UnsavedVehicles.Count(), 4);
  EXPECT_NE(Shown().find("Не записано в журнал ТС: 4 (диск заполнен: папка "), std::string::npos) << Shown();
  const std::string log = Log();
  EXPECT_NE(log.find("SQLITE_FULL"), std::string::npos) << log;
  EXPECT_NE(log.find(ToUtf8("ТС оставлено в памяти до записи в журнал (диск заполнен: папка ")), std::string::npos) << log;
  EXPECT_NE(log.find(ToUtf8("осей 2, нагрузки на оси 7003 11000 кг")), std::string::npos) << log;
  EXPECT_EQ(log.find("no such savepoint"), std::string::npos) << log;
  EXPECT_TRUE(PumpUntil([&] { return faultvfs::Refused() > 4; }, 30000)) << "the timer tries again";
  EXPECT_EQ(form.UnsavedVehicles.Count(), 4);
  faultvfs::Clear();
  FClock.AdvanceMs(60000);
  FSession->OpenChosen(2, 0, static_cast<int>(TSessionEndCause::Closed));
  ASSERT_NE(FSession->Id, shift);
  ASSERT_TRUE(PumpUntil([&] { return form.UnsavedVehicles.Count() == 0; }, 30000));
  const std::string s = std::to_string(shift);
  EXPECT_EQ(StoredAfter(last),
            "[7000,11000]@" + s + " [7001,11000]@" + s + " [7002,11000]@" + s + " [7003,11000]@" + s);
  EXPECT_FALSE(form.UnsavedVehiclesLabel->isVisibleTo(&form));
  // the next truck goes to the shift open now
  Vehicle(7100, 11000);
  EXPECT_EQ(StoredAfter(last + 4), "[7100,11000]@" + std::to_string(FSession->Id));
}

// Space comes back while more trucks are kept than one try stores: a truck weighed then is kept
// behind them with the reason of now, not the full disk's of before.
TEST_F(UnsavedVehiclesTest, ATruckKeptOnlyBehindOthersAfterSpaceCameBackIsLoggedWithTheReasonOfNow) {
  TMeasuringForm& form = Form();
  const int last = LastId();
  faultvfs::FailFrom(1, SQLITE_FULL);
  for (int truck = 0; truck < TUnsavedVehicles::RetryBatch + 2; ++truck) ASSERT_NO_THROW(Vehicle(7000 + truck, 11000));
  ASSERT_EQ(form.UnsavedVehicles.Count(), TUnsavedVehicles::RetryBatch + 2);
  faultvfs::Clear();
  Vehicle(7100, 11000);
  ASSERT_EQ(form.UnsavedVehicles.Count(), 3) << "one batch stored before it";
  const std::string log = Log();
  const std::size_t at = log.find(ToUtf8("нагрузки на оси 7100 11000 кг"));
  ASSERT_NE(at, std::string::npos) << log;
  const std::size_t lineStart = log.rfind('\n', at);
  const std::string line = log.substr(lineStart + 1, at - lineStart);
  EXPECT_NE(line.find(ToUtf8(std::string("ТС оставлено в памяти до записи в журнал (") + TUnsavedVehicles::LaterBatch +
                             "), ожидают записи 3")),
            std::string::npos)
      << line;
  EXPECT_NE(Shown().find(TUnsavedVehicles::LaterBatch), std::string::npos) << Shown();
  form.UnsavedRetryTimer->setInterval(20);
  ASSERT_TRUE(PumpUntil([&] { return form.UnsavedVehicles.Count() == 0; }, 30000));
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM journal WHERE id > " + std::to_string(last)),
            TUnsavedVehicles::RetryBatch + 3);
}

// A kept vehicle holds its photos as the JPEG they will be stored as, not as whole pictures: a
// night of full disk keeps hundreds of trucks in a few hundred KB each; the stored photo is that
// JPEG.
TEST_F(UnsavedVehiclesTest, AKeptVehicleHoldsItsPhotosAsTheJpegTheyAreStoredAs) {
  TUnsavedVehicles kept;
  faultvfs::FailFrom(1, SQLITE_FULL);
  std::vector<std::shared_ptr<TDEJournal>> trucks;
  for (int truck = 0; truck < 2; ++truck) {   // the second kept behind the first, untried
    trucks.push_back(std::make_shared<TDEJournal>());
    FillWeighed(*trucks.back(), 2, FClock.Now(), true, 1024);
    trucks.back()->SessionId = FSession->Id;
    ASSERT_FALSE(kept.Store(trucks.back()));
  }
  const std::size_t whole = 1024u * 1024u * 4u;
  for (const auto& truck : trucks) {
    for (int slot = 0; slot < 2; ++slot) {
      const QImage* picture = truck->Photos.GetBitmap(slot);
      EXPECT_TRUE(!picture || picture->isNull()) << "no whole picture held";
      EXPECT_GT(truck->Photos.HeldBytes(), 0u);
      EXPECT_LT(truck->Photos.HeldBytes(), whole / 4);
    }
  }
  faultvfs::Clear();
  EXPECT_EQ(kept.Retry(), 2);
  for (const auto& truck : trucks) {
    for (const char* column : {"photo1_id", "photo2_id"}) {
      const std::string image = FDb
                                    .ExecuteQuery("SELECT hex(p.image) FROM journal j JOIN photo p ON p.id = j." +
                                                  std::string(column) + " WHERE j.id = " + std::to_string(truck->Id))
                                    .TextColumn(0);
      ASSERT_FALSE(image.empty()) << column;
      const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(image));
      const QImage stored = TPhoto::DecodeJpeg(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      EXPECT_EQ(stored.size(), QSize(1024, 1024)) << column;
    }
  }
}

// A failure of the data is no reason to wait: it goes on to the caller as before, and a kept
// vehicle whose data fails later is dropped into the log without holding up the ones behind it.
TEST_F(UnsavedVehiclesTest, AFailureOfTheDataIsNotKeptAndDoesNotHoldUpTheKeptVehiclesBehindIt) {
  TMeasuringForm& form = Form();
  FDb.Execute("CREATE TRIGGER planted BEFORE INSERT ON journal WHEN NEW.axle_count = 3 "
              "BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
  Axle(6000, 300, 60000);
  Axle(6000, 300, 1500);
  Axle(6000, 300, 1500);
  FClock.AdvanceMs(form.VehicleDetectorTimer->interval());
  EXPECT_THROW(form.AxlePath->DetectorTimerTick(), std::exception);
  EXPECT_EQ(form.UnsavedVehicles.Count(), 0);
  EXPECT_FALSE(form.UnsavedVehiclesLabel->isVisibleTo(&form));
  const int last = LastId();
  faultvfs::FailFrom(1, SQLITE_FULL);
  Axle(5000, 300, 60000);
  Axle(5000, 300, 1500);
  Axle(5000, 300, 1500);
  FClock.AdvanceMs(form.VehicleDetectorTimer->interval());
  ASSERT_NO_THROW(form.AxlePath->DetectorTimerTick());
  Vehicle(4000, 8000);
  ASSERT_EQ(form.UnsavedVehicles.Count(), 2);
  faultvfs::Clear();
  EXPECT_EQ(form.UnsavedVehicles.Retry(), 1);
  EXPECT_EQ(form.UnsavedVehicles.Count(), 0);
  EXPECT_EQ(StoredAfter(last), "[4000,8000]@" + std::to_string(FSession->Id));
  EXPECT_NE(Log().find(ToUtf8("нагрузки на оси 5000 5000 5000 кг")), std::string::npos) << Log();
}

// The window goes while vehicles are kept: a last try stores them when it can; what the disk
// still refuses is in the log whole, enough to enter it by hand.
TEST_F(UnsavedVehiclesTest, TheWindowGoingStoresKeptVehiclesIfItCanAndLogsTheRest) {
  struct Case {
    const char* Name;
    bool SpaceBack;
  } cases[] = {{"space back", true}, {"still full", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Form();
    const int last = LastId();
    faultvfs::FailFrom(1, SQLITE_FULL);
    Vehicle(6100, 9100);
    Vehicle(6200, 9200);
    ASSERT_EQ(FForm->UnsavedVehicles.Count(), 2);
    if (c.SpaceBack) faultvfs::Clear();
    FForm.reset();
    faultvfs::Clear();
    const std::string s = std::to_string(FSession->Id);
    EXPECT_EQ(StoredAfter(last), c.SpaceBack ? "[6100,9100]@" + s + " [6200,9200]@" + s : "");
    const std::string log = Log();
    const bool logged = log.find(ToUtf8("ТС не записано в журнал (программа закрыта, диск заполнен: папка ")) !=
                        std::string::npos;
    EXPECT_EQ(logged, !c.SpaceBack) << log;
    if (!c.SpaceBack) {
      EXPECT_NE(log.find(ToUtf8("закрыта, диск заполнен: папка " + FFolder.Path().string())), std::string::npos);
    }
  }
}

namespace {

constexpr const char* InnerRunVariable = "RLK_UNSAVED_TMPFS_RUN";

// Fills the file system of the folder to its last byte with one file; returns its name.
std::string FillUp(const std::filesystem::path& folder) {
  const std::filesystem::path filler = folder / "filler";
  std::ofstream out(filler, std::ios::binary);
  const std::string block(4096, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
  return filler.string();
}

}  // namespace

// The post's folder on a small tmpfs of its own (a private mount namespace: the test runs itself
// again under unshare) that fills while trucks cross, and frees again.
TEST_F(UnsavedVehiclesTest, OnASmallFileSystemThatFillsTrucksAreKeptAndStoredWhenSpaceReturns) {
  if (!std::getenv(InnerRunVariable)) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    ::setenv(InnerRunVariable, "1", 1);
    const std::string out = RunTool(std::string("unshare -m --propagation private '") + self +
                                    "' --gtest_filter=UnsavedVehiclesTest.OnASmallFileSystemThatFills* 2>&1; echo exit=$?");
    ::unsetenv(InnerRunVariable);
    if (out.find("unshare failed") != std::string::npos || out.find("[  SKIPPED ]") != std::string::npos)
      GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << out.substr(0, 400);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    return;
  }
  const std::filesystem::path post = FFolder.Path() / "post";
  std::filesystem::create_directory(post);
  // room for the journal file and a few vehicles more
  const std::string options = "size=" + std::to_string(std::filesystem::file_size(FFile) / 1024 + 2048) + "k,mode=0700";
  if (::mount("tmpfs", post.c_str(), "tmpfs", 0, options.c_str()) != 0)
    GTEST_SKIP() << "tmpfs not mounted: " << std::strerror(errno);
  struct TUnmount {
    std::filesystem::path Folder;
    CppSQLite3DB& Db;
    ~TUnmount() {
      Db.CloseFile();
      ::umount2(Folder.c_str(), MNT_DETACH);
    }
  } unmount{post, FDb};
  FDb.CloseFile();
  std::filesystem::copy_file(FFile, post / "database.db3");
  FFile = (post / "database.db3").string();
  ReopenThrough(nullptr);
  // rlk.log on the same disk, as a post has it
  std::filesystem::create_directory(post / "Log");
  Logger.SetFileName((post / "Log" / "rlk").string());
  const auto postLog = [&] { return ReadFileBytes(post / "Log" / "rlk.log"); };
  TMeasuringForm& form = Form();
  form.UnsavedRetryTimer->setInterval(20);
  const int last = LastId();
  const std::string shift = std::to_string(FSession->Id);
  Vehicle(6500, 9500);
  ASSERT_EQ(form.UnsavedVehicles.Count(), 0) << "stored while there is room";
  const std::string filler = FillUp(post);
  for (int truck = 0; truck < 4; ++truck) ASSERT_NO_THROW(Vehicle(7000 + truck, 11000));
  EXPECT_EQ(form.UnsavedVehicles.Count(), 4);
  EXPECT_NE(Shown().find("Не записано в журнал ТС: 4 (диск заполнен: папка " + post.string() + ", свободно 0 КБ)"),
            std::string::npos)
      << Shown();
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // the record of each kept truck is in rlk.log on the full disk
  EXPECT_EQ(count(postLog(), ToUtf8("ТС оставлено в памяти до записи в журнал (диск заполнен: папка " + post.string())), 4)
      << postLog();
  for (int truck = 0; truck < 4; ++truck)
    EXPECT_NE(postLog().find(ToUtf8("нагрузки на оси " + std::to_string(7000 + truck) + " 11000 кг")), std::string::npos);
  EXPECT_EQ(postLog().find("no such savepoint"), std::string::npos) << postLog();
  // lines past the log's room: each on standard error at once, and in the file once space is back
  // or counted there as not written
  constexpr int Flood = 800;
  const std::string pad(3000, 'z');
  const std::filesystem::path errFile = FFolder.Path() / "stderr.txt";
  {
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err, 0);
    ::dup2(err, 2);
    ::close(err);
    for (int i = 0; i < Flood; ++i) Logger.Info("flood %04d %s", i, pad.c_str());
    ::dup2(saved, 2);
    ::close(saved);
  }
  const std::string err = ReadFileBytes(errFile);
  const std::string whole = pad + "\r\n";   // a line the disk cut is written again whole
  const int inFileWhileFull = count(postLog(), whole);
  EXPECT_LT(inFileWhileFull, Flood) << "the flood outgrew the log's room";
  EXPECT_EQ(count(err, "flood "), Flood - inFileWhileFull) << "every line the file refused is on standard error";
  std::filesystem::remove(filler);
  Logger.Info("space back");
  const std::string after = postLog();
  const std::size_t lostAt = after.find(ToUtf8("Строк журнала не записано в файл: "));
  ASSERT_NE(lostAt, std::string::npos) << "the lines that did not fit are counted";
  const int lost = std::atoi(after.c_str() + lostAt + ToUtf8("Строк журнала не записано в файл: ").size());
  EXPECT_GT(lost, 0);
  EXPECT_EQ(count(after, whole) + lost, Flood) << "every line in the file or counted";
  EXPECT_NE(after.find("space back"), std::string::npos);
  ASSERT_TRUE(PumpUntil([&] { return form.UnsavedVehicles.Count() == 0; }, 30000));
  EXPECT_EQ(StoredAfter(last), "[6500,9500]@" + shift + " [7000,11000]@" + shift + " [7001,11000]@" + shift +
                                   " [7002,11000]@" + shift + " [7003,11000]@" + shift);
  EXPECT_EQ(FDb.ExecuteQuery("PRAGMA integrity_check").TextColumn(0), "ok");
  FForm.reset();
}
