// User B against user A's running post on one machine. The test makes the two users itself (it
// must run as root; it is skipped otherwise), runs the post's programs as A from a post folder
// of A's, and plays B: a library planted in the current folder, names taken first (the server
// caption, the procbus objects, the runtime folder), A's journal and logs, a flood of datagrams.
// The users get names of this run alone and are removed afterwards.
#include "ipc/IPCImpl.h"
#include "platform/FileIO.h"
#include "platform/PrivateFiles.h"
#include "platform/RuntimeFolder.h"
#include "platform/SharedMemory.h"
#include "platform/Text1251.h"
#include "platform/WinMsg.h"
#include "station/packets/tests/AccountReach.h"
#include "station/packets/tests/SteppedReceiver.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs a command as root; its exit code (-1 when it could not run to its end) and, in `errors`
// when given, what it wrote to its standard error.
int Run(const std::vector<std::string>& args, std::string* errors = nullptr) {
  char errorFile[] = "/tmp/rlk-two-users-run-XXXXXX";
  const int err = errors ? ::mkstemp(errorFile) : -1;
  if (errors && err < 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
  if (err >= 0) {
    ::close(err);
    *errors = ReadAll(errorFile);
    ::unlink(errorFile);
  }
  return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs useradd, usermod or userdel, again while another run holds the user database's lock
// (useradd waits 15 s for it itself), 60 s at most; its exit code, `errors` its last words.
int RunUserTool(const std::vector<std::string>& args, std::string& errors) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const int code = Run(args, &errors);
    if (code == 0 || !Contains(errors, "cannot lock") || std::chrono::steady_clock::now() > deadline) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// The uids every account of the machine has now.
std::set<uid_t> AccountUids() {
  std::set<uid_t> uids;
  ::setpwent();
  while (const passwd* pw = ::getpwent()) uids.insert(pw->pw_uid);
  ::endpwent();
  return uids;
}

// A user made for this run: a name no account had, made here by useradd, and verified: its uid
// is neither root's nor one any account had before. Only a verified user's processes and files
// are ever looked for by their owner, and only those that were not there when it was made; a
// user that could not be made or verified says why (Problem) and removes nothing.
class TUser {
public:
  explicit TUser(char role) {
    const std::set<uid_t> before = AccountUids();
    std::mt19937 random(std::random_device{}());
    std::string errors;
    for (int attempt = 0; attempt < 5 && !Made; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "rlk2u%c%d%04x", role, static_cast<int>(::getpid()) % 100000,
                    static_cast<unsigned>(random() & 0xFFFF));
      if (::getpwnam(name) || ::getgrnam(name)) continue;   // an account's name, not ours to make or remove
      Name = name;
      const int code = RunUserTool({"/usr/sbin/useradd", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", Name}, errors);
      Made = code == 0;
      if (!Made && code != 9) {   // 9: the name was taken meanwhile
        Problem = "useradd could not make user " + Name + " (exit " + std::to_string(code) + "): " + errors;
        return;
      }
    }
    if (!Made) {
      Problem = "useradd found no free name for a user of the test";
      return;
    }
    const passwd* pw = ::getpwnam(Name.c_str());
    if (!pw) {
      Problem = "useradd made user " + Name + ", but the user database does not know it";
      return;
    }
    Uid = pw->pw_uid;
    Gid = pw->pw_gid;
    const passwd* owner = ::getpwuid(Uid);
    if (Uid == 0 || Gid == 0 || before.count(Uid) != 0 || !owner || owner->pw_name != Name) {
      Problem = "useradd gave user " + Name + " uid " + std::to_string(Uid) + " and gid " + std::to_string(Gid) +
                ", root's or another account's: the test uses no such user";
      return;
    }
    FFoundBefore = SharedEntriesOfUid();
    Verified = true;
  }
  ~TUser() {
    KillProcesses();
    RemoveLeftovers();
    std::string errors;
    if (!Made) return;
    RunUserTool({"/usr/sbin/userdel", Name}, errors);
    // userdel keeps the user's own group while another user is in it (A joins B's group): the
    // group useradd made for this verified user goes too, else every run left one behind.
    if (const group* own = ::getgrnam(Name.c_str()); Verified && own && own->gr_gid == Gid)
      RunUserTool({"/usr/sbin/groupdel", Name}, errors);
  }
  TUser(const TUser&) = delete;
  TUser& operator=(const TUser&) = delete;

  bool Valid() const { return Verified; }
  std::string RuntimeFolder() const { return "/tmp/rlk-" + std::to_string(Uid); }

  // Becomes this user in a child process: no groups of root's, umask 022 as on most systems.
  // withGroups: the user's supplementary groups as a new login gets them (a group joined meanwhile).
  bool Become(bool withGroups = false) const {
    ::umask(022);
    const bool groups = withGroups ? ::initgroups(Name.c_str(), Gid) == 0 : ::setgroups(0, nullptr) == 0;
    return groups && ::setgid(Gid) == 0 && ::setuid(Uid) == 0;
  }

  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool Made = false;      // useradd made an account of Name: userdel removes it
  std::string Problem;    // why the user cannot be used ("" when Valid)

  // Ends what the test's programs started as this user left running (the user is this run's own,
  // so every process of it descends from the test), until none is left: a program may start
  // another one (rlk its servers) while the first round of kills goes on.
  void KillProcesses() const {
    if (!Valid()) return;
    for (int round = 0; round < 100; ++round) {
      bool found = false;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != Uid) continue;
        const std::string state = ReadAll(entry.path().string() + "/stat");
        const std::size_t close = state.rfind(')');
        if (close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z') continue;  // dead already
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid <= 1) continue;
        found = true;
        ::kill(pid, SIGKILL);
      }
      if (!found) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // What the user's programs leave in places every user shares: the runtime folder, Qt's when
  // none is set, the procbus logs, and the folder of shared memory objects (and names a test
  // made in /dev/shm itself); never what stood there before the user was made.
  void RemoveLeftovers() const {
    if (!Valid()) return;
    std::error_code ec;
    for (const std::string& path : {RuntimeFolder(), "/tmp/runtime-" + Name, "/tmp/PROCBUSLog-" + Name})
      if (!FoundBefore(path)) fs::remove_all(path, ec);
    const std::string suffix = ".u" + std::to_string(Uid), folder = "rlk-" + std::to_string(Uid) + "-";
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
      const std::string name = entry.path().filename().string();
      if (FoundBefore(entry.path().string())) continue;
      if ((name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ||
          name.rfind(folder, 0) == 0)
        fs::remove_all(entry.path(), ec);
    }
  }

  // Whether the entry of /tmp or /dev/shm stood there when the user was made: left by a removed
  // account of an earlier day that had this uid, or named after it; nobody's business of this run.
  bool FoundBefore(const std::string& path) const { return FFoundBefore.count(path) != 0; }

private:
  // The entries of /tmp and /dev/shm that are the uid's or are named after it or the user.
  std::set<std::string> SharedEntriesOfUid() const {
    std::set<std::string> found;
    const std::string uid = std::to_string(Uid);
    std::error_code ec;
    for (const char* shared : {"/tmp", "/dev/shm"})
      for (const auto& entry : fs::directory_iterator(shared, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if ((::lstat(entry.path().c_str(), &st) == 0 && st.st_uid == Uid) || Contains(name, "rlk-" + uid) ||
            Contains(name, ".u" + uid) || Contains(name, Name))
          found.insert(entry.path().string());
      }
    return found;
  }

  bool Verified = false;
  std::set<std::string> FFoundBefore;
};

// A process started as a user: its standard error goes to a file the test reads.
struct TProcess {
  pid_t Pid = -1;
  std::string ErrorFile;
  int Status = -1;

  bool Finished(int timeoutMs) {
    if (Pid <= 0) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      if (::waitpid(Pid, &status, WNOHANG) == Pid) {
        Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Pid = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Kill() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
  // A signal to the process while it is the test's child (never to a group or to every process).
  bool Signal(int signal) const { return Pid > 0 && ::kill(Pid, signal) == 0; }
  std::string Errors() const { return ReadAll(ErrorFile); }
};

class TwoUsers : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    A = new TUser('a');
    B = new TUser('b');
  }
  static void TearDownTestSuite() {
    std::vector<std::string> made;   // the users this run made and verified: nothing of theirs stays
    for (const TUser* user : {A, B})
      if (user && user->Valid()) made.push_back(user->Name);
    delete B;
    delete A;
    A = B = nullptr;
    for (const std::string& name : made) {
      if (::getpwnam(name.c_str())) ADD_FAILURE() << "user " << name << " stays";
      if (::getgrnam(name.c_str())) ADD_FAILURE() << "the group of user " << name << " stays";
    }
  }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the two users A and B of the machine";
    for (const TUser* user : {A, B})
      if (!user->Valid()) GTEST_SKIP() << "no users of the test: " << user->Problem;
    char post[] = "/tmp/rlk-two-users-XXXXXX";
    ASSERT_NE(::mkdtemp(post), nullptr);
    FPost = post;
    // A's post folder, open to everybody as an installed post is; what A makes in it is A's.
    for (const char* name : {"rlk", "pelosrv", "FrameHost", "libprocbus.so", "database.init.db3"})
      fs::copy_file(std::string(RLK_PROGRAM_DIR) + name, FPost + "/" + name);
    fs::copy_file(WMSG_PEER_PATH, FPost + "/wmsg_peer");
    fs::create_directory(FPost + "/Config");
    std::ofstream(FPost + "/Config/config.ini") << "[config]\r\ninterface_version=1\r\n";
    fs::create_directory(FPost + "/home");
    for (const auto& entry : fs::recursive_directory_iterator(FPost))
      ASSERT_EQ(::lchown(entry.path().c_str(), A->Uid, A->Gid), 0);
    ASSERT_EQ(::chown(FPost.c_str(), A->Uid, A->Gid), 0);
    ASSERT_EQ(::chmod(FPost.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((FPost + "/home").c_str(), 0700), 0);
    // B's folder, where B leaves whatever B likes
    char theirs[] = "/tmp/rlk-two-users-b-XXXXXX";
    ASSERT_NE(::mkdtemp(theirs), nullptr);
    FTheirs = theirs;
    ASSERT_EQ(::chown(FTheirs.c_str(), B->Uid, B->Gid), 0);
    ASSERT_EQ(::chmod(FTheirs.c_str(), 0755), 0);
  }

  void TearDown() override {
    for (TProcess* p : FStarted) p->Kill();
    if (A) A->KillProcesses();   // each of these acts only for a user this run made and verified
    if (B) B->KillProcesses();
    for (const std::string& folder : FMadeFolders) ::rmdir(folder.c_str());   // once empty: others may use it now
    std::error_code ec;
    if (!FPost.empty()) fs::remove_all(FPost, ec);
    if (!FTheirs.empty()) fs::remove_all(FTheirs, ec);
    for (const auto& p : FProcesses) fs::remove(p->ErrorFile, ec);
    if (A) A->RemoveLeftovers();
    if (B) B->RemoveLeftovers();
    // Nothing of the two users stays in the places every user shares: each test removes what it
    // and its programs made there (Qt's runtime folder, the demo's cookie folder, and so on).
    const auto made = [](const TUser* user, const fs::path& path, uid_t owner) {
      return user && user->Valid() && owner == user->Uid && !user->FoundBefore(path.string());
    };
    for (const char* shared : {"/tmp", "/dev/shm"}) {
      for (const auto& entry : fs::directory_iterator(shared, ec)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !(made(A, entry.path(), st.st_uid) || made(B, entry.path(), st.st_uid)))
          continue;
        ADD_FAILURE() << "the test leaves " << entry.path();
        fs::remove_all(entry.path(), ec);
      }
    }
  }

  // The environment of A's session: no runtime folder of the session manager, so the post's
  // programs use /tmp/rlk-<uid>, the folder B can reach for.
  std::vector<std::string> Environment(const TUser& user) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + FPost + "/home", "USER=" + user.Name, "QT_QPA_PLATFORM=offscreen",
            "LANG=C.UTF-8", "PLANTED_MARKER=" + FTheirs + "/planted-ran-as-" + std::to_string(user.Uid)};
    env.insert(env.end(), FMoreEnvironment.begin(), FMoreEnvironment.end());
    return env;
  }

  // Starts A's rlk, waits until its start-up reaches the login window, then ends it.
  void RunRlkUntilItsLogin() {
    TProcess& rlk = Start(*A, {FPost + "/rlk"}, FPost);
    ASSERT_TRUE(WaitUntil([&] {  // the log is UTF-8, the literal 1251
      return Contains(platform::Utf8ToCp1251(ReadAll(FPost + "/Log/rlk.log")), "далее окно входа в систему");
    }))
        << ReadAll(FPost + "/Log/rlk.log") << rlk.Errors();
    rlk.Kill();
  }

  // Starts a program as the user in a folder; its standard error goes to a file of the test.
  TProcess& Start(const TUser& user, const std::vector<std::string>& args, const std::string& folder,
                  bool withGroups = false) {
    auto& p = *FProcesses.emplace_back(std::make_unique<TProcess>());
    p.ErrorFile = FPost + ".stderr." + std::to_string(FProcesses.size());
    int err = ::open(p.ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> env = Environment(user);
    p.Pid = ::fork();
    if (p.Pid == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      if (!user.Become(withGroups) || ::chdir(folder.c_str()) != 0) ::_exit(120);
      std::vector<char*> argv, envp;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(err);
    FStarted.push_back(&p);
    return p;
  }

  // Runs a function as the user in a child process, which ends with the function's result.
  TProcess& AsUserInBackground(const TUser& user, const std::function<int()>& work, bool withGroups = false) {
    auto& p = *FProcesses.emplace_back(std::make_unique<TProcess>());
    p.ErrorFile = FPost + ".stderr." + std::to_string(FProcesses.size());
    std::vector<std::string> env = Environment(user);
    p.Pid = ::fork();
    if (p.Pid == 0) {
      ::clearenv();
      for (const auto& e : env) ::putenv(::strdup(e.c_str()));
      ::_exit(user.Become(withGroups) ? work() : 120);
    }
    FStarted.push_back(&p);
    return p;
  }
  // The same, waited for: the function's result (0..255).
  int AsUser(const TUser& user, const std::function<int()>& work, bool withGroups = false) {
    TProcess& p = AsUserInBackground(user, work, withGroups);
    p.Finished(60000);
    return p.Status;
  }

  static TUser* A;
  static TUser* B;
  std::string FPost, FTheirs;
  std::vector<std::string> FMoreEnvironment;  // for the programs the test starts next
  std::vector<std::string> FMadeFolders;      // shared folders the test made, removed once empty
  std::vector<std::unique_ptr<TProcess>> FProcesses;
  std::vector<TProcess*> FStarted;
};

TUser* TwoUsers::A = nullptr;
TUser* TwoUsers::B = nullptr;

// B plants libraries under the names the post's programs need in a folder and A starts the
// programs there: the loader never looks into the current folder.
TEST_F(TwoUsers, ALibraryPlantedInTheCurrentFolderIsNeverLoaded) {
  for (const char* name : {"libzint.so.2.11", "libprocbus.so", "libsqlite3.so.0", "libjsoncpp.so.25",
                           "libtinyxml.so.2.6.2", "libfreexl.so.1", "libzip.so.4", "libodbc.so.2", "libQt6Core.so.6"}) {
    fs::copy_file(PLANTED_LIBRARY, FTheirs + "/" + name);
    ASSERT_EQ(::chown((FTheirs + "/" + name).c_str(), B->Uid, B->Gid), 0);
  }
  ASSERT_EQ(::chmod(FTheirs.c_str(), 0777), 0);   // so a loaded library could leave its mark
  const std::string marker = FTheirs + "/planted-ran-as-" + std::to_string(A->Uid);
  struct Case {
    std::vector<std::string> Args;
    int RunMs;
  } cases[] = {{{FPost + "/rlk"}, 3000}, {{FPost + "/pelosrv"}, 3000}, {{FPost + "/FrameHost"}, 3000}};
  for (const Case& c : cases) {
    TProcess& p = Start(*A, c.Args, FTheirs);
    if (!p.Finished(c.RunMs)) p.Kill();
    EXPECT_NE(p.Status, 42) << c.Args[0] << " loaded the planted library";
    EXPECT_FALSE(fs::exists(marker)) << c.Args[0] << " loaded the planted library";
  }
  // The check is able to see a planted library: one loaded on purpose leaves the mark.
  TProcess& preload = Start(*A, {"/usr/bin/env", "LD_PRELOAD=" + FTheirs + "/libzint.so.2.11", "/bin/true"}, FTheirs);
  ASSERT_TRUE(preload.Finished(10000));
  EXPECT_EQ(preload.Status, 42);
  EXPECT_TRUE(fs::exists(marker));
}

// A datagram socket bound at a path or an abstract name ('@' first); -1 when the name is not
// free to this process.
int BindAt(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, name.data(), std::min(name.size(), sizeof a.sun_path - 1));
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
  if (name[0] == '@') a.sun_path[0] = '\0';
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0) return fd;
  ::close(fd);
  return -1;
}

// pelosrv started as A in the post folder; true once it has made its window.
bool ServerRuns(const std::string& post) {
  return WaitUntil([&] { return Contains(ReadAll(post + "/pelosrv.log"), "My handle is"); });
}

// B takes, before A's server starts, every name of its caption B can reach: the old abstract
// one, and one in A's socket folder. A's server starts, and A's clients find A's server.
TEST_F(TwoUsers, ASquattedCaptionNeitherStopsTheServerNorCatchesItsClients) {
  ASSERT_EQ(AsUser(*A, [] { return platform::WindowSocketFolder().empty() ? 1 : 0; }), 0);   // A's session
  const std::string caption = "RLK_PELO_unique_name";
  const std::string inFolder = A->RuntimeFolder() + "/rlkwm/n." + caption;
  const std::string abstractName = "@rlkwm." + std::to_string(A->Uid) + ".n." + caption;
  TProcess& squatter = AsUserInBackground(*B, [&] {
    int taken = (BindAt(abstractName) >= 0 ? 1 : 0) + (BindAt(inFolder) >= 0 ? 2 : 0);
    if (taken & 2) return taken;
    ::pause();   // keeps the abstract name while A starts (the test kills it)
    return taken;
  });
  EXPECT_FALSE(squatter.Finished(500)) << "B bound a name in A's folder";
  TProcess& server = Start(*A, {FPost + "/pelosrv", "-start"}, FPost);
  ASSERT_TRUE(ServerRuns(FPost)) << server.Errors();
  EXPECT_FALSE(server.Finished(300)) << server.Errors();
  const int found = AsUser(*A, [&] {
    platform::THandle h = platform::FindWindowByCaption(caption, 3000);
    return h != 0 && platform::IsWindow(h) ? 0 : 1;
  });
  EXPECT_EQ(found, 0) << "A's client does not reach A's server";
}

// B makes A's runtime folder first (A's session has none of its own): pelosrv and rlk say what is
// wrong instead of ending silently or taking it for another running instance.
TEST_F(TwoUsers, ASquattedRuntimeFolderIsNamedNotTakenForAnotherInstance) {
  ASSERT_EQ(AsUser(*B, [&] { return ::mkdir(A->RuntimeFolder().c_str(), 0777) == 0 && ::chmod(A->RuntimeFolder().c_str(), 0777) == 0 ? 0 : 1; }), 0);
  const std::string why = A->RuntimeFolder() + " belongs to user id " + std::to_string(B->Uid);
  TProcess& server = Start(*A, {FPost + "/pelosrv", "-start"}, FPost);
  ASSERT_TRUE(server.Finished(20000));
  EXPECT_EQ(server.Status, 1);
  EXPECT_TRUE(Contains(server.Errors(), why)) << server.Errors();
  EXPECT_TRUE(Contains(ReadAll(FPost + "/pelosrv.log"), why)) << ReadAll(FPost + "/pelosrv.log");
  TProcess& rlk = Start(*A, {FPost + "/rlk"}, FPost);
  // the program's one log from its first line
  const auto rlkLog = [&] { return ReadAll(FPost + "/Log/rlk.log"); };
  EXPECT_TRUE(WaitUntil([&] { return Contains(rlkLog(), why); })) << rlkLog();
  EXPECT_FALSE(fs::exists(FPost + "/rlk.log"));
  EXPECT_FALSE(Contains(platform::Utf8ToCp1251(rlkLog()), "Программа уже запущена"));
  EXPECT_TRUE(WaitUntil([&] { return Contains(rlk.Errors(), why); })) << rlk.Errors();
  rlk.Kill();
  EXPECT_TRUE(fs::is_empty(A->RuntimeFolder())) << "nothing of A's went into B's folder";
}

// What A's post writes (the journal, the logs, the settings) B can neither read nor copy.
TEST_F(TwoUsers, TheJournalLogsAndSettingsAreTheOperatorsAlone) {
  ASSERT_NO_FATAL_FAILURE(RunRlkUntilItsLogin());
  TProcess& server = Start(*A, {FPost + "/pelosrv", "-start"}, FPost);
  ASSERT_TRUE(ServerRuns(FPost)) << server.Errors();
  ASSERT_TRUE(server.Signal(SIGTERM));   // ends through its normal path, which saves its settings
  ASSERT_TRUE(server.Finished(20000));
  for (const char* name : {"database.db3", "Log/rlk.log", "pelosrv.log", "pelosrv.ini"}) {
    const std::string path = FPost + "/" + name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name << " under umask 022";
    EXPECT_EQ(st.st_uid, A->Uid) << name;
    EXPECT_EQ(AsUser(*B, [&] { return ::open(path.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0)
        << "B reads " << name;
  }
}

// The axle history (plates and weights) as A's programs write it under umask 022, its folder once
// made open to all: the folder, "history.txt" and an axle's photo are A's alone, B reads none.
TEST_F(TwoUsers, TheAxleHistoryIsTheOperatorsAlone) {
  const std::string folder = FPost + "/AxleHistory";
  ASSERT_EQ(AsUser(*A, [&] {
    ::umask(022);
    if (::mkdir(folder.c_str(), 0755) != 0) return 1;   // as an earlier version left it
    std::string error;
    if (!platform::TightenPrivateFolder(folder, error)) return 2;
    std::FILE* history = platform::OpenPrivateAppendStream(folder + "/history.txt");
    if (!history || std::fputs("2026.12.13_19.00.00.123\t46369.79\t7020\t1\t300\t1500\n", history) < 0) return 3;
    std::fclose(history);
    return platform::ReplaceFileContents(folder + "/p2026.12.13_19.00.00.123_0.jpg", "photo", error) ? 0 : 4;
  }), 0);
  for (const char* name : {"", "/history.txt", "/p2026.12.13_19.00.00.123_0.jpg"}) {
    const std::string path = folder + name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, *name ? 0600u : 0700u) << name;
    EXPECT_EQ(st.st_uid, A->Uid) << name;
    EXPECT_EQ(AsUser(*B, [&] { return ::open(path.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0)
        << "B reads " << (*name ? name : "the folder");
  }
}

// The names of the Unix sockets a process holds, and of every socket under a folder: all the
// names B could aim at (read as root).
std::vector<std::string> SocketNamesOf(pid_t pid, const std::string& folder) {
  std::map<std::string, std::string> byInode;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field[8];
    for (auto& f : field) fields >> f;
    if (!field[7].empty()) byInode[field[6]] = field[7];
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) != 0) continue;
    auto it = byInode.find(target.substr(8, target.size() - 9));
    if (it != byInode.end()) names.push_back(it->second);
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    if (entry.is_socket(ec)) names.push_back(entry.path().string());
  return names;
}

// B floods every socket of A's that B can name while A's client sends to A's window: each send
// still gets its answer, and nothing of B's arrives.
TEST_F(TwoUsers, AFloodOfDatagramsLeavesTheOperatorsSendsAnswered) {
  const std::string caption = "two-users-window";
  const auto sendMany = [caption](int count) {
    platform::THandle h = platform::FindWindowByCaption(caption, 3000);
    if (h == 0) return 2;
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
      if (platform::SendMessage(h, 0x8104, i, 1, 5000) != i + 1) return 1;   // wmsg_peer answers w + l
    return 0;
  };
  TProcess& window = Start(*A, {FPost + "/wmsg_peer", "serve", caption}, FPost);
  ASSERT_TRUE(WaitUntil([&] { return AsUser(*A, [&] { return sendMany(1); }) == 0; })) << window.Errors();
  const std::vector<std::string> targets = SocketNamesOf(window.Pid, A->RuntimeFolder());
  ASSERT_FALSE(targets.empty());
  TProcess& flood = AsUserInBackground(*B, [targets] {
    const uint32_t quit[10] = {0x4D574B52, 1, 0, 0, 0x8106, 0, 0, 0, 0, 0};   // wmsg_peer's "quit", had it arrived
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : targets) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), std::min(name.size(), sizeof a.sun_path - 1));
        const bool isAbstract = name[0] == '@';
        if (isAbstract) a.sun_path[0] = '\0';
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (isAbstract ? 0 : 1));
        for (int i = 0; i < 64; ++i) ::sendto(fd, quit, sizeof quit, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), len);
      }
    }
    return 0;
  });
  EXPECT_EQ(AsUser(*A, [&] { return sendMany(300); }), 0) << "a send of A's was lost in B's flood";
  ASSERT_TRUE(flood.Finished(30000));
  EXPECT_FALSE(window.Finished(0)) << "a quit of B's reached A's window";
}


