#include "platform/WinMsg.h"

#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// Each window is a Unix datagram socket in a folder of the user's runtime folder that only the
// user can enter (mode 0700, checked on every use), so no other user can take a name first or
// send to one; the sender's uid is still checked on every datagram. Socket files:
//   w.<handle hex>   a window          n.<caption>   a caption of plain characters
//   h.<hash hex>     any other caption r.<hex>       a thread's socket for replies
// A name whose socket nobody holds (its process was killed) is taken over under the folder's
// ".claim" lock. A window's names are removed with it.

namespace platform {

// The folder of this user's window sockets: "<runtime folder>/rlkwm", or
// "<runtime folder>/<namespace>.rlkwm" under RLK_WM_NAMESPACE (test runs going on at the same
// time). Mode 0700 and owned by the user, so no other user can bind a name there or send to
// one. "" when it cannot be used; *problem then says why.
std::string WindowSocketFolder(std::string* problem) {
  std::string folder = UserRuntimeFolder(problem);
  if (folder.empty()) return {};
  const char* ns = std::getenv("RLK_WM_NAMESPACE");
  if (ns && *ns && !std::strchr(ns, '/')) folder += "/" + std::string(ns) + ".rlkwm";
  else folder += "/rlkwm";
  if (std::string fault = MakeOwnPrivateFolder(folder); !fault.empty()) {
    if (problem) *problem = "the window-message folder " + fault;
    return {};
  }
  return folder;
}

namespace {

std::string SocketFolder(std::string* problem) { return WindowSocketFolder(problem); }


// datagram: u32 magic | u16 kind | u16 reserved | u32 target | u32 seq | u32 msg |
//           u32 wParam | u32 lParam (the result in a reply, the handle in a probe reply) |
//           u32 reserved | i64 posted (the sender's post time, MessageClockUs; 0: none)
struct TWireMsg {
  uint32_t Magic;
  uint16_t Kind;
  uint16_t Reserved;
  uint32_t Target;
  uint32_t Seq;
  uint32_t Msg;
  uint32_t WParam;
  uint32_t LParam;
  uint32_t Reserved2;
  int64_t PostedUs;
};
static_assert(sizeof(TWireMsg) == 40);
static_assert(offsetof(TWireMsg, Kind) == 4 && offsetof(TWireMsg, Target) == 8 &&
              offsetof(TWireMsg, Msg) == 16 && offsetof(TWireMsg, LParam) == 24 &&
              offsetof(TWireMsg, Reserved2) == 28 && offsetof(TWireMsg, PostedUs) == 32);

constexpr uint32_t kMagic = 0x4D574B52;   // "RKWM"
enum : uint16_t { kPost = 1, kSend = 2, kReply = 3, kProbe = 5 };
constexpr size_t kMaxCaption = 80;
constexpr int kPostRetryMs = 200;

struct TAddress {
  sockaddr_un Addr{};
  socklen_t Len = 0;
};

bool IsSafeNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// The socket's file name: "w.<handle hex>" for a window, "n.<caption>" for a caption of
// plain characters, else "h.<64-bit FNV-1a of the caption, hex>"; "r.<hex>" for reply sockets.
std::string CaptionFileName(const std::string& caption, size_t room) {
  bool plain = caption.size() + 2 <= room;
  for (char c : caption) plain = plain && IsSafeNameChar(c);
  if (plain && caption != "." && caption != "..") return "n." + caption;
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : caption) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("h.") + hex;
}

// The address of a file name in the socket folder; Len 0 when there is no folder or the path
// does not fit a socket address.
TAddress MakeAddress(const std::string& folder, const std::string& fileName) {
  TAddress a;
  a.Addr.sun_family = AF_UNIX;
  std::string path = folder + "/" + fileName;
  if (folder.empty() || path.size() + 1 > sizeof(a.Addr.sun_path)) return a;
  std::memcpy(a.Addr.sun_path, path.c_str(), path.size() + 1);
  a.Len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return a;
}

std::string HexName(char kind, uint32_t value) {
  char name[16];
  std::snprintf(name, sizeof name, "%c.%08x", kind, value);
  return name;
}

TAddress WindowAddress(THandle h) { return MakeAddress(SocketFolder(nullptr), HexName('w', h)); }

TAddress CaptionAddress(const std::string& caption) {
  std::string folder = SocketFolder(nullptr);
  size_t room = sizeof(sockaddr_un::sun_path) - 1 - folder.size() - 1;
  return MakeAddress(folder, CaptionFileName(caption, room));
}

// True when a socket is bound at the address (a file left by a crashed process is not).
bool IsBound(const TAddress& a) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool bound = connect(fd, reinterpret_cast<const sockaddr*>(&a.Addr), a.Len) == 0;
  close(fd);
  return bound;
}

