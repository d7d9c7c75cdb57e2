// Static weighing in the measuring window, attached to a stand-in scales server that answers the
// weight poll, on a real journal database: the stability test as a table and through the poll,
// the fix-block and time-out sequences, back steps and the axle limits, the save of a new record
// and of a control weighing attached to a stored record, a save that fails, and the static
// measuring page offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/Utf8.h"
#include "core/shell/WorkForm.h"
#include "database/entities/DESession.h"
#include "database/tests/FaultVfs.h"
#include "journal/record/tests/JournalFixture.h"
#include "platform/tests/RuntimeNamespace.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/MeasuringHost.h"
#include "station/weighing/ScalesClient.h"
#include "station/weighing/StaticMeasuringForm.h"
#include "station/weighing/StaticWeighing.h"
#include "station/packets/PacketExchange.h"
#include "scales_server/PeloMessages.h"
#include "station/weighing/tests/FakePeloServer.h"
#include "station/tests/EventPump.h"

namespace {

class TTestHost : public TMeasuringHost {
 public:
  bool HasRight(int right) const override { return !Denied.count(right); }
  std::set<int> Denied;   // rights the user logged in lacks (6 static, 7 dynamic regime)
  TDECondition* Condition() const override { return nullptr; }
  const IClock& Clock() const override { return TestClock; }
  mutable TManualClock TestClock{46000.5, 100000};
};

// A page that opens the static measuring page and records what it gets back.
class TParentPage : public TEmbeddedForm {
 public:
  std::vector<int> Results;
  void ChildClosed(int result) override { Results.push_back(result); }
};

class StaticWeighingTest : public TJournalFixture {
 protected:
  TRuntimeNamespace FNamespace{"sw" + std::to_string(getpid())};
  std::unique_ptr<TFakePeloServer> FServer;
  TTestHost FHost;
  std::unique_ptr<TSubscriber> FSubscriber;
  std::unique_ptr<TMeasuringForm> FForm;

  void SetUp() override {
    TJournalFixture::SetUp();
    Options.ExeDir = FFolder.File("");
    Options.AlwaysShowIsTC = false;
    Logger.SetFileName(FFolder.File("rlk"));
    FServer = std::make_unique<TFakePeloServer>();
    ASSERT_TRUE(FServer->CaptionTaken());
    FSubscriber = std::make_unique<TSubscriber>();
  }
  void TearDown() override {
    FForm.reset();
    FSubscriber.reset();
    FServer.reset();
    Logger.SetFileName("");
    TJournalFixture::TearDown();
  }

