// The one object behind both procbus interfaces: a process's view of one channel, with a
// link per block descriptor, the service bookkeeping of a client and the registration of a
// server. Internal to the library; callers see TClientIPC and TServerIPC.
#pragma once

#include "ipc/ClientIPC.h"
#include "ipc/IPCLog.h"
#include "ipc/IPCMapHeader.h"
#include "ipc/Procbus.h"
#include "ipc/ServerIPC.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// This process's record of one block.
struct TBlockLink {
  TIPCBlockInfo Info{};                            // descriptor as of the last mapping
  std::unique_ptr<platform::TNamedMutex> Mutex;    // the block mutex; null until first use
  std::unique_ptr<platform::TSharedMemory> Mapping;  // the mapping of Info's generation
  unsigned char* Data = nullptr;                   // Mapping's bytes; null when not mapped
};

class TIPCImpl : public TClientIPC, public TServerIPC {
public:
  TIPCImpl();
  ~TIPCImpl() override;

  bool Connect(std::uint16_t channel, const char* serviceCommandLine) override;
  bool Read(void* buffer, std::uint32_t* size, std::uint16_t block) override;
  bool Subscribe(std::uint32_t window, std::uint16_t event) override;
  bool Unsubscribe(std::uint32_t window, std::uint16_t event) override;
  bool ReplaceSubscriber(std::uint32_t oldWindow, std::uint32_t newWindow) override;
  bool PostToServer(std::uint16_t command, std::uint32_t value) override;
  bool Disconnect() override;

  bool StartServer(std::uint16_t channel, std::uint32_t window) override;
  bool StopServer() override;
  bool Write(const void* buffer, std::uint32_t size, std::uint16_t block) override;
  bool Notify(std::uint16_t event, std::uint32_t value) override;

  // Inner steps, open to the library's tests.
  bool OpenMap(std::uint16_t channel);
  void CloseMap();
  bool IsConnected() const { return FHeader != nullptr; }
  std::uint16_t Channel() const { return FChannel; }
  const TIPCMapHeader* Header() const { return FHeader; }
  TIPCLog& Log() { return FLog; }
  // The folder where serving programs are looked up (normally the running program's; 1251).
  void SetProgramFolder(std::string folder) { FProgramFolder = std::move(folder); }
  // Where refused objects and an unusable channel log are reported once (see Procbus.h).
  void SetReportHandler(TIPCReportHandler handler, void* context);

private:
  bool StartService(const char* serviceCommandLine);
  bool StopService();
  // Opens the subscription mutex when needed and waits on it; the caller releases it.
  bool LockSubscriptions();
  bool InitBlockMutex(TBlockLink& link, std::uint16_t block);
  bool OpenBlock(TBlockLink& link);
  void CloseBlock(TBlockLink& link);
  void RefreshLinkLocked(TBlockLink& link, int index);  // caller holds the block mutex
  int FindBlockLocked(std::uint16_t block) const;       // caller holds the channel mutex
  // Waits on a named mutex; logs the text given for a time-out or an abandoned owner. The
  // outcome stays in FLastWait.
  bool WaitFor(platform::TNamedMutex& mutex, const char* timeoutText, const char* abandonedText);
  // One attempt of StartServer: opens the channel and registers the window when the place is free.
  bool TryStartServer(std::uint16_t channel, std::uint32_t window);
  // An object that would not open: logs why (`why`, from the open), and tells the host program
  // the first time for `key` (the object's name; a block mapping's without its generation).
  void ReportOpenFailure(const std::string& key, int block, int error, const std::string& why);
  // The object opened: a later failure of it is news again.
  void ForgetOpenFailure(const std::string& key) { FRefused.erase(key); }
  void Report(int block, int error, const std::string& text);

  std::recursive_mutex FLock;  // serialises this object's operations
  std::uint16_t FChannel = 0;
  std::unique_ptr<std::array<TBlockLink, IPCMaxBlocks>> FLinks;
  std::unique_ptr<platform::TNamedMutex> FChannelMutex;
  std::unique_ptr<platform::TSharedMemory> FMap;
  TIPCMapHeader* FHeader = nullptr;
  std::unique_ptr<platform::TNamedMutex> FSubscriptionMutex;
  bool FJoined = false;
  bool FServer = false;
  std::uint32_t FServerWindow = 0;  // the window this object registered
  platform::TWaitResult FLastWait = platform::TWaitResult::Signalled;  // of the last WaitFor
  TIPCLog FLog;
  std::string FProgramFolder;
  TIPCReportHandler FReportHandler = nullptr;
  void* FReportContext = nullptr;
  std::set<std::string> FRefused;  // objects whose failure was reported, until they open
};
