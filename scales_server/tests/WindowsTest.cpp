// The windows of pelosrv, offscreen.
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "scales_server/Calibration.h"
#include "scales_server/Debug.h"
#include "scales_server/InformForm.h"
#include "scales_server/MainForm.h"
#include "scales_server/PropertiesForm.h"
#include "scales_server/TestClientForm.h"
#include "scales_server/tests/QtPump.h"
#include "tools/scales_sim/ScalesSim.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace pelo;
using platform::FromQString;
using platform::ToQString;
namespace fs = std::filesystem;

namespace {

// One QApplication for the whole test process, made on the first call and never deleted. argc and
// argv are static because Qt needs them valid for the application's lifetime.
QApplication& App() {
  static int argc = 1;
  static char name[] = "pelo_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Binary mode keeps CR LF line ends unchanged for exact comparisons.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh program folder per test. The destructor puts the working folder back before it
// removes the program folder, also when a failed ASSERT ended the test early.
class TFolderTest : public ::testing::Test {
protected:
  fs::path FFolder;
  // Taken when the fixture is constructed, before SetUp or the test can change folders.
  const fs::path FWorkingFolder = fs::current_path();
  ~TFolderTest() override {
    // Errors are collected, not thrown: an exception escaping a destructor would end the whole
    // process.
    std::error_code ignored;
    fs::current_path(FWorkingFolder, ignored);
    fs::remove_all(FFolder, ignored);
  }
  // Makes the program folder the working folder until the test ends.
  bool EnterFolder() {
    std::error_code error;
    fs::current_path(FFolder, error);
    return !error;
  }
  // RLK_WM_NAMESPACE gets a value with the process id in it, so two test processes never share it.
  // RLK_PELO_CALIBRATION points at a path that does not exist. The program log is sent into the
  // fresh folder.
  void SetUp() override {
    App();
    std::string ns = "ui" + std::to_string(getpid());
    setenv("RLK_WM_NAMESPACE", ns.c_str(), 1);
    setenv("RLK_PELO_CALIBRATION", "/nonexistent/calibration", 1);
    FFolder = MakeTestFolder("pelo-ui");
    ProgramLog().SetFileName((FFolder / "pelosrv").string());
  }
  // The forms take the program folder as a prefix, so it ends with a slash.
  std::string Folder() const { return FFolder.string() + "/"; }
  void WriteIni(const std::string& text) { std::ofstream(FFolder / "pelosrv.ini", std::ios::binary) << text; }
  // The settings window on a file with a port this machine lacks and a hand-edited key.
  std::unique_ptr<TPropertiesForm> MakeSettingsForm(IServerNotify& notify) {
    // The ports are written out of numeric order, and COM=200 has no [ports] entry, so the
    // list-order and missing-port tests have something to find.
    WriteIni("[param]\nCOM=200\nTimeout=777\n[ports]\n10=/dev/pelo-a\n2=/dev/pelo-b\n1=/dev/pelo-c\n");
    return std::make_unique<TPropertiesForm>(notify, Folder());
  }
  // The scales on port 7: the pty linked as "scales" in the folder, with more [param] lines.
  void WriteScalesIni(pelosim::TPtyPair& pty, const std::string& moreParams = "") {
    const std::string link = (FFolder / "scales").string();
    // LinkAs makes the path a link to the pty, and [ports] then names it as port 7. The extra
    // lines land inside [param], before [ports].
    pty.LinkAs(link);
    WriteIni("[param]\nCOM=7\n" + moreParams + "[ports]\n7=" + link + "\n");
  }
};

// Records states and notices in arrival order; axle and vehicle notices are ignored.
struct TNotices : IServerNotify {
  std::vector<std::pair<int, std::string>> Notices;
  std::vector<int> States;
  void NotifyAxle(int, uint32_t, uint32_t, uint8_t, uint32_t) override {}
  void NotifyState(int s) override { States.push_back(s); }
  void NotifyNotice(int f, const std::string& t) override { Notices.emplace_back(f, t); }
  void NotifyVehicleFixed(uint32_t) override {}
};

}  // namespace

TEST(InformFormTest, NavyWindowFadingLinesAndTheFadeStateMachine) {
  App();
  TInformForm form;
  EXPECT_EQ(form.size(), QSize(345, 192));
  // A line stays white up to index 6 and fades toward the navy background after it, reaching it at
  // index 11. Indices beyond stay navy.
  EXPECT_EQ(TInformForm::LineColor(0), QColor(255, 255, 255));
  EXPECT_EQ(TInformForm::LineColor(6), QColor(255, 255, 255));
  EXPECT_EQ(TInformForm::LineColor(8), QColor(191, 191, 223));
  EXPECT_EQ(TInformForm::LineColor(11), QColor(0, 0, 128));   // the twelfth line: background
  EXPECT_EQ(TInformForm::LineColor(20), QColor(0, 0, 128));   // clamped, never an invalid colour
  QImage image = form.grab().toImage();
  EXPECT_EQ(image.pixelColor(340, 180), QColor(0, 0, 128));

  form.ApplyNotice(NOTICE_CLEAR | NOTICE_FADE_IN | NOTICE_SHOW | NOTICE_TEXT, "Подключение к весам...");
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(form.Lines().size(), 1u);
  EXPECT_EQ(form.Lines()[0], "Подключение к весам...");
  EXPECT_TRUE(form.Animating());
  // Twelve ticks take the fade from 0 to its top, where the step drops to 0.
  for (int i = 0; i < 12; ++i) form.FadeTick();
  EXPECT_EQ(form.FadeLevel(), 1.0);
  EXPECT_EQ(form.FadeStep(), 0.0);
  EXPECT_TRUE(form.Animating());   // at the top the timer goes on
  // NOTICE_HIDE hides the window at once while the fade-out still runs. Without NOTICE_CLEAR, the
  // text is added as a second line.
  form.ApplyNotice(NOTICE_FADE_OUT | NOTICE_HIDE | NOTICE_TEXT, "Весы подключены");
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Lines().size(), 2u);
  for (int i = 0; i < 12; ++i) form.FadeTick();
  EXPECT_EQ(form.FadeLevel(), 0.0);
  EXPECT_FALSE(form.Animating());
  // CR LF inside a notice splits it into separate lines.
  form.ApplyNotice(NOTICE_CLEAR | NOTICE_TEXT, "a\r\nb");
  EXPECT_EQ(form.Lines(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TFolderTest, PortsAreListedInTextualOrderAndAMissingPortIsReplacedForThisRun) {
  TNotices notices;
  auto form = MakeSettingsForm(notices);
  auto* combo = form->findChild<QComboBox*>("COMCmbBox");
  ASSERT_TRUE(combo);
  int i1 = combo->findText("COM1"), i10 = combo->findText("COM10"), i2 = combo->findText("COM2");
  ASSERT_GE(i1, 0);
  // Names sort as text, so COM10 falls between COM1 and COM2.
  EXPECT_LT(i1, i10);
  EXPECT_LT(i10, i2);
  // Port 200 is not listed, so for this run the setting takes the data of the first listed port.
  EXPECT_EQ(form->Settings().Scales.COM, combo->itemData(0).toInt());   // COM200 is not there
  EXPECT_EQ(FromQString(form->findChild<QLabel*>("ConParamLbl")->text()), "отключены");
}

TEST_F(TFolderTest, TheDoubleHitControlsFollowTheCheckBoxAndMarkTheTabUntilApplied) {
  TNotices notices;
  auto form = MakeSettingsForm(notices);
  auto* save = form->findChild<QPushButton*>("SaveBtn");
  auto* check = form->findChild<QCheckBox*>("DoubleAxleCheckBox");
  auto* t1 = form->findChild<QSpinBox*>("DoubleAxleT1Edit");
  auto* t2Label = form->findChild<QLabel*>("DoubleAxleT2Lbl");
  auto* tabs = form->findChild<QTabWidget*>("PageControl");
  ASSERT_TRUE(save && check && t1 && t2Label && tabs);
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(t1->isEnabled());
  EXPECT_FALSE(t2Label->isEnabled());
  EXPECT_EQ(FromQString(tabs->tabText(1)), "Параметры");
  // Checking the box enables the double-hit controls and the save button, and marks tab 1 with a
  // star until the change is saved.
  check->setChecked(true);
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(t1->isEnabled());
  EXPECT_TRUE(t2Label->isEnabled());
  EXPECT_EQ(FromQString(tabs->tabText(1)), "Параметры*");
  save->click();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(FromQString(tabs->tabText(1)), "Параметры");
}

TEST_F(TFolderTest, ApplyWritesTheFileAtOnceAndKeepsThePortAndTheHandEditedKeys) {
  TNotices notices;
  auto form = MakeSettingsForm(notices);
  auto* save = form->findChild<QPushButton*>("SaveBtn");
  auto* check = form->findChild<QCheckBox*>("DoubleAxleCheckBox");
  auto* t1 = form->findChild<QSpinBox*>("DoubleAxleT1Edit");
  ASSERT_TRUE(save && check && t1);
  check->setChecked(true);
  t1->setValue(95);
  save->click();
  std::string ini = ReadFile(FFolder / "pelosrv.ini");
  EXPECT_NE(ini.find("COM=200\r\n"), std::string::npos) << ini;   // the configured port, not this run's
  EXPECT_NE(ini.find("DoubleAxle=1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("DoubleAxleT1=95\r\n"), std::string::npos) << ini;
  // Timeout=777, a key the form does not edit, survives the save as written.
  EXPECT_NE(ini.find("Timeout=777\r\n"), std::string::npos) << ini;
}

TEST_F(TFolderTest, ShiftF1ShowsTelemetryAndAHiddenParametersTabStaysHidden) {
  TNotices notices;
  auto form = MakeSettingsForm(notices);
  auto* tabs = form->findChild<QTabWidget*>("PageControl");
  ASSERT_TRUE(tabs);
  QKeyEvent shiftF1(QEvent::KeyPress, Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_EQ(tabs->count(), 2);
  // Shift+F1 adds the telemetry tab as a third tab.
  QApplication::sendEvent(form.get(), &shiftF1);
  EXPECT_EQ(tabs->count(), 3);
  EXPECT_EQ(FromQString(tabs->tabText(2)), "Телеметрия");
  form->ShowGUI(1);
  // ShowGUI(1) takes the tab holding the double-hit box out of the widget, leaving two tabs.
  // ShowGUI(0) afterwards does not bring it back.
  EXPECT_EQ(tabs->indexOf(form->findChild<QWidget*>("DoubleAxleCheckBox")->parentWidget()), -1);
  EXPECT_EQ(tabs->count(), 2);
  form->ShowGUI(0);
  EXPECT_EQ(tabs->count(), 2);
}

TEST_F(TFolderTest, APortThatCannotBeOpenedEndsDisconnectedWithTheReason) {
  TNotices notices;
  auto form = MakeSettingsForm(notices);
  form->Connect();
  ASSERT_TRUE(PumpUntil([&] { return notices.Notices.size() >= 3; }));
  // The attempt reports connecting, then disconnected, with three notices. The first is the
  // connecting text, the second a clear and fade-out with no text, the third the reason. The
  // reason must start with the fixed prefix, which rfind at position 0 checks.
  EXPECT_EQ(notices.States, (std::vector<int>{SCALES_CONNECTING, SCALES_DISCONNECTED}));
  using TNotice = std::pair<int, std::string>;
  EXPECT_EQ(notices.Notices[0], (TNotice{NOTICE_CLEAR | NOTICE_FADE_IN | NOTICE_SHOW | NOTICE_TEXT, "Подключение к весам..."}));
  EXPECT_EQ(notices.Notices[1], (TNotice{NOTICE_CLEAR | NOTICE_FADE_OUT | NOTICE_HIDE, ""}));   // no text, no text flag
  EXPECT_EQ(notices.Notices[2].first, NOTICE_SHOW | NOTICE_TEXT);
  EXPECT_EQ(notices.Notices[2].second.rfind("Не удаётся открыть порт весов", 0), 0u) << notices.Notices[2].second;
  // UpdateStatus refreshes the label, which shows the disconnected text again.
  form->UpdateStatus();
  EXPECT_EQ(FromQString(form->findChild<QLabel*>("ConParamLbl")->text()), "отключены");
}

// A test that stops at a failed ASSERT inside the program folder leaves through the fixture's
// destructor only: the next tests must not run in a removed folder.
TEST(TFolderFixtureTest, TheWorkingFolderComesBackWhenATestEndsInsideTheProgramFolder) {
  // A concrete fixture, since TestBody is pure in ::testing::Test, that runs SetUp and enters the
  // folder outside the test runner. Leaving the block destroys it, and that destructor is the only
  // cleanup it gets.
  struct TProbe : TFolderTest {
    void TestBody() override {}
    fs::path Enter() {
      SetUp();
      return EnterFolder() ? fs::current_path() : fs::path();
    }
  };
  const fs::path before = fs::current_path();
  fs::path inside;
  {
    TProbe probe;
    inside = probe.Enter();
  }
  EXPECT_FALSE(inside.empty());
  EXPECT_NE(inside, before);
  // The old folder is current again and the program folder is gone, through the destructor alone.
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(inside));
}

TEST(VehicleFormTest, AxleSpeedAndSpacing) {
  // The expected values agree with 600 / 300 × 3.6 = 7.2 and 7.2 / 3.6 × 500 = 1000; a time of 0
  // gives speed 0.
  EXPECT_NEAR(AxleSpeed(600, 300), 7.2, 1e-12);
  EXPECT_EQ(AxleSpacing(7.2, 7.2, 500), 1000);
  EXPECT_EQ(AxleSpeed(600, 0), 0);
}

TEST_F(TFolderTest, TestClientJournalAgainstTheSimulator) {
  pelosim::TPtyPair pty;
  WriteScalesIni(pty);
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.SetRegime(1);
  // The test client's own ini supplies the platform width and vehicle A1, which the vehicle form
  // then shows.
  std::ofstream(FFolder / "pelosrv_test.ini", std::ios::binary) << "[config]\r\nPlatformWidth=600\r\n[vehicles]\r\n0=A1\r\n";
  // Started from another folder: everything the test client writes lands in the program folder.
  const fs::path elsewhere = FFolder / "started-here";
  fs::create_directories(elsewhere);
  std::error_code entered;
  // The working folder moves to an empty subfolder, so anything written relative to it would show
  // up there.
  fs::current_path(elsewhere, entered);
  ASSERT_FALSE(entered);
  {
    TMainForm main(TStartMode::Test, Folder());
    // The Test start mode opens a test client that logs in by itself; the wait ends once it exists
    // and is the core's only client.
    ASSERT_TRUE(PumpUntil([&] { return main.TestClient() && main.Core().Clients().size() == 1; }));
    TTestClientForm& client = *main.TestClient();
    client.findChild<QPushButton*>("ConnectBtn")->click();
    auto* status = client.findChild<QLabel*>("StatusLbl");
    ASSERT_TRUE(PumpUntil([&] { return FromQString(status->text()) == "весы подключены"; }));
    client.findChild<QRadioButton*>("DynamicItem")->click();
    // Choosing the dynamic regime makes the simulator see command 4.
    ASSERT_TRUE(PumpUntil([&] { return sim.CountCommand(4) > 0; }));
    client.OpenVehicleForm();
    TVehicleForm& vehicle = *client.Vehicle();
    EXPECT_EQ(FromQString(vehicle.findChild<QLineEdit*>("PlatformWidthEdit")->text()), "600");
    EXPECT_EQ(FromQString(vehicle.findChild<QComboBox*>("VehicleCmbBox")->currentText()), "A1");
    vehicle.findChild<QLineEdit*>("RemEdit")->setText("7.2");
    // Three axles are pushed, the first with T1 0 and the others with T1 500. The form's total of
    // 18000 is 5000 + 6000 + 7000, and the journal shows the first weight as 5000.
    for (auto [w, t1] : {std::pair{5004.0, 0}, {6000.0, 500}, {7000.0, 500}}) {
      pelosim::TAxleEvent a;
      a.Weight = w;
      a.T1 = static_cast<uint16_t>(t1);
      a.T2 = 300;
      sim.PushAxle(a);
    }
    ASSERT_TRUE(PumpUntil([&] { return vehicle.AxleCount() == 3; }));
    EXPECT_EQ(vehicle.Total(), 18000);
    // Saving with the backward direction journals the axles numbered from 3 down to 1 and empties
    // the form.
    vehicle.findChild<QRadioButton*>("BackwardItem")->setChecked(true);
    vehicle.findChild<QPushButton*>("SaveBtn")->click();
    EXPECT_EQ(vehicle.AxleCount(), 0);
    ASSERT_TRUE(PumpUntil([&] { return sim.CountCommand(6) == 1; }));   // CMD_AUX on the reset

    // ten axles: the tenth saves the first nine as one vehicle
    vehicle.findChild<QRadioButton*>("ForwardItem")->setChecked(true);
    // Each axle weighs 1000 with T1 100. The tenth arrives after nine, which are saved as one
    // vehicle, so one axle of 1000 is left.
    for (int i = 0; i < 10; ++i) vehicle.AddAxle(1000, 100, 300);
    EXPECT_EQ(vehicle.AxleCount(), 1);
    EXPECT_EQ(vehicle.Total(), 1000);
    client.findChild<QAction*>("LogSaveMI")->trigger();  // "Журнал" -> "Сохранить"
    bool saved = false;
    for (auto& e : fs::directory_iterator(FFolder)) saved |= e.path().filename().string().rfind("log_", 0) == 0;
    EXPECT_TRUE(saved) << "the message list is saved into the program folder";
  }
  std::vector<std::string> lines;
  std::string text = ReadFile(FFolder / "journal.log");
  // Keeps only CR LF lines longer than 13 characters with ':' at index 2 and a two-space gap, and
  // takes the text after the gap.
  for (size_t i = 0, e; (e = text.find("\r\n", i)) != std::string::npos; i = e + 2) {
    std::string line = text.substr(i, e - i);
    size_t body = line.find("  ");
    if (line.size() > 13 && line[2] == ':' && body != std::string::npos) lines.push_back(line.substr(body + 2));
  }
  // A header line, three backward axles and nine forward ones.
  ASSERT_GE(lines.size(), 4u + 9u);
  EXPECT_EQ(lines[0], "\t ТС \t ход ТС \t №оси \t напрвление \t примечание \t вес \t T1 \t T2 \t V \t L \t");
  // Axle 3 is the first one pushed, read as 5000 with T1 0. The spacing is 0 there and 1000 for T1
  // 500, matching AxleSpacing(7.2, 7.2, 500).
  EXPECT_EQ(lines[1], "\tA1\tназад\t3\tнапр. 1\t7.2\t5000\t0\t300\t7.2\t0\t600\t");
  EXPECT_EQ(lines[2], "\tA1\tназад\t2\tнапр. 1\t7.2\t6000\t500\t300\t7.2\t1000\t600\t");
  EXPECT_EQ(lines[3], "\tA1\tназад\t1\tнапр. 1\t7.2\t7000\t500\t300\t7.2\t1000\t600\t");
  // The first forward axle has spacing 0 although its T1 is 100. The ninth's 200 stands to 100 as
  // 1000 does to 500.
  EXPECT_EQ(lines[4], "\tA1\tвперёд\t1\tнапр. 1\t7.2\t1000\t100\t300\t7.2\t0\t600\t");
  EXPECT_EQ(lines[12], "\tA1\tвперёд\t9\tнапр. 1\t7.2\t1000\t100\t300\t7.2\t200\t600\t");
  std::string testIni = ReadFile(FFolder / "pelosrv_test.ini");
  EXPECT_NE(testIni.find("PlatformWidth=600\r\n"), std::string::npos) << testIni;
  bool savedMemo = false;
  for (auto& e : fs::directory_iterator(FFolder)) savedMemo |= e.path().filename().string().rfind("log_", 0) == 0;
  EXPECT_TRUE(savedMemo);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written into the working folder";
}

TEST_F(TFolderTest, ASilentLineReconnectsUntilDisconnectStopsIt) {
  pelosim::TPtyPair pty;
  // Short timeouts and a simulator that stays silent make each attempt time out.
  WriteScalesIni(pty, "Timeout=200\nSynhTimeout=60\nByteTimeout=30\n");
  pelosim::TScalesSimulator sim(pty.MasterFd());
  sim.Silence(60000);
  TNotices notices;
  TPropertiesForm form(notices, Folder());
  form.Connect();
  ASSERT_TRUE(PumpUntil([&] { return notices.States.size() >= 3; }));
  for (int s : notices.States) EXPECT_EQ(s, 2);   // "Весы не отвечают." and connecting again
  bool reasonShown = false;
  for (auto& n : notices.Notices) reasonShown |= n == std::pair<int, std::string>{NOTICE_SHOW | NOTICE_TEXT, "Весы не отвечают."};
  EXPECT_TRUE(reasonShown);
  size_t before = notices.States.size();
  form.Connect();   // already connecting: nothing
  EXPECT_EQ(notices.States.size(), before);
  form.Disconnect();
  // Disconnect ends the retries: the last state is 0 and the wish to connect is cleared.
  ASSERT_TRUE(PumpUntil([&] { return notices.States.back() == 0; }));
  EXPECT_EQ(form.GetState(), 0);
  EXPECT_FALSE(form.Scales().ConnectWanted());
}

TEST_F(TFolderTest, TheLogLevelOfTheFileIsKeptAsItIs) {
  // level 2 (debug lines, no trace) checks the box but must not become 100
  for (int level : {0, 2, 100}) {
    WriteIni("[debug]\nlevel=" + std::to_string(level) + "\n");
    {
      TNotices notices;
      TPropertiesForm form(notices, Folder());
      // The form takes the level unchanged, hands it to the program log, and checks the box for
      // any non-zero level.
      EXPECT_EQ(form.Settings().Level, level);
      EXPECT_EQ(ProgramLog().Level(), level);
      EXPECT_EQ(form.findChild<QCheckBox*>("DebugCheckBox")->isChecked(), level != 0);
    }
    // The ini was written with LF ends, so a level line ending in CR LF shows the file was saved
    // again, still with the same level.
    EXPECT_NE(ReadFile(FFolder / "pelosrv.ini").find("level=" + std::to_string(level) + "\r\n"), std::string::npos);
  }
  // The log level is process-wide, so it is reset for the tests that follow.
  ProgramLog().SetLevel(0);
}

TEST_F(TFolderTest, AConnectWhileTheScalesAreBeingDisconnectedIsNotLost) {
  pelosim::TPtyPair pty;
  WriteScalesIni(pty);
  pelosim::TScalesSimulator sim(pty.MasterFd());
  TNotices notices;
  TPropertiesForm form(notices, Folder());
  form.Connect();
  ASSERT_TRUE(PumpUntil([&] { return form.GetState() == SCALES_CONNECTED; }));
  // the last client disconnects and another one connects before the thread has ended the line
  int polls = sim.CountCommand(1);
  form.Disconnect();
  form.Connect();
  // The wait ends on either outcome: the line dropped, or more than five further polls of command
  // 1 while connected. Only the second passes.
  ASSERT_TRUE(PumpUntil([&] {
    return form.GetState() == SCALES_DISCONNECTED ||
           (sim.CountCommand(1) > polls + 5 && form.GetState() == SCALES_CONNECTED);
  }));
  EXPECT_EQ(form.GetState(), SCALES_CONNECTED);
  EXPECT_TRUE(form.Scales().ConnectWanted());
  form.Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return form.GetState() == SCALES_DISCONNECTED; }));
}

TEST_F(TFolderTest, AClientBackBeforeTheServerClosedKeepsItWithoutAQuestion) {
  int asked = 0;
  // The prompt handler counts questions and answers no; the previous handler comes back at the
  // end.
  auto previous = platform::SetPromptHandler([&](const platform::TPromptRequest&) {
    ++asked;
    return false;
  });
  {
    TMainForm main(TStartMode::Start, Folder());
    uint32_t result = 0;
    main.Core().Dispatch(WM_PELO_LOGIN, 11, 0, result);
    main.Core().Dispatch(WM_PELO_LOGOUT, 11, 0, result);   // the last one: the server is to close
    main.Core().Dispatch(WM_PELO_LOGIN, 12, 0, result);    // a new one came before it did
    // Gives the queued close step its chance to run, waiting briefly each round.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(asked, 0);   // no question on a post where nobody may be there to answer it
    // Client 12 is the one entry left.
    EXPECT_EQ(main.Core().Clients().size(), 1u);
  }
  platform::SetPromptHandler(previous);
}

TEST_F(TFolderTest, ADoubleClickOnTheWeightFixesItAsTheMenuDoes) {
  std::vector<std::pair<uint32_t, uint32_t>> got;
  platform::TQtMsgDispatcher dispatcher;
  // A message window receives whatever the client sends, records each message and answers 0.
  platform::TMsgWindow server(dispatcher, [&](uint32_t m, uint32_t w, uint32_t) {
    got.emplace_back(m, w);
    return 0u;
  });
  TTestClientForm client(server.Handle(), Folder());
  auto* weight = client.findChild<QLabel*>("WeightLbl");
  ASSERT_TRUE(weight);
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(weight, &click);
  // A double click on the weight label sends WM_PELO_GET_PARAM with PARAM_CMD_FIX_WEIGHT, and the
  // answer 0 reaches the log.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{WM_PELO_GET_PARAM, PARAM_CMD_FIX_WEIGHT}}));
  std::string log = FromQString(client.findChild<QPlainTextEdit*>("LogMemo")->toPlainText());
  EXPECT_NE(log.find(" 0 кг"), std::string::npos) << log;
  client.findChild<QPlainTextEdit*>("LogMemo")->clear();   // nothing to save at the end
}

TEST_F(TFolderTest, ThePropertiesButtonOpensTheSettingsAsAClientRequestDoes) {
  TMainForm main(TStartMode::Debug, Folder());
  main.show();
  auto* props = main.findChild<QPushButton*>("PropertiesBtn");
  ASSERT_TRUE(props);
  // The button takes the same path as a client's open-GUI request: the settings window shows and
  // the memo gets an open GUI line.
  props->click();
  EXPECT_TRUE(main.Manager().Form().isVisible());
  std::string memo = FromQString(main.findChild<QPlainTextEdit*>("LogMemo")->toPlainText());
  EXPECT_NE(memo.find(" open GUI"), std::string::npos) << memo;
  main.Manager().Form().hide();
}

TEST_F(TFolderTest, ThePortListIsReadAgainWhenItDropsDown) {
  WriteIni("[param]\nCOM=2\n[ports]\n10=/dev/pelo-a\n2=/dev/pelo-b\n1=/dev/pelo-c\n");
  TNotices notices;
  TPropertiesForm form(notices, Folder());
  auto* combo = form.findChild<QComboBox*>("COMCmbBox");
  ASSERT_TRUE(combo);
  combo->clear();   // as if the list were from before an adapter was plugged in
  // Opening the drop-down reads [ports] again, refilling at least its three entries, and COM2 from
  // the settings is selected again.
  combo->showPopup();
  combo->hidePopup();
  EXPECT_GE(combo->count(), 3);
  EXPECT_EQ(FromQString(combo->currentText()), "COM2");
  EXPECT_EQ(form.Settings().Scales.COM, 2);
}