  // The window, attached and connected in the static regime, its settings read from rlk.ini.
  void Open() {
    FForm = std::make_unique<TMeasuringForm>(&FHost);
    ASSERT_TRUE(FForm->IsServerAttached()) << FForm->StartupError;
    FForm->Subscribe(FSubscriber.get());
    FForm->ConnectScales();
    ASSERT_TRUE(PumpUntil([&] { return FForm->IsScalesConnected(); }));
    ASSERT_EQ(FForm->GetRegime(), 2);
    ASSERT_TRUE(FForm->StaticTimer->isActive());
    FForm->WeightSamples.clear();   // real ticks may have polled while connecting
    QCoreApplication::sendPostedEvents();
    FSubscriber->Got.clear();
  }
  // One poll of the weight, ms after the one before.
  void Poll(int kg, int ms = 200) {
    FServer->SetWeight(kg);
    FHost.TestClock.AdvanceMs(static_cast<uint32_t>(ms));
    FForm->StaticTimerTimer();
  }
  // A fix of the weight on the scales now, through the button.
  void Fix(int kg) {
    Poll(kg, 1200);
    ASSERT_TRUE(FForm->FixButton->isEnabled()) << kg;
    FForm->FixButton->click();
  }
  std::string Log() { return ReadFileBytes(FFolder.Path() / "rlk.log"); }
  // A dynamic axle report as the server posts it, T1 ms after the one before.
  void DynamicAxle(int kg, int t1) {
    FHost.TestClock.AdvanceMs(static_cast<uint32_t>(t1));
    const pelo::TAxleParams p = pelo::PackAxle(kg, 300, static_cast<uint32_t>(t1), 1);
    FForm->OnServerMessage(pelo::WM_PELO_AXLE, p.WParam, p.LParam);
  }
  // Keeps the vehicles the window closes instead of storing them.
  std::vector<TClosedVehicle>& KeepClosed() {
    FClosed.clear();
    FForm->SaveClosedVehicle = [this](TClosedVehicle& v) { FClosed.push_back(v); };
    return FClosed;
  }
  std::vector<TClosedVehicle> FClosed;
};

std::vector<int> Weights(const TClosedVehicle& v) {
  std::vector<int> w;
  for (const TAxle& a : v.Axles) w.push_back(a.Weight);
  return w;
}

// ---- the stability test ----

TEST(StabilityTest, TheSpreadOfTheLastKSamplesAgainstThePercentOfTheirMean) {
  struct Case {
    const char* Name;
    int Time, Interval;
    double Percent;
    std::deque<int> Samples;
    int StaticWeight;
    bool Stable;
    size_t Kept;
  } cases[] = {
      {"1 % of 10008 is 100.08 > 50", 1000, 200, 1.0, {10000, 10040, 9990, 10010, 10000}, 10000, true, 5},
      {"0.5 % is 50.04 > 50", 1000, 200, 0.5, {10000, 10040, 9990, 10010, 10000}, 10000, true, 5},
      {"0.4 % is 40.03", 1000, 200, 0.4, {10000, 10040, 9990, 10010, 10000}, 10000, false, 5},
      {"four of five samples", 1000, 200, 1.0, {10040, 9990, 10010, 10000}, 10000, false, 4},
      {"older samples are dropped", 1000, 200, 1.0, {500, 30000, 10000, 10040, 9990, 10010, 10000}, 10000, true, 5},
      {"the reading itself widens the spread", 1000, 200, 1.0, {10000, 10000, 10000, 10000, 10000}, 10200, false, 5},
      {"k = 1 is never stable", 300, 200, 1.0, {10000, 10000}, 10000, false, 1},
      {"k = 0 is never stable", 100, 200, 1.0, {10000}, 10000, false, 1},
      {"time 0: the test is off", 0, 200, 1.0, {1, 2, 3}, 10000, true, 1},
      {"percent 0: the test is off", 1000, 200, 0.0, {1, 50000}, 10000, true, 2},
      {"negative percent: off", 1000, 200, -1.0, {1, 2, 3, 4, 5, 50000}, 10000, true, 5},
      {"equal spread is not stable", 400, 200, 1.0, {9950, 10050}, 10050, false, 2},
  };
  for (Case& c : cases) {
    EXPECT_EQ(UpdateDamping(c.Samples, c.StaticWeight, c.Time, c.Interval, c.Percent), c.Stable) << c.Name;
    EXPECT_EQ(c.Samples.size(), c.Kept) << c.Name;
  }
  // while the test is off the list stays at one sample, poll after poll
  std::deque<int> samples;
  for (int i = 0; i < 1000; ++i) {
    samples.push_back(i);
    UpdateDamping(samples, 0, 0, 200, 0);
  }
  EXPECT_EQ(samples.size(), 1u);
}

TEST_F(StaticWeighingTest, TheFixButtonWaitsForAStableReadingThroughThePoll) {
  IniFile->WriteInteger("config", "DampingTime", 1000);
  IniFile->WriteString("config", "DampingPercent", "0,5");   // as the options page writes it here
  IniFile->WriteInteger("param", "ScaleQuery", 200);
  Open();
  const int readings[] = {10000, 10040, 9990, 10010, 10000, 10300, 10000, 10000, 10000, 10000};
  const bool enabled[] = {false, false, false, false, true, false, false, false, false, false};
  for (size_t i = 0; i < std::size(readings); ++i) {
    Poll(readings[i], 1200);
    EXPECT_EQ(FForm->Stable, enabled[i]) << "poll " << i;
    EXPECT_EQ(FForm->FixButton->isEnabled(), enabled[i]) << "poll " << i;
    EXPECT_LE(FForm->WeightSamples.size(), 5u);
  }
  Poll(10000, 1200);
  EXPECT_TRUE(FForm->FixButton->isEnabled()) << "the jump has left the window";
  // a window of one sample never settles
  IniFile->WriteInteger("config", "DampingTime", 300);
  for (int i = 0; i < 10; ++i) Poll(10000, 1200);
  EXPECT_FALSE(FForm->FixButton->isEnabled());
  EXPECT_EQ(FForm->WeightSamples.size(), 1u);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(FSubscriber->Count(5), 21) << "every poll is announced";
}

TEST_F(StaticWeighingTest, FixBlockAndTimeOutSequences) {
  enum TStep { PollW, FixW };
  struct Step {
    TStep Kind;
    int Ms, Weight;
    bool FixEnabled;   // after the step
  };
  struct Case {
    const char* Name;
    bool Block;
    int Timeout;
    std::vector<Step> Steps;
  } cases[] = {
      {"blocked until the weight was 0", true, 1000,
       {{PollW, 1200, 5000, true}, {FixW, 0, 0, false}, {PollW, 1500, 7000, false}, {PollW, 3000, 7000, false},
        {PollW, 200, 0, false}, {PollW, 200, 6000, true}, {FixW, 0, 0, false}, {PollW, 200, -10, false},
        {PollW, 200, 6500, false}, {PollW, 900, 6500, false},   // a negative reading does not unblock
        {PollW, 200, 0, false}, {PollW, 200, 6500, true}}},
      {"free again after the time-out", false, 1000,
       {{PollW, 1200, 5000, true}, {FixW, 0, 0, false}, {PollW, 500, 7000, false}, {PollW, 500, 7000, false},
        {PollW, 1, 7000, true}, {FixW, 0, 0, false}, {PollW, 1001, 0, false}, {PollW, 1, 8000, true}}},
      {"a zero time-out: the next poll", false, 0,
       {{PollW, 1, 5000, true}, {FixW, 0, 0, false}, {PollW, 1, 5000, true}}},
      {"no weight, no fix", false, 1000, {{PollW, 1200, 0, false}, {PollW, 1200, -40, false}}},
  };
  for (const Case& c : cases) {
    IniFile->WriteBool("config", "StaticFixBlock", c.Block);
    IniFile->WriteInteger("config", "StaticFixTimeout", c.Timeout);
    Open();
    int fixed = 0;
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& s = c.Steps[i];
      if (s.Kind == FixW) {
        ASSERT_TRUE(FForm->FixButton->isEnabled()) << c.Name << " step " << i;
        FForm->FixButton->click();
        ++fixed;
      } else {
        Poll(s.Weight, s.Ms);
      }
      EXPECT_EQ(FForm->FixButton->isEnabled(), s.FixEnabled) << c.Name << " step " << i;
    }
    EXPECT_EQ(FForm->GetAxleCount(), fixed) << c.Name;
    FForm->AxlePath->DropAll();
    FForm.reset();
  }
}

// A server that stops answering while a fixed axle stands on the scales reads as no weight, not
// as a platform emptied: with the fix block on, that axle cannot be fixed a second time when the
// server answers again; only a reported 0 kg frees the button.
TEST_F(StaticWeighingTest, ASilentServerDoesNotLiftTheFixBlock) {
  IniFile->WriteBool("config", "StaticFixBlock", true);
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  FForm->Client().QueryTimeoutMs = 100;
  Fix(6000);
  ASSERT_FALSE(FForm->FixButton->isEnabled());
  FServer->SetHung(true);
  Poll(6000);
  ASSERT_TRUE(FForm->Client().Silent());
  Poll(6000, 1200);   // a probe, unanswered too
  EXPECT_FALSE(FForm->FixButton->isEnabled());
  EXPECT_EQ(FForm->GetStaticWeight(), 0) << "no weight from a server that does not answer";
  FServer->SetHung(false);
  Poll(6000, 1200);   // the probe is answered: the same axle still stands there
  ASSERT_FALSE(FForm->Client().Silent());
  EXPECT_EQ(FForm->GetStaticWeight(), 6000);
  Poll(6000, 1200);
  EXPECT_FALSE(FForm->FixButton->isEnabled()) << "the fixed axle again";
  Poll(0);
  Poll(7000, 1200);
  EXPECT_TRUE(FForm->FixButton->isEnabled());
  EXPECT_EQ(FForm->GetAxleCount(), 1);
  FForm->AxlePath->DropAll();
}