// Binds the socket at the address; a name left by a crashed process is taken over. Claims run
// one at a time in the folder (a lock file), so two processes never both take one stale name.
// Returns 0 or the errno of the failure (EADDRINUSE: a live socket holds the name).
int BindName(int fd, const TAddress& a) {
  if (a.Len == 0) return ENAMETOOLONG;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a.Addr), a.Len) == 0) return 0;
  if (errno != EADDRINUSE) return errno;
  std::string path = a.Addr.sun_path;
  std::string claim = path.substr(0, path.rfind('/')) + "/.claim";
  int lockFd = open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return errno;
  while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  int result = EADDRINUSE;
  if (!IsBound(a)) {
    unlink(path.c_str());
    result = bind(fd, reinterpret_cast<const sockaddr*>(&a.Addr), a.Len) == 0 ? 0 : errno;
  }
  close(lockFd);   // drops the lock
  return result;
}

void UnlinkName(int fd) {
  sockaddr_un a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && len > offsetof(sockaddr_un, sun_path) &&
      a.sun_path[0] == '/')
    unlink(a.sun_path);
}

int MakeSocket() {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  // the kernel stamps each datagram when it is sent, so a process that was stopped still learns
  // when its messages came
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return fd;
}

// Microseconds of CLOCK_MONOTONIC: the clock of post times, the same in every process.
int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// When a datagram stamped `sent` (CLOCK_REALTIME, by the kernel) came, in MonotonicUs: now less
// its age. A stamp ahead of the wall clock (the clock was set back) counts as now.
int64_t ArrivalUs(const timespec& sent, int64_t monoNow) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t ageUs = (static_cast<int64_t>(now.tv_sec) - sent.tv_sec) * 1000000 + (now.tv_nsec - sent.tv_nsec) / 1000;
  return monoNow - std::max<int64_t>(ageUs, 0);
}

std::atomic<TStrayMessageReporter> StrayReporter{nullptr};
std::atomic<bool> StrayReported{false};

// A datagram of our own user that is no message of this build (another size or mark: a program
// of an earlier or later build still running beside this one): said once in the process's life,
// with the sender's process and program, since the sender waits in vain for an answer.
void ReportStray(ssize_t size, bool marked, pid_t sender) {
  const TStrayMessageReporter report = StrayReporter.load();
  if (!report || StrayReported.exchange(true)) return;
  char exe[512] = {};
  const ssize_t n = readlink(("/proc/" + std::to_string(sender) + "/exe").c_str(), exe, sizeof exe - 1);
  const std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("программа, уже завершившаяся");
  char text[1024];
  std::snprintf(text, sizeof text,
                "сообщение окна размером %zd байт%s от процесса %d (%s) отброшено: сообщения этой сборки — %zu байт, "
                "так что та программа другой сборки и ответа от этой не получит; завершите её (kill %d) и дайте ей "
                "запуститься снова",
                size, marked ? "" : " без метки этой сборки", static_cast<int>(sender), program.c_str(),
                sizeof(TWireMsg), static_cast<int>(sender));
  report(text);
}

