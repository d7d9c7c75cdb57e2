// The save of vehicles weighed in motion, through the measuring window offscreen (no server:
// the axle reports are handed to its message procedure) into a real journal database read
// back by the sqlite3 tool: the stored record, the minimum-weight filter, the widgets and the
// monitoring strip, the axle history, a save that fails and the one after it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/Utf8.h"
#include "journal/record/tests/JournalFixture.h"
#include "journal/records/tests/ForgedJpeg.h"
#include "platform/QtText.h"
#include "platform/tests/RuntimeNamespace.h"
#include "scales_server/Calibration.h"
#include "scales_server/PeloMessages.h"
#include "scales_server/Protocol.h"
#include "station/packets/PacketTransmit.h"
#include "core/StringTools.h"
#include "platform/FileMove.h"
#include "platform/Files.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/VehicleSave.h"
#include "station/weighing/VehicleWidgets.h"
#include "station/display/MonitoringForm.h"
#include "station/display/PhotoForm.h"
#include "station/display/VehicleSchemaForm.h"
#include "station/video/VideoForm.h"
#include "ipc/ClientIPC.h"
#include "ipc/video/VideoChannel.h"
#include "platform/WinMsg.h"
#include "station/packets/NetThread.h"
#include "station/packets/PacketExchange.h"
#include "station/packets/PacketFormat.h"
#include "station/packets/tests/UnhurriedReceiver.h"
#include "station/tests/EventPump.h"
#include "tools/scales_sim/ScalesSim.h"

namespace {

// Real widgets of the main window, and how often each was reached for (the photo widgets
// show no picture without a video window, the traffic light is none).
class TTestWidgets : public IVehicleWidgets {
 public:
  mutable TVehicleSchemaForm Schema, ViolationSchema;
  mutable TPhotoForm Photo, ViolationPhoto;
  mutable TMonitoringForm Strip;
  mutable int PhotoAsked = 0, ViolationPhotoAsked = 0, LightAsked = 0;
  TVehicleSchemaForm* LastVehicleSchema() const override { return &Schema; }
  TPhotoForm* LastVehiclePhoto() const override { return ++PhotoAsked, &Photo; }
  TVehicleSchemaForm* LastViolationSchema() const override { return &ViolationSchema; }
  TPhotoForm* LastViolationPhoto() const override { return ++ViolationPhotoAsked, &ViolationPhoto; }
  TSvetoforForm* Svetofor() const override { return ++LightAsked, nullptr; }
  TMonitoringForm* Monitoring() const override { return &Strip; }
};

class VehicleSaveTest : public TJournalFixture {
 protected:
  TRuntimeNamespace FNamespace{"vs" + std::to_string(::getpid())};
  TManualClock FClock{EncodeDate(2025, 12, 9) + EncodeTime(14, 30, 5, 250), 1000};
  std::unique_ptr<TSubscriber> FSubscriberWindow;   // made once the application is
  std::unique_ptr<TMeasuringForm> FForm;

  void SetUp() override {
    TJournalFixture::SetUp();
    FSubscriberWindow = std::make_unique<TSubscriber>();
    Options.ExeDir = FFolder.Path().string() + "/";
    Options.PlatformWidth = 600;
    Logger.SetFileName(FFolder.File("rlk"));
    FContext.Clock = &FClock;
    FContextScope.reset();
    FContextScope.emplace(FContext);
    IniFile->WriteInteger("param", "VehicleDistance", 10);
  }
  void TearDown() override {
    FForm.reset();
    Options.ExeDir.clear();
    Logger.SetFileName("");
    FSubscriberWindow.reset();
    TJournalFixture::TearDown();
  }
  // The folder "inbox/" of the test's own, from which the window made next receives packets.
  std::string ReceivedFolder() {
    const std::string inbox = FFolder.Path().string() + "/inbox/";
    std::filesystem::create_directories(inbox);
    IniFile->WriteBool("config", "NetReceive", true);
    IniFile->WriteString("config", "NetReceiveDir", inbox);
    return inbox;
  }
  // A window made by Form() with `widgets`: its strip of the packet exchange (null: none).
  QLabel* ExchangeStrip(TTestWidgets& widgets) {
    Form().Widgets = &widgets;
    return FForm->findChild<QLabel*>("PacketExchangeLabel");
  }
  // A measuring window in the dynamic regime with its scales connected. Its receiver never runs
  // out of time: what a receive tick stores is decided by its bounds of work, however busy the
  // machine.
  TMeasuringForm& Form() {
    FForm = std::make_unique<TMeasuringForm>();
    if (FForm->PacketExchange && FForm->PacketExchange->Receiving()) GiveTimeToSpare(*FForm->PacketExchange->Receiver());
    FForm->Attached = FForm->Connected = true;
    FForm->Regime = 1;
    FForm->Subscribe(FSubscriberWindow.get());
    return *FForm;
  }
  void Axle(int weight, int t2, int t1, int direction = 1) {
    FClock.AdvanceMs(t1);
    const pelo::TAxleParams p = pelo::PackAxle(weight, t2, t1, static_cast<uint8_t>(direction));
    FForm->OnServerMessage(pelo::WM_PELO_AXLE, p.WParam, p.LParam);
  }
  // The detector timer fires (it must be armed).
  void Fire() {
    ASSERT_TRUE(FForm->VehicleDetectorTimer->isActive());
    FClock.AdvanceMs(FForm->VehicleDetectorTimer->interval());
    FForm->AxlePath->DetectorTimerTick();
  }
  std::vector<std::pair<int, int>> Notices() {
    QCoreApplication::sendPostedEvents();
    auto got = FSubscriberWindow->Got;
    FSubscriberWindow->Got.clear();
    return got;
  }
  std::string Log() { return ReadFileBytes(FFolder.Path() / "rlk.log"); }
  // The front photo of the record whose id the SQL expression gives, as stored (null: none).
  QImage StoredPhoto(const std::string& idSql) {
    const std::string jpeg = FFolder.File("stored-photo.jpg");
    std::filesystem::remove(jpeg);
    RunTool("sqlite3 '" + FFolder.File("database.db3") + "' \"SELECT writefile('" + jpeg +
            "', image) FROM photo p JOIN journal j ON p.id = j.photo1_id WHERE j.id = " + idSql + "\"");
    return QImage(QString::fromStdString(jpeg));
  }
};

}  // namespace

TEST_F(VehicleSaveTest, AVehicleClosedByTheDetectorIsStoredWithAxlesSpeedTolerancesCalculationAndEvent) {
  IniFile->WriteInteger("config", "ScalesType", 2);
  TMeasuringForm& form = Form();
  TTestWidgets widgets;
  form.Widgets = &widgets;
  FCalculator.Result = FixedResult(2, false);
  Axle(6000, 500, 0);
  Axle(9000, 500, 3000, 2);
  EXPECT_EQ(form.GetAxleCount(), 2);
  EXPECT_EQ(form.VehicleDetectorTimer->interval(), 8333) << "10 m at 1.2 m/s";
  EXPECT_EQ(Notices(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 0}}));
  Fire();
  EXPECT_EQ(form.GetAxleCount(), 0);
  const std::vector<std::pair<int, int>> notices = Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, 1);
  const std::string id = std::to_string(notices[0].second);
  EXPECT_EQ(Sql("SELECT id FROM journal"), id);
  // 1.2 m/s x 3.6 + 0.5 = 4.82 -> 4 km/h; type 2 scales: 2 % below 10 km/h of 20 t per axle, of 70 t in all
  EXPECT_EQ(Sql("SELECT j.vtype, j.axle_count, j.time_stamp, m.type, m.time_stamp, m.speed, m.total_weight, "
                "m.total_error, m.axle_weight, m.axle_spacing, m.axle_error, m.axle_before_time, m.axle_scales_time, "
                "m.axle_time, j.calculations IS NOT NULL FROM journal j JOIN measurement m ON m.id = j.measurement1_id"),
            "?2|2|2025-12-09 14:30:05|1|2025-12-09 14:30:05|4.0|15000|1400|[6000,9000]|[0,3600]|[400,400]|[0,3000]|"
            "[500,500]|[0,3]|1");
  EXPECT_EQ(Sql("SELECT count(*) FROM photo"), "0") << "no video window: no photo";
  EXPECT_EQ(Sql("SELECT group_concat(event_id) FROM slog WHERE event_id IN (11, 14, 16)"), "11,11,16");
  // shown: the last vehicle's schema and photo, the strip
  EXPECT_TRUE(widgets.Schema.Schema().Valid);
  EXPECT_EQ(widgets.Schema.Schema().AxleCount, 2);
  EXPECT_EQ(widgets.Schema.Schema().Code, "?2");
  EXPECT_EQ(widgets.PhotoAsked, 1);
  EXPECT_EQ(widgets.Strip.Vehicles().size(), 1u);
}