// The scales reconnect while the server hangs, so what it offers is unknown; meanwhile the
// static regime was taken away. Once the server answers again, be it the static poll or any
// message of its own, the window asks again and its regime follows: dynamic, without waiting for
// the next change of the scales' state.
TEST_F(StaticWeighingTest, CapabilitiesChangedWhileTheServerHungMoveTheRegimeOnceItAnswers) {
  const struct {
    const char* Name;
    bool ByPoll;
  } cases[] = {{"the static poll answered", true}, {"a message of the server", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FServer->SetParam(pelo::PARAM_CAN_STATIC, 1);
    Open();
    FForm->Client().QueryTimeoutMs = 100;
    FServer->SetHung(true);
    FForm->OnScalesState(pelo::SCALES_CONNECTED);   // the line came back; the queries go unanswered
    ASSERT_TRUE(FForm->CapabilitiesUnknown);
    ASSERT_EQ(FForm->GetRegime(), 2) << "the regime known before stays";
    FServer->SetParam(pelo::PARAM_CAN_STATIC, 0);
    FServer->SetHung(false);
    FServer->Clear();
    FHost.TestClock.AdvanceMs(1200);   // a probe is due
    if (c.ByPoll) {
      Poll(0);
    } else {
      FForm->OnServerMessage(pelo::WM_PELO_VEHICLE_FIXED, 0, 0);
    }
    EXPECT_TRUE(PumpUntil([&] { return !FForm->CapabilitiesUnknown; }));
    EXPECT_FALSE(FForm->CanStatic);
    EXPECT_EQ(FForm->GetRegime(), 1);
    const auto regimes = FServer->Got(pelo::WM_PELO_CHANGE_REGIME);
    ASSERT_FALSE(regimes.empty());
    EXPECT_EQ(regimes.back().LParam, RegimeToWire(1));
    EXPECT_EQ(FForm->PageControl->currentWidget(), FForm->DynamicTabSheet);
    FForm.reset();
  }
}

TEST_F(StaticWeighingTest, FixedAxlesTakenBackAndTheLimitsOfTheQueue) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  struct Case {
    int Reset;
    std::vector<bool> BackAfterEachUndo;   // after each "назад", from one fix of two axles
  } cases[] = {{1, {false}}, {0, {}}, {2, {true, false}}};
  for (const Case& c : cases) {
    IniFile->WriteInteger("config", "ResetAxleEnabled", c.Reset);
    Open();
    Fix(6000);
    Fix(7000);
    EXPECT_EQ(FForm->StaticBackButton->isEnabled(), c.Reset > 0) << c.Reset;
    for (size_t i = 0; i < c.BackAfterEachUndo.size(); ++i) {
      FForm->StaticBackButton->click();
      EXPECT_EQ(FForm->StaticBackButton->isEnabled(), c.BackAfterEachUndo[i]) << c.Reset << " undo " << i;
    }
    const int left = 2 - static_cast<int>(c.BackAfterEachUndo.size());
    EXPECT_EQ(FForm->GetAxleCount(), left) << c.Reset;
    EXPECT_EQ(FForm->GetAxleWeight(0), left > 0 ? 6000 : 0) << c.Reset;
    if (c.Reset > 0) {
      Fix(7100);   // each fix gives the back steps anew
      EXPECT_TRUE(FForm->StaticBackButton->isEnabled()) << c.Reset;
      EXPECT_EQ(FForm->GetAxleWeight(FForm->GetAxleCount() - 1), 7100);
    }
    FForm->StaticBackButton->setEnabled(false);
    FForm->StaticBackButtonClick();
    EXPECT_GE(FForm->GetAxleCount(), 1) << "a disabled back button takes nothing";
    FForm->AxlePath->DropAll();
    FForm.reset();
  }
  // nine axles at most; one axle alone cannot be saved
  IniFile->WriteInteger("config", "ResetAxleEnabled", 1);
  Open();
  Fix(4000);
  EXPECT_FALSE(FForm->StaticSaveButton->isEnabled()) << "one axle";
  for (int i = 1; i < 9; ++i) {
    Fix(4000 + i);
    EXPECT_TRUE(FForm->StaticSaveButton->isEnabled()) << i + 1 << " axles";
  }
  Poll(5000, 1200);
  EXPECT_FALSE(FForm->FixButton->isEnabled()) << "a ninth fixed axle ends the fixing";
  EXPECT_TRUE(FForm->FixAllowed) << "though the reading would allow it";
  EXPECT_EQ(FForm->GetAxleWeight(8), 4008);
  EXPECT_EQ(FForm->GetAxleWeight(9), 0) << "an index equal to the count";
  EXPECT_EQ(FForm->GetAxleWeight(-1), 0);
  FForm->StaticCancelButtonClick();
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(FSubscriber->Got.back(), (std::pair<int, int>{4, 0}));
  EXPECT_EQ(Sql("SELECT count(*) FROM slog WHERE event_id = 12 AND details LIKE '4008 %'"), "1")
      << "each fix is in the event log with its weight";
  EXPECT_EQ(Sql("SELECT count(*) FROM slog WHERE event_id = 15"), "3") << "one event per back step above";
}

// ---- saving ----

TEST_F(StaticWeighingTest, ANewStaticRecordIsSavedWithItsToleranceAndAnnounced) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  IniFile->WriteInteger("config", "ScalesType", 1);
  Open();
  const TDateTime first = FHost.TestClock.Now() + 1200 / MsPerDay;
  Fix(4999);
  Fix(5000);
  Fix(12000);
  const int before = Count("journal");
  FForm->StaticSaveButton->click();
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  QCoreApplication::sendPostedEvents();
  ASSERT_FALSE(FSubscriber->Got.empty());
  const auto [code, id] = FSubscriber->Got.back();
  EXPECT_EQ(code, 1);
  ASSERT_GT(id, 0);
  const std::string row = Sql("SELECT j.vtype, j.axle_count, m.type, m.total_weight, m.total_error, m.axle_weight, "
                              "m.axle_error, m.time_stamp = j.time_stamp, j.measurement2_id IS NULL FROM journal j "
                              "JOIN measurement m ON m.id = j.measurement1_id WHERE j.id = " + std::to_string(id));
  EXPECT_EQ(row, "?3|3|0|21999|0|[4999,5000,12000]|[20,40,40]|1|1");
  EXPECT_EQ(Sql("SELECT time_stamp FROM journal WHERE id = " + std::to_string(id)),
            FormatDateTime("YYYY-MM-DD HH:NN:SS", first)) << "the first axle's time";
  EXPECT_EQ(Sql("SELECT group_concat(event_id) FROM slog WHERE event_id IN (12, 13, 16)"), "12,12,12,16");
  EXPECT_GE(FCalculator.Calls, 1) << "the save runs the calculation";
  EXPECT_FALSE(FForm->StaticSaveButton->isEnabled());
  EXPECT_EQ(FForm->GetRegime(), 2);
}

