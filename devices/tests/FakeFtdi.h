// A bench of fake FTDI adapters for the device tests: the adapters plugged in, their modem lines,
// the bytes they received, the faults to inject, and one event list of everything the code did,
// pauses included. Hand Services() to the device objects.
#pragma once

#include "devices/DeviceServices.h"
#include "devices/tests/TempFolder.h"
#include "platform/Text1251.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class TFakeBench {
 public:
  // Adapters plugged in, by description.
  std::vector<std::string> Plugged;
  // Modem polls: how many report DSR down before it goes up (-1: never up); how many fail outright.
  int DsrDownPolls = 0;
  int FailedPolls = 0;
  bool FailCommState = false;
  bool FailTimeouts = false;
  bool FailPurge = false;
  bool FailWrite = false;
  bool FailRts = false;  // RTS changes are refused

  std::vector<std::string> Events;
  std::vector<unsigned char> Received;
  bool Dtr = false;
  bool Rts = false;

  TFakeBench() : FLog(FFolder.Path() + "/host") {
    FServices.OpenPort = [this](const std::string& description) { return OpenPort(description); };
    FServices.Sleep = [this](int ms) { Events.push_back("sleep " + std::to_string(ms)); };
    FServices.Log = &FLog;
  }

  const devices::TDeviceServices& Services() const { return FServices; }

  std::vector<std::string> TakeEvents() {
    std::vector<std::string> events;
    events.swap(Events);
    return events;
  }

  // The messages of the log lines, without their time and id prefix.
  std::vector<std::string> LogMessages() const {
    std::ifstream file(FFolder.Path() + "/host.log", std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    std::vector<std::string> messages;
    std::string text = platform::Utf8ToCp1251(content.str());  // the log is UTF-8
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = text.substr(start, end - start);
      size_t gap = line.find("  ");
      if (line.empty() || line.rfind("-===(", 0) == 0 || gap == std::string::npos) continue;
      messages.push_back(line.substr(gap + 2));
    }
    return messages;
  }

 private:
  class TPort;
  std::unique_ptr<platform::IFtdiPort> OpenPort(const std::string& description);

  TTempFolder FFolder;
  devices::TDebug FLog;
  devices::TDeviceServices FServices;
};

class TFakeBench::TPort final : public platform::IFtdiPort {
 public:
  explicit TPort(TFakeBench& bench) : FBench(bench) {}
  ~TPort() override { FBench.Events.push_back("close"); }

  bool SetCommState(const platform::TFtdiCommState& s) override {
    char text[96];
    std::snprintf(text, sizeof text, "comm %d %d%c%d dtr%c rts%c", s.BaudRate, s.DataBits, "NOEMS"[s.Parity],
                  s.StopBits == 0 ? 1 : s.StopBits, s.DtrOn ? '+' : '-', s.RtsOn ? '+' : '-');
    FBench.Events.push_back(std::string(text) + (FBench.FailCommState ? " refused" : ""));
    if (FBench.FailCommState) return false;
    FBench.Dtr = s.DtrOn;
    FBench.Rts = s.RtsOn;
    return true;
  }
  bool SetTimeouts(int readMs, int writeMs) override {
    FBench.Events.push_back("timeouts " + std::to_string(readMs) + " " + std::to_string(writeMs) +
                            (FBench.FailTimeouts ? " refused" : ""));
    return !FBench.FailTimeouts;
  }
  bool SetDtr(bool on) override {
    FBench.Events.push_back(on ? "dtr 1" : "dtr 0");
    FBench.Dtr = on;
    return true;
  }
  bool SetRts(bool on) override {
    FBench.Events.push_back(std::string(on ? "rts 1" : "rts 0") + (FBench.FailRts ? " refused" : ""));
    if (FBench.FailRts) return false;
    FBench.Rts = on;
    return true;
  }
  std::optional<unsigned> ModemStatus() override {
    FBench.Events.push_back("poll");
    if (FBench.FailedPolls > 0) {
      --FBench.FailedPolls;
      return std::nullopt;
    }
    if (FBench.DsrDownPolls < 0) return platform::FtdiModemCts;
    if (FBench.DsrDownPolls > 0) {
      --FBench.DsrDownPolls;
      return platform::FtdiModemCts;
    }
    return platform::FtdiModemCts | platform::FtdiModemDsr;
  }
  int Write(const unsigned char* data, int size) override {
    char text[32];
    std::snprintf(text, sizeof text, "write %02x", size > 0 ? data[0] : 0);
    FBench.Events.push_back(std::string(text) + (FBench.FailWrite ? " lost" : ""));
    if (FBench.FailWrite) return 0;
    FBench.Received.insert(FBench.Received.end(), data, data + size);
    return size;
  }
  bool Purge() override {
    FBench.Events.push_back("purge");
    return !FBench.FailPurge;
  }
  std::string LastErrorText() const override { return "fake"; }

 private:
  TFakeBench& FBench;
};

inline std::unique_ptr<platform::IFtdiPort> TFakeBench::OpenPort(const std::string& description) {
  for (const std::string& plugged : Plugged) {
    if (plugged == description) {
      Events.push_back("open " + description);
      return std::make_unique<TPort>(*this);
    }
  }
  Events.push_back("open " + description + ": none");
  return nullptr;
}

// The events of opening the adapter with this description and setting it up.
inline std::vector<std::string> OpenEvents(const std::string& description) {
  return {"open " + description, "comm 416667 8N1 dtr+ rts+", "timeouts 100 50", "dtr 0"};
}

// Event lists one after another.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