// ---- Measurement packets in an exchange folder shared with another user ----
// A's receiving and sending posts run as programs of A's (packet_receiver_run and
// packet_sender_run: the receiver and the exchange of the measuring window). The exchange folder
// is A's, with B's group, the set-group-id and the sticky bit (3770): B is a member of the posts'
// group.

// The state of a path as B would like to find it afterwards: the entries of a folder, or a file's bytes.
std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

class TwoUsersPackets : public TwoUsers {
protected:
  void SetUp() override {
    TwoUsers::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FExchange = FPost + "/exchange";
    ASSERT_EQ(::mkdir(FExchange.c_str(), 0700), 0);
    ASSERT_EQ(::chown(FExchange.c_str(), A->Uid, B->Gid), 0);
    ASSERT_EQ(::chmod(FExchange.c_str(), 03770), 0);
    std::ofstream(FPost + "/packets.ini") << "[Security]\r\nPacketHashPrefix=k7x2m9\r\n";
    fs::copy_file(std::string(RLK_PROGRAM_DIR) + "database.init.db3", FPost + "/receiver.db3");
    for (const char* name : {"/packets.ini", "/receiver.db3"}) ASSERT_EQ(::chown((FPost + name).c_str(), A->Uid, A->Gid), 0);
    // The programs of the exchange, where A and B reach them wherever the build is.
    FReceiverRun = accountreach::CopyInto(PACKET_RECEIVER_RUN, FPost);
    FSenderRun = accountreach::CopyInto(PACKET_SENDER_RUN, FPost);
    FSlowPublish = accountreach::CopyInto(SLOW_PUBLISH, FPost);
    for (const TUser* user : {A, B}) {
      const std::string why = accountreach::WhyOutOfReach([user] { return user->Become(); },
                                                          {FReceiverRun, FSenderRun, FSlowPublish}, {FPost, FTheirs});
      if (!why.empty()) GTEST_SKIP() << "the tests of the two users cannot run here: " << why;
    }
  }
  // B's sending post sends into `target`: its settings in B's folder.
  void MakeSenderOfB(const std::string& target) {
    std::ofstream(FTheirs + "/sender.ini") << "[config]\r\nNetTransmit=1\r\nNetTransmitDir=" << target << "\r\n";
    std::ofstream(FTheirs + "/packets.ini") << "[Security]\r\nPacketHashPrefix=k7x2m9\r\n";
    for (const char* name : {"/sender.ini", "/packets.ini"}) EXPECT_EQ(::chown((FTheirs + name).c_str(), B->Uid, B->Gid), 0);
  }
  // B's sending post writes `count` packets (of the vehicles from the `first`, each of its own
  // moment) and waits waitMs at most for its mover to publish them; its exit status (-1: it hangs).
  int SendAsB(int count, int waitMs, int first = 0) {
    TProcess& sender = Start(*B, {FSenderRun, FTheirs + "/", FTheirs + "/sender.ini", FTheirs + "/packets.ini",
                                  std::to_string(count), std::to_string(waitMs), std::to_string(first)},
                             FTheirs);
    if (!sender.Finished(60000)) return -1;
    EXPECT_EQ(sender.Status, 0) << sender.Errors();
    return sender.Status;
  }
  // The member and A join B's group, as members of the posts' group; false when usermod failed.
  bool JoinBsGroup(const TUser& member) {
    for (const std::string& name : {member.Name, A->Name})
      if (::Run({"/usr/sbin/usermod", "-a", "-G", B->Name, name}) != 0) return false;
    return true;
  }
  // B's sending post publishes one packet into the exchange folder; its name without ".xml"
  // ("" when none was published).
  std::string PublishedPacketOfB() {
    MakeSenderOfB(FExchange);
    if (SendAsB(1, 20000) != 0) return "";
    std::string real;
    for (const auto& entry : fs::directory_iterator(FExchange))
      if (entry.path().extension() == ".xml") real = entry.path().stem().string();
    return real;
  }
  // A's receiving post takes everything it can from the exchange folder; its log so far.
  std::string ReceiveAsA() {
    TProcess& receiver = Start(*A, {FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini", "--drain"}, FPost);
    EXPECT_TRUE(receiver.Finished(60000)) << "the receiver hangs";
    EXPECT_EQ(receiver.Status, 0) << receiver.Errors();
    return platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  }
  std::string FExchange;
  std::string FReceiverRun, FSenderRun, FSlowPublish;   // copies in A's post folder
};

// B replaces "Error" with a link into A's home, puts a pipe and a link to A's settings among the
// packets, then makes "Error" a folder of B's own: A's receiver follows none of it, nothing of
// B's lands in A's files, and A's log says once why "Error" is not used. Without B's "Error" A
// makes its own (A's, with the folder's group, no access for others) and B's entries move into
// it as they are.
TEST_F(TwoUsersPackets, TheReceiverNeverFollowsALinkOutOfTheExchangeFolder) {
  const std::string settings = FPost + "/Config/config.ini";
  const std::string settingsBefore = ReadAll(settings);
  const std::string junk = "/2025.12.09_10.00.00.000_0001.xml", pipe = "/2025.12.09_10.00.00.000_0002.xml",
                    linked = "/2025.12.09_10.00.00.000_0003.xml";
  ASSERT_EQ(AsUser(*B, [&] {
              std::ofstream(FExchange + junk) << "B's file, meant for A's home";
              return ::symlink((FPost + "/home").c_str(), (FExchange + "/Error").c_str()) == 0 &&
                             ::mkfifo((FExchange + pipe).c_str(), 0666) == 0 &&
                             ::symlink(settings.c_str(), (FExchange + linked).c_str()) == 0
                         ? 0 : 1;
            }),
            0);
  std::string log = ReceiveAsA();
  EXPECT_EQ(Listing(FPost + "/home"), "") << "nothing went through B's link";
  EXPECT_EQ(ReadAll(settings), settingsBefore);
  const std::string refused = "Папка " + FExchange + "/Error/ не используется (символическая ссылка, а не папка)";
  EXPECT_TRUE(Contains(log, refused)) << log;
  EXPECT_EQ(log.find(refused), log.rfind(refused)) << "said once";
  EXPECT_TRUE(fs::is_symlink(FExchange + "/Error"));

  ASSERT_EQ(AsUser(*B, [&] { return ::unlink((FExchange + "/Error").c_str()) == 0 && ::mkdir((FExchange + "/Error").c_str(), 0777) == 0 ? 0 : 1; }), 0);
  log = ReceiveAsA();
  EXPECT_TRUE(Contains(log, "Папка " + FExchange + "/Error/ не используется (принадлежит пользователю с uid " + std::to_string(B->Uid) + ")")) << log;
  EXPECT_EQ(Listing(FExchange + "/Error"), "") << "nothing went into B's folder";

  ASSERT_EQ(AsUser(*B, [&] { return ::rmdir((FExchange + "/Error").c_str()) == 0 ? 0 : 1; }), 0);
  log = ReceiveAsA();
  struct stat st {};
  ASSERT_EQ(::lstat((FExchange + "/Error").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, A->Uid);
  EXPECT_EQ(st.st_gid, B->Gid);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(Listing(FExchange), "Error\n");
  EXPECT_EQ(Listing(FExchange + "/Error"), junk.substr(1) + "\n" + pipe.substr(1) + "\n" + linked.substr(1) + "\n");
  EXPECT_TRUE(fs::is_symlink(FExchange + "/Error" + linked)) << "moved as the link it is";
  EXPECT_EQ(ReadAll(settings), settingsBefore);
  EXPECT_TRUE(Contains(log, "Некорректный пакет данных: " + FExchange + "/" + pipe.substr(1) + " (не обычный файл)")) << log;
  EXPECT_TRUE(Contains(log, "Некорректный пакет данных: " + FExchange + "/" + linked.substr(1) + " (символическая ссылка)")) << log;
}

// A's sending post: its cache (an older one open to all included) becomes A's alone, so B reads
// no packet there; what A publishes gets the exchange folder's group, so the receiving post of
// that group reads it, and no access for others.
TEST_F(TwoUsersPackets, TheSendingPostsCacheIsItsOwnAndItsPacketsGoToTheFolderGroup) {
  const std::string cache = FPost + "/Cache";
  ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);
  ASSERT_EQ(::chown(cache.c_str(), A->Uid, A->Gid), 0);
  const std::string target = FPost + "/outbox";  // missing at first: the packets wait in the cache
  std::ofstream(FPost + "/sender.ini") << "[config]\r\nNetTransmit=1\r\nNetTransmitDir=" << target << "\r\n";
  ASSERT_EQ(::chown((FPost + "/sender.ini").c_str(), A->Uid, A->Gid), 0);
  TProcess& sender = Start(*A, {FSenderRun, FPost + "/", FPost + "/sender.ini", FPost + "/packets.ini", "2", "300"}, FPost);
  ASSERT_TRUE(sender.Finished(60000));
  ASSERT_EQ(sender.Status, 0) << sender.Errors();
  struct stat st {};
  ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(cache)) files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 6u) << Listing(cache);
  for (const std::string& file : files) {
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    EXPECT_EQ(AsUser(*B, [&] { return ::open(file.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0) << "B reads " << file;
  }
  EXPECT_EQ(AsUser(*B, [&] { return ::opendir(cache.c_str()) == nullptr && errno == EACCES ? 0 : 1; }), 0) << "B lists the cache";

  ASSERT_EQ(::rename(FExchange.c_str(), target.c_str()), 0);  // the folder of the posts' group appears
  TProcess& mover = Start(*A, {FSenderRun, FPost + "/", FPost + "/sender.ini", FPost + "/packets.ini", "0", "20000"}, FPost);
  ASSERT_TRUE(mover.Finished(60000));
  EXPECT_EQ(Listing(cache), "");
  files.clear();
  for (const auto& entry : fs::directory_iterator(target)) files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 6u) << Listing(target);
  for (const std::string& file : files) {
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
    EXPECT_EQ(st.st_gid, B->Gid) << file;
    EXPECT_EQ(AsUser(*B, [&] { return ::open(file.c_str(), O_RDONLY) >= 0 ? 0 : 1; }), 0) << "the folder's group reads " << file;
  }
}

// B's sending post publishes into the exchange folder of B's group; A's receiving post, whose
// account is not in that group, may not open the packets: it leaves them where they are and logs
// one line for the folder (its account, the packets' group and mode, the fix). Once A's account
// is added to the group, A's next start stores them all.
TEST_F(TwoUsersPackets, AReceiverOutsideTheFolderGroupLeavesThePacketsAndSaysSoOnce) {
  MakeSenderOfB(FExchange);
  ASSERT_EQ(SendAsB(3, 20000), 0);
  const std::string published = Listing(FExchange);
  ASSERT_EQ(std::count(published.begin(), published.end(), '\n'), 9) << published;

  const auto timesIn = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const std::string log = ReceiveAsA();
  EXPECT_EQ(Listing(FExchange), published) << "the packets stay where they are";
  const std::string line = "Пакеты данных в " + FExchange + "/ не читаются: учётной записи " + A->Name + " нет доступа к ";
  EXPECT_EQ(timesIn(log, line), 1u) << log;
  EXPECT_TRUE(Contains(log, "(группа " + B->Name + " (gid " + std::to_string(B->Gid) + "), режим 0640)")) << log;
  EXPECT_TRUE(Contains(log, "chmod 3770")) << log;
  EXPECT_FALSE(Contains(log, "Некорректный пакет данных")) << log;

  // A's account joins the posts' group; a new start of A's program has the group.
  ASSERT_EQ(::Run({"/usr/sbin/usermod", "-a", "-G", B->Name, A->Name}), 0);
  TProcess& receiver = Start(*A, {FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini", "--drain"},
                             FPost, /*withGroups=*/true);
  ASSERT_TRUE(receiver.Finished(60000)) << "the receiver hangs";
  EXPECT_EQ(receiver.Status, 0);
  EXPECT_EQ(Listing(FExchange), "") << "every packet was stored and removed";
  const std::string after = platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  EXPECT_EQ(timesIn(after, line), 1u) << after;
  EXPECT_FALSE(Contains(after, "Некорректный пакет данных")) << after;
}

// ---- shared memory blocks, the demo's X server and the settings files ----

// Owns a file made by the test for a user: chown'd to the user, with the mode given.
void MakeFileOf(const TUser& user, const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chown(path.c_str(), user.Uid, user.Gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What the sqlite3 tool prints for a statement on a database, without the last line end.
std::string RunSql(const std::string& database, const std::string& sql) {
  std::string out;
  if (FILE* pipe = ::popen(("sqlite3 '" + database + "' \"" + sql + "\"").c_str(), "r")) {
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Every file of a folder, one after the other.
std::string ReadFolder(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) all += ReadAll(entry.path().string());
  return all;
}

// The folder of A's shared memory objects (made as A when missing), "" when A has none.
std::string ShmFolderOf(const TUser& user, const std::function<int(const TUser&, const std::function<int()>&)>& asUser) {
  if (asUser(user, [] { return platform::TSharedMemory::Folder().empty() ? 1 : 0; }) != 0) return "";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    struct stat st {};
    const std::string name = entry.path().filename().string();
    if (name.rfind("rlk-" + std::to_string(user.Uid) + "-", 0) == 0 && ::lstat(entry.path().c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == user.Uid)
      return entry.path().string();
  }
  return "";
}

// B takes first every name of A's camera channel in /dev/shm that procbus once used, open to
// everybody, and makes folders under the pattern of A's folder of objects (open to all, and a link
// to a folder of B's): A's FrameHost starts and serves, A's client reads the camera's frames (the
// photos of A's records), and B can neither make nor open a name in A's folder.
TEST_F(TwoUsers, ASquatterInSharedMemoryCannotStopThePhotos) {
  const std::string uid = std::to_string(A->Uid), suffix = ".u" + uid;
  const std::vector<std::string> names = {"/dev/shm/PROCBUSMutex_03e8" + suffix, "/dev/shm/PROCBUSMap_03e8" + suffix,
                                          "/dev/shm/PROCBUSBlockMutex_03e8_0064" + suffix,
                                          "/dev/shm/PROCBUSBlock_03e8_0064_0001" + suffix};
  const std::vector<std::string> decoys = {"/dev/shm/rlk-" + uid + "-0", "/dev/shm/rlk-" + uid + "-00000000000000ff"};
  const std::string linked = "/dev/shm/rlk-" + uid + "-";   // sorts before every folder of A's
  ASSERT_EQ(AsUser(*B, [&] {
              for (const auto& name : names) {
                int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::write(fd, "B's bytes", 9) != 9) return 1;
                ::close(fd);
              }
              for (const auto& decoy : decoys)
                if (::mkdir(decoy.c_str(), 0777) != 0 || ::chmod(decoy.c_str(), 0777) != 0) return 2;
              if (::mkdir((FTheirs + "/shm").c_str(), 0700) != 0 || ::symlink((FTheirs + "/shm").c_str(), linked.c_str()) != 0)
                return 3;
              return 0;
            }),
            0);
  const std::string camera = "TestSource 64x48 YUY2 50";
  MakeFileOf(*A, FPost + "/FrameHost.ini", "[Cameras]\r\nCount=1\r\nCamera1=" + camera + "\r\n", 0600);
  TProcess& frameHost = Start(*A, {FPost + "/FrameHost", "-testsource", camera}, FPost);
  // A client of A's, as the video window that takes the photos: it reads camera 1's frames.
  const int read = AsUser(*A, [] {
    TIPCImpl client;
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (client.OpenMap(1000)) {
        std::vector<std::uint8_t> frame(64 * 48 * 3);
        std::uint32_t size = static_cast<std::uint32_t>(frame.size());
        if (client.Read(frame.data(), &size, 100) && size > 0) return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
  });
  EXPECT_EQ(read, 0) << "A's client read no frame: " << ReadAll(FPost + "/FrameHost.log") << frameHost.Errors();
  EXPECT_FALSE(frameHost.Finished(0)) << frameHost.Errors();
  EXPECT_FALSE(Contains(ReadAll(FPost + "/FrameHost.log"), "refused")) << ReadAll(FPost + "/FrameHost.log");

  const std::string folder = ShmFolderOf(*A, [this](const TUser& u, const std::function<int()>& w) { return AsUser(u, w); });
  ASSERT_NE(folder, "");
  EXPECT_TRUE(std::find(decoys.begin(), decoys.end(), folder) == decoys.end() && folder != linked) << folder;
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::exists(folder + "/PROCBUSMap_03e8" + suffix)) << "A's channel lives in A's folder";
  EXPECT_EQ(AsUser(*B, [&] {
              const int made = ::open((folder + "/PROCBUSBlock_03e8_0064_0009" + suffix).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
              const int opened = ::open((folder + "/PROCBUSMap_03e8" + suffix).c_str(), O_RDONLY);
              return made < 0 && opened < 0 && errno == EACCES ? 0 : 1;
            }),
            0)
      << "B made or opened a name in A's folder";
  for (const auto& name : names) EXPECT_EQ(ReadAll(name), "B's bytes") << name;
  std::error_code ec;
  for (const auto& path : names) fs::remove(path, ec);
  for (const auto& path : decoys) fs::remove_all(path, ec);
  fs::remove(linked, ec);
}

// Objects of B's in A's folder of objects (only root can put them there, as here) under the names
// of camera 1's frame block: A's FrameHost and a client of A's refuse them, each program says so
// once in its own log (FrameHost.log; the client's handler stands for rlk's video window, which
// shows it), the channel log gets a line or two and no flood, and B's objects stay as they were.
TEST_F(TwoUsers, SquattedBlockObjectsAreRefusedOnceAndSaidOnce) {
  const std::string suffix = ".u" + std::to_string(A->Uid);
  const std::string folder = ShmFolderOf(*A, [this](const TUser& u, const std::function<int()>& w) { return AsUser(u, w); });
  ASSERT_NE(folder, "");
  const std::vector<std::string> squatted = {folder + "/PROCBUSBlockMutex_03e8_0064" + suffix,
                                             folder + "/PROCBUSBlock_03e8_0064_0001" + suffix};
  for (const auto& name : squatted) ASSERT_NO_FATAL_FAILURE(MakeFileOf(*B, name, "B's bytes", 0600));
  const std::string camera = "TestSource 64x48 YUY2 50";
  MakeFileOf(*A, FPost + "/FrameHost.ini", "[Cameras]\r\nCount=1\r\nCamera1=" + camera + "\r\n", 0600);
  TProcess& frameHost = Start(*A, {FPost + "/FrameHost", "-testsource", camera}, FPost);
  const std::string why = "принадлежит пользователю с id " + std::to_string(B->Uid);
  ASSERT_TRUE(WaitUntil([&] { return Contains(platform::Utf8ToCp1251(ReadAll(FPost + "/FrameHost.log")), why); }))
      << ReadAll(FPost + "/FrameHost.log") << frameHost.Errors();

  // A client of A's reads the camera for a while, as the video window does on each frame.
  const int reports = AsUser(*A, [] {
    TIPCImpl client;
    int count = 0;
    client.SetReportHandler([](void* n, std::uint16_t, int block, int, const char*) { *static_cast<int*>(n) += block == 100 ? 1 : 10; },
                            &count);
    if (!client.OpenMap(1000)) return 100;
    std::vector<std::uint8_t> frame(64 * 48 * 3);
    for (int i = 0; i < 150; ++i) {
      std::uint32_t size = static_cast<std::uint32_t>(frame.size());
      if (client.Read(frame.data(), &size, 100)) return 101;  // B's block must never be read
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count;
  });
  EXPECT_EQ(reports, 1) << "the client hears once of B's frame block, of nothing else";
  EXPECT_FALSE(frameHost.Finished(0)) << "FrameHost goes on serving: " << frameHost.Errors();
  const std::string hostLog = platform::Utf8ToCp1251(ReadAll(FPost + "/FrameHost.log"));
  EXPECT_EQ(CountOf(hostLog, why), 1u) << hostLog;
  EXPECT_TRUE(Contains(hostLog, "block 100")) << hostLog;
  // FrameHost tried every frame (some 150 in the 3 s of the client) and the client 150 times: one
  // line of each process for each text, and the client's count of the rest when it closed.
  const std::string channelLog = platform::Utf8ToCp1251(ReadFolder("/tmp/PROCBUSLog-" + A->Name + "/Server_01000"));
  EXPECT_GE(CountOf(channelLog, why), 1u) << channelLog;
  EXPECT_LE(CountOf(channelLog, why), 3u) << channelLog;
  EXPECT_LE(CountOf(channelLog, why + " ["), 1u) << channelLog;
  EXPECT_LE(CountOf(channelLog, "\n"), 12u) << channelLog;
  for (const auto& name : squatted) EXPECT_EQ(ReadAll(name), "B's bytes") << name;
}

// B makes A's procbus log folder first: A's FrameHost writes no channel line into it, and says once
// in its own log that the channel's lines are dropped and why.
TEST_F(TwoUsers, AProcbusLogFolderOfAnotherUserIsSaidOnceInTheProgramsLog) {
  const std::string folder = "/tmp/PROCBUSLog-" + A->Name;
  ASSERT_EQ(AsUser(*B, [&] { return ::mkdir(folder.c_str(), 0777) == 0 && ::chmod(folder.c_str(), 0777) == 0 ? 0 : 1; }), 0);
  // lines to write: an object of B's in A's folder of objects, which only root can put there
  const std::string objects = ShmFolderOf(*A, [this](const TUser& u, const std::function<int()>& w) { return AsUser(u, w); });
  ASSERT_NE(objects, "");
  const std::string squatted = objects + "/PROCBUSBlockMutex_03e8_0064.u" + std::to_string(A->Uid);
  ASSERT_NO_FATAL_FAILURE(MakeFileOf(*B, squatted, "", 0600));
  const std::string camera = "TestSource 64x48 YUY2 50";
  MakeFileOf(*A, FPost + "/FrameHost.ini", "[Cameras]\r\nCount=1\r\nCamera1=" + camera + "\r\n", 0600);
  TProcess& frameHost = Start(*A, {FPost + "/FrameHost", "-testsource", camera}, FPost);
  const std::string said = "папка журнала канала 1000 " + folder + " не годится (принадлежит пользователю с uid " + std::to_string(B->Uid) +
                           ", а не этому пользователю с uid " + std::to_string(A->Uid) + "), поэтому строки журнала канала теряются";
  ASSERT_TRUE(WaitUntil([&] { return Contains(platform::Utf8ToCp1251(ReadAll(FPost + "/FrameHost.log")), said); }))
      << ReadAll(FPost + "/FrameHost.log") << frameHost.Errors();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // some 100 frames more, each refused
  EXPECT_EQ(CountOf(platform::Utf8ToCp1251(ReadAll(FPost + "/FrameHost.log")), said), 1u) << ReadAll(FPost + "/FrameHost.log");
  EXPECT_TRUE(fs::is_empty(folder)) << "nothing of A's went into B's folder";
  EXPECT_FALSE(frameHost.Finished(0)) << frameHost.Errors();
  fs::remove(squatted);
  fs::remove_all(folder);
}

// A's FrameHost reads a network camera whose address carries its password (FrameHost.ini is A's
// alone): B finds A's StreamTap and reads its command line, as any account may, and finds no
// password there. The camera accepts and never answers, so StreamTap waits on it.
TEST_F(TwoUsers, TheCamerasPasswordIsNotOnStreamTapsCommandLine) {
  const int camera = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(camera, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(camera, 8), 0);
  ASSERT_EQ(::getsockname(camera, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string password = "pw-" + std::to_string(::getpid()) + "-secret";
  const std::string url = "http://operator:" + password + "@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/video";
  fs::copy_file(std::string(RLK_PROGRAM_DIR) + "StreamTap", FPost + "/StreamTap");
  ASSERT_EQ(::chown((FPost + "/StreamTap").c_str(), A->Uid, A->Gid), 0);
  MakeFileOf(*A, FPost + "/FrameHost.ini",
             "[Cameras]\r\nCount=1\r\nCamera1=NetCam1\r\n[NetCam1]\r\nurl=" + url + "\r\ncaption=Gate\r\n", 0600);
  TProcess& frameHost = Start(*A, {FPost + "/FrameHost"}, FPost);
  pid_t tap = -1;
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code linkError;
      if (fs::read_symlink(entry.path() / "exe", linkError) == fs::path(FPost + "/StreamTap"))
        tap = std::stoi(entry.path().filename().string());
    }
    return tap > 0;
  })) << ReadAll(FPost + "/FrameHost.log") << frameHost.Errors();
  const std::string cmdline = "/proc/" + std::to_string(tap) + "/cmdline";
  EXPECT_EQ(AsUser(*B, [&] {
              std::ifstream in(cmdline, std::ios::binary);
              if (!in) return 2;
              const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
              if (text.find("StreamTap") == std::string::npos) return 3;   // it ended meanwhile
              return text.find(password) == std::string::npos ? 0 : 1;
            }),
            0)
      << "1: B reads the password on A's StreamTap's command line";
  ::close(camera);
}

// The first byte of an X server's answer to a connection at the socket (a name starting with '@'
// is abstract), given the cookie ("" for none): 0 refused, 1 accepted, 2 asks for more; -1 no answer.
int XServerAnswer(const std::string& socketName, const std::string& cookie) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, socketName.data(), std::min(socketName.size(), sizeof a.sun_path - 1));
  const bool isAbstract = socketName[0] == '@';
  if (isAbstract) a.sun_path[0] = '\0';
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size() + (isAbstract ? 0 : 1));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    ::close(fd);
    return -1;
  }
  // connection setup: byte order 'l', protocol 11.0, the authorization name and data, each padded to 4
  const std::string name = cookie.empty() ? "" : "MIT-MAGIC-COOKIE-1";
  std::string request = {'l', 0, 11, 0, 0, 0, static_cast<char>(name.size()), 0,
                         static_cast<char>(cookie.size()), 0, 0, 0};
  request += name + std::string((4 - name.size() % 4) % 4, '\0');
  request += cookie + std::string((4 - cookie.size() % 4) % 4, '\0');
  int answer = -1;
  unsigned char first = 0;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) && ::read(fd, &first, 1) == 1)
    answer = first;
  ::close(fd);
  return answer;
}