TEST_F(StaticWeighingTest, AControlWeighingIsAttachedToTheStoredRecord) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  const int stored = InsertWeighed(5, true);
  const std::string before = Sql("SELECT measurement1_id, photo1_id, photo2_id FROM journal WHERE id = " +
                                 std::to_string(stored));
  Open();
  FForm->RequestRegime(1);
  ASSERT_EQ(FForm->GetRegime(), 1);
  TWorkForm work;
  auto* parent = new TParentPage;
  work.ShowEmbeddedForm(parent);
  StartStaticMeasuringPage(*parent, stored, 3, "A123BC77", "1-2", FForm.get());
  ASSERT_TRUE(StaticMeasuringForm);
  EXPECT_EQ(FForm->GetRegime(), 2) << "the guided weighing asks for the static regime";
  EXPECT_EQ(FForm->ControlAxleCount, 3);
  EXPECT_EQ(FForm->ControlJournalId, stored);
  EXPECT_FALSE(FForm->CanSetRegime(1)) << "no regime change during a guided weighing";
  FForm->PageControl->setCurrentWidget(FForm->DynamicTabSheet);
  EXPECT_EQ(FForm->PageControl->currentWidget(), FForm->StaticTabSheet) << "nor a page change";
  EXPECT_TRUE(FForm->StaticCancelButton->isEnabled());
  Fix(7000);
  Fix(8000);
  EXPECT_FALSE(FForm->StaticSaveButton->isEnabled()) << "two of three";
  Fix(9000);
  Poll(9000, 1200);
  EXPECT_FALSE(FForm->FixButton->isEnabled()) << "the fix stops at the expected count";
  ASSERT_TRUE(FForm->StaticSaveButton->isEnabled());
  FForm->StaticSaveButton->click();
  EXPECT_EQ(Sql("SELECT count(*) FROM journal"), "1") << "attached, not a new record";
  EXPECT_EQ(Sql("SELECT measurement1_id, photo1_id, photo2_id FROM journal"), before)
      << "the first weighing and the photos stay when the control weighing has none";
  EXPECT_EQ(Sql("SELECT m.type, m.axle_weight, m.total_weight, j.measurement_id = j.measurement2_id, j.vtype FROM "
                "journal j JOIN measurement m ON m.id = j.measurement2_id"),
            "0|[7000,8000,9000]|24000|1|1-1.T3");
  EXPECT_EQ(Sql("SELECT v.reg_number FROM journal j JOIN vehicle v ON v.id = j.automobile_id"), "A123BC77");
  EXPECT_EQ(Sql("SELECT group_concat(event_id) FROM slog WHERE event_id IN (12, 13, 16)"), "13,13,13,16")
      << "control axles, then the saved measurement";
  // the guided weighing ended: back to the regime it started from; the page finished with the id
  EXPECT_EQ(FForm->ControlAxleCount, 0);
  EXPECT_EQ(FForm->ControlJournalId, 0);
  EXPECT_EQ(FForm->ControlNumber, "");
  EXPECT_EQ(FForm->ControlVehicleType, "");
  EXPECT_EQ(FForm->GetRegime(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !parent->Results.empty(); }));
  EXPECT_EQ(parent->Results, std::vector<int>{stored});
  EXPECT_TRUE(PumpUntil([&] { return StaticMeasuringForm == nullptr; })) << "the page is gone";
  // the next weighing is a vehicle of its own again
  FForm->RequestRegime(2);
  Fix(5000);
  Fix(5500);
  FForm->StaticSaveButton->click();
  EXPECT_EQ(Sql("SELECT count(*), max(vtype) FROM journal"), "2|?2");
  EXPECT_EQ(Sql("SELECT m.axle_weight FROM journal j JOIN measurement m ON m.id = j.measurement2_id"),
            "[7000,8000,9000]") << "the control weighing stays as it was";
}

TEST_F(StaticWeighingTest, AGuidedNewRecordTakesTheChosenTypeAndACancelReturnsZero) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  TWorkForm work;
  auto* parent = new TParentPage;
  work.ShowEmbeddedForm(parent);
  // cancelled: nothing stored, the page finishes with 0
  StartStaticMeasuringPage(*parent, 0, 2, "", "11", FForm.get());
  Fix(3000);
  ASSERT_TRUE(FForm->StaticCancelButton->isEnabled());
  FForm->StaticCancelButton->click();
  ASSERT_TRUE(PumpUntil([&] { return parent->Results.size() == 1; }));
  EXPECT_EQ(parent->Results[0], 0);
  EXPECT_EQ(Count("journal"), 0);
  EXPECT_EQ(FForm->ControlAxleCount, 0);
  EXPECT_TRUE(FForm->CanSetRegime(1));
  // saved: a new record of the chosen type
  StartStaticMeasuringPage(*parent, 0, 2, "", "11", FForm.get());
  Fix(3000);
  Fix(3500);
  FForm->StaticSaveButton->click();
  ASSERT_TRUE(PumpUntil([&] { return parent->Results.size() == 2; }));
  ASSERT_GT(parent->Results[1], 0);
  EXPECT_EQ(Sql("SELECT vtype, axle_count, measurement2_id IS NULL FROM journal WHERE id = " +
                std::to_string(parent->Results[1])),
            "11|2|1");
  // without a work area the weighing does not start and the opener is answered at once
  TParentPage loose;
  StartStaticMeasuringPage(loose, 0, 2, "", "11", FForm.get());
  EXPECT_EQ(loose.Results, std::vector<int>{0});
  EXPECT_EQ(FForm->ControlAxleCount, 0);
}

