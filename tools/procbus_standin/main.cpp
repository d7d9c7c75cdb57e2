// Stand-in serving program of a procbus channel, for tests and by hand:
//   procbus_standin serve <channel>
// registers as the channel's server, publishes block 1 ("standin <pid>") with event 1, then
// obeys the commands given after it started until told to quit (WM_QUIT to its main thread,
// as a client's last disconnection sends it). Commands come in the control block 0xFFFE
// (u32 sequence | u32 command | u32 value) and, as WM_IPC_NOTIFY, from PostToServer:
//   2 N: write block 2 with N bytes of value N & 0xFF and notify event 2 with N
//   3:   write block 3 (four bytes 0x33)
//   4:   quit
//   5:   hold the block mutex of block 3 for ever (to be killed while holding it)
//   6:   hold the channel mutex for ever (likewise)
//   procbus_standin post <window> <channel> <command> <value>
// posts one WM_IPC_NOTIFY to a window, as PostToServer would, and ends (run as another user
// it shows that such a message is refused).
// Progress shows as empty files "<TEMP>/standin.<pid>.<state>": ready, done.<sequence>,
// posted.<command>.<value>, holding, quit. Without any command for 60 s it quits, so a crashed test leaves nothing.
#include "ipc/IPCImpl.h"
#include "ipc/IPCNames.h"
#include "ipc/NotifyPort.h"
#include "platform/NamedMutex.h"
#include "platform/PrivateFiles.h"
#include "platform/WinMsg.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t ControlBlock = 0xFFFE;
constexpr auto IdleLifetime = std::chrono::seconds(60);

struct TControl {
  std::uint32_t Sequence;
  std::uint32_t Command;
  std::uint32_t Value;
};

void Mark(const std::string& state) {
  std::ofstream(platform::TempFolder() + "/standin." + std::to_string(platform::ProcessId()) + "." + state);
}

class TStandIn {
public:
  explicit TStandIn(std::uint16_t channel) : FChannel(channel) {}

  bool Start() {
    FWindow = std::make_unique<platform::TMsgWindow>(
        FQueue, [this](std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
          return OnMessage(msg, wParam, lParam);
        });
    FWindow->SetCaption(platform::ThreadQueueCaption(platform::ProcessId()));
    if (!FServer.StartServer(FChannel, FWindow->Handle())) return false;
    std::string hello = "standin " + std::to_string(platform::ProcessId());
    FServer.Write(hello.data(), static_cast<std::uint32_t>(hello.size()), 1);
    FServer.Notify(1, static_cast<std::uint32_t>(platform::ProcessId()));
    // A client that stays keeps the control block, and with it the last command given to a
    // stand-in killed in this one's place (such as "hold the channel mutex"): that one is not
    // ours. A second try covers a mutex the dead one left abandoned.
    TControl control{};
    for (int attempt = 0; attempt < 2; ++attempt)
      if (ReadControl(control)) {
        FLastSequence = control.Sequence;
        break;
      }
    Mark("ready");
    return true;
  }

  void Run() {
    auto lastCommand = std::chrono::steady_clock::now();
    while (!FQuit) {
      if (FQueue.Pump(2) > 0 || PollControl()) lastCommand = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - lastCommand > IdleLifetime) break;
    }
    FServer.StopServer();
    Mark("quit");
  }

private:
  std::uint32_t OnMessage(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    if (msg == IPC_WM_QUIT) {
      FQuit = true;
    } else if (msg == WM_IPC_NOTIFY && (wParam >> 16) == FChannel) {
      Execute(wParam & 0xFFFF, lParam);
      Mark("posted." + std::to_string(wParam & 0xFFFF) + "." + std::to_string(lParam));
    }
    return 0;
  }

  bool ReadControl(TControl& control) {
    std::uint32_t size = sizeof control;
    if (!FReader.IsConnected()) FReader.OpenMap(FChannel);
    return FReader.Read(&control, &size, ControlBlock) && size == sizeof control;
  }

  bool PollControl() {
    TControl control{};
    if (!ReadControl(control) || control.Sequence == FLastSequence) return false;
    FLastSequence = control.Sequence;
    Execute(control.Command, control.Value);
    Mark("done." + std::to_string(control.Sequence));
    return true;
  }

  void Execute(std::uint32_t command, std::uint32_t value) {
    switch (command) {
      case 2: {
        std::vector<unsigned char> data(value, static_cast<unsigned char>(value & 0xFF));
        FServer.Write(data.data(), value, 2);
        FServer.Notify(2, value);
        break;
      }
      case 3: {
        std::uint32_t bytes = 0x33333333;
        FServer.Write(&bytes, sizeof bytes, 3);
        break;
      }
      case 4: FQuit = true; break;
      case 5: HoldMutex(IPCBlockMutexName(FChannel, 3)); break;
      case 6: HoldMutex(IPCChannelMutexName(FChannel)); break;
      default: break;
    }
  }

  [[noreturn]] void HoldMutex(const std::string& name) {
    auto mutex = platform::TNamedMutex::Open(name);
    if (mutex && mutex->Wait(5000) == platform::TWaitResult::Signalled) Mark("holding");
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  std::uint16_t FChannel;
  platform::TMsgQueue FQueue;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  TIPCImpl FServer;
  TIPCImpl FReader;  // the control block is read through an object of its own
  std::uint32_t FLastSequence = 0;
  bool FQuit = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "post") == 0) {
    const auto number = [&](int i) { return static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)); };
    return platform::PostMessage(number(2), WM_IPC_NOTIFY, (number(3) << 16) | (number(4) & 0xFFFF), number(5)) ? 0 : 1;
  }
  if (argc != 3 || std::strcmp(argv[1], "serve") != 0) {
    std::fprintf(stderr, "usage: procbus_standin serve <channel> | post <window> <channel> <command> <value>\n");
    return 2;
  }
  const long channel = std::strtol(argv[2], nullptr, 10);
  if (channel <= 0 || channel > 0xFFFF) return 2;
  TStandIn standIn(static_cast<std::uint16_t>(channel));
  if (!standIn.Start()) {
    Mark("refused");
    return 1;
  }
  standIn.Run();
  return 0;
}