TEST_F(VehicleSaveTest, TheFilterTheSingleAxleRulesAndTheViolationThresholdRouteEachVehicle) {
  // The score is the heaviest axle between 4000 kg (0) and 7000 kg (100).
  IniFile->WriteInteger("config", "MinAxisWeight", 4000);
  IniFile->WriteInteger("config", "MaxAxisWeight", 7000);
  struct Case {
    const char* Name;
    std::vector<int> Weights;
    int MinTotal, MinAxle;
    bool SingleAxle;
    bool Stored;                  // a journal row, and a notice with its id
    int Strip;                    // vehicles added to the monitoring strip
    bool Schema, Violation;       // last-vehicle and violation widgets
  } cases[] = {
      {"light single axle", {3000}, 5000, 5000, true, true, 1, false, false},
      {"single axle, not announced", {3000}, 5000, 5000, false, true, 0, false, false},
      {"total equals the minimum", {5000, 5000}, 10000, 0, true, false, 1, false, false},
      {"heaviest equals the minimum", {5000, 4000}, 0, 5000, true, false, 1, false, false},
      {"just over both", {5000, 5001}, 10000, 5000, true, true, 1, true, false},
      {"score 99", {6970, 5000}, 0, 0, true, true, 1, true, false},
      {"score 100", {7000, 5000}, 0, 0, true, true, 1, true, true},
      {"two axles, not single: announced", {6000, 6000}, 0, 0, false, true, 1, true, false},
  };
  TMeasuringForm& form = Form();
  for (const Case& c : cases) {
    IniFile->WriteInteger("param", "MinTotalWeight", c.MinTotal);
    IniFile->WriteInteger("param", "MinAxleWeight", c.MinAxle);
    IniFile->WriteBool("journal", "SingleAxle", c.SingleAxle);
    FCalculator.Result = FixedResult(static_cast<int>(c.Weights.size()), false);
    TTestWidgets widgets;
    form.Widgets = &widgets;
    const int rows = Count("journal");
    for (size_t i = 0; i < c.Weights.size(); ++i) Axle(c.Weights[i], 300, i ? 1500 : 0);
    Notices();
    Fire();
    QCoreApplication::sendPostedEvents();
    const std::vector<int> saved = FSubscriberWindow->Saved();
    Notices();
    ASSERT_EQ(saved.size(), 1u) << c.Name;
    EXPECT_EQ(Count("journal") - rows, c.Stored ? 1 : 0) << c.Name;
    EXPECT_EQ(saved[0] != 0, c.Stored) << c.Name;
    if (c.Stored) {
      EXPECT_EQ(saved[0], FDb.ExecuteScalar("SELECT max(id) FROM journal")) << c.Name;
    }
    ASSERT_EQ(static_cast<int>(widgets.Strip.Vehicles().size()), c.Strip) << c.Name;
    EXPECT_EQ(widgets.Schema.Schema().Valid, c.Schema) << c.Name;
    EXPECT_EQ(widgets.PhotoAsked, c.Schema ? 1 : 0) << c.Name;
    EXPECT_EQ(widgets.ViolationSchema.Schema().Valid, c.Violation) << c.Name;
    EXPECT_EQ(widgets.ViolationPhotoAsked, c.Violation ? 1 : 0) << c.Name;
    EXPECT_EQ(widgets.LightAsked, c.Violation ? 1 : 0) << c.Name;
    form.Widgets = nullptr;
  }
  EXPECT_EQ(Sql("SELECT group_concat(type || ':' || violation_score, ' ') FROM journal"),
            "2:0 2:0 1:33 1:99 3:100 1:66");
}

// The filter's settings are read when the vehicle closes on the detector's timer, not when its
// axles came: a minimum changed while the vehicle waits applies to it.
TEST_F(VehicleSaveTest, TheFilterReadsItsSettingsWhenTheTimerClosesTheVehicle) {
  IniFile->WriteInteger("param", "VehicleDistance", 1);   // a 500 ms wait at 2 m/s
  struct Case {
    const char* Name;
    int MinTotalBefore, MinTotalAfter;
    bool SingleAfter;
    std::vector<int> Weights;
    bool Stored;
    int Strip;
  } cases[] = {
      {"minimum raised during the wait", 0, 20000, true, {6000, 9000}, false, 1},
      {"minimum lowered during the wait", 20000, 0, true, {6000, 9000}, true, 1},
      {"single axles silenced during the wait", 0, 0, false, {3000}, true, 0},
  };
  TMeasuringForm& form = Form();
  for (const Case& c : cases) {
    IniFile->WriteInteger("param", "MinTotalWeight", c.MinTotalBefore);
    IniFile->WriteBool("journal", "SingleAxle", true);
    FCalculator.Result = FixedResult(static_cast<int>(c.Weights.size()), false);
    TTestWidgets widgets;
    form.Widgets = &widgets;
    const int rows = Count("journal");
    for (size_t i = 0; i < c.Weights.size(); ++i) Axle(c.Weights[i], 300, i ? 300 : 0);   // within the wait
    Notices();
    IniFile->WriteInteger("param", "MinTotalWeight", c.MinTotalAfter);
    IniFile->WriteBool("journal", "SingleAxle", c.SingleAfter);
    ASSERT_TRUE(form.VehicleDetectorTimer->isActive()) << c.Name;
    FClock.AdvanceMs(500);   // the wait is over by the program's clock; the window's timer acts on it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (form.GetAxleCount() > 0 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(form.GetAxleCount(), 0) << c.Name << ": the timer closed the vehicle";
    EXPECT_EQ(Count("journal") - rows, c.Stored ? 1 : 0) << c.Name;
    EXPECT_EQ(static_cast<int>(widgets.Strip.Vehicles().size()), c.Strip) << c.Name;
    form.Widgets = nullptr;
    Notices();
  }
}