TEST_F(StaticWeighingTest, AFailedSaveRollsBackLogsTheVehicleAndTheNextOneSaves) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  Fix(6100);
  const TDateTime firstTime = FHost.TestClock.Now();
  Fix(9250);
  FDb.Execute("CREATE TRIGGER refuse BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
  const int measurements = Count("measurement");
  try {
    FForm->StaticSaveButtonClick();
    FAIL() << "the save must throw";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("planted failure"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Count("measurement"), measurements) << "rolled back";
  EXPECT_EQ(Count("journal"), 0);
  EXPECT_EQ(FForm->GetAxleCount(), 0) << "the axles have left the queue";
  // the lost vehicle in the log at error level: its time, type code and axle weights
  const std::string log = Log();
  const size_t at = log.find(ToUtf8("ТС не записано в журнал (") );
  ASSERT_NE(at, std::string::npos) << log;
  // SQLite's message (with its statement) may run over several lines; the vehicle ends in "кг"
  const std::string line = log.substr(at, log.find(ToUtf8(" кг"), at) + 5 - at);
  for (const std::string& part : {std::string("planted failure"), FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", firstTime),
                                  ToUtf8("тип ТС ?2"), ToUtf8("осей 2"), ToUtf8("6100 9250 кг")})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  // the connection is not left inside a transaction: the next vehicle saves and commits
  FDb.Execute("DROP TRIGGER refuse");
  Fix(5000);
  Fix(5100);
  FForm->StaticSaveButtonClick();
  EXPECT_EQ(Sql("SELECT count(*) FROM journal"), "1") << "committed, seen from another connection";
  EXPECT_EQ(Sql("SELECT count(*) FROM slog WHERE event_id = 16"), "1") << "the event log is written";
}

// The disk full when a static vehicle or a control weighing is saved: each is kept, the weighing
// goes on, and each reaches its record once the disk takes it.
TEST_F(StaticWeighingTest, StaticSavesTheDiskRefusesAreKeptAndStoredOnceItTakesThem) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  const int stored = InsertWeighed(5, true);
  FDb.OpenFile(FFile, false, faultvfs::Name());
  FDb.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
  struct TClear {
    ~TClear() { faultvfs::Clear(); }
  } clear;
  Open();
  FForm->UnsavedRetryTimer->setInterval(3600 * 1000);   // the test tries again itself
  Fix(6100);
  Fix(9250);
  faultvfs::FailFrom(1, SQLITE_FULL);
  ASSERT_NO_THROW(FForm->StaticSaveButtonClick());
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  EXPECT_EQ(FForm->UnsavedVehicles.Count(), 1);
  EXPECT_FALSE(FForm->UnsavedVehiclesLabel->isHidden());
  // a control weighing of the stored record, its save while the disk is full again
  faultvfs::Clear();
  FForm->StartControlWeighing(stored, 2, "", "");
  Fix(7000);
  Fix(8000);
  faultvfs::FailFrom(1, SQLITE_FULL);
  try {
    FForm->StaticSaveButtonClick();
  } catch (const std::exception& e) {
    // the end of the guided weighing writes the change of regime into the shift's events
    EXPECT_NE(std::string(e.what()).find("SQLITE_FULL"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FForm->UnsavedVehicles.Count(), 2);
  EXPECT_EQ(FForm->ControlAxleCount, 0) << "the guided weighing ends as saved";
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(FSubscriber->Saved(), (std::vector<int>{0, 0}));
  EXPECT_EQ(Count("journal"), 1);
  faultvfs::Clear();
  EXPECT_EQ(FForm->UnsavedVehicles.Retry(), 2);
  EXPECT_TRUE(FForm->UnsavedVehiclesLabel->isHidden());
  const int created = FDb.ExecuteScalar("SELECT max(id) FROM journal");
  EXPECT_EQ(FDb.ExecuteQuery("SELECT group_concat(x, ' ') FROM (SELECT j.id || ':' || m1.axle_weight || ':' || "
                             "coalesce(m2.axle_weight, '-') AS x FROM journal j JOIN measurement m1 ON "
                             "m1.id = j.measurement1_id LEFT JOIN measurement m2 ON m2.id = j.measurement2_id "
                             "ORDER BY j.id)")
                .TextColumn(0),
            std::to_string(stored) + ":[8000,8100,8200,8300,8400]:[7000,8000] " + std::to_string(created) +
                ":[6100,9250]:-");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(FSubscriber->Saved(), (std::vector<int>{0, 0, created, stored}));
}

// ---- regime changes, reconnections and failures around a weighing ----

TEST_F(StaticWeighingTest, AChangeOfUserLeavesNoAxlesOfTheOldRegimeBehind) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  Fix(6100);
  const TDateTime firstTime = FHost.TestClock.Now();
  Fix(9250);
  QCoreApplication::sendPostedEvents();
  FSubscriber->Got.clear();
  // a user without the static regime logs in: the fixed axles are dropped, the vehicle logged
  FHost.Denied = {6};
  FForm->RefreshRegime();
  EXPECT_EQ(FForm->GetRegime(), 1);
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  const std::string log = Log();
  const size_t at = log.find(ToUtf8("ТС не записано в журнал (смена режима взвешивания): "));
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(ToUtf8("время " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", firstTime) +
                            ", тип ТС ?2, осей 2, нагрузки на оси 6100 9250 кг"), at),
            std::string::npos)
      << log;
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(FSubscriber->Has(3)) << "the queue changed";
  // F12 saves nothing (before, the detector's empty result met the static axles and crashed)
  FForm->SaveVehicle();
  EXPECT_EQ(Count("journal"), 0);
  // the next dynamic vehicle holds its own axles only
  std::vector<TClosedVehicle>& closed = KeepClosed();
  DynamicAxle(5000, 0);
  DynamicAxle(7000, 1000);
  FForm->SaveVehicle();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(Weights(closed[0]), (std::vector<int>{5000, 7000}));

  // pending dynamic axles close as their own vehicle when the regime goes
  FHost.Denied = {};
  DynamicAxle(8000, 60000);
  DynamicAxle(8100, 1000);
  FHost.Denied = {7};
  FForm->RefreshRegime();
  EXPECT_EQ(FForm->GetRegime(), 2);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(Weights(closed[1]), (std::vector<int>{8000, 8100}));
  EXPECT_EQ(closed[1].ClosedBy, TClosedBy::Time);
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  EXPECT_FALSE(FForm->VehicleDetectorTimer->isActive());

  // a guided weighing in progress ends as cancelled: its page closes with 0
  FHost.Denied = {};
  TWorkForm work;
  auto* parent = new TParentPage;
  work.ShowEmbeddedForm(parent);
  StartStaticMeasuringPage(*parent, 0, 2, "", "11", FForm.get());
  Fix(3000);
  FHost.Denied = {6};
  FForm->RefreshRegime();
  EXPECT_EQ(FForm->GetRegime(), 1);
  EXPECT_EQ(FForm->ControlAxleCount, 0);
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !parent->Results.empty(); }));
  EXPECT_EQ(parent->Results, std::vector<int>{0});
  EXPECT_NE(Log().find(ToUtf8("тип ТС 11, осей 1, нагрузки на оси 3000 кг")), std::string::npos) << Log();
  EXPECT_EQ(Count("journal"), 0);
}

