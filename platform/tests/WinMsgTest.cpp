#include "platform/InstanceLock.h"
#include "platform/QtWinMsg.h"
#include "platform/WinMsg.h"
#include "platform/tests/LinePeer.h"
#include "platform/tests/RawDatagram.h"
#include "platform/tests/RuntimeNamespace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

enum : uint32_t { kEcho = 0x8101, kEchoed = 0x8102, kBlock = 0x8103, kAdd = 0x8104,
                  kSlowAdd = 0x8105, kQuit = 0x8106 };

// A child process running wmsg_peer, with its stdin and stdout on pipes.
class TPeer : public TLinePeer {
public:
  explicit TPeer(std::vector<std::string> args) : TLinePeer(WMSG_PEER_PATH, std::move(args)) {}
  std::string ReadLine() { return TLinePeer::ReadLine(60000).value_or(""); }
  // The exit code, or -1 when it was killed or did not end.
  int Wait() {
    const std::optional<int> code = WaitExit(60000);
    return code && *code < 128 ? *code : -1;
  }
  void Kill() {
    Signal(SIGKILL);
    WaitExit(60000);
  }
};

std::string UniqueCaption(const char* what) {
  return std::string("wmsg-test-") + what + "-" + std::to_string(getpid());
}

// A peer serving a window of a caption of its own; Handle is the window it announced.
struct TServer {
  explicit TServer(const char* what)
      : Caption(UniqueCaption(what)), Peer({"serve", Caption}), Handle(std::stoul(Peer.ReadLine())) {}
  std::string Caption;
  TPeer Peer;
  THandle Handle;
};

// Collects the messages a test window receives.
struct TInbox {
  TMsgQueue Queue;
  std::vector<std::pair<uint32_t, uint32_t>> Got;   // (msg, wParam)
  TMsgWindow Window{Queue, [this](uint32_t msg, uint32_t w, uint32_t) {
                      Got.emplace_back(msg, w);
                      return 0u;
                    }};
  // Pumps until count messages arrived or 5 s passed.
  void WaitFor(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Got.size() < count && std::chrono::steady_clock::now() < deadline) Queue.Pump(50);
  }
};

}  // namespace

TEST(WinMsgTest, FindsAPeerByCaptionAndPostsArriveInOrderWhileItsThreadIsBusy) {
  TServer server("order");
  THandle found = FindWindowByCaption(server.Caption);
  ASSERT_NE(found, 0u);
  EXPECT_EQ(found, server.Handle);
  EXPECT_TRUE(IsWindow(found));
  EXPECT_EQ(FindWindowByCaption(server.Caption + "-nobody"), 0u);

  TInbox inbox;
  // The peer's handler thread sleeps while 2,000 posts arrive: its reader keeps draining.
  ASSERT_TRUE(PostMessage(found, kBlock, 300, 0));
  const uint32_t count = 2000;
  for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(PostMessage(found, kEcho, i, inbox.Window.Handle())) << i;
  inbox.WaitFor(count);
  ASSERT_EQ(inbox.Got.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(inbox.Got[i].first, kEchoed);
    ASSERT_EQ(inbox.Got[i].second, i) << "out of order at " << i;
  }
  PostMessage(found, kQuit, 0, 0);
  EXPECT_EQ(server.Peer.Wait(), 0);
}

TEST(WinMsgTest, SendReturnsTheResultOrZeroAfterTheTimeOut) {
  TServer server("send");
  const THandle h = server.Handle;
  EXPECT_EQ(SendMessage(h, kAdd, 40, 2), 42u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessage(h, kSlowAdd, 1500, 0, 100), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The late reply of the timed-out send is not taken for the next one.
  EXPECT_EQ(SendMessage(h, kAdd, 7, 8), 15u);
  // A real 0 and a time-out are told apart.
  EXPECT_EQ(SendMessageResult(h, kAdd, 0, 0), std::optional<uint32_t>(0u));
  EXPECT_EQ(SendMessageResult(h, kSlowAdd, 1500, 0, 100), std::nullopt);
  EXPECT_EQ(SendMessageResult(0, kAdd, 1, 1), std::nullopt);
  PostMessage(h, kQuit, 0, 0);
  EXPECT_EQ(server.Peer.Wait(), 0);
}

TEST(WinMsgTest, ADeadPeerGivesFailedPostsAndZeroSendsAtOnce) {
  TServer server("dead");
  const THandle h = server.Handle;
  ASSERT_TRUE(IsWindow(h));
  server.Peer.Kill();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, kEcho, 1, 1));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessage(h, kAdd, 1, 2, 5000), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(FindWindowByCaption(server.Caption), 0u);
}

