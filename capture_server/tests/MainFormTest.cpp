// FrameHost's main window in this process, serving channel 1000 of this test process's own
// /dev/shm (see FrameHostProcessTest.cpp), with a client that sends it commands.
#include "capture_server/MainForm.h"

#include "capture_server/TestSourceCatalog.h"
#include "capture_server/tests/OffscreenApp.h"
#include "capture_server/tests/WaitUntil.h"
#include "ipc/IPCImpl.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

namespace {

class TMainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    ::setenv("RLK_WM_NAMESPACE", ("framehost-form" + std::to_string(::getpid())).c_str(), 1);
    TTestFolder::Write(Folder / "FrameHost.ini", "[Cameras]\r\nCount=1\r\nCamera1=TestSource 32x16 YUY2 10\r\n");
  }

  // Runs the window thread's queued work until `done` holds.
  static bool ProcessUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      QApplication::processEvents();
      return done();
    });
  }

  TTestFolder Folder;
  TTestSourceCatalog Catalog;
};

TEST_F(TMainFormTest, ClientCommandsOfItsChannelReachTheSettingsWindow) {
  TMainForm form({Folder.Dir(), true}, Catalog, false);
  ASSERT_TRUE(form.Serve());
  TIPCImpl client;
  TClientIPC& clientIPC = client;
  ASSERT_TRUE(clientIPC.Connect(1000, ""));
  const std::uint32_t window = client.Header()->ServerWindow;
  ASSERT_NE(window, 0u);
  TServerSettingsForm* settings = form.SettingsWindow();
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->isVisible());

  ASSERT_TRUE(platform::PostMessage(window, WM_IPC_NOTIFY, (1001u << 16) | 1u, 0));  // another channel
  ASSERT_TRUE(clientIPC.PostToServer(2, 5));                                        // beyond the list
  ASSERT_TRUE(clientIPC.PostToServer(7, 0));                                        // no such command
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) QApplication::processEvents();  // time to arrive
  EXPECT_FALSE(settings->isVisible()) << "ignored";

  ASSERT_TRUE(clientIPC.PostToServer(1, 0));
  EXPECT_TRUE(ProcessUntil([&] { return settings->isVisible(); }));
  EXPECT_EQ(settings->windowTitle().toStdString().rfind("\xD0\xA1", 0), 0u) << "titled in Russian";
  clientIPC.Disconnect();
}

TEST_F(TMainFormTest, ASecondServerOnTheChannelIsRefused) {
  TMainForm first({Folder.Dir(), true}, Catalog, false);
  ASSERT_TRUE(first.Serve());
  TMainForm second({Folder.Dir(), true}, Catalog, false);
  EXPECT_FALSE(second.Serve());
  EXPECT_EQ(second.SettingsWindow(), nullptr) << "nothing else was made";
}

}  // namespace