// ---- the shift of a vehicle ----

// The window's shift on the window's clock, in place of the fixture's for one case.
class TShiftOnTheHostsClock {
 public:
  TShiftOnTheHostsClock(TWorkContext& context, const IClock& clock) : FContext(context), FOld(context.Session), Session(&clock) {
    context.Session = &Session;
  }
  ~TShiftOnTheHostsClock() { FContext.Session = FOld; }
  TShiftOnTheHostsClock(const TShiftOnTheHostsClock&) = delete;
  TShiftOnTheHostsClock& operator=(const TShiftOnTheHostsClock&) = delete;

 private:
  TWorkContext& FContext;
  TDESession* FOld;

 public:
  TDESession Session;
};

// A vehicle belongs to the shift its first axle was weighed in, whenever it is saved: its record,
// its «измерение сохранено в БД» event with that shift's operator, and that shift's count; the
// shift open at the save gets none of them, however many shifts opened between and whatever the
// clock did; so do its axles, those after the change too. Every row still verifies.
TEST_F(StaticWeighingTest, AVehicleSavedAfterAChangeOfOperatorStaysInTheShiftItWasWeighedIn) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  TShiftOnTheHostsClock shift(FContext, FHost.TestClock);
  TDESession& session = shift.Session;
  ASSERT_TRUE(session.OpenChosen(2, 0, 0));
  Open();
  constexpr TDateTime Minute = 1.0 / 1440;
  struct {
    const char* Name;
    int Changes;             // openings between the first axle and the save
    TDateTime ClockStep;     // the clock's step before the first of them
    bool InMotion;
  } cases[] = {
      {"one change, static", 1, Minute, false},
      {"one change, in motion", 1, Minute, true},
      {"seventeen changes", 17, Minute, false},
      {"seventeen changes, in motion", 17, Minute, true},
      {"the clock set back an hour before the change", 1, -60 * Minute, false},
      {"the clock set back, in motion", 1, -60 * Minute, true},
      {"no change", 0, Minute, false},
  };
  int user = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FHost.Denied = {c.InMotion ? 6 : 7};
    FForm->RefreshRegime();
    ASSERT_EQ(FForm->GetRegime(), c.InMotion ? 1 : 2);
    const int weighedIn = session.Id;
    const int weighedBy = session.User.Id;
    if (c.InMotion) DynamicAxle(6000, 60000);
    else Fix(6000);
    FHost.TestClock.Set(FHost.TestClock.Now() + c.ClockStep);
    for (int k = 0; k < c.Changes; ++k) {
      user = 3 - user;
      ASSERT_TRUE(session.OpenChosen(user, 0, static_cast<int>(TSessionEndCause::Closed)));
      FHost.TestClock.Set(FHost.TestClock.Now() + Minute);
    }
    const int openAtSave = session.Id;
    if (c.InMotion) {
      DynamicAxle(7000, 1000);
      FForm->SaveVehicle();
    } else {
      Fix(9000);
      FForm->StaticSaveButton->click();
    }
    const std::string shiftOf = std::to_string(weighedIn);
    EXPECT_EQ(Sql("SELECT session_id FROM journal ORDER BY id DESC LIMIT 1"), shiftOf);
    EXPECT_EQ(Sql("SELECT session_id || ' ' || user_id FROM slog WHERE event_id = 16 ORDER BY id DESC LIMIT 1"),
              shiftOf + " " + std::to_string(weighedBy));
    if (openAtSave != weighedIn) {
      EXPECT_EQ(Sql("SELECT cnt_measurement FROM session WHERE id = " + std::to_string(openAtSave)), "0");
    }
  }
  // every shift's count, events and records agree
  EXPECT_EQ(Sql("SELECT count(*) FROM session s WHERE cnt_measurement != (SELECT count(*) FROM journal j WHERE "
                "j.session_id = s.id) OR cnt_measurement != (SELECT count(*) FROM slog e WHERE e.event_id = 16 AND "
                "e.session_id = s.id)"),
            "0");
  // and so do its axles: the count, the axle events and the records' axles (a change between a
  // vehicle's axles split them over two shifts)
  EXPECT_EQ(Sql("SELECT group_concat(s.id || ':' || s.cnt_axle || '/' || (SELECT count(*) FROM slog e WHERE e.event_id "
                "IN (11, 12, 13, 14) AND e.session_id = s.id) || '/' || (SELECT coalesce(sum(j.axle_count), 0) FROM "
                "journal j WHERE j.session_id = s.id), ' ') FROM session s WHERE s.cnt_axle != (SELECT count(*) FROM slog "
                "e WHERE e.event_id IN (11, 12, 13, 14) AND e.session_id = s.id) OR s.cnt_axle != (SELECT "
                "coalesce(sum(j.axle_count), 0) FROM journal j WHERE j.session_id = s.id)"),
            "");
  EXPECT_EQ(Sql("SELECT count(*) FROM journal"), std::to_string(std::size(cases)));
  session.CheckIntegrity();
  EXPECT_EQ(session.CheckResultRow.DisplayText, "нарушений не найдено");
  EXPECT_EQ(session.BadShiftsRow.DisplayText, "0");
}