// Reads one datagram; false when none is waiting. Sets ok only for a well-formed message
// from a process of our own user. arrivedUs (MonotonicUs) is the earlier of the sender's post
// time and the kernel's stamp (now when it gave none), never later than now.
bool ReadDatagram(int fd, TWireMsg& m, TAddress& from, bool& ok, int64_t* arrivedUs = nullptr,
                  int64_t* queuedUs = nullptr) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(timespec))];
  iovec iov{&m, sizeof m};
  msghdr h{};
  h.msg_name = &from.Addr;
  h.msg_namelen = sizeof from.Addr;
  h.msg_iov = &iov;
  h.msg_iovlen = 1;
  h.msg_control = control;
  h.msg_controllen = sizeof control;
  // MSG_TRUNC: n is the datagram's own size, also when it is larger than a message
  ssize_t n = recvmsg(fd, &h, MSG_DONTWAIT | MSG_CMSG_CLOEXEC | MSG_TRUNC);
  if (n < 0) return false;
  from.Len = h.msg_namelen;
  bool uidOk = false;
  pid_t sender = 0;
  std::optional<timespec> sent;
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred;
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      uidOk = cred.uid == geteuid();
      sender = cred.pid;
    } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
               c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      if (ts.tv_sec != 0 || ts.tv_nsec != 0) sent = ts;
    }
  }
  ok = uidOk && n == static_cast<ssize_t>(sizeof m) && !(h.msg_flags & MSG_TRUNC) && m.Magic == kMagic;
  if (uidOk && !ok) ReportStray(n, n >= static_cast<ssize_t>(sizeof m.Magic) && m.Magic == kMagic, sender);
  if (arrivedUs) {
    const int64_t now = MonotonicUs();
    *arrivedUs = sent ? ArrivalUs(*sent, now) : now;
    if (queuedUs) *queuedUs = *arrivedUs;
    // a message that waited in its sender's own queue was posted before the kernel saw it
    if (ok && m.PostedUs > 0) *arrivedUs = std::min(*arrivedUs, m.PostedUs);
  }
  return true;
}

// Sends one datagram without blocking; retries a full queue for retryMs.
// Returns 0 or the errno of the failure.
int SendDatagram(int fd, const TAddress& to, const TWireMsg& m, int retryMs = kPostRetryMs) {
  if (to.Len == 0) return ENOENT;   // no socket folder: nobody can be reached
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
  for (;;) {
    if (sendto(fd, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to.Addr), to.Len) == static_cast<ssize_t>(sizeof m))
      return 0;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN || std::chrono::steady_clock::now() >= deadline) return err;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

int SharedSendSocket() {
  static int fd = MakeSocket();
  return fd;
}

// A message waiting for its window's handler, with where a send's reply goes and when it came
// (MonotonicUs: when it was posted, or the kernel saw it, see ReadAll).
struct TPendingMsg {
  TWireMsg M;
  TAddress From;
  bool IsSend = false;
  int64_t ArrivedUs = 0;
  int64_t QueuedUs = 0;   // when it reached the socket (never before ArrivedUs)
};

// The arrival of the message whose handler runs on this thread, if one does, and when it reached
// this process.
thread_local bool tInHandler = false;
thread_local int64_t tArrivedUs = 0;
thread_local int64_t tQueuedUs = 0;

}  // namespace

struct TMsgWindow::TState {
  THandle Handle = 0;
  int WindowFd = -1;
  int CaptionFd = -1;
  IMsgDispatcher* Dispatcher = nullptr;
  TMsgHandler Handler;
  std::atomic<bool> Alive{true};
  // The owner thread watches the window's socket too. Whichever thread reads a datagram puts it
  // in Pending (socket reads and appends under PendingMutex, so the order is the sockets'),
  // and the owner thread runs Pending in order.
  bool Direct = false;
  std::mutex PendingMutex;
  std::deque<TPendingMsg> Pending;
  // The arrival of the message read last from each socket, by whichever thread reads it (the
  // reader thread alone, or either of them under PendingMutex).
  int64_t WindowLastArrivedUs = 0;
  int64_t CaptionLastArrivedUs = 0;
};