// The MIT-MAGIC-COOKIE-1 of display n in an Xauthority file: records of a big-endian u16 family,
// then address, display number, name and data, each a big-endian u16 length and its bytes.
std::string CookieOf(const std::string& file, int display) {
  const std::string bytes = ReadAll(file);
  std::size_t at = 0;
  const auto field = [&](std::string& out) {
    if (at + 2 > bytes.size()) return false;
    const std::size_t n = (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    if (at + 2 + n > bytes.size()) return false;
    out = bytes.substr(at + 2, n);
    at += 2 + n;
    return true;
  };
  std::string address, number, name, data;
  while (at + 2 <= bytes.size()) {
    at += 2;  // family
    if (!field(address) || !field(number) || !field(name) || !field(data)) break;
    if (number == std::to_string(display) && name == "MIT-MAGIC-COOKIE-1") return data;
  }
  return "";
}

// A starts the demo's virtual X server as run.sh --demo does: B's clients are turned away at both
// of its sockets and cannot read its cookie, while A's client with the cookie gets in.
TEST_F(TwoUsers, TheDemosXServerAdmitsOnlyItsUser) {
  // The sockets' folder, as the system makes it at boot (root's, sticky), where no X server ran
  // yet on this machine: else A's server would make it A's and leave it.
  if (::mkdir("/tmp/.X11-unix", 01777) == 0) {
    FMadeFolders.push_back("/tmp/.X11-unix");
    ASSERT_EQ(::chmod("/tmp/.X11-unix", 01777), 0);
  }
  fs::copy_file(PRIVATE_XVFB_SCRIPT, FPost + "/private-xvfb.sh");
  ASSERT_EQ(::chown((FPost + "/private-xvfb.sh").c_str(), A->Uid, A->Gid), 0);
  // The cookie's folder in the post folder, which the test removes (the shell is killed, so its
  // own stop never runs).
  TProcess& shell = Start(*A, {"/bin/bash", "-c",
                               "export TMPDIR=\"$PWD\" && source ./private-xvfb.sh && "
                               "start_private_xvfb \"$PWD/xvfb.log\" 640x480x24 && "
                               "echo \"${DISPLAY#:} $XAUTHORITY $xvfb_pid\" > xvfb.info && sleep 600"},
                          FPost);
  ASSERT_TRUE(WaitUntil([&] { return Contains(ReadAll(FPost + "/xvfb.info"), "\n"); }, 30000))
      << shell.Errors() << ReadAll(FPost + "/xvfb.log");
  std::istringstream info(ReadAll(FPost + "/xvfb.info"));
  int display = -1;
  std::string authFile;
  pid_t server = -1;
  info >> display >> authFile >> server;
  ASSERT_GE(display, 0);
  struct stat serverStat {};   // the pid comes from A's file: a process of A's, never a group or all
  ASSERT_GT(server, 1);
  ASSERT_EQ(::stat(("/proc/" + std::to_string(server)).c_str(), &serverStat), 0);
  ASSERT_EQ(serverStat.st_uid, A->Uid);
  const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(display);
  for (const std::string& socketName : {socketPath, "@" + socketPath}) {
    SCOPED_TRACE(socketName);
    EXPECT_EQ(AsUser(*B, [&] { return XServerAnswer(socketName, ""); }), 0) << "B's client was let in";
  }
  EXPECT_EQ(AsUser(*B, [&] { return ::open(authFile.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0)
      << "B reads the cookie";
  EXPECT_EQ(AsUser(*A, [&] { return XServerAnswer(socketPath, CookieOf(authFile, display)); }), 1);
  ::kill(server, SIGTERM);  // the server removes its socket and lock as it ends
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(socketPath); }));
}

// A's settings files were left open to everybody (umask 022, or copied so): each program takes
// others' access away when it opens its ini files, and the camera settings, which hold passwords,
// become A's alone.
TEST_F(TwoUsers, TheSettingsFilesLoseOthersAccessWhenOpened) {
  MakeFileOf(*A, FPost + "/FrameHost.ini", "[Cameras]\r\nCount=1\r\nCamera1=NetCam1\r\n[NetCam1]\r\nurl=rtsp://admin:secret@192.0.2.1/\r\n", 0644);
  MakeFileOf(*A, FPost + "/rlk.ini", "[config]\r\n", 0644);
  MakeFileOf(*A, FPost + "/pelosrv.ini", "", 0664);
  MakeFileOf(*A, FPost + "/Config/config.ini", "[config]\r\ninterface_version=1\r\n", 0644);
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777;
  };
  TProcess& frameHost = Start(*A, {FPost + "/FrameHost"}, FPost);
  EXPECT_TRUE(WaitUntil([&] { return modeOf(FPost + "/FrameHost.ini") == 0600; })) << frameHost.Errors();
  frameHost.Kill();
  ASSERT_NO_FATAL_FAILURE(RunRlkUntilItsLogin());
  TProcess& server = Start(*A, {FPost + "/pelosrv", "-start"}, FPost);
  ASSERT_TRUE(ServerRuns(FPost)) << server.Errors();
  server.Kill();  // killed, so that only its opening can have changed the mode
  const struct {
    const char* Name;
    unsigned Mode;
  } expected[] = {{"FrameHost.ini", 0600}, {"rlk.ini", 0640}, {"pelosrv.ini", 0660}, {"Config/config.ini", 0640}};
  for (const auto& e : expected) {
    const std::string path = FPost + "/" + e.Name;
    EXPECT_EQ(modeOf(path), e.Mode) << e.Name;
    EXPECT_EQ(AsUser(*B, [&] { return ::open(path.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0)
        << "B reads " << e.Name;
  }
}

}  // namespace

// B's sending post publishes five packets into A's exchange folder; B then closes three of them
// to the group (0600, as a wrong umask leaves them). A's receiving program, in B's group, opens
// each closed packet once and names B once as their owner (the folder's group is right); the
// ticks after that open only the packet they store, and a closed packet that B changes again
// is opened once more. Once B opens them (0640), A stores them. A removes B's packets from its
// folder, sticky bit and all.
TEST_F(TwoUsersPackets, AMembersClosedPacketsAreOpenedOnceAndTheirOwnerNamedOnce) {
  MakeSenderOfB(FExchange);
  ASSERT_EQ(SendAsB(5, 20000), 0);
  std::vector<std::string> packets;
  for (const auto& entry : fs::directory_iterator(FExchange))
    if (entry.path().extension() == ".xml") packets.push_back(entry.path().string());
  std::sort(packets.begin(), packets.end());
  ASSERT_EQ(packets.size(), 5u) << Listing(FExchange);
  const std::vector<std::string> closed(packets.begin(), packets.begin() + 3);
  const auto chmodAsB = [&](mode_t mode) {
    return AsUser(*B, [&] {
      for (const std::string& path : closed)
        if (::chmod(path.c_str(), mode) != 0) return 1;
      return 0;
    });
  };
  ASSERT_EQ(chmodAsB(0600), 0);
  ASSERT_EQ(::Run({"/usr/sbin/usermod", "-a", "-G", B->Name, A->Name}), 0);

  // A's receiving program, one tick for each line it reads, each answered with what it did.
  TSteppedReceiver receiver({FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini"},
                            [&] { return A->Become(/*withGroups=*/true) && ::chdir(FPost.c_str()) == 0; });
  const auto tick = [&](std::uint32_t advanceMs = 2000) {
    const TSteppedReceiver::TWork work = receiver.Tick(advanceMs);
    return std::make_pair(work.Read, work.Stored);
  };
  EXPECT_EQ(tick(), std::make_pair(4, 1)) << "the three closed packets are opened once, and the first open one stored";
  EXPECT_EQ(tick(), std::make_pair(1, 1));
  EXPECT_EQ(tick(), std::make_pair(0, 0)) << "closed packets cost a tick nothing";
  ASSERT_EQ(chmodAsB(0400), 0);
  EXPECT_EQ(tick(), std::make_pair(3, 0)) << "a closed packet that changed is opened once more, RelookMs after the last look";
  EXPECT_EQ(tick(), std::make_pair(0, 0));
  ASSERT_EQ(chmodAsB(0640), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(i == 0 ? 5000 : 2000).second, 1);
  EXPECT_EQ(receiver.Stop(), 0);
  EXPECT_EQ(Listing(FExchange), "") << "A removed every packet of B's from its folder";
  const std::string log = platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  const std::string line = "Пакеты данных в " + FExchange + "/ не читаются: файлы владельца " + B->Name + " (uid " + std::to_string(B->Uid) + ")";
  EXPECT_EQ(CountOf(log, line), 1u) << log;
  EXPECT_EQ(CountOf(log, "не читаются"), 1u) << log;
  EXPECT_FALSE(Contains(log, "Некорректный пакет данных")) << log;
}

// The posts' group has a third member, M. B's sending post writes two packets while the exchange
// folder is not there yet; M, watching for their names, puts a file of its own at the first
// one's ".tmp" name and a folder at the second one's name (B may not remove either: the folder
// has the sticky bit, and it is A's). Once the folder is there, B's mover publishes both packets
// under other names of their moments, says once that M's entries took their names, and leaves
// them as they are; A's receiving post stores both packets and names M's folder once.
TEST_F(TwoUsersPackets, AMembersEntriesUnderAPacketsNamesMakeItTakeAnother) {
  TUser member('m');
  if (!member.Valid()) GTEST_SKIP() << "no member of the test: " << member.Problem;
  ASSERT_TRUE(JoinBsGroup(member));
  const std::string target = FPost + "/outbox";  // missing at first: the packets wait in B's cache
  MakeSenderOfB(target);
  ASSERT_EQ(SendAsB(2, 300), 0);
  std::vector<std::string> bases;
  for (const auto& entry : fs::directory_iterator(FTheirs + "/Cache"))
    if (entry.path().extension() == ".xml") bases.push_back(entry.path().stem().string());
  std::sort(bases.begin(), bases.end());
  ASSERT_EQ(bases.size(), 2u);
  ASSERT_EQ(AsUser(member, [&] {
              std::ofstream(FExchange + "/" + bases[0] + ".tmp") << "M's";
              return ::mkdir((FExchange + "/" + bases[1] + ".xml").c_str(), 0755) == 0 ? 0 : 1;
            }, /*withGroups=*/true),
            0);
  ASSERT_EQ(::rename(FExchange.c_str(), target.c_str()), 0);  // the folder of the posts' group appears
  ASSERT_EQ(SendAsB(0, 20000), 0);
  EXPECT_EQ(Listing(FTheirs + "/Cache"), "") << "every packet went";
  EXPECT_EQ(ReadAll(target + "/" + bases[0] + ".tmp"), "M's");
  EXPECT_TRUE(fs::is_directory(target + "/" + bases[1] + ".xml"));
  std::vector<std::string> published;
  for (const auto& entry : fs::directory_iterator(target))
    if (entry.path().extension() == ".xml" && fs::is_regular_file(entry.path())) published.push_back(entry.path().stem().string());
  std::sort(published.begin(), published.end());
  ASSERT_EQ(published.size(), 2u) << Listing(target);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(published[i], bases[i]);
    EXPECT_EQ(published[i].substr(0, 24), bases[i].substr(0, 24)) << "a name of the packet's moment";
    for (const char* suffix : {"_1.jpg", "_2.jpg"}) EXPECT_TRUE(fs::is_regular_file(target + "/" + published[i] + suffix)) << published[i];
  }
  const std::string log = platform::Utf8ToCp1251(ReadAll(FTheirs + "/sender.log"));
  EXPECT_EQ(CountOf(log, "Передача пакетов: имя "), 1u) << "M is named once: " << log;
  EXPECT_TRUE(Contains(log, "пользователя " + member.Name)) << log;

  TProcess& receiver = Start(*A, {FReceiverRun, FPost + "/receiver.db3", target + "/", FPost + "/packets.ini", "--drain"},
                             FPost, /*withGroups=*/true);
  ASSERT_TRUE(receiver.Finished(60000)) << "the receiver hangs";
  EXPECT_EQ(receiver.Status, 0) << receiver.Errors();
  EXPECT_EQ(Listing(target), bases[0] + ".tmp\n" + bases[1] + ".xml\n") << "both packets were stored";
  const std::string received = platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  EXPECT_EQ(CountOf(received, "под именем пакета " + bases[1] + ".xml стоит папка пользователя " + member.Name), 1u) << received;
}

// M, a member of the posts' group, copies the later of two packets B's sending post published
// under an earlier name of its second, with a photo of its own. A's receiving post stores one of
// the two (which one comes first is the turn of their owners) and sets the other aside as a
// conflict whose line names both and whose each is: B's account, from which A stored another
// packet, and M's, from which it stored none; so the operator can tell the post's packet, and
// learns when the stored record may be M's.
TEST_F(TwoUsersPackets, AMembersCopyAheadOfAPacketIsAConflictThatNamesBoth) {
  TUser member('m');
  if (!member.Valid()) GTEST_SKIP() << "no member of the test: " << member.Problem;
  ASSERT_TRUE(JoinBsGroup(member));
  MakeSenderOfB(FExchange);
  ASSERT_EQ(SendAsB(2, 20000), 0);
  std::vector<std::string> published;
  for (const auto& entry : fs::directory_iterator(FExchange))
    if (entry.path().extension() == ".xml") published.push_back(entry.path().stem().string());
  std::sort(published.begin(), published.end());
  ASSERT_EQ(published.size(), 2u) << Listing(FExchange);
  const std::string real = published[1];
  const std::string copy = real.substr(0, 20) + "000_0000";
  ASSERT_LT(copy, real);
  ASSERT_EQ(AsUser(member, [&] {
              fs::copy_file(FExchange + "/" + real + ".xml", FExchange + "/" + copy + ".xml");
              fs::copy_file(FExchange + "/" + real + "_2.jpg", FExchange + "/" + copy + "_1.jpg");
              return 0;
            }, /*withGroups=*/true),
            0);
  TProcess& receiver = Start(*A, {FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini", "--drain"},
                             FPost, /*withGroups=*/true);
  ASSERT_TRUE(receiver.Finished(60000)) << "the receiver hangs";
  EXPECT_EQ(receiver.Status, 0) << receiver.Errors();
  EXPECT_EQ(Listing(FExchange), "Error\n");
  const bool copyStored = fs::exists(FExchange + "/Error/" + real + ".xml");
  const std::string& stored = copyStored ? copy : real;
  const std::string& setAside = copyStored ? real : copy;
  EXPECT_FALSE(fs::exists(FExchange + "/Error/" + stored + ".xml"));
  EXPECT_TRUE(fs::exists(FExchange + "/Error/" + setAside + ".xml"));
  const std::string mine = " — файл пользователя " + member.Name + " (uid " + std::to_string(member.Uid) +
                           "), других пакетов от этой учётной записи не сохранялось";
  const std::string bs = " — файл пользователя " + B->Name + " (uid " + std::to_string(B->Uid) +
                         "), от этой учётной записи сохранено других пакетов: 1";
  const std::string whose = "Пакет " + stored + (copyStored ? mine : bs) + "; " + setAside + (copyStored ? bs : mine);
  const std::string log = platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  EXPECT_TRUE(Contains(log, "Некорректный пакет данных: " + FExchange + "/" + setAside + ".xml (конфликт: то же измерение, что в сохранённом пакете " +
                                stored + ", но другое содержимое; сохранён " + stored + ", этот пакет отложен. " + whose + ")"))
      << log;
}

// M, a member of the posts' group, watches the exchange folder: as soon as a packet's first photo
// shows its name, M takes the packet's name, and each new name as it shows. B's sending
// post cannot publish the packet; its log says, once the packet has been held a while and again
// while it lasts, which packet, since when and that M's files take its names. Once M stops, the
// packet goes under a free name with its photos, and A stores it.
// The test decides the race between M's watcher and B's mover: B's mover publishes a packet's
// XML file only once M has taken its name, however busy the machine.
TEST_F(TwoUsersPackets, AMemberWhoTakesEachNewNameOfAPacketIsNamedWhileItHoldsIt) {
  TUser member('m');
  if (!member.Valid()) GTEST_SKIP() << "no member of the test: " << member.Problem;
  ASSERT_TRUE(JoinBsGroup(member));
  MakeSenderOfB(FExchange);
  TProcess& squatter = AsUserInBackground(member, [&] {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, FExchange.c_str(), IN_CREATE) < 0) return 1;
    std::ofstream(FExchange + "/watching");
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len > 0 ? e->name : "";
        if (name.size() != 34 || name.compare(28, 6, "_1.tmp") != 0) continue;
        ::mkdir((FExchange + "/" + name.substr(0, 28) + ".xml").c_str(), 0755);
      }
    return 0;
  }, /*withGroups=*/true);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(FExchange + "/watching"); })) << "M watches";
  FMoreEnvironment = {"LD_PRELOAD=" + FSlowPublish, "SLOW_PUBLISH_INTO=" + FExchange + "/"};
  ASSERT_EQ(SendAsB(1, 6000), 0);
  FMoreEnvironment.clear();
  std::vector<std::string> cached;
  for (const auto& entry : fs::directory_iterator(FTheirs + "/Cache"))
    if (entry.path().extension() == ".xml") cached.push_back(entry.path().stem().string());
  ASSERT_EQ(cached.size(), 1u) << "M holds the packet: " << Listing(FTheirs + "/Cache");
  const std::string log = platform::Utf8ToCp1251(ReadAll(FTheirs + "/sender.log"));
  const std::string held = "Передача пакетов: пакет ";
  EXPECT_GE(CountOf(log, " не передан с "), 1u) << log;
  EXPECT_TRUE(Contains(log, "занимают файлы пользователя " + member.Name + " (uid " + std::to_string(member.Uid) + ")")) << log;
  EXPECT_TRUE(Contains(log, held)) << log;
  squatter.Kill();

  ASSERT_EQ(SendAsB(0, 20000), 0);
  EXPECT_EQ(Listing(FTheirs + "/Cache"), "") << "the packet went once M stopped";
  TProcess& receiver = Start(*A, {FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini", "--drain"},
                             FPost, /*withGroups=*/true);
  ASSERT_TRUE(receiver.Finished(120000)) << "the receiver hangs";
  EXPECT_EQ(receiver.Status, 0) << receiver.Errors();
  EXPECT_EQ(RunSql(FPost + "/receiver.db3", "SELECT count(*) FROM journal"), "1");
  EXPECT_EQ(RunSql(FPost + "/receiver.db3", "SELECT count(*) FROM photo"), "2");
}

