// Where pelosrv's notice box stands: on two offscreen screens of their own (the primary one
// 800 x 600, a second one 1366 x 768 to its right), the box is placed whole on the screen it is
// shown on and widened, as far as that screen allows, for its longest line; what is longer still
// wraps inside it.
#include "platform/QtWinMsg.h"
#include "platform/WinMsg.h"
#include "platform/QtText.h"
#include "scales_server/Debug.h"
#include "scales_server/InformForm.h"
#include "scales_server/MainForm.h"
#include "scales_server/PeloMessages.h"
#include "scales_server/ServerCore.h"
#include "scales_server/tests/QtPump.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

using namespace pelo;
using platform::ToQString;
namespace fs = std::filesystem;

namespace {

const QRect kPrimary(0, 0, 800, 600);
const QRect kSecond(800, 0, 1366, 768);

QApplication& App() {
  static QApplication* app = [] {
    // offscreen screens of a size the test chooses (a real display keeps its own: the screenshot)
    static const fs::path folder = MakeTestFolder("pelo-screens");
    static const std::string config = (folder / "screens.json").string();
    std::ofstream(config) << R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false, "screens": [)"
                             R"({"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96},)"
                             R"({"name": "second", "x": 800, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96}]})";
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
      qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
    static int argc = 1;
    static char name[] = "pelo_notice_tests";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    fs::remove_all(folder);
    return made;
  }();
  return *app;
}

const std::string kNoDevice =
    "Не удаётся открыть порт весов /dev/ttyUSB0: устройства нет (весы или переходник отключены).";

// The box stands whole in the free area of the screen, 4 pixels from its right edge when it fits,
// and every line it draws lies whole in its text area.
void ExpectWholeOn(const TInformForm& box, const QRect& available) {
  EXPECT_TRUE(available.contains(box.geometry())) << "box " << box.geometry().x() << "," << box.geometry().y() << " "
                                                  << box.width() << "x" << box.height();
  EXPECT_EQ(box.geometry().bottom(), available.bottom());
  EXPECT_GE(box.width(), 345);
  EXPECT_EQ(box.height(), 192);
  const QFontMetrics fm(box.font());
  const QRect text = box.TextRect();
  EXPECT_TRUE(box.rect().contains(text));
  for (size_t i = 0; i < box.Lines().size() && i < 3; ++i) {
    const QString line = ToQString(box.Lines()[box.Lines().size() - 1 - i]);
    const QRect drawn = box.LineRect(static_cast<int>(i));
    EXPECT_TRUE(text.contains(drawn)) << "line " << i << " whole in the text area";
    // rows of a whole line of text each (never overlapping), holding the line's width
    const int rows = drawn.height() / fm.height();
    EXPECT_EQ(rows * fm.height(), drawn.height()) << "line " << i;
    EXPECT_GE(rows * text.width(), fm.horizontalAdvance(line)) << "line " << i;
  }
}

class InformPlaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
  }
};

TEST_F(InformPlaceTest, TheBoxStandsWholeOnItsScreenAndWidensForALongLine) {
  struct TCase {
    const char* what;
    std::string text;
    QRect screen;
  } cases[] = {
      {"a short text keeps the designed size", "Подключение к весам...", kPrimary},
      {"the Linux device's reason, on the primary screen", kNoDevice, kPrimary},
      {"the Linux device's reason, on the second screen", kNoDevice, kSecond},
      {"longer than the primary screen", kNoDevice + " " + kNoDevice, kPrimary},
      {"a word longer than the screen", std::string(300, 'W'), kPrimary},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TInformForm box;
    box.move(c.screen.center());   // the screen it is to be shown on
    box.ApplyNotice(NOTICE_CLEAR | NOTICE_FADE_IN | NOTICE_SHOW, "");
    box.ApplyNotice(NOTICE_SHOW | NOTICE_TEXT, c.text);
    EXPECT_TRUE(box.isVisible());
    ExpectWholeOn(box, c.screen);
    const int needed = QFontMetrics(box.font()).horizontalAdvance(ToQString(c.text)) + 16;
    const int expected = needed <= 345 ? 345 : std::min(needed, c.screen.width() - 8);
    EXPECT_EQ(box.width(), expected) << "the designed width, one line, or as wide as the screen allows";
    EXPECT_EQ(box.geometry().right(), c.screen.right() - 4);
    box.HideNotice();
  }
}