namespace {

// Runs the window's handler on the message and answers a send.
void Deliver(TMsgWindow::TState& s, const TPendingMsg& p) {
  uint32_t result = 0;
  if (s.Alive) {
    // A handler may run a nested loop that delivers further messages: the outer one's time returns.
    struct TCurrent {
      bool OuterInHandler = tInHandler;
      int64_t OuterUs = tArrivedUs, OuterQueuedUs = tQueuedUs;
      TCurrent(int64_t us, int64_t queuedUs) { tInHandler = true, tArrivedUs = us, tQueuedUs = queuedUs; }
      ~TCurrent() { tInHandler = OuterInHandler, tArrivedUs = OuterUs, tQueuedUs = OuterQueuedUs; }
    } current(p.ArrivedUs, p.QueuedUs);
    result = s.Handler(p.M.Msg, p.M.WParam, p.M.LParam);
  }
  if (p.IsSend) {
    TWireMsg r{kMagic, kReply, 0, 0, p.M.Seq, p.M.Msg, 0, result, 0, MonotonicUs()};
    SendDatagram(SharedSendSocket(), p.From, r);
  }
}

// Reads every waiting datagram of fd: probes are answered at once, messages go to `take`. A
// message never arrived before the one read before it from the same socket (a sender's old
// post time, or a wall clock stepped forward while the message waited, cannot put it earlier).
template <typename TTake>
void ReadAll(TMsgWindow::TState& s, int fd, TTake take) {
  TWireMsg m;
  TAddress from;
  bool ok = false;
  int64_t arrivedUs = 0, queuedUs = 0;
  int64_t& lastArrivedUs = fd == s.CaptionFd ? s.CaptionLastArrivedUs : s.WindowLastArrivedUs;
  while (ReadDatagram(fd, m, from, ok, &arrivedUs, &queuedUs)) {
    if (!ok) continue;   // another user's datagram or a malformed one: dropped
    if (m.Kind == kProbe) {
      TWireMsg r{kMagic, kReply, 0, 0, m.Seq, 0, 0, s.Handle, 0, MonotonicUs()};
      if (from.Len > offsetof(sockaddr_un, sun_path)) SendDatagram(fd, from, r);
      continue;
    }
    if (m.Kind != kPost && m.Kind != kSend) continue;
    arrivedUs = std::max(arrivedUs, lastArrivedUs);
    lastArrivedUs = arrivedUs;
    take(TPendingMsg{m, from, m.Kind == kSend && from.Len > offsetof(sockaddr_un, sun_path), arrivedUs,
                     std::max(queuedUs, arrivedUs)});
  }
}

// On the owner thread: the waiting messages in order. A handler may run a nested event loop
// that comes here again; each message is still taken once and in order.
void RunPending(const std::shared_ptr<TMsgWindow::TState>& s) {
  for (;;) {
    TPendingMsg p;
    {
      std::lock_guard lock(s->PendingMutex);
      if (s->Pending.empty()) return;
      p = s->Pending.front();
      s->Pending.pop_front();
    }
    Deliver(*s, p);
  }
}

// On the owner thread, when its watch saw the window's socket readable.
void ReadOnOwner(const std::weak_ptr<TMsgWindow::TState>& weak) {
  auto s = weak.lock();
  if (!s) return;
  {
    std::lock_guard lock(s->PendingMutex);
    if (!s->Alive || s->WindowFd < 0) return;
    ReadAll(*s, s->WindowFd, [&](TPendingMsg&& p) { s->Pending.push_back(std::move(p)); });
  }
  RunPending(s);
}

// The process's one reader thread and the table of its windows.
class TReader {
public:
  static TReader& Get() {
    static TReader* reader = new TReader;   // never destroyed: the thread outlives static destructors
    return *reader;
  }

  void Add(const std::shared_ptr<TMsgWindow::TState>& s, int fd) {
    std::lock_guard lock(FMutex);
    Start();
    FByHandle[s->Handle] = s;
    WatchLocked(s, fd);
  }

  void AddCaption(const std::shared_ptr<TMsgWindow::TState>& s, int fd) {
    std::lock_guard lock(FMutex);
    WatchLocked(s, fd);
  }

  void Remove(TMsgWindow::TState& s) {
    std::lock_guard lock(FMutex);
    std::lock_guard pendingLock(s.PendingMutex);   // the owner thread reads no closed socket
    for (int fd : {s.WindowFd, s.CaptionFd}) {
      if (fd < 0) continue;
      epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
      FByFd.erase(fd);
      UnlinkName(fd);
      close(fd);
    }
    s.WindowFd = s.CaptionFd = -1;
    FByHandle.erase(s.Handle);
    s.Alive = false;
  }