TEST(WinMsgTest, AnotherUsersMessagesNeverArrive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
  TInbox inbox;
  std::string h = std::to_string(inbox.Window.Handle());
  const std::string folder = WindowSocketFolder();
  ASSERT_FALSE(folder.empty());
  TPeer foreign({"rawpost", folder, h, "7001", "1", "0", "65534"});
  EXPECT_EQ(foreign.Wait(), 1);   // the user's socket folder keeps the datagram out...
  TPeer own({"rawpost", folder, h, "7002", "2", "0"});
  EXPECT_EQ(own.Wait(), 0);
  inbox.WaitFor(1);
  inbox.Queue.Pump(100);
  ASSERT_EQ(inbox.Got.size(), 1u);   // ...and only our own user's arrived
  EXPECT_EQ(inbox.Got[0].first, 7002u);
}

TEST(WinMsgTest, CaptionsAreUniqueAndFreedWithTheirWindow) {
  std::string caption = UniqueCaption("unique");
  TMsgQueue queue;
  auto first = std::make_unique<TMsgWindow>(queue, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  ASSERT_TRUE(first->SetCaption(caption));
  TMsgWindow second(queue, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  EXPECT_FALSE(second.SetCaption(caption));
  EXPECT_FALSE(second.SetCaption(std::string(81, 'x')));
  first.reset();
  EXPECT_TRUE(second.SetCaption(caption));
}

// The sockets live in a folder only the user can enter; a window's names go with the window.
TEST(WinMsgTest, SocketsLiveInAPrivateFolderAndGoWithTheirWindow) {
  TRuntimeNamespace ns("wmsg-folder-" + std::to_string(getpid()));
  const std::string folder = WindowSocketFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  char hex[9];
  std::string windowPath, captionPath = folder + "/n.wmsg-test-named";
  {
    TMsgQueue queue;
    TMsgWindow window(queue, [](uint32_t, uint32_t, uint32_t) { return 5u; });
    std::snprintf(hex, sizeof hex, "%08x", window.Handle());
    windowPath = folder + "/w." + hex;
    ASSERT_TRUE(window.SetCaption("wmsg-test-named"));
    EXPECT_TRUE(std::filesystem::exists(windowPath));
    EXPECT_TRUE(std::filesystem::exists(captionPath));
    // a caption of other bytes (1251 text, a slash) gets a name of its own in the folder
    TMsgWindow other(queue, [](uint32_t, uint32_t, uint32_t) { return 6u; });
    ASSERT_TRUE(other.SetCaption("\xCA\xE0\xEC/../x"));
    EXPECT_EQ(FindWindowByCaption("\xCA\xE0\xEC/../x"), other.Handle());
    EXPECT_EQ(FindWindowByCaption("wmsg-test-named"), window.Handle());
  }
  EXPECT_FALSE(std::filesystem::exists(windowPath));
  EXPECT_FALSE(std::filesystem::exists(captionPath));
}

// A name whose socket nobody holds any more (its program was killed) is taken over; a live
// one is not.
TEST(WinMsgTest, ANameLeftByAKilledProgramIsTakenOver) {
  TRuntimeNamespace ns("wmsg-stale-" + std::to_string(getpid()));
  {
    TServer killed("stale");
    killed.Peer.Kill();
  }
  TServer server("stale");   // the same caption: the killed peer's socket file is still there
  EXPECT_EQ(FindWindowByCaption(server.Caption), server.Handle);
  TMsgQueue queue;
  TMsgWindow mine(queue, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  EXPECT_FALSE(mine.SetCaption(server.Caption)) << "held by a live window";
}

// A socket folder another user could enter is never used, and the error says why.
TEST(WinMsgTest, AFolderOpenToOthersIsRefusedWithTheReason) {
  const std::string name = "wmsg-open-" + std::to_string(getpid());
  TRuntimeNamespace ns(name);
  const std::string folder = UserRuntimeFolder() + "/" + name + ".rlkwm";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::string problem;
  EXPECT_EQ(WindowSocketFolder(&problem), "");
  EXPECT_EQ(problem, "the window-message folder " + folder + " has mode 0755, open to other users; it must be 0700");
  TMsgQueue queue;
  try {
    TMsgWindow window(queue, [](uint32_t, uint32_t, uint32_t) { return 0u; });
    ADD_FAILURE() << "a window was made in a folder open to others";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("has mode 0755, open to other users"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FindWindowByCaption("anything"), 0u);
  EXPECT_FALSE(PostMessageByCaption("anything", 1, 2, 3));
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing was put there";
}

TEST(WinMsgTest, SendToAWindowOfTheSameThreadRunsAtOnce) {
  TMsgQueue queue;
  std::thread::id ranOn;
  TMsgWindow window(queue, [&](uint32_t msg, uint32_t w, uint32_t l) {
    ranOn = std::this_thread::get_id();
    return msg == kAdd ? w + l : 0u;
  });
  EXPECT_EQ(SendMessage(window.Handle(), kAdd, 3, 4), 7u);   // nobody pumps: it must not wait
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WinMsgTest, MessagesReachTheQtThreadThroughItsEventLoop) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication* app = QCoreApplication::instance();
  std::unique_ptr<QCoreApplication> own;
  if (!app) app = (own = std::make_unique<QCoreApplication>(argc, argv)).get();
  TQtMsgDispatcher dispatcher;
  QThread* ranOn = nullptr;
  uint32_t got = 0;
  TMsgWindow window(dispatcher, [&](uint32_t msg, uint32_t w, uint32_t) {
    ranOn = QThread::currentThread();
    if (msg == kEcho) got = w;
    if (msg == kQuit) QCoreApplication::quit();
    return msg == kAdd ? 99u : 0u;
  });
  uint32_t sendResult = 0;
  std::thread other([&] {
    PostMessage(window.Handle(), kEcho, 5, 0);
    sendResult = SendMessage(window.Handle(), kAdd, 0, 0);   // from another thread: through the loop
    PostMessage(window.Handle(), kQuit, 0, 0);
  });
  QCoreApplication::exec();
  other.join();
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(sendResult, 99u);
  EXPECT_EQ(ranOn, QThread::currentThread());
}

// A Qt thread reads its windows' sockets itself as well as through the reader thread: the
// messages still come once each and in order, whether the thread waits for them or is busy
// (then the reader thread drains the socket, so no sender waits and nothing is lost).
TEST(WinMsgTest, AQtThreadGetsEveryMessageInOrderWaitingOrBusy) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication* app = QCoreApplication::instance();
  std::unique_ptr<QCoreApplication> own;
  if (!app) app = (own = std::make_unique<QCoreApplication>(argc, argv)).get();
  TQtMsgDispatcher dispatcher;
  std::vector<uint32_t> got;
  bool otherThread = false;
  TMsgWindow window(dispatcher, [&](uint32_t msg, uint32_t w, uint32_t) {
    otherThread |= QThread::currentThread() != app->thread();
    if (msg == kBlock) std::this_thread::sleep_for(std::chrono::milliseconds(w));
    if (msg == kEcho) got.push_back(w);
    if (msg == kQuit) QCoreApplication::quit();
    return msg == kAdd ? w + 1 : 0u;
  });
  const uint32_t count = 3000;
  std::vector<uint32_t> failed, sends;
  std::thread other([&] {
    for (uint32_t i = 0; i < count; ++i) {
      if (i == 1000) PostMessage(window.Handle(), kBlock, 300, 0);  // busy while 1,000 more arrive
      if (i >= 2000 && i % 100 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // waiting between them
        sends.push_back(SendMessage(window.Handle(), kAdd, i, 0));
      }
      if (!PostMessage(window.Handle(), kEcho, i, 0)) failed.push_back(i);
    }
    PostMessage(window.Handle(), kQuit, 0, 0);
  });
  QCoreApplication::exec();
  other.join();
  EXPECT_TRUE(failed.empty()) << failed.size() << " posts failed, the first " << failed.front();
  ASSERT_EQ(got.size(), count);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(got[i], i) << "out of order at " << i;
  ASSERT_EQ(sends.size(), 10u);
  for (std::size_t k = 0; k < sends.size(); ++k) EXPECT_EQ(sends[k], 2000 + 100 * k + 1);
  EXPECT_FALSE(otherThread);
}

// A handler that runs late (its thread was busy) learns how long ago its message arrived: the
// reader thread takes datagrams off the socket as they come. Outside a handler the age is 0.
TEST(WinMsgTest, AHandlerLearnsHowLongAgoItsMessageArrived) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication* app = QCoreApplication::instance();
  std::unique_ptr<QCoreApplication> own;
  if (!app) app = (own = std::make_unique<QCoreApplication>(argc, argv)).get();
  EXPECT_EQ(CurrentMessageAgeMs(), 0u);
  std::vector<std::pair<uint32_t, uint32_t>> ages;   // (message, age)
  for (const bool qt : {false, true}) {
    ages.clear();
    TMsgQueue queue;
    TQtMsgDispatcher dispatcher;
    IMsgDispatcher& owner = qt ? static_cast<IMsgDispatcher&>(dispatcher) : queue;
    int64_t queued = 0;   // how long kEchoed waited here
    TMsgWindow window(owner, [&](uint32_t msg, uint32_t, uint32_t) {
      if (msg == kEchoed) queued = CurrentMessageQueuedUs() / 1000;
      ages.emplace_back(msg, CurrentMessageAgeMs());
      EXPECT_LE(CurrentMessageQueuedUs() / 1000, CurrentMessageAgeMs() + 1) << "it waited here no longer than its age";
      if (msg == kBlock) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return 0u;
    });
    PostMessage(window.Handle(), kEcho, 0, 0);    // before the thread falls busy
    PostMessage(window.Handle(), kBlock, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      PostMessage(window.Handle(), kEchoed, 0, 0);   // while the handler of kBlock sleeps
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ages.size() < 3 && std::chrono::steady_clock::now() < deadline) {
      if (qt) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      else queue.Pump(10);
    }
    late.join();
    ASSERT_EQ(ages.size(), 3u) << qt;
    EXPECT_EQ(ages[2].first, kEchoed) << qt;
    // kEchoed came about 100 ms into the 1500 ms sleep: handled some 1400 ms after it arrived
    EXPECT_GE(ages[2].second, 700u) << qt;
    EXPECT_GE(queued, 700) << qt << ": it waited here as long";
    EXPECT_LT(ages[2].second, 10000u) << qt;
    EXPECT_EQ(CurrentMessageAgeMs(), 0u) << qt;
    EXPECT_EQ(CurrentMessageQueuedUs(), 0) << qt;
  }
}

// A handler that runs a nested loop, which handles a message that came just now, keeps its own
// message's times once the nested one is done.
TEST(WinMsgTest, AHandlerKeepsItsOwnMessagesTimesAfterANestedLoop) {
  TMsgQueue queue;
  std::vector<std::pair<int64_t, int64_t>> times;   // (age, waited here) in ms, as each handler ends
  TMsgWindow* self = nullptr;
  TMsgWindow window(queue, [&](uint32_t msg, uint32_t, uint32_t) {
    if (msg == kBlock) {
      PostMessage(self->Handle(), kEcho, 0, 0);
      for (int i = 0; i < 100 && times.empty(); ++i) queue.Pump(20);   // handles kEcho in here
    }
    times.emplace_back(CurrentMessageAgeUs() / 1000, CurrentMessageQueuedUs() / 1000);
    return 0u;
  });
  self = &window;
  ASSERT_TRUE(PostMessage(window.Handle(), kBlock, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));   // kBlock waits
  for (int i = 0; i < 100 && times.size() < 2; ++i) queue.Pump(20);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_LT(times[0].second, 400) << "kEcho came just now";
  EXPECT_GE(times[1].first, 550) << "kBlock's own age";
  EXPECT_GE(times[1].second, 550) << "kBlock waited here itself";
  EXPECT_EQ(CurrentMessageQueuedUs(), 0);
}

// A post written by hand into a window's socket, as a sender of this user with its own post time
// (words: magic, kind, target, seq, msg, wParam, lParam, reserved, post time as i64).
bool RawPost(THandle window, uint32_t msg, int64_t postedUs) {
  uint32_t words[10] = {0x4D574B52, 1, window, 0, msg, 0, 0, 0, 0, 0};
  std::memcpy(&words[8], &postedUs, sizeof postedUs);
  return SendRawDatagram(window, words, sizeof words);
}

// A message carries the time its sender posted it: one that waited in the sender's own queue
// (as the scales server's queue of a stopped client holds them) is as old as that. Its time is
// never before the one read before it from the same socket, and never after now, whatever the
// sender wrote. How long it waited here is apart from that: it came just now.
TEST(WinMsgTest, AMessageKeepsItsPostTimeNeverBeforeTheMessageBeforeItNorAfterNow) {
  std::vector<std::pair<uint32_t, int64_t>> ages;   // (message, age in ms)
  std::vector<int64_t> queued;                      // how long each waited here, in ms
  TMsgQueue queue;
  TMsgWindow window(queue, [&](uint32_t msg, uint32_t, uint32_t) {
    ages.emplace_back(msg, CurrentMessageAgeUs() / 1000);
    queued.push_back(CurrentMessageQueuedUs() / 1000);
    return 0u;
  });
  const int64_t now = MessageClockUs();
  ASSERT_EQ(TryPostMessage(window.Handle(), 1, 0, 0, now - 2000000), TPostResult::Posted);   // queued 2 s at its sender
  ASSERT_TRUE(RawPost(window.Handle(), 2, now - 10000000));            // says 10 s, after one of 2 s
  ASSERT_TRUE(RawPost(window.Handle(), 3, now + 3600000000LL));        // says an hour from now
  ASSERT_EQ(TryPostMessage(window.Handle(), 4, 0, 0, now + 3600000000LL), TPostResult::Posted);
  ASSERT_TRUE(PostMessage(window.Handle(), 5, 0, 0));
  for (int i = 0; i < 100 && ages.size() < 5; ++i) queue.Pump(20);
  ASSERT_EQ(ages.size(), 5u);
  EXPECT_GE(ages[0].second, 1990);
  EXPECT_LT(ages[0].second, 2900);
  EXPECT_GE(ages[1].second, ages[0].second);
  EXPECT_LE(ages[1].second, ages[0].second + 100) << "no earlier than the message before it";
  for (size_t i = 2; i < 5; ++i) EXPECT_LT(ages[i].second, 900) << ages[i].first;
  for (size_t i = 0; i < 5; ++i) EXPECT_LT(queued[i], 900) << ages[i].first;
}

// A program of another build (left running after an upgrade) sends messages of another size or
// mark: they are dropped, as before, but the first one is said with its sender, once, and the
// messages of this build still arrive.
std::mutex StrayLock;
std::vector<std::string> Strays;
void RecordStray(const char* text) {
  std::lock_guard lock(StrayLock);
  Strays.push_back(text);
}

TEST(WinMsgTest, AMessageOfAnotherBuildIsSaidOnceWithItsSender) {
  SetStrayMessageReporter(RecordStray);
  TInbox inbox;
  const THandle h = inbox.Window.Handle();
  uint32_t longer[12] = {0x4D574B52, 1, h, 0, 7001, 0, 0, 0, 0, 0, 0, 0};   // a later build's 48 bytes
  uint32_t unmarked[10] = {0x12345678, 1, h, 0, 7002, 0, 0, 0, 0, 0};        // this size, another mark
  ASSERT_TRUE(SendRawDatagram(h, longer, sizeof longer));
  ASSERT_TRUE(SendRawDatagram(h, unmarked, sizeof unmarked));
  ASSERT_TRUE(SendRawDatagram(h, longer, sizeof longer));
  ASSERT_TRUE(PostMessage(h, 7003, 0, 0));
  inbox.WaitFor(1);
  inbox.Queue.Pump(100);
  SetStrayMessageReporter(nullptr);
  ASSERT_EQ(inbox.Got.size(), 1u);
  EXPECT_EQ(inbox.Got[0].first, 7003u);
  std::lock_guard lock(StrayLock);
  ASSERT_EQ(Strays.size(), 1u);
  char self[512] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(Strays[0], "сообщение окна размером 48 байт от процесса " + std::to_string(getpid()) + " (" + self +
                           ") отброшено: сообщения этой сборки — 40 байт, так что та программа другой сборки и ответа "
                           "от этой не получит; завершите её (kill " + std::to_string(getpid()) + ") и дайте ей запуститься снова");
}

// A program of another build holds a caption: its socket is bound, and it answers nothing of this
// build. No window is found under the caption, and its holder is named by its process; a window
// of this build is held by this process, and a caption nobody holds by none.
TEST(WinMsgTest, TheProcessHoldingACaptionIsNamedAlsoWhenItDoesNotAnswer) {
  const std::string caption = UniqueCaption("deaf");
  const std::string folder = WindowSocketFolder();
  ASSERT_FALSE(folder.empty());
  TPeer deaf({"deaf", folder, caption});
  ASSERT_EQ(deaf.ReadLine(), "bound");
  EXPECT_EQ(FindWindowByCaption(caption, 200), 0u);
  EXPECT_EQ(CaptionHolder(caption), std::optional<int>(deaf.Pid()));
  deaf.Kill();
  std::remove((folder + "/n." + caption).c_str());
  EXPECT_EQ(CaptionHolder(caption), std::nullopt);
  TMsgQueue queue;
  TMsgWindow window(queue, [](uint32_t, uint32_t, uint32_t) { return 0u; });
  ASSERT_TRUE(window.SetCaption(caption));
  EXPECT_EQ(CaptionHolder(caption), std::optional<int>(getpid()));
}

TEST(InstanceLockTest, OneHolderAtATimeAndAKilledHolderFreesIt) {
  std::string name = "lock-test-" + std::to_string(getpid());
  TRuntimeCleanup cleanup(name + ".lock");
  TPeer holder({"lock", name});
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    TInstanceLock second(name);
    EXPECT_FALSE(second.Held());
  }
  holder.Kill();
  TInstanceLock third(name);
  EXPECT_TRUE(third.Held());
  TPeer late({"lock", name});
  EXPECT_EQ(late.ReadLine(), "busy");
  late.CloseInput();
  EXPECT_EQ(late.Wait(), 0);
}

// Work dispatched for later runs on the dispatcher's thread once its time has passed, not in the
// turns of the event loop before; work still waiting when the dispatcher goes is dropped with it.
TEST(WinMsgTest, WorkDispatchedForLaterWaitsItsTime) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication* app = QCoreApplication::instance();
  std::unique_ptr<QCoreApplication> own;
  if (!app) app = (own = std::make_unique<QCoreApplication>(argc, argv)).get();
  int ran = 0;
  {
    TQtMsgDispatcher dispatcher;
    const auto start = std::chrono::steady_clock::now();
    dispatcher.DispatchAfter(1000, [&] { ++ran; });
    for (int turn = 0; turn < 1000 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500); ++turn)
      QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0) << "its time has not passed";
    for (int turn = 0; turn < 100 && ran == 0; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(ran, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    dispatcher.DispatchAfter(10, [&] { ++ran; });
  }
  const auto after = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - after < std::chrono::milliseconds(50)) QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1) << "dropped with its dispatcher";
}
