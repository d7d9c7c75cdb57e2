// Run by hand under Xvfb (--gtest_also_run_disabled_tests): the main window while vehicles are
// weighed in motion (a stand-in scales server, axles posted as it would post them), with the
// journal, the measuring window, the last vehicle's and the last overloaded vehicle's schemas
// and the monitoring strip; the whole screen saved as main-dynamic.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "core/Options.h"
#include "database/MainDatabase.h"
#include "platform/WinMsg.h"
#include "rlk/login/LoginForm.h"
#include "rlk/login/LogoutForm.h"
#include "rlk/login/NewPasswordForm.h"
#include "rlk/main/Core.h"
#include "rlk/main/MainForm.h"
#include "rlk/main/Program.h"
#include "rlk/main/tests/MainTestSupport.h"
#include "scales_server/PeloMessages.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/ScalesClient.h"
#include "station/weighing/tests/FakePeloServer.h"

namespace {

// Calls step every 20 ms until it returns true, then deletes the timer. The timer has no parent,
// so a step that never returns true keeps it running.
void Every20Ms(std::function<bool()> step) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (step()) timer->deleteLater();
  });
  timer->start();
}

// Packs the axle weight, 300, the time t1 and 1 into the message parameters. It then posts the
// message to the measuring form's scales client the way the scales server would.
void PostAxle(int weight, int t1) {
  const pelo::TAxleParams p = pelo::PackAxle(weight, 300, static_cast<uint32_t>(t1), 1);
  platform::PostMessage(MeasuringForm->Client().Handle(), pelo::WM_PELO_AXLE, p.WParam, p.LParam);
}

TEST(DynamicScreenshot, DISABLED_MainWindowDuringDynamicWeighing) {
  EnsureMainApp();
  // The namespace is made unique to this process with its process id.
  qputenv("RLK_WM_NAMESPACE", QByteArray("rlk_dyn_shot_") + QByteArray::number(QCoreApplication::applicationPid()));
  TFakePeloServer server;
  // The test stops if the fake server could not take its caption.
  ASSERT_TRUE(server.CaptionTaken());
  TProgramFolder folder;
  TPromptLog prompts;
  int builtinLoads = 0;
  // Waits for the login dialog, then arms the new-password watcher before clicking OK. The click
  // can open that modal dialog and wait inside it, and the watcher must already be running by
  // then.
  Every20Ms([] {
    auto* login = qobject_cast<TLoginForm*>(QApplication::activeModalWidget());
    if (!login) return false;
    Every20Ms([] {
      auto* form = qobject_cast<TNewPasswordForm*>(QApplication::activeModalWidget());
      if (!form) return false;
      form->PasswordEdit->setText("secret1");
      form->RepeatEdit->setText("secret1");
      form->OkBtn->click();
      return true;
    });
    login->OkBtn->click();
    return true;
  });
  // connect, turn to the dynamic regime, then one vehicle a second and two axles of the next
  int step = 0, vehicles = 0;
  // First connect, then switch to automatic mode, then wait for regime 1 and set the platform
  // width and distance. Each step waits on its own tick until its condition holds.
  Every20Ms([&] {
    if (!MainForm || !MainForm->isVisible() || !MeasuringForm) return false;
    switch (step) {
      case 0:
        MainForm->ConnectMI->trigger();
        ++step;
        return false;
      case 1:
        // AutoMI becomes usable only after the connection takes effect.
        if (!MainForm->AutoMI->isEnabled()) return false;
        MainForm->AutoMI->trigger();
        ++step;
        return false;
      case 2:
        if (MeasuringForm->GetRegime() != 1) return false;
        Options.PlatformWidth = 600;
        MeasuringForm->DistanceTrackBar->setValue(1);
        ++step;
        return false;
      default: break;
    }
    static const std::vector<std::vector<int>> trucks = {
        {6100, 9800}, {5200, 8100, 8300}, {7400, 11900, 9900, 9800, 9700}, {4100, 6800, 6900}};
    // Waits until the journal has a row for every vehicle posted, so each vehicle is recorded
    // before the next one's axles arrive.
    if (MainDatabase.ExecuteScalar("SELECT count(*) FROM journal") < vehicles) return false;
    if (vehicles < static_cast<int>(trucks.size())) {
      int i = 0;
      // The first axle of a vehicle goes at time 0 and each later axle at 1400.
      for (int w : trucks[vehicles]) PostAxle(w, i++ ? 1400 : 0);
      ++vehicles;
      return false;
    }
    // Two axles of a fifth vehicle that never finishes, so the shot shows a vehicle still being
    // measured.
    PostAxle(6500, 0);
    PostAxle(9100, 1500);
    // Waits 300 ms for the window to paint before the shot. The logout watcher is armed before
    // close() because closing brings up the logout dialog.
    QTimer::singleShot(300, [] {
      QGuiApplication::primaryScreen()->grabWindow(0).save("main-dynamic.png");
      Every20Ms([] {
        auto* logout = qobject_cast<TLogoutForm*>(QApplication::activeModalWidget());
        if (!logout) return false;
        logout->CloseBtn->click();
        return true;
      });
      // Drops the unfinished vehicle's axles before the window closes.
      MeasuringForm->AxlePath->DropAll();
      MainForm->close();
    });
    return true;
  });
  // RunMainWindow runs the whole program on the temporary folder and must return 0.
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0) << prompts.Texts();
}

}  // namespace
