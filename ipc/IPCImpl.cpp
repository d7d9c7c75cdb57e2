#include "ipc/IPCImpl.h"

// A TIPCImpl is closed (channel 0, no header) until OpenMap succeeds and after CloseMap.
// A link goes: empty -> has its block mutex [InitBlockMutex] -> mapped at the descriptor's
// generation [RefreshLinkLocked] -> remapped at each later generation -> empty [CloseMap].
// Service fields of the header, under the channel mutex:
//   no service (0, 0) -> started, not registered (pid, 0) [StartService]
//   -> registered (pid, window) [StartServer] -> no service [last StopService, own StopServer];
//   a server that started by itself is (0, window) and is never told to quit.
// Lock order: never two of the channel, subscription and block mutexes at once; the log
// mutex innermost. Everything read from the header is bounded before it is used.
// An object that does not open (under our name another user's or one open to others, which is
// refused at every try; no room in /dev/shm; another call that failed) is said with its cause:
// the channel log at most once a minute (TIPCLog), the host program once [ReportOpenFailure],
// and again only after the object has opened meanwhile [ForgetOpenFailure].

#include "ipc/IPCNames.h"
#include "ipc/NotifyPort.h"
#include "platform/Files.h"
#include "platform/ProcessStart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#define IPC_LOG(...) FLog.Write(FChannel, errno, __VA_ARGS__)