TEST_F(VehicleSaveTest, TheAxleHistoryIsWrittenOnlyWhenOnAndAxlesOutsideTheDynamicRegimeAreOnlyLogged) {
  const std::filesystem::path history = FFolder.Path() / "AxleHistory" / "history.txt";
  {
    TMeasuringForm& form = Form();
    EXPECT_FALSE(form.HistoryFile);
    Axle(7350, 320, 1500);
    EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "AxleHistory"));
  }
  FForm.reset();
  IniFile->WriteBool("config", "AxleHistoryRegime", true);
  std::filesystem::create_directory(FFolder.Path() / "AxleHistory");
  std::ofstream(history) << "earlier line\n";
  TMeasuringForm& form = Form();
  FClock.Set(46000.5);
  Axle(7350, 320, 1500);
  Axle(6100, 0, 0, 3);
  form.Regime = 2;
  Axle(5000, 320, 100);
  EXPECT_EQ(ReadFileBytes(history),
            "earlier line\n"
            "2025.12.09_12.00.01.500\t46000.5000173611\t7350\t1\t320\t1500\n"
            "2025.12.09_12.00.01.500\t46000.5000173611\t6100\t3\t0\t0\n");
  EXPECT_EQ(form.GetAxleCount(), 2) << "the static regime's axle is not queued";
  EXPECT_EQ(Sql("SELECT group_concat(event_id || ' ' || details, ', ') FROM slog WHERE event_id IN (11, 14)"),
            "11 7350 кг, 11 7350 кг, 11 6100 кг, 14 5000 кг");
  // plates and weights: the folder and the file made open to others before are the user's alone
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(FFolder.Path() / "AxleHistory").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(history).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Axles of the same millisecond each get a snapshot of their own, and a clock that goes back a
// little never puts a history line before the one above it.
TEST_F(VehicleSaveTest, AxlesOfOneMillisecondGetSnapshotsOfTheirOwnAndHistoryLinesNeverGoBack) {
  IniFile->WriteBool("config", "AxleHistoryRegime", true);
  TMeasuringForm& form = Form();
  std::vector<std::string> snapshots;
  form.SaveAxleSnapshot = [&](const std::string& base) { snapshots.push_back(base.substr(base.rfind('/') + 1)); };
  FClock.Set(46000.5);
  Axle(7350, 320, 1500);
  Axle(6100, 320, 0);
  Axle(6200, 320, 0);
  const TDateTime first = 46000.5 + 1500 / MsPerDay;
  FClock.Set(first - 1 / MsPerDay);   // the wall clock set back by 1 ms
  Axle(6300, 320, 0);
  FClock.Set(first + 2 / MsPerDay);
  Axle(6400, 320, 0);
  EXPECT_EQ(snapshots, (std::vector<std::string>{"p2025.12.09_12.00.01.500", "p2025.12.09_12.00.01.500-2",
                                                 "p2025.12.09_12.00.01.500-3", "p2025.12.09_12.00.01.500-4",
                                                 "p2025.12.09_12.00.01.502"}));
  const std::string text = ReadFileBytes(FFolder.Path() / "AxleHistory" / "history.txt");
  std::vector<std::string> stamps;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) stamps.push_back(text.substr(at, 23));
  ASSERT_EQ(stamps.size(), 5u) << text;
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << text;
  form.AxlePath->DropAll();
}

TEST_F(VehicleSaveTest, AFailedSaveRollsBackIsLoggedWithTheVehicleAndTheNextVehicleSaves) {
  TMeasuringForm& form = Form();
  FCalculator.Result = FixedResult(2, false);
  FDb.Execute("CREATE TRIGGER planted BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
  Axle(6000, 300, 0);
  Axle(9000, 300, 1500);
  const int measurements = Count("measurement"), events = Count("slog");
  Notices();
  EXPECT_THROW(Fire(), std::exception);
  EXPECT_EQ(form.GetAxleCount(), 0) << "the vehicle's axles are gone";
  EXPECT_EQ(sqlite3_get_autocommit(FDb.Handle()), 1) << "no transaction left open";
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Count("measurement"), measurements) << "the measurement was rolled back";
  EXPECT_EQ(Count("slog"), events);
  EXPECT_TRUE(FSubscriberWindow->Saved().empty());
  const std::string log = Log();
  EXPECT_NE(log.find(ToUtf8("ТС не записано в журнал (")), std::string::npos) << log;
  EXPECT_NE(log.find(ToUtf8("время 09.12.2025 14:30:05.250, тип ТС ?2, осей 2, нагрузки на оси 6000 9000 кг")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("planted failure"), std::string::npos) << log;
  // the event log is writable and what it writes is committed (the tool sees it)
  FSession->LogDynamicAxle(1234);
  EXPECT_EQ(Sql("SELECT count(*) FROM slog WHERE details = '1234 кг'"), "1");
  // the next vehicle saves
  FDb.Execute("DROP TRIGGER planted");
  Axle(5000, 300, 60000);
  Axle(8000, 300, 1500);
  Fire();
  QCoreApplication::sendPostedEvents();
  const std::vector<int> saved = FSubscriberWindow->Saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(Sql("SELECT j.id || ' ' || m.axle_weight FROM journal j JOIN measurement m ON m.id = j.measurement1_id"),
            std::to_string(saved[0]) + " [5000,8000]");
}

TEST_F(VehicleSaveTest, AFailedSaveAtShutdownIsLoggedAndTheWindowStillCloses) {
  Form();
  FDb.Execute("CREATE TRIGGER planted BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
  Axle(6000, 300, 0);
  Axle(7000, 300, 1500);
  FForm.reset();   // the shutdown saves the pending vehicle, which fails
  EXPECT_EQ(Count("measurement"), 0);
  EXPECT_EQ(sqlite3_get_autocommit(FDb.Handle()), 1);
  EXPECT_NE(Log().find(ToUtf8("тип ТС ?2, осей 2, нагрузки на оси 6000 7000 кг")), std::string::npos) << Log();
}

namespace {

// The video channel of a post with one camera, as the video window reads it: the status, the
// camera's header, a frame of one colour (bottom row first) with its stamp, and at most one kept
// frame (a frame the server published while the window did not read it).
class TOneCameraChannel : public TClientIPC {
 public:
  static constexpr int Width = 64, Height = 48;
  bool Connect(std::uint16_t, const char*) override { return true; }
  bool Read(void* buffer, std::uint32_t* size, std::uint16_t block) override {
    std::vector<std::uint8_t> bytes;
    if (block == 0) {
      const TVideoStatusBytes status = EncodeStatus({1, 1});
      bytes.assign(status.begin(), status.end());
    } else if (block == 200) {
      const TVideoHeaderBytes header = EncodeHeader({1, 0, Width, Height, 3, 0});
      bytes.assign(header.begin(), header.end());
    } else if (block == 100) {
      bytes = Pixels(Grey);
    } else if (block == StampBlock(0)) {
      const TVideoStampBytes stamp = EncodeStamp({Sequence, 5, std::int64_t{CaptureTick} * 1000});
      bytes.assign(stamp.begin(), stamp.end());
    } else if (block == KeptFrameBlock(0, 0) && KeptGrey >= 0) {
      TVideoKeptFrameHead head;
      head.Sequence = Sequence + 100, head.Source = 5, head.CaptureUs = std::int64_t{KeptTick} * 1000;
      head.Width = Width, head.Height = Height, head.BytesPerPixel = 3;
      const TVideoKeptHeadBytes headBytes = EncodeKeptHead(head);
      bytes.assign(headBytes.begin(), headBytes.end());
      const std::vector<std::uint8_t> pixels = Pixels(KeptGrey);
      bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    } else {
      return false;
    }
    std::memcpy(buffer, bytes.data(), std::min<std::size_t>(*size, bytes.size()));
    *size = static_cast<std::uint32_t>(bytes.size());
    return true;
  }
  bool Subscribe(std::uint32_t, std::uint16_t) override { return true; }
  bool Unsubscribe(std::uint32_t, std::uint16_t) override { return true; }
  bool ReplaceSubscriber(std::uint32_t, std::uint32_t) override { return true; }
  bool PostToServer(std::uint16_t, std::uint32_t) override { return true; }
  bool Disconnect() override { return true; }
  // A new frame in the frame block: this grey (-1: the camera's colour), captured at that tick.
  static void NewFrame(int grey, std::uint32_t captureTick) {
    Grey = grey, CaptureTick = captureTick, Sequence += 2;
  }
  static void Reset() { Grey = -1, CaptureTick = 0, Sequence = 2, KeptGrey = -1, KeptTick = 0; }
  static inline int Grey = -1;
  static inline std::uint32_t CaptureTick = 0;
  static inline std::uint32_t Sequence = 2;
  static inline int KeptGrey = -1;   // the kept frame's grey; -1: none kept
  static inline std::uint32_t KeptTick = 0;

 private:
  static std::vector<std::uint8_t> Pixels(int grey) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < Width * Height; ++i) {
      if (grey < 0) bytes.insert(bytes.end(), {0x20, 0x40, 0xC0});   // B, G, R
      else bytes.insert(bytes.end(), 3, static_cast<std::uint8_t>(grey));
    }
    return bytes;
  }
};

// For one test: video windows made on TOneCameraChannel; the channel, its factory and the
// program's video window global are restored after it.
struct TOneCameraVideo {
  TOneCameraVideo() {
    TOneCameraChannel::Reset();
    TVideoForm::SetClientFactory([] { return std::make_unique<TOneCameraChannel>(); });
  }
  ~TOneCameraVideo() {
    VideoForm = nullptr;
    TVideoForm::SetClientFactory(nullptr);
    TOneCameraChannel::Reset();
  }
};

}  // namespace