  std::shared_ptr<TMsgWindow::TState> Local(THandle h) {
    std::lock_guard lock(FMutex);
    auto it = FByHandle.find(h);
    return it == FByHandle.end() ? nullptr : it->second.lock();
  }

private:
  TReader() = default;

  // Caller holds FMutex.
  void WatchLocked(const std::shared_ptr<TMsgWindow::TState>& s, int fd) {
    FByFd[fd] = s;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
  }

  void Start() {
    if (FEpoll >= 0) return;
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) throw std::runtime_error("epoll_create1 failed");
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    epoll_event events[16];
    for (;;) {
      int n = epoll_wait(FEpoll, events, 16, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) Drain(events[i].data.fd);
    }
  }

  void Drain(int fd) {
    std::lock_guard lock(FMutex);
    auto it = FByFd.find(fd);
    if (it == FByFd.end()) return;
    auto s = it->second.lock();
    if (!s) return;
    std::weak_ptr<TMsgWindow::TState> weak = s;
    if (s->Direct) {
      bool any = false;
      {
        std::lock_guard pendingLock(s->PendingMutex);
        ReadAll(*s, fd, [&](TPendingMsg&& p) { s->Pending.push_back(std::move(p)), any = true; });
      }
      // Unless the owner thread has run them meanwhile, as it does when it was waiting.
      if (any) s->Dispatcher->Dispatch([weak] {
        if (auto st = weak.lock()) RunPending(st);
      });
      return;
    }
    ReadAll(*s, fd, [&](TPendingMsg&& p) {
      s->Dispatcher->Dispatch([weak, p] {
        if (auto st = weak.lock()) Deliver(*st, p);
      });
    });
  }

  std::mutex FMutex;
  int FEpoll = -1;
  std::map<int, std::weak_ptr<TMsgWindow::TState>> FByFd;
  std::map<THandle, std::weak_ptr<TMsgWindow::TState>> FByHandle;
};

// The calling thread's socket for the replies of its sends and probes, "r.<random hex>" in
// the socket folder; made again when the folder changed or its name was removed.
int ReplySocket() {
  thread_local struct TReplySocket {
    int Fd = -1;
    std::string Folder;
    void Reset() {
      if (Fd >= 0) {
        UnlinkName(Fd);
        close(Fd);
      }
      Fd = -1;
    }
    bool Valid(const std::string& folder) const {
      if (Fd < 0 || folder != Folder) return false;
      sockaddr_un a{};
      socklen_t len = sizeof a;
      struct stat st;
      return getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && lstat(a.sun_path, &st) == 0 &&
             S_ISSOCK(st.st_mode);
    }
    void Make(const std::string& folder) {
      Reset();
      Folder = folder;
      static std::mutex randomMutex;
      static std::mt19937 random{std::random_device{}()};
      for (int attempt = 0; attempt < 64 && Fd < 0; ++attempt) {
        uint32_t id;
        {
          std::lock_guard lock(randomMutex);
          id = random();
        }
        Fd = MakeSocket();
        if (Fd < 0) return;
        int err = BindName(Fd, MakeAddress(folder, HexName('r', id)));
        if (err == 0) return;
        close(Fd);
        Fd = -1;
        if (err != EADDRINUSE) return;
      }
    }
    ~TReplySocket() { Reset(); }
  } sock;
  std::string folder = SocketFolder(nullptr);
  if (folder.empty()) return -1;
  if (!sock.Valid(folder)) sock.Make(folder);
  return sock.Fd;
}

std::atomic<uint32_t> NextSeq{1};

// Sends a request and waits for the reply with the same sequence number; nullopt-like false
// when the peer is gone or silent.
bool Request(const TAddress& to, TWireMsg m, int timeoutMs, uint32_t& result) {
  int fd = ReplySocket();
  if (fd < 0) return false;
  m.Seq = NextSeq++;
  if (SendDatagram(fd, to, m) != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return false;
    TWireMsg r;
    TAddress from;
    bool ok = false;
    while (ReadDatagram(fd, r, from, ok)) {
      if (ok && r.Kind == kReply && r.Seq == m.Seq) {   // late replies of earlier sends are dropped
        result = r.LParam;
        return true;
      }
    }
  }
}

}  // namespace