// The box goes on standing whole when its screen is another at the next show, and when a longer
// line comes while it shows.
TEST_F(InformPlaceTest, ThePlaceIsTakenAgainAtEveryShowAndEveryNewLine) {
  TInformForm box;
  box.ApplyNotice(NOTICE_CLEAR | NOTICE_SHOW | NOTICE_TEXT, "Подключение к весам...");
  ExpectWholeOn(box, kPrimary);
  box.ApplyNotice(NOTICE_SHOW | NOTICE_TEXT, kNoDevice);   // shown already: the new line refits it
  ExpectWholeOn(box, kPrimary);
  box.ApplyNotice(NOTICE_HIDE, "");
  box.move(kSecond.right() - 100, kSecond.bottom() - 100);   // half over the second screen's edge
  box.ApplyNotice(NOTICE_SHOW, "");
  ExpectWholeOn(box, kSecond);
  box.ApplyNotice(NOTICE_CLEAR | NOTICE_TEXT, "Весы подключены");
  ExpectWholeOn(box, kSecond);
  EXPECT_EQ(box.size(), QSize(345, 192)) << "narrow again for a short text";
  box.HideNotice();
}

// pelosrv in a program folder of its own whose scales port names a device that is not there.
class TProgramFolder {
public:
  TProgramFolder() {
    setenv("RLK_WM_NAMESPACE", ("inform" + std::to_string(getpid())).c_str(), 1);
    setenv("RLK_PELO_CALIBRATION", "/nonexistent/calibration", 1);
    ProgramLog().SetFileName((Folder / "pelosrv").string());
    std::ofstream(Folder / "pelosrv.ini", std::ios::binary) << "[param]\nCOM=7\n[ports]\n7=" << Device << "\n";
  }
  ~TProgramFolder() {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  const fs::path Folder = MakeTestFolder("pelo-inform");
  const std::string Device = "/dev/pelo-inform-missing-" + std::to_string(getpid());
};

// A client logs in and connects; the box says why the port cannot be opened.
void ConnectAndWaitForTheReason(TMainForm& main, platform::THandle client, const std::string& device) {
  uint32_t result = 0;
  main.Core().Dispatch(WM_PELO_LOGIN, client, 0, result);
  main.Core().Dispatch(WM_PELO_CONNECT, client, 0, result);
  TInformForm& box = main.Inform();
  auto said = [&] {
    for (const std::string& line : box.Lines())
      if (line.find("Не удаётся открыть порт весов " + device) == 0) return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil([&] { return box.isVisible() && said(); }));
}

// The program's own box, told by the scales that their port cannot be opened.
TEST(InformPlaceProgramTest, ThePortThatCannotBeOpenedIsSaidWholeOnTheScreen) {
  App();
  TProgramFolder folder;
  platform::TQtMsgDispatcher dispatcher;
  platform::TMsgWindow client(dispatcher, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  TMainForm main(TStartMode::Start, folder.Folder.string() + "/");
  ConnectAndWaitForTheReason(main, client.Handle(), folder.Device);
  ExpectWholeOn(main.Inform(), kPrimary);
  uint32_t result = 0;
  main.Core().Dispatch(WM_PELO_LOGOUT, client.Handle(), 0, result);
  QCoreApplication::processEvents();
}

// Run by hand on a real display (under-openbox.sh 1366x768 ... --gtest_also_run_disabled_tests):
// the whole screen with the box saved as pelosrv-notice.png into RLK_SCREENSHOT_DIR (default:
// the working folder).
TEST(InformPlaceProgramTest, DISABLED_ScreenshotOfTheBox) {
  App();
  TProgramFolder folder;
  platform::TQtMsgDispatcher dispatcher;
  platform::TMsgWindow client(dispatcher, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  TMainForm main(TStartMode::Start, folder.Folder.string() + "/");
  ConnectAndWaitForTheReason(main, client.Handle(), folder.Device);
  TInformForm& box = main.Inform();
  box.ApplyNotice(NOTICE_SHOW | NOTICE_TEXT,
                  "Не удаётся открыть порт весов /dev/ttyUSB0: устройства нет (весы или переходник отключены).");
  PumpUntil([] { return false; }, 1500);
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const fs::path file = fs::path(dir ? dir : ".") / "pelosrv-notice.png";
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string())));
  std::cout << "box " << box.geometry().x() << "," << box.geometry().y() << " " << box.width() << "x" << box.height()
            << " on " << box.screen()->availableGeometry().width() << "x" << box.screen()->availableGeometry().height()
            << "\n";
  uint32_t result = 0;
  main.Core().Dispatch(WM_PELO_LOGOUT, client.Handle(), 0, result);
  QCoreApplication::processEvents();
}

}  // namespace
