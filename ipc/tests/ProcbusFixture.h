// Shared pieces of the procbus tests: a private TEMP folder per test (so each test has its
// own channel logs), a channel number nobody uses, a recording notify port, log reading and
// bounded waits.
#pragma once

#include "ipc/IPCImpl.h"
#include "platform/tests/OwnDevShm.h"
#include "ipc/IPCNames.h"
#include "ipc/NotifyPort.h"
#include "platform/SharedMemory.h"
#include "platform/Text1251.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

struct TPosted {
  std::uint32_t Window, Message, WParam, LParam;
  bool operator==(const TPosted&) const = default;
};

class TRecordingPort : public INotifyPort {
public:
  bool PostToWindow(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                    std::uint32_t lParam) override {
    std::lock_guard guard(FLock);
    Posted.push_back({window, message, wParam, lParam});
    return true;
  }
  bool PostQuitToThread(std::uint32_t threadId) override {
    std::lock_guard guard(FLock);
    QuitThreads.push_back(threadId);
    return true;
  }
  bool IsWindow(std::uint32_t window) override {
    std::lock_guard guard(FLock);
    return window != 0 && !DeadWindows.count(window);
  }
  std::vector<TPosted> Posted;
  std::vector<std::uint32_t> QuitThreads;
  std::set<std::uint32_t> DeadWindows;  // every other window exists

private:
  std::mutex FLock;
};

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs `body` in a child whose /dev/shm is a fresh tmpfs of 1 MB, in a mount namespace of its
// own (never seen outside it). Returns the child's exit status, -1 when it died of a signal,
// 77 when this machine does not let us build such a namespace.
template <typename F>
int InSmallShm(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!TakeOwnDevShm("1m")) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TProcbusTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/procbus-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FTemp = pattern;
    ::setenv("TEMP", FTemp.c_str(), 1);
    Channel = FreeChannel();
    SetIPCNotifyPort(&Port);
  }

  void TearDown() override {
    SetIPCNotifyPort(nullptr);
    std::filesystem::remove_all(FTemp);
  }

  // A channel whose objects exist nowhere yet, away from the system's channel 1000.
  static std::uint16_t FreeChannel() {
    std::mt19937 random(static_cast<unsigned>(::getpid()) * 7919u +
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
      auto channel = static_cast<std::uint16_t>(0x2000 + random() % 0xD000);
      if (!std::filesystem::exists(platform::TSharedMemory::PathOf(IPCChannelMutexName(channel))) &&
          !std::filesystem::exists(platform::TSharedMemory::PathOf(IPCChannelMapName(channel))))
        return channel;
    }
  }

  std::string LogFolder(std::uint16_t channel) const {
    return FTemp + "/" + IPCLogRootFolderName() + "/" + IPCLogFolderName(channel);
  }

  // Every line of every log file of the channel (UTF-8, as logs are written), without the time and
  // process prefix, as 1251 text like the program's own.
  std::vector<std::string> LogMessages(std::uint16_t channel) const {
    std::vector<std::string> messages;
    if (!std::filesystem::exists(LogFolder(channel))) return messages;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(channel))) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find("  ");
        messages.push_back(platform::Utf8ToCp1251(start == std::string::npos ? line : line.substr(start + 2)));
      }
    }
    return messages;
  }

  static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
      if (line == text) return true;
    return false;
  }

  static TIPCMapHeader& Mutable(TIPCImpl& impl) { return *const_cast<TIPCMapHeader*>(impl.Header()); }

  std::string FTemp;
  std::uint16_t Channel = 0;
  TRecordingPort Port;
};