// ---- TMsgQueue ----

struct TMsgQueue::TImpl {
  std::mutex Mutex;
  std::condition_variable Cv;
  std::deque<std::function<void()>> Items;
  std::thread::id Owner = std::this_thread::get_id();
};

TMsgQueue::TMsgQueue() : FImpl(std::make_unique<TImpl>()) {}
TMsgQueue::~TMsgQueue() = default;

void TMsgQueue::Dispatch(std::function<void()> work) {
  {
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Items.push_back(std::move(work));
  }
  FImpl->Cv.notify_one();
}

bool TMsgQueue::IsOwnerThread() const { return std::this_thread::get_id() == FImpl->Owner; }

int TMsgQueue::Pump(int timeoutMs) {
  int count = 0;
  std::unique_lock lock(FImpl->Mutex);
  FImpl->Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !FImpl->Items.empty(); });
  while (!FImpl->Items.empty()) {
    auto work = std::move(FImpl->Items.front());
    FImpl->Items.pop_front();
    lock.unlock();
    work();
    ++count;
    lock.lock();
  }
  return count;
}

// ---- TMsgWindow ----

TMsgWindow::TMsgWindow(IMsgDispatcher& dispatcher, TMsgHandler handler)
    : FState(std::make_shared<TState>()) {
  FState->Dispatcher = &dispatcher;
  FState->Handler = std::move(handler);
  std::string problem;
  std::string folder = SocketFolder(&problem);
  if (folder.empty()) throw std::runtime_error("cannot create a message window: " + problem);
  static std::mutex randomMutex;
  static std::mt19937 random{std::random_device{}()};
  int err = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    THandle h;
    {
      std::lock_guard lock(randomMutex);
      h = std::uniform_int_distribution<uint32_t>(0x10000, 0x7FFFFFFF)(random);
    }
    int fd = MakeSocket();
    if (fd < 0) {
      err = errno;
      break;
    }
    err = BindName(fd, MakeAddress(folder, HexName('w', h)));
    if (err == 0) {   // a free name proves the handle unique
      FState->Handle = h;
      FState->WindowFd = fd;
      std::weak_ptr<TState> weak = FState;
      FState->Direct = dispatcher.WatchReadable(fd, [weak] { ReadOnOwner(weak); });
      try {
        TReader::Get().Add(FState, fd);
      } catch (...) {   // no reader thread: the constructor fails and leaves no socket behind
        if (FState->Direct) dispatcher.UnwatchReadable(fd);
        UnlinkName(fd);
        close(fd);
        throw;
      }
      return;
    }
    close(fd);
    if (err != EADDRINUSE) break;
  }
  throw std::runtime_error("cannot create a message window socket in " + folder + ": " + std::strerror(err));
}

TMsgWindow::~TMsgWindow() {
  if (FState->Direct) FState->Dispatcher->UnwatchReadable(FState->WindowFd);
  TReader::Get().Remove(*FState);
}

THandle TMsgWindow::Handle() const { return FState->Handle; }

bool TMsgWindow::SetCaption(const std::string& caption) {
  if (caption.empty() || caption.size() > kMaxCaption || FState->CaptionFd >= 0) return false;
  int fd = MakeSocket();
  if (fd < 0) return false;
  if (BindName(fd, CaptionAddress(caption)) != 0) {   // a live window of this user holds it
    close(fd);
    return false;
  }
  FState->CaptionFd = fd;
  TReader::Get().AddCaption(FState, fd);
  return true;
}

// ---- free functions ----

THandle FindWindowByCaption(const std::string& caption, int timeoutMs) {
  if (caption.empty() || caption.size() > kMaxCaption) return 0;
  uint32_t handle = 0;
  TWireMsg m{kMagic, kProbe, 0, 0, 0, 0, 0, 0, 0, MonotonicUs()};
  if (!Request(CaptionAddress(caption), m, timeoutMs, handle)) return 0;
  return handle;
}