TEST_F(VehicleSaveTest, AVehicleTakesThePhotoAndThePlateTheVideoWindowHeldForItsFirstAxle) {
  TOneCameraVideo channel;
  auto video = std::make_unique<TVideoForm>(nullptr, FClock);
  VideoForm = video.get();
  TOneCameraChannel::NewFrame(-1, FClock.TickMs());
  video->OnIpcNotify((1000u << 16) | 100u, 0);   // the camera's frame, captured at the first axle
  ASSERT_EQ(video->CameraCount(), 1);
  Form();
  FCalculator.Result = FixedResult(2, false);
  Axle(6000, 300, 0);
  const TDateTime first = FClock.Now();
  ASSERT_EQ(video->FrameBuffer().size(), 1u) << "a frame kept for the first axle";
  EXPECT_DOUBLE_EQ(video->FrameBuffer().back()->TimeStamp, first);
  // the plate reader reads the plate half a second after the first axle; another one 5 s before
  video->AddOcrResult(first - 5000 / MsPerDay, "X999XX99", 99);
  video->AddOcrResult(first + 500 / MsPerDay, "A123BC77", 80);
  Axle(9000, 300, 1500);
  EXPECT_EQ(video->FrameBuffer().size(), 2u);
  Fire();
  const std::vector<int> saved = (QCoreApplication::sendPostedEvents(), FSubscriberWindow->Saved());
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_GT(saved[0], 0);
  const std::string id = std::to_string(saved[0]);
  EXPECT_EQ(Sql("SELECT v.reg_number FROM journal j JOIN vehicle v ON v.id = j.automobile_id WHERE j.id = " + id),
            "A123BC77");
  EXPECT_EQ(Sql("SELECT p.time_stamp = j.time_stamp, hex(substr(p.image, 1, 2)), j.photo2_id IS NULL FROM journal j "
                "JOIN photo p ON p.id = j.photo1_id WHERE j.id = " + id),
            "1|FFD8|1")
      << "photo 1 from the camera, stamped with the vehicle's time";
  EXPECT_EQ(Sql("SELECT p.time_stamp FROM journal j JOIN photo p ON p.id = j.photo1_id WHERE j.id = " + id),
            FormatDateTime("YYYY-MM-DD HH:NN:SS", first));
  // the picture is the camera's frame
  const QImage picture = StoredPhoto(id);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(TOneCameraChannel::Width, TOneCameraChannel::Height));
  const QRgb c = picture.pixel(10, 10);
  EXPECT_NEAR(qRed(c), 0xC0, 8);
  EXPECT_NEAR(qGreen(c), 0x40, 8);
  EXPECT_NEAR(qBlue(c), 0x20, 8);
  FForm.reset();
}

// A vehicle closed while a frame nearer its first axle than the one in hand can still come: the
// save waits for its photo (and the vehicle closed behind it waits in order), until that frame
// comes or the photo has waited TVideoForm::FrameWaitMs for one, and a window that closes saves
// them at once with what there is: without a frame after the moment, the one before it is the last
// before the camera stopped and no photo of it.
TEST_F(VehicleSaveTest, AVehicleClosedBeforeTheFrameOfItsFirstAxleIsDecidedWaitsForItsPhoto) {
  TOneCameraVideo channel;
  const struct {
    const char* Name;
    bool FrameComes, WindowCloses;
    int Grey;   // the stored photo's; -1: none
  } cases[] = {{"the frame comes", true, false, 20}, {"no frame comes", false, false, -1}, {"the window closes", false, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneCameraChannel::Reset();
    auto video = std::make_unique<TVideoForm>(nullptr, FClock);
    VideoForm = video.get();
    const std::uint32_t axleTick = FClock.TickMs() + 300;
    TOneCameraChannel::NewFrame(10, axleTick - 300);
    video->OnIpcNotify((1000u << 16) | 100u, 0);   // the frame in hand, 300 ms before the truck came
    Form();
    FCalculator.Result = FixedResult(2, false);
    const int before = Count("journal");
    Axle(6000, 300, 300);
    Axle(9000, 300, 200);
    FForm->AxlePath->DetectorTimerTick();   // closed at once
    EXPECT_EQ(FForm->VehiclesWaitingForPhotos(), 1);
    Axle(7000, 300, 50);
    FForm->AxlePath->DetectorTimerTick();   // the single axle behind closes too, and waits behind it
    EXPECT_EQ(FForm->VehiclesWaitingForPhotos(), 2);
    PumpFor(100);
    EXPECT_EQ(Count("journal"), before) << "saved before the frame of its time was decided";
    if (c.FrameComes) {
      TOneCameraChannel::NewFrame(20, axleTick + 100);
      video->OnIpcNotify((1000u << 16) | 100u, 0);
      // no frame after the single axle comes: its photo waits for one FrameWaitMs
      FClock.AdvanceMs(TVideoForm::FrameWaitMs);
    } else if (!c.WindowCloses) {
      FClock.AdvanceMs(TVideoForm::FrameWaitMs);
    }
    if (c.WindowCloses) FForm.reset();
    else EXPECT_TRUE(PumpUntil([&] { return FForm->VehiclesWaitingForPhotos() == 0; }));
    EXPECT_EQ(Sql("SELECT group_concat(m.axle_weight, ' ') FROM journal j JOIN measurement m ON m.id = j.measurement1_id "
                  "WHERE j.id > (SELECT ifnull(max(id), 0) FROM journal) - 2 ORDER BY j.id"),
              "[6000,9000] [7000]") << "both, in order";
    const QImage picture = StoredPhoto("(SELECT max(id) - 1 FROM journal)");
    EXPECT_EQ(picture.isNull(), c.Grey < 0);
    if (c.Grey >= 0 && !picture.isNull()) {
      EXPECT_NEAR(qRed(picture.pixel(10, 10)), c.Grey, 4);
    }
    FForm.reset();
    VideoForm = nullptr;
    video.reset();
  }
}

// The window thread (or the whole program) was held while a truck crossed: its axles are handled
// long after, with a frame in hand of a later moment (the truck behind). The photo is the frame
// the capture server kept of the first axle's moment; with none kept within reach (a stall longer
// than what is kept), the record is saved without a photo and the log says so.
TEST_F(VehicleSaveTest, AVehicleHandledLateTakesTheKeptFrameOfItsMomentOrNone) {
  TOneCameraVideo channel;
  const struct {
    const char* Name;
    int KeptAfterMs;   // the kept frame's capture after the first axle; -1: none kept
    bool Photo;
  } cases[] = {{"the frame of its moment kept", 80, true}, {"kept frames only of long after", 1500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneCameraChannel::Reset();
    auto video = std::make_unique<TVideoForm>(nullptr, FClock);
    VideoForm = video.get();
    Form();
    FCalculator.Result = FixedResult(2, false);
    const std::uint32_t axleTick = FClock.TickMs() + 1500;
    TOneCameraChannel::KeptGrey = 30, TOneCameraChannel::KeptTick = axleTick + c.KeptAfterMs;
    TOneCameraChannel::NewFrame(90, axleTick + 4000);   // the truck behind, in hand when the axles are handled
    video->OnIpcNotify((1000u << 16) | 100u, 0);
    const std::size_t logged = Log().size();
    Axle(6000, 300, 1500);
    const TDateTime first = FClock.Now();
    Axle(9000, 300, 1500);
    Fire();
    ASSERT_TRUE(PumpUntil([&] { return FForm->VehiclesWaitingForPhotos() == 0; }));
    const std::string id = Sql("SELECT max(id) FROM journal");
    if (c.Photo) {
      const QImage picture = StoredPhoto(id);
      ASSERT_FALSE(picture.isNull());
      EXPECT_NEAR(qRed(picture.pixel(10, 10)), 30, 4) << "the kept frame, not the one in hand";
    } else {
      EXPECT_EQ(Sql("SELECT count(*) FROM journal j JOIN photo p ON p.id = j.photo1_id WHERE j.id = " + id), "0");
      EXPECT_NE(Log().find(ToUtf8("Видео: ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", first) +
                                  " записано без фото камеры 1"),
                           logged),
                std::string::npos)
          << Log();
    }
    FForm.reset();
    VideoForm = nullptr;
    video.reset();
  }
}

// A plate reader that counts the frames it is given and answers only when the test posts its
// message.
class TQuietOcr : public IVideoOcr {
 public:
  struct TLog {
    int Frames = 0;
    std::string Text;
  };
  explicit TQuietOcr(TLog& log) : FLog(log) {}
  bool IsReading() override { return false; }
  void Start() override {}
  void Stop() override {}
  void AddFrame(TConstVideoBitmapPtr) override { ++FLog.Frames; }
  void SetNotifyWindow(std::uint32_t, unsigned) override {}
  // Its reading once, then nothing waits (an empty text and 0).
  void GetResult(char* text, int* value) override {
    std::memset(text, 0, 40);
    std::memcpy(text, FLog.Text.data(), std::min<std::size_t>(FLog.Text.size(), 39));
    *value = FLog.Text.empty() ? 0 : 4000;
    FLog.Text.clear();
  }

 private:
  TLog& FLog;
};

// The whole program was stopped while a closed vehicle's plate was read: when it goes on, the
// vehicle's wait is over by the clock, but the reader was stopped too. The vehicle is held a last
// moment for the reader and saved with the plate it gives then; a reader that still says nothing
// lets it go without a plate.
TEST_F(VehicleSaveTest, AVehicleWhosePlateWasBeingReadWhenTheProgramStoppedIsHeldALastMomentForIt) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 0);
  IniFile->WriteInteger("Ocr", "Camera", 0);
  IniFile->WriteInteger("video", "CameraDelay", 200);
  TQuietOcr::TLog ocr;
  TVideoForm::SetOcrFactory([&ocr](const std::string&) { return std::make_unique<TQuietOcr>(ocr); });
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the reader answers a moment after the program goes on" : "the reader never answers");
    ocr = {};
    TOneCameraVideo channel;
    auto video = std::make_unique<TVideoForm>(nullptr, FClock);
    VideoForm = video.get();
    Form();
    FCalculator.Result = FixedResult(2, false);
    TOneCameraChannel::NewFrame(-1, FClock.TickMs());
    video->OnIpcNotify((1000u << 16) | 100u, 0);
    Axle(6000, 300, 0);
    FClock.AdvanceMs(200);
    TOneCameraChannel::NewFrame(-1, FClock.TickMs());   // the retake's frame
    video->OnIpcNotify((1000u << 16) | 100u, 0);
    Axle(9000, 300, 1300);
    Fire();
    ASSERT_TRUE(PumpUntil([&] { return ocr.Frames == 1; }, 3000)) << "the closed vehicle's plate is being read";
    ASSERT_EQ(FForm->VehiclesWaitingForPhotos(), 1u);
    FClock.AdvanceMs(TMeasuringForm::PhotoWaitMs + 100);   // stopped: the window and the reader
    PumpFor(100);
    EXPECT_EQ(FForm->VehiclesWaitingForPhotos(), 1u) << "held a last moment for the reader";
    if (answers) {
      ocr.Text = "A123BC77";
      platform::PostMessage(video->Handle(), 1025, 0, 0);
    } else {
      FClock.AdvanceMs(TMeasuringForm::PhotoLastLookMs);
    }
    ASSERT_TRUE(PumpUntil([&] { return FForm->VehiclesWaitingForPhotos() == 0; }, 3000));
    EXPECT_EQ(Sql("SELECT coalesce(v.reg_number, '') FROM journal j LEFT JOIN vehicle v ON v.id = j.automobile_id "
                  "WHERE j.id = (SELECT max(id) FROM journal)"),
              answers ? "A123BC77" : "");
    FForm.reset();
    VideoForm = nullptr;
    video.reset();
  }
  TVideoForm::SetOcrFactory(nullptr);
}