// M, a member of the posts' group, renames a file of its own in the exchange folder back and
// forth as fast as it can while 30,000 files of M's stand there (closed to the group). A's
// receiving post handles its events between ticks as its window does (the watch read as its
// events come): each packet B's sending post publishes meanwhile is stored within a few ticks.
// Then A's window is held while M makes more renames than the watch's queue holds and B
// publishes again: once the window handles its events, the listing that looks for the names
// the watch lost finds B's packet before the next tick, which stores it (the listing in ticks
// alone took up to two of its passes, 60 ticks here), and the log names M as the account whose
// entries ran the queue over (every line that names one names M).
TEST_F(TwoUsersPackets, AMemberWhoChurnsNamesHoldsNoneOfThePostsPacketsBack) {
  TUser member('m');
  if (!member.Valid()) GTEST_SKIP() << "no member of the test: " << member.Problem;
  ASSERT_TRUE(JoinBsGroup(member));
  MakeSenderOfB(FExchange);
  int queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  ASSERT_GT(queued, 0);
  ASSERT_LE(queued, 200000) << "fs.inotify.max_queued_events is too large for this test to run over";
  ASSERT_EQ(AsUser(member, [&] {
              for (int i = 0; i < 30000; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "/2025.12.09_06.00.%02d.%03d_%04d.xml", i / 1000, i % 1000, i % 10000);
                const int fd = ::open((FExchange + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, "junk", 4) != 4) return 1;
                ::close(fd);
              }
              return 0;
            }, /*withGroups=*/true),
            0);
  // M's renames, counted in memory the test shares with M's process.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  const std::unique_ptr<void, void (*)(void*)> unmap(shared, [](void* p) { ::munmap(p, sizeof(std::atomic<long>)); });
  auto* renames = new (shared) std::atomic<long>(0);
  TProcess& churner = AsUserInBackground(member, [&] {
    const std::string a = FExchange + "/churn.tmp", b = FExchange + "/churn-back.tmp";
    std::ofstream(a) << "x";
    for (long i = 0;; ++i)
      if (::rename((i % 2 ? b : a).c_str(), (i % 2 ? a : b).c_str()) == 0) renames->fetch_add(1, std::memory_order_relaxed);
    return 0;
  }, /*withGroups=*/true);
  const auto renamed = [&](long more) {
    const long target = renames->load() + more;
    return WaitUntil([&] { return renames->load() >= target; }, 120000);
  };
  const auto receiverOfA = [&](const std::vector<std::string>& bounds) {
    return std::make_unique<TSteppedReceiver>(
        std::vector<std::string>{FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini"},
        [&] { return A->Become(/*withGroups=*/true) && ::chdir(FPost.c_str()) == 0; }, bounds);
  };
  // A's window handles its events between ticks.
  auto receiver = receiverOfA({});
  for (int tick = 0; tick < 40; ++tick) ASSERT_GE(receiver->Tick().Looks, 0) << "the first look, tick " << tick;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(renamed(queued + 2000)) << "M churns";
    ASSERT_EQ(SendAsB(1, 20000, i), 0);
    ASSERT_TRUE(renamed(queued + 2000)) << "M churns";
    int ticks = 0;
    for (int stored = 0; stored == 0 && ticks < 10; ++ticks) stored = receiver->Tick().Stored;
    EXPECT_LE(ticks, 3) << "packet " << i << " of B's";
  }
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_EQ(RunSql(FPost + "/receiver.db3", "SELECT count(*) FROM journal"), "3");
  // A's window held while M runs the watch's queue over; its listing reads 1,000 names a tick
  // (30 ticks a listing), as one of 600,000 names a loaded machine.
  receiver = receiverOfA({"events_between_ticks=0", "listing_page=1000"});
  for (int tick = 0; tick < 40; ++tick) ASSERT_GE(receiver->Tick().Looks, 0) << "the first look, tick " << tick;
  ASSERT_TRUE(renamed(queued + 2000)) << "M churns";
  ASSERT_EQ(SendAsB(1, 20000, 3), 0);
  ASSERT_TRUE(renamed(queued + 2000)) << "M churns";
  churner.Kill();
  const TSteppedReceiver::TSlices slices = receiver->Events();
  EXPECT_EQ(slices.Finding, 0);
  EXPECT_GE(slices.Slices, 1);
  EXPECT_GE(slices.Waiting, 1) << "B's packet was found";
  EXPECT_EQ(receiver->Tick().Stored, 1);
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_EQ(RunSql(FPost + "/receiver.db3", "SELECT count(*) FROM journal"), "4");
  const std::string log = platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  const std::string filledBy = "больше всего событий дали файлы пользователя ";
  EXPECT_GE(CountOf(log, filledBy + member.Name + " (uid " + std::to_string(member.Uid) + ")"), 1u) << log;
  EXPECT_EQ(CountOf(log, filledBy + member.Name + " (uid " + std::to_string(member.Uid) + ")"), CountOf(log, filledBy)) << log;
}