std::optional<int> CaptionHolder(const std::string& caption) {
  if (caption.empty() || caption.size() > kMaxCaption) return std::nullopt;
  const TAddress a = CaptionAddress(caption);
  if (a.Len == 0 || !IsBound(a)) return std::nullopt;
  // The socket's inode from the kernel's table of Unix sockets, then the process holding it.
  const std::string path = a.Addr.sun_path;
  std::ifstream table("/proc/net/unix");
  std::string line;
  unsigned long long inode = 0;
  while (inode == 0 && std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, bound;
    unsigned long long number = 0;
    if (fields >> num >> refs >> protocol >> flags >> type >> state >> number >> bound && bound == path) inode = number;
  }
  if (inode == 0) return std::nullopt;
  const std::string target = "socket:[" + std::to_string(inode) + "]";
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<int> holder;
  while (dirent* process = holder ? nullptr : ::readdir(proc)) {
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* open = ::opendir(fds.c_str());
    if (!open) continue;
    while (dirent* fd = holder ? nullptr : ::readdir(open)) {
      char link[64];
      const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<size_t>(n)) == target) holder = std::stoi(pid);
    }
    ::closedir(open);
  }
  ::closedir(proc);
  return holder;
}

bool IsWindow(THandle window) {
  if (window == 0) return false;
  TAddress a = WindowAddress(window);
  return a.Len != 0 && IsBound(a);
}

bool PostMessage(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam) {
  if (window == 0) return false;
  TWireMsg m{kMagic, kPost, 0, window, 0, msg, wParam, lParam, 0, MonotonicUs()};
  return SendDatagram(SharedSendSocket(), WindowAddress(window), m) == 0;
}

TPostResult TryPostMessage(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam, int64_t postedUs) {
  if (window == 0) return TPostResult::Failed;
  const int64_t now = MonotonicUs();
  // a time to come is no post time: the message is posted now
  TWireMsg m{kMagic, kPost, 0, window, 0, msg, wParam, lParam, 0, postedUs > 0 && postedUs < now ? postedUs : now};
  const int err = SendDatagram(SharedSendSocket(), WindowAddress(window), m, 0);
  return err == 0 ? TPostResult::Posted : err == EAGAIN ? TPostResult::Full : TPostResult::Failed;
}

bool PostMessageByCaption(const std::string& caption, uint32_t msg, uint32_t wParam, uint32_t lParam) {
  if (caption.empty() || caption.size() > kMaxCaption) return false;
  TWireMsg m{kMagic, kPost, 0, 0, 0, msg, wParam, lParam, 0, MonotonicUs()};
  return SendDatagram(SharedSendSocket(), CaptionAddress(caption), m) == 0;
}

uint32_t SendMessage(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam, int timeoutMs) {
  return SendMessageResult(window, msg, wParam, lParam, timeoutMs).value_or(0);
}

std::optional<uint32_t> SendMessageResult(THandle window, uint32_t msg, uint32_t wParam, uint32_t lParam,
                                          int timeoutMs) {
  if (window == 0) return std::nullopt;
  if (auto local = TReader::Get().Local(window); local && local->Dispatcher->IsOwnerThread()) {
    if (!local->Alive) return std::nullopt;
    return local->Handler(msg, wParam, lParam);
  }
  uint32_t result = 0;
  TWireMsg m{kMagic, kSend, 0, window, 0, msg, wParam, lParam, 0, MonotonicUs()};
  if (!Request(WindowAddress(window), m, timeoutMs, result)) return std::nullopt;
  return result;
}

int64_t MessageClockUs() { return MonotonicUs(); }

uint32_t CurrentMessageAgeMs() { return static_cast<uint32_t>(CurrentMessageAgeUs() / 1000); }

int64_t CurrentMessageAgeUs() { return tInHandler ? std::max<int64_t>(MonotonicUs() - tArrivedUs, 0) : 0; }

int64_t CurrentMessageQueuedUs() { return tInHandler ? std::max<int64_t>(MonotonicUs() - tQueuedUs, 0) : 0; }

void SetStrayMessageReporter(TStrayMessageReporter report) {
  StrayReporter.store(report);
  StrayReported.store(false);
}

std::string ThreadQueueCaption(int pid) { return "thread." + std::to_string(pid); }

}  // namespace platform