TEST_F(VehicleSaveTest, ANineAxlePileSplitsIntoTwoRecordsAndWarnsOfTheDistance) {
  const std::string patterns = FFolder.File("patterns.db3");
  ASSERT_EQ(RunTool("sqlite3 '" + patterns + "' \"CREATE TABLE patterns (vtype TEXT, n INTEGER, w1 INTEGER, w2 INTEGER, "
                    "w3 INTEGER, w4 INTEGER, w5 INTEGER, w6 INTEGER, w7 INTEGER, w8 INTEGER, w9 INTEGER, l1 INTEGER, "
                    "l2 INTEGER, l3 INTEGER, l4 INTEGER, l5 INTEGER, l6 INTEGER, l7 INTEGER, l8 INTEGER); "
                    "INSERT INTO patterns (vtype, n, w1, w2, w3, w4) VALUES ('P4', 4, 7000, 7000, 7000, 7000); "
                    "SELECT count(*) FROM patterns\""),
            "1");
  TMeasuringForm& form = Form();
  FCalculator.Result = FixedResult(4, false);
  for (int i = 0; i < 9; ++i) Axle(7000, 300, i ? 500 : 0);
  // the pile closes its first vehicle at once; the five behind it wait for the timer
  EXPECT_EQ(Sql("SELECT group_concat(vtype || ' ' || axle_count) FROM journal"), "P4 4");
  EXPECT_EQ(form.GetAxleCount(), 5);
  EXPECT_TRUE(form.DistanceWarning);
  EXPECT_TRUE(form.WarningTimer->isActive());
  EXPECT_EQ(form.WarningTimer->interval(), 5000);
  EXPECT_NE(Log().find(ToUtf8("нарушена дистанция 10 м")), std::string::npos) << Log();
  Fire();
  EXPECT_EQ(Sql("SELECT group_concat(vtype || ' ' || axle_count, ', ') FROM journal"), "P4 4, ?5 5");
  EXPECT_EQ(form.GetAxleCount(), 0);
}

TEST_F(VehicleSaveTest, TheManualSaveTakesAllQueuedAxlesAsOneVehicle) {
  TMeasuringForm& form = Form();
  FCalculator.Result = FixedResult(3, false);
  Axle(6000, 300, 0);
  EXPECT_FALSE(form.DynamicSaveButton->isEnabled());
  form.SaveVehicle();
  EXPECT_EQ(Count("journal"), 0) << "one axle: the button is off, nothing is saved";
  Axle(6000, 300, 1500);
  Axle(6000, 300, 1500);
  EXPECT_TRUE(form.DynamicSaveButton->isEnabled());
  form.DynamicSaveButton->click();
  EXPECT_EQ(Sql("SELECT vtype || ' ' || axle_count FROM journal"), "?3 3");
  EXPECT_FALSE(form.VehicleDetectorTimer->isActive());
  EXPECT_FALSE(form.DynamicSaveButton->isEnabled());
}

// ---- through the real pelosrv with the scales simulator behind it ----

namespace {

// A two-axle vehicle of 9 Dec 2025 14:30:05.250 (`secondsLater` seconds later) at 30 km/h:
// 3000 kg, then `second` kg a second later.
TClosedVehicle TwoAxleVehicle(int second, int secondsLater = 0) {
  TClosedVehicle v;
  v.TypeCode = "?2";
  v.AxleCount = 2;
  v.Axles.resize(2);
  v.Time = EncodeDate(2025, 12, 9) + EncodeTime(14, 30, 5, 250) + secondsLater / 86400.0;
  v.Axles[0].Time = v.Time;
  v.Axles[1].Time = v.Time + 1.0 / 86400;
  v.Axles[0].Weight = 3000;
  v.Axles[1].Weight = second;
  v.TotalWeight = 3000 + second;
  v.SpeedKmh = 30;
  return v;
}

// A sending post's packet of `vehicle` under `real` in `inbox`, and a member's copy of it under
// `copy`, an earlier name of its second, with a photo of its own: the copy is stored first and
// the real packet set aside as disputing it.
void WriteDisputedPair(const std::string& inbox, const TClosedVehicle& vehicle, const std::string& real,
                       const std::string& copy) {
  TDEJournal sent;
  FillDynamicRecord(sent, vehicle);
  ASSERT_TRUE(WriteMeasurementPacket(sent, inbox + real + ".xml"));
  std::filesystem::copy_file(inbox + real + ".xml", inbox + copy + ".xml");
  std::ofstream(inbox + copy + "_1.jpg", std::ios::binary) << forged_jpeg::Baseline(32, 32);
}

class VehicleSaveServerTest : public VehicleSaveTest {
 protected:
  std::unique_ptr<pelosim::TPtyPair> FPty;
  std::unique_ptr<pelosim::TScalesSimulator> FSim;