// B's sending post publishes a packet of one photo (a camera without a frame of the moment); M,
// a member of the posts' group, puts a picture of its own under the photo's name B left free. A
// stores B's record with B's photo alone, moves M's file into "Error/" and names M once.
TEST_F(TwoUsersPackets, AMembersPhotoBesideAPacketIsSetAsideAndTheMemberNamed) {
  TUser member('m');
  if (!member.Valid()) GTEST_SKIP() << "no member of the test: " << member.Problem;
  ASSERT_TRUE(JoinBsGroup(member));
  const std::string real = PublishedPacketOfB();
  ASSERT_FALSE(real.empty()) << Listing(FExchange);
  ASSERT_EQ(AsUser(*B, [&] { return ::unlink((FExchange + "/" + real + "_2.jpg").c_str()) == 0 ? 0 : 1; }), 0);  // one photo
  ASSERT_EQ(AsUser(member, [&] {
              fs::copy_file(FExchange + "/" + real + "_1.jpg", FExchange + "/" + real + "_2.jpg");
              return ::chmod((FExchange + "/" + real + "_2.jpg").c_str(), 0640);
            }, /*withGroups=*/true),
            0);
  TProcess& receiver = Start(*A, {FReceiverRun, FPost + "/receiver.db3", FExchange + "/", FPost + "/packets.ini", "--drain"},
                             FPost, /*withGroups=*/true);
  ASSERT_TRUE(receiver.Finished(60000)) << "the receiver hangs";
  EXPECT_EQ(receiver.Status, 0) << receiver.Errors();
  const std::string log = platform::Utf8ToCp1251(ReadAll(FPost + "/receiver.db3-log.log"));
  EXPECT_EQ(Listing(FExchange), "Error\n");
  EXPECT_EQ(Listing(FExchange + "/Error"), real + "_2.jpg\n") << "M's file is set aside";
  EXPECT_EQ(RunSql(FPost + "/receiver.db3", "SELECT count(*) FROM journal"), "1");
  EXPECT_EQ(RunSql(FPost + "/receiver.db3", "SELECT count(*) FROM photo"), "1") << "B's photo alone";
  EXPECT_EQ(CountOf(log, "файл пользователя " + member.Name + " (uid " + std::to_string(member.Uid) + "), а пакет " + real + ".xml"), 1u) << log;
}