// A shift opened while the scales stay connected counts their time, in their regime, from its
// opening: a new shift and one continued after a break alike.
TEST_F(StaticWeighingTest, AShiftOpenedWhileTheScalesAreConnectedCountsTheirTimeFromItsOpening) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  TShiftOnTheHostsClock shift(FContext, FHost.TestClock);
  TDESession& session = shift.Session;
  ASSERT_TRUE(session.OpenChosen(2, 0, 0));
  Open();   // connected, static
  constexpr TDateTime Minute = 1.0 / 1440;
  auto row = [this](int id) {
    return Sql("SELECT time_total || '|' || time_scales || '|' || time_scales_stat || '|' || time_scales_dyn FROM "
               "session WHERE id = " + std::to_string(id));
  };
  const int first = session.Id;
  FHost.TestClock.Set(FHost.TestClock.Now() + 30 * Minute);
  // another operator, a new shift: ten minutes static, then five in motion
  ASSERT_TRUE(session.OpenChosen(1, 0, static_cast<int>(TSessionEndCause::Break)));
  const int second = session.Id;
  FHost.TestClock.Set(FHost.TestClock.Now() + 10 * Minute);
  FHost.Denied = {6};
  FForm->RefreshRegime();
  ASSERT_EQ(FForm->GetRegime(), 1);
  FHost.TestClock.Set(FHost.TestClock.Now() + 5 * Minute);
  // the first operator back: his shift goes on in motion for seven minutes
  ASSERT_TRUE(session.OpenChosen(2, first, static_cast<int>(TSessionEndCause::Closed)));
  ASSERT_EQ(session.Id, first);
  FHost.TestClock.Set(FHost.TestClock.Now() + 7 * Minute);
  // the scales let go: the next shift counts no scales time
  FForm->DisconnectScales();
  ASSERT_TRUE(PumpUntil([&] { return !FForm->IsScalesConnected(); }));
  ASSERT_TRUE(session.OpenChosen(1, 0, static_cast<int>(TSessionEndCause::Closed)));
  const int third = session.Id;
  FHost.TestClock.Set(FHost.TestClock.Now() + 4 * Minute);
  session.Close(static_cast<int>(TSessionEndCause::Closed));
  EXPECT_EQ(row(second), "00:15:00|00:15:00|00:10:00|00:05:00");
  EXPECT_EQ(row(first), "00:37:00|00:37:00|00:30:00|00:07:00");
  EXPECT_EQ(row(third), "00:04:00|00:00:00|00:00:00|00:00:00");
}

TEST_F(StaticWeighingTest, AfterAReconnectionThePendingAxlesCloseByTheirOwnTimer) {
  IniFile->WriteInteger("param", "VehicleDistance", 1);   // 1 m; no platform width: a 1000 ms wait
  Open();
  FForm->RequestRegime(1);
  ASSERT_EQ(FForm->GetRegime(), 1);
  std::vector<TClosedVehicle>& closed = KeepClosed();
  DynamicAxle(6000, 0);
  DynamicAxle(9000, 300);
  ASSERT_TRUE(FForm->VehicleDetectorTimer->isActive());
  // the scales' line breaks and comes back: the server sets the same regime again
  FForm->OnServerMessage(pelo::WM_PELO_STATE, pelo::SCALES_CONNECTING, 0);
  FForm->OnServerMessage(pelo::WM_PELO_STATE, pelo::SCALES_CONNECTED, 0);
  ASSERT_TRUE(FForm->IsScalesConnected());
  EXPECT_EQ(FForm->GetRegime(), 1);
  EXPECT_EQ(FForm->GetAxleCount(), 2);
  EXPECT_TRUE(FForm->VehicleDetectorTimer->isActive()) << "the wait goes on";
  FHost.TestClock.AdvanceMs(1000);
  ASSERT_TRUE(PumpUntil([&] { return !closed.empty(); })) << "the window's own timer closes the vehicle";
  EXPECT_EQ(Weights(closed[0]), (std::vector<int>{6000, 9000}));
  // the next vehicle is one of its own
  DynamicAxle(5000, 20000);
  DynamicAxle(5100, 300);
  FForm->SaveVehicle();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(Weights(closed[1]), (std::vector<int>{5000, 5100}));
}

TEST_F(StaticWeighingTest, APacketImportedDuringAGuidedWeighingLeavesItsPageOpen) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  TWorkForm work;
  auto* parent = new TParentPage;
  work.ShowEmbeddedForm(parent);
  StartStaticMeasuringPage(*parent, 0, 2, "", "11", FForm.get());
  Fix(3000);
  // another post's record arrives and is announced to every subscriber
  TDEJournal received;
  FillWeighed(received, 5, 46000.25, false);
  FDb.Execute("BEGIN");
  received.InsertMeasured();
  FDb.Execute("COMMIT");
  ASSERT_TRUE(FForm->PacketExchange && FForm->PacketExchange->Imported);
  FForm->PacketExchange->Imported(received);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(FSubscriber->Saved(), std::vector<int>{received.Id}) << "the journal window hears of it";
  PumpFor(100);
  EXPECT_TRUE(parent->Results.empty()) << "the page does not finish with another record's id";
  ASSERT_TRUE(StaticMeasuringForm);
  EXPECT_EQ(StaticMeasuringForm->AxleWeights[0], 3000);
  // its own save ends it
  Fix(3500);
  FForm->StaticSaveButton->click();
  ASSERT_TRUE(PumpUntil([&] { return !parent->Results.empty(); }));
  ASSERT_EQ(parent->Results.size(), 1u);
  EXPECT_NE(parent->Results[0], received.Id);
  EXPECT_EQ(Sql("SELECT vtype FROM journal WHERE id = " + std::to_string(parent->Results[0])), "11");
}

TEST_F(StaticWeighingTest, AFailedStaticSaveEmptiesTheStaticPage) {
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  TWorkForm work;
  auto* parent = new TParentPage;
  work.ShowEmbeddedForm(parent);
  StartStaticMeasuringPage(*parent, 0, 2, "", "11", FForm.get());
  Fix(6100);
  Fix(9250);
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(StaticMeasuringForm);
  ASSERT_EQ(StaticMeasuringForm->AxleWeights, (std::vector<int>{6100, 9250}));
  FDb.Execute("CREATE TRIGGER refuse BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
  EXPECT_THROW(FForm->StaticSaveButtonClick(), std::exception);
  EXPECT_EQ(FForm->GetAxleCount(), 0);
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(StaticMeasuringForm);
  EXPECT_EQ(StaticMeasuringForm->NextAxle, 0) << "the page shows what is stored: nothing";
  EXPECT_EQ(StaticMeasuringForm->AxleWeights, (std::vector<int>{0, 0}));
  EXPECT_EQ(StaticMeasuringForm->Total, 0);
  EXPECT_TRUE(parent->Results.empty()) << "the weighing goes on";
  FDb.Execute("DROP TRIGGER refuse");
}

TEST_F(StaticWeighingTest, AnEventLogThatFailsAtShutdownIsLoggedAndTheServerStillHearsTheLogout) {
  Open();
  FServer->Clear();
  FDb.Execute("CREATE TRIGGER refuse BEFORE INSERT ON slog BEGIN SELECT RAISE(ABORT, 'planted failure'); END");
  FForm.reset();   // the disconnection's event cannot be written
  FDb.Execute("DROP TRIGGER refuse");
  const std::string log = Log();
  const size_t at = log.find(ToUtf8("Отключение от сервера весов при закрытии окна: "));
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("planted failure", at), std::string::npos) << log;
  EXPECT_TRUE(PumpUntil([&] {
    return FServer->Got(pelo::WM_PELO_DISCONNECT).size() == 1 && FServer->Got(pelo::WM_PELO_LOGOUT).size() == 1;
  }));
}