  void SetUp() override {
    VehicleSaveTest::SetUp();
    const std::filesystem::path dir = FFolder.Path();
    std::filesystem::copy_file(PELOSRV_PATH, dir / "pelosrv");
    FPty = std::make_unique<pelosim::TPtyPair>();
    FPty->LinkAs((dir / "scales").string());
    FSim = std::make_unique<pelosim::TScalesSimulator>(FPty->MasterFd());
    uint8_t payload[pelo::kCalibrationPayload] = {};
    double values[] = {1.0, 0, 1.0, 100, 1.0, -1, -1, -1, -1, -1, -1};   // no correction at any speed
    std::memcpy(payload, values, sizeof values);
    auto value = pelo::MakeScrambledValue(payload, sizeof payload, 0x1234);
    std::ofstream(dir / "cal.bin", std::ios::binary).write(reinterpret_cast<char*>(value.data()), value.size());
    std::filesystem::permissions(dir / "cal.bin", std::filesystem::perms(0644));
    setenv("RLK_PELO_CALIBRATION", (dir / "cal.bin").c_str(), 1);
    std::ofstream(dir / "pelosrv.ini") << "[param]\r\nCOM=7\r\nTimeout=600\r\nSynhTimeout=300\r\nByteTimeout=100\r\n"
                                          "[ports]\r\n7=" << (dir / "scales").string() << "\r\n";
    FContext.Clock = nullptr;   // the server's axles arrive in real time
    FRights = std::make_unique<bool[]>(12);
    for (int i = 0; i < 12; ++i) FRights[i] = true;
    FContext.Rights = std::span<const bool>(FRights.get(), 12);
  }
  void TearDown() override {
    FForm.reset();   // logs out: the server ends by itself
    // a server left by a failed case: the one our folder's program file runs (not our child)
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical(FFolder.Path() / "pelosrv", ec);
    for (int tries = 0; !ec && tries < 100; ++tries) {
      const pid_t pid = ServerPid(exe);
      if (pid < 0) break;
      if (tries == 99) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FSim.reset();
    FPty.reset();
    VehicleSaveTest::TearDown();
  }
  std::unique_ptr<bool[]> FRights;

  static pid_t ServerPid(const std::filesystem::path& exe) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code e2;
      if (std::filesystem::read_symlink(entry.path() / "exe", e2) == exe) return std::stoi(name);
    }
    return -1;
  }
};

// `count` records disputed one after another through the window's exchange (their seconds from
// 14.30.05 on); the disputing packets' names once every one is set aside, else none.
std::vector<std::string> DisputeOneAfterAnother(TPacketExchange& exchange, const std::string& inbox, int count) {
  std::vector<std::string> reals;
  for (int k = 0; k < count; ++k) {
    const std::string second = StringTools::Format("2025.12.09_14.30.%02d", 5 + k);
    reals.push_back(second + ".250_4711");
    WriteDisputedPair(inbox, TwoAxleVehicle(5000, k), reals.back(), second + ".000_0000");
  }
  const auto allSetAside = [&] {
    for (const std::string& real : reals)
      if (!std::filesystem::exists(inbox + "Error/" + real + ".xml")) return false;
    return true;
  };
  for (int tick = 0; tick < 4 * count && !allSetAside(); ++tick) exchange.NetReceiveTimerTimer();
  return allSetAside() ? reals : std::vector<std::string>{};
}

}  // namespace