namespace {

// Releases a named mutex that the scope owns.
class TOwned {
public:
  explicit TOwned(platform::TNamedMutex& mutex) : FMutex(mutex) {}
  ~TOwned() { FMutex.Release(); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;

private:
  platform::TNamedMutex& FMutex;
};

// The folder of the running program, where serving programs are looked up (a 1251 text);
// empty when unknown, and then nothing is started.
std::string ProgramFolder() {
  std::string path = platform::ProgramFilePath();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::uint32_t MakeLong(std::uint16_t low, std::uint16_t high) {
  return std::uint32_t{low} | (std::uint32_t{high} << 16);
}

}  // namespace

TIPCImpl::TIPCImpl()
    : FLinks(std::make_unique<std::array<TBlockLink, IPCMaxBlocks>>()),
      FProgramFolder(ProgramFolder()) {}

TIPCImpl::~TIPCImpl() {
  std::lock_guard guard(FLock);
  if (FJoined) Disconnect();
  if (FServer) StopServer();
  CloseMap();
}

// ---- kernel objects ----

bool TIPCImpl::WaitFor(platform::TNamedMutex& mutex, const char* timeoutText, const char* abandonedText) {
  FLastWait = mutex.Wait(IPCWaitTimeoutMs);
  switch (FLastWait) {
    case platform::TWaitResult::Signalled:
      return true;
    case platform::TWaitResult::TimedOut:
      if (timeoutText) IPC_LOG("%s", timeoutText);
      return false;
    case platform::TWaitResult::Abandoned:
      if (abandonedText) IPC_LOG("%s", abandonedText);
      return false;
    case platform::TWaitResult::Failed:
      return false;
  }
  return false;
}

void TIPCImpl::SetReportHandler(TIPCReportHandler handler, void* context) {
  std::lock_guard guard(FLock);
  FReportHandler = handler;
  FReportContext = context;
  FLog.SetUnusableHandler([this](int error, const std::string& text) { Report(IPCReportLog, error, text); });
}

void TIPCImpl::Report(int block, int error, const std::string& text) {
  if (FReportHandler) FReportHandler(FReportContext, FChannel, block, error, text.c_str());
}

void TIPCImpl::ReportOpenFailure(const std::string& key, int block, int error, const std::string& why) {
  if (why.empty()) return;
  IPC_LOG("%s", why.c_str());
  if (FRefused.insert(key).second) Report(block, error, why);
}

bool TIPCImpl::OpenMap(std::uint16_t channel) {
  std::lock_guard guard(FLock);
  CloseMap();
  FChannel = channel;
  std::string why;
  FChannelMutex = platform::TNamedMutex::Open(IPCChannelMutexName(channel), &why);
  if (!FChannelMutex) {
    const int error = errno;
    IPC_LOG("Connect : Create mutex error +LE");
    ReportOpenFailure(IPCChannelMutexName(channel), IPCReportChannel, error, why);
    Disconnect();
    return false;
  }
  ForgetOpenFailure(IPCChannelMutexName(channel));
  if (!WaitFor(*FChannelMutex, "Connect : Mutex timeout", "Connect : Mutex abandoned")) {
    Disconnect();
    return false;
  }
  FMap = platform::TSharedMemory::Open(IPCChannelMapName(channel), sizeof(TIPCMapHeader), nullptr, &why);
  if (!FMap) {
    const int error = errno;
    IPC_LOG("Connect : CreateFileMapping error +LE");
    ReportOpenFailure(IPCChannelMapName(channel), IPCReportChannel, error, why);
    FChannelMutex->Release();
    Disconnect();
    return false;
  }
  ForgetOpenFailure(IPCChannelMapName(channel));
  FHeader = static_cast<TIPCMapHeader*>(FMap->Data());
  if (FChannelMutex->Created()) {
    std::memset(FHeader, 0, sizeof(TIPCMapHeader));
    // Nobody held the channel, so whatever of it is still there a crashed process left
    // behind; block names of later generations would otherwise never be used again.
    platform::TSharedMemory::RemoveUnheld(IPCBlockMappingPrefix(channel));
    platform::TSharedMemory::RemoveUnheld(IPCBlockMutexPrefix(channel));
    platform::TSharedMemory::RemoveUnheld(IPCSubscriptionMutexName(channel) + ".");
    platform::TSharedMemory::RemoveUnheld(IPCLogMutexName(channel) + ".");
  }
  FChannelMutex->Release();
  return true;
}

void TIPCImpl::CloseMap() {
  std::lock_guard guard(FLock);
  for (TBlockLink& link : *FLinks) {
    CloseBlock(link);
    link.Mutex.reset();
    link.Info = {};
  }
  FHeader = nullptr;
  FMap.reset();
  FChannelMutex.reset();  // this object never keeps a named mutex between operations
  FSubscriptionMutex.reset();
  FLog.Close();
  FChannel = 0;
}

bool TIPCImpl::LockSubscriptions() {
  if (!IsConnected()) return false;
  if (!FSubscriptionMutex) {
    std::string why;
    FSubscriptionMutex = platform::TNamedMutex::Open(IPCSubscriptionMutexName(FChannel), &why);
    if (!FSubscriptionMutex) ReportOpenFailure(IPCSubscriptionMutexName(FChannel), IPCReportChannel, errno, why);
    else ForgetOpenFailure(IPCSubscriptionMutexName(FChannel));
  }
  return FSubscriptionMutex && WaitFor(*FSubscriptionMutex, nullptr, nullptr);
}

bool TIPCImpl::InitBlockMutex(TBlockLink& link, std::uint16_t block) {
  const std::string name = IPCBlockMutexName(FChannel, block);
  std::string why;
  link.Mutex = platform::TNamedMutex::Open(name, &why);
  if (!link.Mutex) {
    const int error = errno;
    IPC_LOG("TIPC::InitBlockMutex Can't create/open mutex");
    ReportOpenFailure(name, block, error, why);
    return false;
  }
  ForgetOpenFailure(name);
  return true;
}

bool TIPCImpl::OpenBlock(TBlockLink& link) {
  const std::string name = IPCBlockMappingName(FChannel, link.Info.Id, link.Info.Generation);
  // one report for the block whatever its generation: a size that keeps changing is no news
  const std::string key = name.substr(0, name.rfind('_'));
  std::string why;
  link.Mapping = platform::TSharedMemory::Open(name, link.Info.Size, nullptr, &why);
  if (!link.Mapping) {
    const int error = errno;
    IPC_LOG("TIPC::OpenBlock Create file mapping error +LE");
    ReportOpenFailure(key, link.Info.Id, error, why);
    return false;
  }
  ForgetOpenFailure(key);
  link.Data = static_cast<unsigned char*>(link.Mapping->Data());
  return true;
}

void TIPCImpl::CloseBlock(TBlockLink& link) {
  link.Data = nullptr;
  link.Mapping.reset();
}

void TIPCImpl::RefreshLinkLocked(TBlockLink& link, int index) {
  const TIPCBlockInfo& descriptor = FHeader->Blocks[index];
  // A link with nothing mapped maps whatever the generation: after a wrap to 0 a new
  // link would otherwise never map. A size change under an equal generation (after a full
  // wrap) is a new mapping too.
  if (link.Info.Generation == descriptor.Generation && link.Data && link.Info.Size == descriptor.Size)
    return;
  link.Info = descriptor;
  CloseBlock(link);
  if (link.Info.Size == 0 || link.Info.Size > IPCMaxBlockSize) return;  // nothing sane to map
  OpenBlock(link);
}

int TIPCImpl::FindBlockLocked(std::uint16_t block) const {
  const int count = std::min<int>(FHeader->BlockCount, IPCMaxBlocks);
  for (int i = 0; i < count; ++i)
    if (FHeader->Blocks[i].Id == block) return i;
  return -1;
}

// ---- client ----

bool TIPCImpl::Connect(std::uint16_t channel, const char* serviceCommandLine) {
  std::lock_guard guard(FLock);
  if (FJoined) StopService();
  CloseMap();
  if (!OpenMap(channel)) return false;
  return StartService(serviceCommandLine);
}

bool TIPCImpl::StartService(const char* serviceCommandLine) {
  const char* commandLine = serviceCommandLine ? serviceCommandLine : "";
  if (!IsConnected()) {
    IPC_LOG("TIPC::StartService Not connected");
    return false;
  }
  if (FChannelMutex->Wait(IPCWaitTimeoutMs) != platform::TWaitResult::Signalled) {
    IPC_LOG("StartService( \"%s\" ) Mutex wait failed.", commandLine);
    return false;
  }
  TOwned owned(*FChannelMutex);
  if (FHeader->ServiceThreadId == 0 && FHeader->ServerWindow == 0) {
    int pid = platform::StartDetachedProgram(FProgramFolder, platform::SplitCommandLine(commandLine));
    if (pid > 0)
      FHeader->ServiceThreadId = static_cast<std::uint32_t>(pid);
    else
      IPC_LOG("StartService( \"%s\" ) CreateProcess failed+LE", commandLine);
  }
  if (FHeader->ServiceThreadId != 0 || FHeader->ServerWindow != 0) {
    ++FHeader->StartCount;
    FJoined = true;
    return true;
  }
  IPC_LOG("StartService( \"%s\" ) failed.", commandLine);
  return false;
}

bool TIPCImpl::StopService() {
  if (!IsConnected()) return false;
  if (FChannelMutex->Wait(IPCWaitTimeoutMs) != platform::TWaitResult::Signalled) return false;
  TOwned owned(*FChannelMutex);
  bool result = false;
  if (FJoined) {
    if (FHeader->StartCount > 0) --FHeader->StartCount;
    result = FHeader->ServiceThreadId != 0;
    if (FHeader->ServiceThreadId != 0 && FHeader->StartCount == 0) {
      IPCNotifyPort().PostQuitToThread(FHeader->ServiceThreadId);
      FHeader->ServiceThreadId = 0;
      FHeader->ServerWindow = 0;
    }
    FJoined = false;
  }
  return result;
}

bool TIPCImpl::Disconnect() {
  std::lock_guard guard(FLock);
  StopService();
  CloseMap();
  return true;
}

bool TIPCImpl::Read(void* buffer, std::uint32_t* size, std::uint16_t block) {
  std::lock_guard guard(FLock);
  if (!IsConnected()) {
    IPC_LOG("TIPC::Read Not connected");
    return false;
  }
  if (!buffer || !size) {
    IPC_LOG("TIPC::Read Null Buffer");
    return false;
  }
  if (!WaitFor(*FChannelMutex, "TIPC::Read Mutex timeout", "TIPC::Read Mutex abandoned")) return false;
  const int index = FindBlockLocked(block);
  FChannelMutex->Release();
  if (index < 0) return false;

  TBlockLink& link = (*FLinks)[index];
  if (!link.Mutex && !InitBlockMutex(link, block)) {
    IPC_LOG("Read : block mutex init failed");
    return false;
  }
  if (!WaitFor(*link.Mutex, "TIPC::Read Block mutex timeout", "TIPC::Read Block mutex abandoned")) return false;
  TOwned owned(*link.Mutex);
  RefreshLinkLocked(link, index);
  if (!link.Data) {
    IPC_LOG("BlockLink->Data = 0");
    return false;
  }
  const std::uint32_t blockSize = link.Info.Size;  // the mapping holds exactly this many bytes
  std::memcpy(buffer, link.Data, std::min(*size, blockSize));
  *size = blockSize;
  return true;
}

bool TIPCImpl::Subscribe(std::uint32_t window, std::uint16_t event) {
  std::lock_guard guard(FLock);
  if (!LockSubscriptions()) return false;
  TOwned owned(*FSubscriptionMutex);
  const int count = std::min<int>(FHeader->SubscriptionCount, IPCMaxSubscriptions);
  for (int i = 0; i < count; ++i) {
    const TIPCSubscription& s = FHeader->Subscriptions[i];
    if (s.Window == window && (s.Event == event || s.Event == 0)) return true;
  }
  if (count >= static_cast<int>(IPCMaxSubscriptions)) {
    IPC_LOG("TIPC::Subscribe() Subscriptions count overflow.  Max = %i", int{IPCMaxSubscriptions});
    return false;
  }
  FHeader->Subscriptions[count] = TIPCSubscription{window, event, 0};
  FHeader->SubscriptionCount = static_cast<std::uint16_t>(count + 1);
  return true;
}

bool TIPCImpl::Unsubscribe(std::uint32_t window, std::uint16_t event) {
  std::lock_guard guard(FLock);
  if (!LockSubscriptions()) return false;
  TOwned owned(*FSubscriptionMutex);
  int count = std::min<int>(FHeader->SubscriptionCount, IPCMaxSubscriptions);
  for (int i = 0; i < count;) {
    const TIPCSubscription& s = FHeader->Subscriptions[i];
    if (s.Window == window && (event == 0 || s.Event == event)) {
      FHeader->Subscriptions[i] = FHeader->Subscriptions[count - 1];  // examined next
      --count;
    } else {
      ++i;
    }
  }
  FHeader->SubscriptionCount = static_cast<std::uint16_t>(count);
  return true;
}

bool TIPCImpl::ReplaceSubscriber(std::uint32_t oldWindow, std::uint32_t newWindow) {
  std::lock_guard guard(FLock);
  if (!LockSubscriptions()) return false;
  TOwned owned(*FSubscriptionMutex);
  const int count = std::min<int>(FHeader->SubscriptionCount, IPCMaxSubscriptions);
  for (int i = 0; i < count; ++i)
    if (FHeader->Subscriptions[i].Window == oldWindow) FHeader->Subscriptions[i].Window = newWindow;
  return true;
}

bool TIPCImpl::PostToServer(std::uint16_t command, std::uint32_t value) {
  std::lock_guard guard(FLock);
  if (!IsConnected()) return false;
  const std::uint32_t serverWindow = __atomic_load_n(&FHeader->ServerWindow, __ATOMIC_RELAXED);
  if (serverWindow == 0) return false;
  IPCNotifyPort().PostToWindow(serverWindow, WM_IPC_NOTIFY, MakeLong(command, FChannel), value);
  return true;
}

// ---- server ----

bool TIPCImpl::StartServer(std::uint16_t channel, std::uint32_t window) {
  std::lock_guard guard(FLock);
  FLastWait = platform::TWaitResult::Signalled;
  if (TryStartServer(channel, window)) return true;
  // A server killed while it held the channel mutex (its reads of the channel take it many
  // times a second) leaves it abandoned. The wait that finds that has logged it and made the
  // mutex whole again, so the program taking the dead one's place tries once more rather than
  // refusing to serve.
  if (FLastWait != platform::TWaitResult::Abandoned) return false;
  return TryStartServer(channel, window);
}

bool TIPCImpl::TryStartServer(std::uint16_t channel, std::uint32_t window) {
  OpenMap(channel);
  bool result = false;
  if (IsConnected() && WaitFor(*FChannelMutex, nullptr, nullptr)) {
    // A registered window that no longer exists is a server that died without stopping
    // while clients kept the channel open. Its place is free, and whoever takes it was
    // started by itself: the dead program's thread id must not make the last client
    // clear the new registration.
    if (FHeader->ServerWindow != 0 && !IPCNotifyPort().IsWindow(FHeader->ServerWindow)) {
      FHeader->ServerWindow = 0;
      FHeader->ServiceThreadId = 0;
    }
    if (FHeader->ServerWindow == 0) {
      FHeader->ServerWindow = window;
      FServer = true;
      FServerWindow = window;
      result = true;
    }
    FChannelMutex->Release();
  }
  if (!result) CloseMap();
  return result;
}

bool TIPCImpl::StopServer() {
  std::lock_guard guard(FLock);
  bool result = false;
  if (IsConnected()) {
    if (WaitFor(*FChannelMutex, nullptr, nullptr)) {
      // Only our own registration is cleared: an old server going away must not erase
      // the one that registered after it.
      if (FServer && FHeader->ServerWindow == FServerWindow) {
        FHeader->ServiceThreadId = 0;
        FHeader->ServerWindow = 0;
      }
      FServer = false;
      result = true;
      FChannelMutex->Release();
    } else {
      IPC_LOG("Stop server mutex waiting failed.");
    }
  }
  CloseMap();
  return result;
}

bool TIPCImpl::Write(const void* buffer, std::uint32_t size, std::uint16_t block) {
  std::lock_guard guard(FLock);
  if (size > IPCMaxBlockSize) {
    IPC_LOG("TIPC::Write Incorrect size");
    return false;
  }
  if (!IsConnected()) {
    IPC_LOG("TIPC::Write Not connected");
    return false;
  }
  if (!buffer) {
    IPC_LOG("TIPC::Write Null Buffer");
    return false;
  }
  if (!WaitFor(*FChannelMutex, "TIPC::Write Mutex timeout", "TIPC::Write Mutex abandoned")) return false;
  int index = FindBlockLocked(block);
  if (index < 0) {
    const int count = std::min<int>(FHeader->BlockCount, IPCMaxBlocks);
    if (count >= static_cast<int>(IPCMaxBlocks)) {
      IPC_LOG("TIPC::Write Block count overflow");
      FChannelMutex->Release();
      return false;
    }
    // The slot keeps the Generation and WriteCount it holds, so a reader of a vanished
    // block never takes new data for old.
    FHeader->Blocks[count].Id = block;
    FHeader->Blocks[count].Size = 0;
    FHeader->BlockCount = static_cast<std::uint16_t>(count + 1);
    index = count;
  }
  FChannelMutex->Release();

  TBlockLink& link = (*FLinks)[index];
  if (!link.Mutex && !InitBlockMutex(link, block)) return false;
  if (!WaitFor(*link.Mutex, "TIPC::Write Block mutex timeout", "TIPC::Write Block mutex abandoned"))
    return false;
  TOwned owned(*link.Mutex);
  TIPCBlockInfo& descriptor = FHeader->Blocks[index];
  if (descriptor.Size != size) {
    descriptor.Size = size;
    ++descriptor.Generation;
  }
  RefreshLinkLocked(link, index);
  if (!link.Data) return false;
  std::memcpy(link.Data, buffer, size);
  ++descriptor.WriteCount;
  return true;
}

bool TIPCImpl::Notify(std::uint16_t event, std::uint32_t value) {
  std::lock_guard guard(FLock);
  if (!LockSubscriptions()) return false;
  std::vector<std::uint32_t> windows;
  {
    TOwned owned(*FSubscriptionMutex);
    const int count = std::min<int>(FHeader->SubscriptionCount, IPCMaxSubscriptions);
    for (int i = 0; i < count; ++i) {
      const TIPCSubscription& s = FHeader->Subscriptions[i];
      if (s.Event == event || s.Event == 0) windows.push_back(s.Window);
    }
  }
  // Posted after the release: a post never waits, but nothing else needs the mutex either.
  const std::uint32_t wParam = MakeLong(event, FChannel);
  for (std::uint32_t window : windows) IPCNotifyPort().PostToWindow(window, WM_IPC_NOTIFY, wParam, value);
  return true;
}
