// A procbus server that records what it is asked to do: each write (its bytes in hex when the
// block is small, else its size) and each notification, in order, and every block's content. A
// test may look at each write as it comes (and hold the writer there, as a slow channel would).
#pragma once

#include "ipc/ServerIPC.h"

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TRecordingServer : public TServerIPC {
public:
  bool StartServer(std::uint16_t, std::uint32_t) override { return true; }
  bool StopServer() override {
    Record("stop");
    return true;
  }
  // Called with every write before it is recorded, on the writer's thread; set before writes come.
  std::function<void(std::uint16_t block, const std::uint8_t* bytes, std::uint32_t size)> OnWrite;

  bool Write(const void* buffer, std::uint32_t size, std::uint16_t block) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (OnWrite) OnWrite(block, bytes, size);
    std::string line = "write " + std::to_string(block);
    if (size <= 8) {
      for (std::uint32_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        line += hex;
      }
    } else {
      line += " " + std::to_string(size) + " bytes";
    }
    std::lock_guard guard(FLock);
    FBlocks[block].assign(bytes, bytes + size);
    FLines.push_back(line);
    return true;
  }
  bool Notify(std::uint16_t event, std::uint32_t) override {
    Record("notify " + std::to_string(event));
    return true;
  }

  // The lines recorded since the last Take.
  std::vector<std::string> Take() {
    std::lock_guard guard(FLock);
    return std::exchange(FLines, {});
  }
  std::vector<std::uint8_t> Block(std::uint16_t block) {
    std::lock_guard guard(FLock);
    return FBlocks[block];
  }

private:
  void Record(std::string line) {
    std::lock_guard guard(FLock);
    FLines.push_back(std::move(line));
  }

  std::mutex FLock;  // guards everything below
  std::vector<std::string> FLines;
  std::map<std::uint16_t, std::vector<std::uint8_t>> FBlocks;
};