TEST_F(VehicleSaveServerTest, ScriptedTrucksThroughTheServerBecomeJournalRows) {
  IniFile->WriteInteger("param", "VehicleDistance", 1);   // 1 m: a 500 ms wait at 2 m/s
  IniFile->WriteInteger("config", "ScalesType", 2);
  IniFile->WriteInteger("config", "ScalesRegime", 2);       // dynamic
  IniFile->WriteBool("config", "AxleHistoryRegime", true);
  FCalculator.Result = FixedResult(2, false);
  FForm = std::make_unique<TMeasuringForm>();
  TMeasuringForm& form = *FForm;
  form.Subscribe(FSubscriberWindow.get());
  ASSERT_EQ(form.StartupError, "");
  form.ConnectScales();
  ASSERT_TRUE(PumpUntil([&] { return form.IsScalesConnected(); }));
  ASSERT_EQ(form.GetRegime(), 1);
  ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetDynamic) > 0; }, 5000));
  // two trucks: 2 axles at 2 m/s, then 3 axles at 1.2 m/s
  struct TTruckAxle {
    int Weight, T2, T1;
  } trucks[2][3] = {{{6000, 300, 0}, {9000, 300, 1500}, {0, 0, 0}}, {{5000, 500, 0}, {7000, 500, 3000}, {7100, 500, 1000}}};
  for (int t = 0; t < 2; ++t) {
    for (const TTruckAxle& a : trucks[t]) {
      if (a.Weight == 0) continue;
      pelosim::TAxleEvent e;
      e.Weight = a.Weight;
      e.T2 = static_cast<uint16_t>(a.T2);
      e.T1 = static_cast<uint16_t>(a.T1);
      FSim->PushAxle(e);
    }
    ASSERT_TRUE(PumpUntil([&] { return Count("journal") == t + 1; })) << "truck " << t;
  }
  EXPECT_EQ(Sql("SELECT j.vtype, j.axle_count, m.type, m.speed, m.total_weight, m.total_error, m.axle_weight, "
                "m.axle_spacing, m.axle_error, m.axle_scales_time, m.axle_before_time, j.calculations IS NOT NULL "
                "FROM journal j JOIN measurement m ON m.id = j.measurement1_id ORDER BY j.id"),
            "?2|2|1|7.0|15000|1400|[6000,9000]|[0,3000]|[400,400]|[300,300]|[0,1500]|1\n"
            "?3|3|1|4.0|19100|1400|[5000,7000,7100]|[0,3600,1200]|[400,400,400]|[500,500,500]|[0,3000,1000]|1");
  EXPECT_EQ(Sql("SELECT group_concat(event_id, ' ') FROM slog WHERE event_id IN (11, 16)"), "11 11 16 11 11 11 16");
  QCoreApplication::sendPostedEvents();
  const std::vector<int> saved = FSubscriberWindow->Saved();
  EXPECT_EQ(saved.size(), 2u);
  // one history line per axle: time, day number, weight, direction, T2, T1
  std::istringstream history(ReadFileBytes(FFolder.Path() / "AxleHistory" / "history.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(history, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(lines[1].find("\t9000")), "\t9000\t1\t300\t1500");
  EXPECT_EQ(lines[4].substr(lines[4].find("\t7100")), "\t7100\t1\t500\t1000");
}

// A packet from another post becomes a record of its own that is announced to the subscribers and
// shown on the last vehicle's widgets and the strip, the violation widgets only when it is
// overloaded (its score reaches [config] ViolationScore, as for a vehicle weighed here, and a
// vehicle that only may be overloaded stays out); no shift event, traffic light or voice.
TEST_F(VehicleSaveTest, ARecordReceivedFromAnotherPostIsShownOnTheWidgetsAndTheStrip) {
  const std::string inbox = ReceivedFolder();
  TMeasuringForm& form = Form();
  TTestWidgets widgets;
  form.Widgets = &widgets;
  ASSERT_TRUE(form.PacketExchange->Receiving());
  // The score is the heaviest axle between 4000 kg (0) and 7000 kg (100); the receiver calculates.
  IniFile->WriteInteger("config", "MinAxisWeight", 4000);
  IniFile->WriteInteger("config", "MaxAxisWeight", 7000);
  struct Case {
    int Heaviest;
    bool ViolationShown;
  } cases[] = {{4000, false}, {5500, false}, {9000, true}};   // scores 0, 50 and 100
  for (const Case& c : cases) {
    const int violationShownBefore = widgets.ViolationPhotoAsked;
    TDEJournal sent;
    FillDynamicRecord(sent, TwoAxleVehicle(c.Heaviest));
    FCalculator.Result = FixedResult(2, false);
    ASSERT_TRUE(WriteMeasurementPacket(sent, inbox + "2025.12.09_14.30.05.250_" + std::to_string(c.Heaviest) + ".xml"));
    const std::string events = Sql("SELECT count(*) FROM slog");
    const size_t stripBefore = widgets.Strip.Vehicles().size();
    form.PacketExchange->NetReceiveTimerTimer();
    const std::vector<std::pair<int, int>> notices = Notices();
    ASSERT_EQ(notices.size(), 1u) << c.Heaviest << Log();
    EXPECT_EQ(notices[0].first, 1);
    EXPECT_EQ(Sql("SELECT max(id) FROM journal"), std::to_string(notices[0].second));
    EXPECT_EQ(widgets.Schema.Schema().AxleCount, 2);
    EXPECT_EQ(widgets.Strip.Vehicles().size(), stripBefore + 1);
    EXPECT_EQ(widgets.ViolationPhotoAsked - violationShownBefore, c.ViolationShown ? 1 : 0) << c.Heaviest;
    EXPECT_EQ(widgets.ViolationSchema.Schema().Valid, widgets.ViolationPhotoAsked > 0);
    EXPECT_EQ(widgets.LightAsked, 0);
    EXPECT_EQ(Sql("SELECT count(*) FROM slog"), events) << "no shift event for a received record";
  }
}

// A member of the posts' group takes every name of a packet's moment in the exchange folder, and
// each new name the packet takes as soon as it shows: the measuring window of the sending post
// shows, while it lasts, which packet is withheld, since when and whose entries take its names;
// once the member stops, the packet goes and the text goes with it.
TEST_F(VehicleSaveTest, APacketWithheldByAnotherAccountsEntriesIsShownWhileItLasts) {
  const std::string outbox = FFolder.Path().string() + "/outbox/", cache = Options.ExeDir + "Cache/";
  std::filesystem::create_directories(outbox);
  IniFile->WriteBool("config", "NetTransmit", true);
  IniFile->WriteString("config", "NetTransmitDir", outbox);
  TMeasuringForm& form = Form();
  ASSERT_TRUE(form.PacketExchange->Transmitting());
  auto* label = form.findChild<QLabel*>("PacketExchangeLabel");
  ASSERT_NE(label, nullptr);
  TDEJournal sent;
  FillDynamicRecord(sent, TwoAxleVehicle(5000));
  const std::string base = PacketBaseName(sent, 1234), moment = base.substr(0, 24);
  const auto take = [&](const std::string& name) {
    const std::string path = outbox + name + ".xml";
    return ::mkdir(path.c_str(), 0755) == 0 && ::chown(path.c_str(), 4242, 4242) == 0;
  };
  for (int digits = 0; digits < 10000; ++digits) ASSERT_TRUE(take(moment + StringTools::Format("%04d", digits)));
  // The member watches: each name the packet takes in the cache is taken in the folder before
  // the mover's next scan.
  std::atomic<bool> watching{true};
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(::inotify_add_watch(watch, cache.c_str(), IN_MOVED_TO | IN_CREATE), 0);
  std::thread member([&] {
    alignas(inotify_event) char buffer[65536];
    while (watching) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          const std::string name = e->len > 0 ? e->name : "";
          if (name.size() == 32 && name.compare(28, 4, ".xml") == 0) take(name.substr(0, 28));
        }
    }
  });
  ASSERT_EQ(TransmitPacketTo(sent, cache, 1234), base);
  const auto shown = [&](int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (label->isHidden() && std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !label->isHidden();
  };
  const bool held = shown(8000);
  watching = false;
  member.join();
  ::close(watch);
  ASSERT_TRUE(held) << Log();
  const std::string text = platform::FromQString(label->text());
  EXPECT_EQ(text.find("Пакеты (1) не уходят с "), 0u) << text;
  EXPECT_NE(text.find(": имена занял uid 4242.\nИх имена в папке обмена " + outbox + " занимают файлы пользователя uid 4242;"),
            std::string::npos) << text;
  EXPECT_NE(text.find("Пакет " + base + " ждёт с "), std::string::npos) << text;
  EXPECT_NE(Log().find(ToUtf8("Передача пакетов: пакет " + base + " не передан с ")), std::string::npos) << Log();
  // The member stops: the packet goes, and the window says no more.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while ((!label->isHidden() || !platform::FileNamesIn(cache).empty()) && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  EXPECT_TRUE(label->isHidden()) << platform::FromQString(label->text());
  EXPECT_NE(Log().find(ToUtf8("Передача пакетов: пакет " + base + ", задержанный с ")), std::string::npos) << Log();
}

// The sending post's strip at the size the main window gives the measuring window at 1600 x 1000
// (400 x 200: room for one line of it beside the reading and the controls): its first line said
// "Пакеты не передаются: их имена в папке обмена /", the rest only by scrolling. It says the
// whole of it now (how many packets, since when, whose entries take their names), for one
// account's entries or two, and the folder and each packet below.
TEST_F(VehicleSaveTest, TheFirstLineOfTheWithheldPacketsSaysItAllInTheWindowsRoom) {
  TMeasuringForm& form = Form();
  auto* label = form.findChild<QLabel*>("PacketExchangeLabel");
  auto* area = form.findChild<QScrollArea*>("PacketExchangeArea");
  ASSERT_TRUE(label && area);
  form.PageControl->setCurrentWidget(form.DynamicTabSheet);
  form.resize(400, 200);
  form.show();
  const auto since = std::chrono::system_clock::now() - std::chrono::seconds(95);
  const struct {
    std::set<unsigned> Owners;
    int Packets;
    const char* Whose;
  } cases[] = {{{4242}, 1, "занял uid 4242"}, {{0}, 12, "занял root"}, {{0, 4242}, 12, "заняли root, uid 4242"}};
  for (const auto& c : cases) {
    const std::vector<TNetThread::THeld> held(c.Packets, TNetThread::THeld{"2025.12.09_14.30.05.250_1234", "2025.12.09_14.30.05.250_5678",
                                                                            since, c.Owners});
    form.PacketExchange->StatusChanged(TNetThread::HeldText(held, "/srv/rlk/exchange/posts-of-the-region/"));
    QCoreApplication::processEvents();
    const QString first = label->text().section('\n', 0, 0);
    EXPECT_TRUE(first.startsWith(platform::ToQString(StringTools::Format("Пакеты (%d) не уходят с ", c.Packets)))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(platform::ToQString(std::string(": имена ") + c.Whose + "."))) << first.toStdString();
    const int room = label->contentsRect().width() - 2 * label->margin();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(first), room) << first.toStdString() << " in " << room << " px";
    EXPECT_GE(area->height(), label->margin() + label->fontMetrics().lineSpacing()) << "the first line in sight";
    EXPECT_NE(label->text().indexOf(platform::ToQString("\nИх имена в папке обмена /srv/rlk/exchange/posts-of-the-region/ занимают")),
              -1) << platform::FromQString(label->text());
  }
}