// ---- the static measuring page ----

class StaticPageTest : public StaticWeighingTest {};

TEST_F(StaticPageTest, GroupsFromTheTypeCodeTheLiveReadingAndThePicture) {
  struct Code {
    const char* Type;
    std::vector<int> Groups;
  } codes[] = {{"A12", {1, 2}}, {"1-1.T3", {1, 1, 3}}, {"?", {}}, {"22", {2, 2}}};
  for (const Code& c : codes) {
    TStaticMeasuringForm page(c.Type, nullptr);
    EXPECT_EQ(page.GroupSizes, c.Groups) << c.Type;
    int axles = 0;
    for (int g : c.Groups) axles += g;
    EXPECT_EQ(page.AxleWeights.size(), static_cast<size_t>(axles)) << c.Type;
  }
  struct Text {
    int Kg;
    const char* Shown;
  } texts[] = {{0, ""}, {-5, ""}, {1, "0.00"}, {6106, "6.11"}, {24650, "24.65"}};
  for (const Text& t : texts) EXPECT_EQ(TStaticMeasuringForm::WeightText(t.Kg), t.Shown) << t.Kg;

  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  TStaticMeasuringForm page("A12", FForm.get());
  EXPECT_EQ(page.TitleLabel->text().toStdString(), ToUtf8("Измерение в статическом режиме"));
  page.resize(640, 360);
  page.show();
  page.layout()->activate();
  Poll(6100);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(page.AxleWeights, (std::vector<int>{6100, 0, 0})) << "the live reading at the next axle";
  Fix(6100);
  Poll(9250, 200);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(page.NextAxle, 1);
  EXPECT_EQ(page.AxleWeights, (std::vector<int>{6100, 9250, 0}));
  EXPECT_EQ(page.GroupSums, (std::vector<int>{6100, 9250}));
  EXPECT_EQ(page.Total, 15350);

  const QImage& image = page.Render();
  ASSERT_FALSE(image.isNull());
  const TStaticMeasuringForm::TLayout l = page.Layout();
  auto cellColour = [&](int axle) { return image.pixel(l.CellLeft(axle) + 1, l.WeightsTop + 1); };
  EXPECT_EQ(cellColour(1), qRgb(0xFF, 0xFF, 0)) << "the next axle's cell is yellow";
  EXPECT_EQ(cellColour(0), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(cellColour(2), qRgb(0x80, 0x80, 0x80));
  auto barColour = [&](int axle) { return image.pixel(l.CellLeft(axle) + l.CellWidth / 2, l.BarsBottom - 2); };
  EXPECT_EQ(barColour(1), qRgb(0x80, 0x80, 0)) << "and its bar olive";
  EXPECT_EQ(barColour(0), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(barColour(2), qRgb(0xFF, 0xFF, 0xFF)) << "no weight, no bar";
  // a bar's height follows its weight on a scale of at least 10 t, with a grid line per tonne
  EXPECT_EQ(page.ScaleTonnes(), 10);
  const int span = l.BarsBottom - l.BarsTop;
  const int x0 = l.CellLeft(0) + l.CellWidth / 2;
  EXPECT_EQ(image.pixel(x0, l.BarsBottom - span * 6100 / 10000 + 2), qRgb(0x80, 0x80, 0x80));
  EXPECT_NE(image.pixel(x0, l.BarsBottom - span * 6100 / 10000 - 3), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(image.pixel(l.CellLeft(2) + 2, l.BarsBottom - span * 3 / 10), qRgb(0xC0, 0xC0, 0xC0)) << "the 3 t line";

  // taken back: the next axle is the first again
  FForm->StaticBackButton->click();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(page.NextAxle, 0);
  EXPECT_EQ(page.AxleWeights, (std::vector<int>{0, 0, 0}));
  const QImage& after = page.Render();
  EXPECT_EQ(after.pixel(page.Layout().CellLeft(0) + 1, page.Layout().WeightsTop + 1), qRgb(0xFF, 0xFF, 0));
  FForm->AxlePath->DropAll();
}

// Run by hand under Xvfb (--gtest_also_run_disabled_tests, QT_QPA_PLATFORM=xcb): a guided
// weighing of three axles with two fixed and the third on the scales, the measuring window
// beside the static page, saved as static-weighing.png into RLK_SCREENSHOT_DIR (default: the
// current folder).
TEST_F(StaticPageTest, DISABLED_Screenshot) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const std::string out = dir ? std::string(dir) + "/" : std::string();
  IniFile->WriteInteger("config", "StaticFixTimeout", 0);
  Open();
  TWorkForm work;
  auto* parent = new TParentPage;
  work.ShowEmbeddedForm(parent);
  StartStaticMeasuringPage(*parent, 0, 3, "", "1-2", FForm.get());
  Fix(6100);
  Fix(9250);
  Poll(8730);
  FForm->resize(416, 214);
  FForm->show();
  work.resize(640, 360);
  work.show();
  PumpUntil([] { return false; }, 500);
  QImage shot(416 + 8 + 640, 360, QImage::Format_RGB32);
  shot.fill(Qt::darkGray);
  {
    QPainter p(&shot);
    p.drawPixmap(0, 0, FForm->grab());
    p.drawPixmap(424, 0, work.grab());
  }
  EXPECT_TRUE(shot.save(QString::fromStdString(out + "static-weighing.png")));
  FForm->AxlePath->DropAll();
}

}  // namespace