// The exchange folder has the sticky bit and is A's: a receiving post of another account (B's)
// could neither remove the packets it stores nor move bad ones aside, so it says at its start
// that the folder must be its own; A's receiving post says nothing of the kind.
TEST_F(TwoUsersPackets, AReceiverThatDoesNotOwnTheStickyFolderSaysItMust) {
  fs::copy_file(FPost + "/receiver.db3", FTheirs + "/receiver.db3");
  fs::copy_file(FPost + "/packets.ini", FTheirs + "/packets.ini");
  for (const char* name : {"/receiver.db3", "/packets.ini"}) ASSERT_EQ(::chown((FTheirs + name).c_str(), B->Uid, B->Gid), 0);
  const std::string must = "Папка обмена должна принадлежать учётной записи принимающего поста";
  TProcess& theirs = Start(*B, {FReceiverRun, FTheirs + "/receiver.db3", FExchange + "/", FTheirs + "/packets.ini", "--drain"}, FTheirs);
  ASSERT_TRUE(theirs.Finished(60000));
  EXPECT_EQ(theirs.Status, 0) << theirs.Errors();
  const std::string log = platform::Utf8ToCp1251(ReadAll(FTheirs + "/receiver.db3-log.log"));
  EXPECT_EQ(CountOf(log, must), 1u) << log;
  EXPECT_TRUE(Contains(log, "принадлежит пользователю " + A->Name)) << log;
  EXPECT_TRUE(Contains(log, "(chown " + B->Name + " папка)")) << log;
  EXPECT_FALSE(Contains(ReceiveAsA(), must));
}