// A packet of a measurement stored already from another packet of other bytes (a member's copy
// posted ahead under an earlier name of its second, with a photo of its own) is set aside, and
// the operator of the receiving post sees on the measuring window that the stored record is
// disputed, with both names, as the log says it.
TEST_F(VehicleSaveTest, AStoredRecordDisputedByAnotherPacketIsShownWithBothNames) {
  const std::string inbox = ReceivedFolder();
  TTestWidgets widgets;
  QLabel* label = ExchangeStrip(widgets);
  ASSERT_NE(label, nullptr);
  TMeasuringForm& form = *FForm;
  EXPECT_TRUE(label->isHidden());
  FCalculator.Result = FixedResult(2, false);
  const std::string real = "2025.12.09_14.30.05.250_4711", copy = "2025.12.09_14.30.05.000_0000";
  WriteDisputedPair(inbox, TwoAxleVehicle(5000), real, copy);
  form.PacketExchange->NetReceiveTimerTimer();
  EXPECT_TRUE(label->isHidden()) << "the copy is stored first";
  form.PacketExchange->NetReceiveTimerTimer();
  ASSERT_TRUE(std::filesystem::exists(inbox + "Error/" + real + ".xml"));
  EXPECT_FALSE(label->isHidden());
  const std::string shown = platform::FromQString(label->text());
  EXPECT_NE(shown.find("Запись журнала из пакета " + copy + " оспорена пакетом " + real), std::string::npos) << shown;
  EXPECT_NE(shown.find("пакет " + real + " отложен в " + inbox + "Error/"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Пакет " + copy + " — файл пользователя " + platform::UserNameOf(::geteuid()) + ", "), std::string::npos) << shown;
  EXPECT_NE(shown.find("; " + real + " — файл пользователя " + platform::UserNameOf(::geteuid()) + ", "), std::string::npos) << shown;
  EXPECT_NE(Log().find(ToUtf8("сохранён " + copy + ", этот пакет отложен")), std::string::npos) << Log();
}

// Five records disputed one after another: the strip names the newest three, the newest first,
// and counts the two before them, which the log names.
TEST_F(VehicleSaveTest, PastThreeDisputedRecordsTheStripNamesTheNewestAndCountsTheRest) {
  const std::string inbox = ReceivedFolder();
  TTestWidgets widgets;
  QLabel* label = ExchangeStrip(widgets);
  ASSERT_NE(label, nullptr);
  FCalculator.Result = FixedResult(2, false);
  const std::vector<std::string> reals = DisputeOneAfterAnother(*FForm->PacketExchange, inbox, 5);
  ASSERT_EQ(reals.size(), 5u) << Log();
  // the order the receiver set them aside in, as the log says it
  const std::string log = Log();
  std::vector<std::pair<std::size_t, std::string>> order;
  for (const std::string& real : reals) {
    const std::size_t at = log.find(ToUtf8(inbox + real + ".xml (конфликт:"));
    ASSERT_NE(at, std::string::npos) << real << "\n" << log;
    order.emplace_back(at, real);
  }
  std::sort(order.begin(), order.end());
  const std::string shown = platform::FromQString(label->text());
  std::size_t before = 0;
  for (int k = 4; k >= 2; --k) {   // the newest first
    const std::size_t at = shown.find("оспорена пакетом " + order[k].second + ":");
    ASSERT_NE(at, std::string::npos) << order[k].second << "\n" << shown;
    EXPECT_GE(at, before) << order[k].second << " out of order\n" << shown;
    before = at;
  }
  for (int k = 0; k < 2; ++k) EXPECT_EQ(shown.find(order[k].second), std::string::npos) << order[k].second << "\n" << shown;
  EXPECT_NE(shown.find("И ещё оспоренных записей: 2 (все названы в журнале программы)."), std::string::npos) << shown;
}

// The measuring window shown on its dynamic page with the strip of five records disputed one after
// another, more than it has room for.
class TExchangeStripTest : public VehicleSaveTest {
 protected:
  void SetUp() override {
    VehicleSaveTest::SetUp();
    const std::string inbox = ReceivedFolder();
    FWidgets = std::make_unique<TTestWidgets>();   // widgets once the application is
    FStripText = ExchangeStrip(*FWidgets);
    ASSERT_NE(FStripText, nullptr);
    FCalculator.Result = FixedResult(2, false);
    ASSERT_EQ(DisputeOneAfterAnother(*FForm->PacketExchange, inbox, 5).size(), 5u) << Log();
    FStrip = FForm->findChild<QScrollArea*>("PacketExchangeArea");
    ASSERT_NE(FStrip, nullptr);
    FForm->PageControl->setCurrentWidget(FForm->DynamicTabSheet);
    FForm->show();
  }
  std::unique_ptr<TTestWidgets> FWidgets;   // outlives the window, which the base fixture frees
  QLabel* FStripText = nullptr;
  QScrollArea* FStrip = nullptr;
};

// The strip of disputed records at the height the main window gives the measuring window (its
// designed and least height) and above it: the reading keeps its least height and every measuring
// control stays whole in the window; the strip shows whole lines and scrolls to its last one.
TEST_F(TExchangeStripTest, TheExchangeStripNeverTakesTheReadingOrAMeasuringControlOutOfSight) {
  TMeasuringForm& form = *FForm;
  QLabel* label = FStripText;
  QScrollArea* area = FStrip;
  const struct {
    QSize Size;
    bool Scrolls;
  } cases[] = {{{400, 200}, true}, {{260, 200}, true}, {{800, 700}, false}};
  for (const auto& c : cases) {
    form.resize(c.Size);
    QCoreApplication::processEvents();
    const QRect window = form.rect();
    EXPECT_GE(form.IndicatorPaintBox->height(), TMeasuringForm::IndicatorMinHeight) << c.Size.width() << "x" << c.Size.height();
    for (QWidget* control : std::initializer_list<QWidget*>{form.ScalesInfoPanel, form.PageControl, form.DistanceTrackBar, form.DynamicSaveButton}) {
      const QRect at(control->mapTo(&form, QPoint(0, 0)), control->size());
      EXPECT_TRUE(window.contains(at)) << control->objectName().toStdString() << " at " << c.Size.width() << "x" << c.Size.height();
      EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->objectName().toStdString();
    }
    EXPECT_FALSE(area->isHidden());
    const int line = label->fontMetrics().lineSpacing(), edges = label->margin();
    EXPECT_GE(area->height(), edges + line) << "one line at least";
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_EQ(bar->maximum() > 0, c.Scrolls) << c.Size.width() << "x" << c.Size.height();
    if (c.Scrolls) {
      EXPECT_EQ((area->height() - edges) % line, 0) << "whole lines: " << area->height();
      bar->setValue(bar->maximum());
      EXPECT_EQ(label->height() - bar->value(), area->viewport()->height()) << "the count, the last line, comes into sight";
    }
  }
}

// The strip is fitted against the scales line as the window wraps it, whether that takes more
// lines than the line's size hint says or fewer: the strip takes the whole lines the reading's
// least height, the scales line and the measuring controls leave, no more (the window would grow
// past the height it is given) and no fewer (a line of the strip would be hidden for nothing).
TEST_F(TExchangeStripTest, TheExchangeStripTakesTheLinesTheWrappedScalesLineLeaves) {
  TMeasuringForm& form = *FForm;
  QLabel* label = FStripText;
  QScrollArea* area = FStrip;
  for (const QSize size : {QSize(300, 320), QSize(400, 300), QSize(600, 360)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    form.resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(form.size(), size) << "the window keeps the size it is given";
    const int scalesLine = form.ScalesInfoPanel->heightForWidth(form.width());
    ASSERT_NE(scalesLine, form.ScalesInfoPanel->sizeHint().height()) << "the line wraps otherwise than its hint";
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "more to tell than there is room for";
    const int others = TMeasuringForm::IndicatorMinHeight + scalesLine +
                       form.findChild<QWidget*>("SeparatorPanel")->height() +
                       form.PageControl->minimumSizeHint().height();
    const int line = label->fontMetrics().lineSpacing();
    EXPECT_LE(others + area->height(), size.height()) << "the strip fits beside the rest";
    EXPECT_GT(others + area->height() + line, size.height()) << "a further whole line of the strip would fit";
  }
}
