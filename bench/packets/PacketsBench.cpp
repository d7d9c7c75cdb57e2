// What a receiving post's passes cost over an exchange folder that another account filled: our
// receiver ticked until it has examined, read and set aside every entry of a flood, beside the
// plain work of the same job in one loop (list the folder, examine each entry, read it, move it
// into "Error/"); prints both, the longest tick, and ours / plain. Then the names the first look
// at a flood examines a tick against a plain loop that lists the same folder and examines each
// entry (stat) for as long as a tick's listing may take; the longest tick over texts of 1 MB that
// no packet is (tiny elements, a declaration that never ends), against a tenth of the receive
// timer's 2 s; and the receiver's memory at rest, while it remembers a flood's names, and once
// the flood's entries are gone, with the longest tick of forgetting them against a tick's budget.
// Then the passes a packet waits beside names that stand while a member renames a file of its
// own back and forth as fast as it can, against the same without that churn. Last, the time from
// an overflow of the folder's watch to the packet it lost taken, beside names that stand: the
// listing that finds lost names running between passes too, against the same in passes alone.
#include "station/packets/PacketReceiver.h"

#include "bench/RatioReporter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Logger.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/tests/TestSupport.h"
#include "platform/Clock.h"
#include "platform/HeapTuning.h"

namespace fs = std::filesystem;

namespace {

constexpr int FloodEntries = 100000;

std::string FloodName(int i) {
  return StringTools::Format("2099.12.31_10.%02d.%02d.%03d_0000.xml", i / 60000 % 60, i / 1000 % 60, i % 1000);
}

// The flood's files in `dir`, those set aside into "Error/" moved back first.
void MakeFlood(const std::string& dir, int count) {
  const std::string errors = dir + "Error/";
  for (int i = 0; i < count; ++i) {
    const std::string name = FloodName(i);
    if (::rename((errors + name).c_str(), (dir + name).c_str()) == 0) continue;
    const int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    if (fd >= 0 && ::write(fd, "junk", 4) != 4) std::fprintf(stderr, "cannot write %s\n", name.c_str());
    if (fd >= 0) ::close(fd);
  }
}

struct TWorld {
  TTempFolder Folder;
  std::string Dir = Folder.File("in/");
  CppSQLite3DB Db;
  double LongestTickMs = 0;
  TWorld() {
    fs::create_directories(Dir + "Error");
    Logger.SetFileName(Folder.File("bench"));
    Db.OpenFile(Folder.File("receiver.db3"));
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

// Ticks of the receive timer, 2000 ms apart, until nothing is left; the clock runs within a tick.
template <typename TEachTick>
int TickUntilDone(TPacketReceiver& receiver, TEachTick eachTick) {
  std::uint32_t stepped = 0, tickStart = 0;
  receiver.Ticks = [&] { return stepped + (platform::TickCountMs() - tickStart); };
  int ticks = 0;
  bool more = true;
  while (more && ticks < 100000) {
    stepped += 2000;
    tickStart = platform::TickCountMs();
    const auto start = std::chrono::steady_clock::now();
    more = receiver.ImportNext() || receiver.HasWork() || receiver.Forgetting();
    eachTick(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    stepped += platform::TickCountMs() - tickStart;
    ++ticks;
  }
  receiver.Ticks = platform::TickCountMs;
  return ticks;
}

void BM_OurReceiver(benchmark::State& state) {
  TWorld& world = World();
  int ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeFlood(world.Dir, FloodEntries);
    TPacketReceiver receiver(world.Dir, &world.Db);
    state.ResumeTiming();
    ticks = TickUntilDone(receiver, [&](double ms) { world.LongestTickMs = std::max(world.LongestTickMs, ms); });
  }
  state.counters["ticks"] = ticks;
}

// The same job without the receiver: every entry listed, examined, read and moved aside.
void BM_PlainLoop(benchmark::State& state) {
  TWorld& world = World();
  char buffer[4096];
  for (auto _ : state) {
    state.PauseTiming();
    MakeFlood(world.Dir, FloodEntries);
    state.ResumeTiming();
    DIR* dir = ::opendir(world.Dir.c_str());
    const int dirFd = ::dirfd(dir);
    const int errorsFd = ::openat(dirFd, "Error", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
      struct stat st {};
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
      ::close(fd);
      ::renameat(dirFd, entry->d_name, errorsFd, entry->d_name);
    }
    ::close(errorsFd);
    ::closedir(dir);
  }
}

BENCHMARK(BM_OurReceiver)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

double ResidentMb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// A flood of 200,000 names met and remembered (the listing's ticks, each examining new names for
// two thirds of its time), then its entries removed:
// what the receiver held of them is forgotten and the memory given back.
void MeasureMemory() {
  TTempFolder folder;
  const std::string dir = folder.File("in/");
  fs::create_directories(dir);
  CppSQLite3DB db;
  db.OpenFile(folder.File("receiver.db3"));
  TPacketReceiver receiver(dir, &db);
  receiver.ReadsPerTick = 0;  // nothing is read: the names stay remembered until their entries go
  TickUntilDone(receiver, [](double) {});
  const double rest = ResidentMb();
  constexpr int Names = 200000;
  MakeFlood(dir, Names);
  double flood = 0;
  std::size_t remembered = 0;
  int ticks = 0;
  for (; ticks < 100 && receiver.Remembered() < Names; ++ticks) {
    receiver.ImportNext();
    remembered = receiver.Remembered();
    flood = std::max(flood, ResidentMb());
  }
  std::printf("a listing of %d new names: %d ticks, %.0f names examined a tick\n", Names, ticks,
              static_cast<double>(remembered) / ticks);
  for (int i = 0; i < Names; ++i) ::unlink((dir + FloodName(i)).c_str());
  receiver.ReadsPerTick = TPacketReceiver::DefaultReadsPerTick;
  double longest = 0;
  const int forgetting = TickUntilDone(receiver, [&](double ms) { longest = std::max(longest, ms); });
  const double after = ResidentMb();
  std::printf("receiver memory: %.1f MB at rest, %.1f MB with %zu names remembered, %.1f MB once they are gone (%zu remembered)\n",
              rest, flood, remembered, after, receiver.Remembered());
  PrintGoalLine("packets_bench: memory kept after the flood", after - rest, "MB", {false, 16});
  std::printf("forgetting %d names: %d ticks\n", Names, forgetting);
  // a tick's budget, and a tenth of it more for the step under way when the budget is up
  PrintGoalLine("packets_bench: longest tick while a flood's names are forgotten", longest, "ms",
                {false, TPacketReceiver::DefaultTickBudgetMs * 1.1});
}

// Entries a plain loop examines a millisecond: the folder listed and each entry stat'ed.
double PlainExaminedPerMs(const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t examined = 0;
  DIR* folder = ::opendir(dir.c_str());
  const int folderFd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    struct stat st {};
    if (entry->d_name[0] != '.' && ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++examined;
  }
  ::closedir(folder);
  return examined / std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Names our receiver examines a millisecond of its ticks at its first look at the folder's
// entries (nothing read, so its listing alone works), the names it remembers growing its heap.
double OursExaminedPerMs(const std::string& dir, CppSQLite3DB& db) {
  platform::GiveBackFreeHeap();  // as a receiver that forgot its last flood
  TPacketReceiver receiver(dir, &db);
  receiver.ReadsPerTick = 0;
  double examined = 0, ms = 0;
  for (int tick = 0; tick < 1000 && receiver.Remembered() < static_cast<std::size_t>(FloodEntries); ++tick) {
    const auto start = std::chrono::steady_clock::now();
    receiver.ImportNext();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    examined += static_cast<double>(receiver.Examined());
  }
  return examined / ms;
}

// The first look at a flood of new names, three times, each beside the plain loop over the same
// folder: the names examined in the two thirds of a tick a listing may take (at most the looks
// it may take), ours against the plain loop's, the median of the three.
void MeasureExamining() {
  TTempFolder folder;
  const std::string dir = folder.File("in/");
  fs::create_directories(dir);
  MakeFlood(dir, FloodEntries);
  CppSQLite3DB db;
  db.OpenFile(folder.File("receiver.db3"));
  const double listingMs = TPacketReceiver::DefaultTickBudgetMs * 2.0 / 3;
  const double bound = static_cast<double>(TPacketReceiver::DefaultLooksPerTick * 2 / 3);
  std::vector<double> ours, plain, ratios;
  for (int round = 0; round < 3; ++round) {
    plain.push_back(std::min(bound, PlainExaminedPerMs(dir) * listingMs));
    ours.push_back(std::min(bound, OursExaminedPerMs(dir, db) * listingMs));
    ratios.push_back(ours.back() / plain.back());
  }
  std::printf("the first look at %d new names: ours %.0f names examined a tick, plain loop %.0f in the %.0f ms a listing "
              "may take (both at most %.0f; medians of three)\n",
              FloodEntries, Median(ours), Median(plain), listingMs, bound);
  // a look may cost four plain ones: the stat, and the names remembered with their memory
  PrintRatioLine("packets_bench: names examined a tick, ours / plain stat loop", Median(ratios), {true, 0.25});
}

// The longest tick of a receiver that sets aside `count` files of `text`.
double LongestTickOver(const std::string& text, int count) {
  TTempFolder folder;
  const std::string dir = folder.File("in/");
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) std::ofstream(dir + FloodName(i), std::ios::binary) << text;
  CppSQLite3DB db;
  db.OpenFile(folder.File("receiver.db3"));
  TPacketReceiver receiver(dir, &db);
  double longest = 0;
  TickUntilDone(receiver, [&](double ms) { longest = std::max(longest, ms); });
  return longest;
}

void MeasureLongestTicks() {
  std::string tiny = "<?xml version=\"1.0\" ?>\n<measurement>";
  while (tiny.size() < (1u << 20) - 40) tiny += "<a/>";
  tiny += "</measurement>\n";
  std::string declaration;
  while (declaration.size() < (1u << 20) - 40) declaration += "<?xml version='1' ";
  const struct {
    const char* What;
    const std::string& Text;
    int Count;
  } floods[] = {{"30 texts of 1 MB of tiny elements", tiny, 30}, {"100 declarations of 1 MB that never end", declaration, 100}};
  for (const auto& flood : floods) {
    const double ms = LongestTickOver(flood.Text, flood.Count);
    PrintGoalLine(std::string("packets_bench: longest tick over ") + flood.What, ms, "ms", {false, 200});
  }
}

// The window's event loop for `ms` (the watch's reader among its sources), as between two ticks.
void HandleEventsFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Passes of the receive timer (2 s of events between them) until a packet written into the folder
// is taken (here a junk one, set aside at its first read), for each of `packets`; with `churn`, a
// thread renames a file back and forth as fast as it can meanwhile. The renames a second made.
std::vector<double> PassesUntilTaken(TPacketReceiver& receiver, const std::string& dir, bool churn, int packets, double& rate) {
  std::atomic<bool> stop{false};
  std::atomic<long> renames{0};
  std::thread churner;
  if (churn)
    churner = std::thread([&] {
      const std::string a = dir + "churn.tmp", b = dir + "churn-back.tmp";
      std::ofstream(a) << "x";
      for (long i = 0; !stop; ++i)
        if (::rename((i % 2 ? b : a).c_str(), (i % 2 ? a : b).c_str()) == 0) ++renames;
    });
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> passes;
  for (int i = 0; i < packets; ++i) {
    HandleEventsFor(2000);
    const std::string packet = dir + StringTools::Format("2025.12.09_12.00.%02d.000_%04d.xml", i, churn ? 1 : 0);
    std::ofstream(packet) << "junk";
    int ticks = 0;
    do {
      HandleEventsFor(2000);
      receiver.ImportNext();
      ++ticks;
    } while (fs::exists(packet) && ticks < 200);
    passes.push_back(ticks);
  }
  stop = true;
  if (churner.joinable()) churner.join();
  rate = renames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return passes;
}

// 100,000 names stand in the folder (none a packet's: each listing passes them, a page of 5,000 a
// pass, so a whole listing takes 20 passes as 600,000 take at a load of 40); a packet is taken
// at the pass after it came. Ours: the same while a member churns names; anchor: without it.
void MeasureChurn() {
  TTempFolder folder;
  const std::string dir = folder.File("in/");
  fs::create_directories(dir + "Error");
  for (int i = 0; i < FloodEntries; ++i) std::ofstream(dir + FloodName(i) + ".part") << "x";
  CppSQLite3DB db;
  db.OpenFile(folder.File("receiver.db3"));
  TPacketReceiver receiver(dir, &db);
  receiver.ListingPage = 5000;
  for (int tick = 0; tick < 100 && (tick == 0 || receiver.HasWork()); ++tick) receiver.ImportNext();
  constexpr int Packets = 3;
  double quietRate = 0, churnRate = 0;
  const double quiet = Median(PassesUntilTaken(receiver, dir, false, Packets, quietRate));
  const std::size_t lossesBefore = receiver.WatchLosses();
  const double churned = Median(PassesUntilTaken(receiver, dir, true, Packets, churnRate));
  std::printf("a packet beside %d names that stand: taken after %.1f passes while a member renames a file %.0f times a "
              "second (the watch lost names %zu times), after %.1f without (medians of %d)\n",
              FloodEntries, churned, churnRate, receiver.WatchLosses() - lossesBefore, quiet, Packets);
  // within a pass or two of coming, as without the churn
  PrintRatioLine("packets_bench: passes until a packet is taken beside a member's churn / without it", churned / quiet,
                 {false, 1.5});
}

int MaxQueuedEvents() {
  int queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  return queued;
}

// A packet the watch lost: the window held (no event handled) while a member renames a file
// more times than the watch's queue holds and a packet comes (here a junk one, set aside at its
// first read where a real one is stored), then the window's event loop free for 2 s between
// passes, as the receive timer leaves it. The seconds and passes from the packet's coming to its
// taking, and to the end of the listing that looks for lost names (what a packet the listing
// meets last waits), and the listing's slices that ran between passes.
struct TLostPacket {
  double Seconds = 0, WholeSeconds = 0;
  int Passes = 0, WholePasses = 0;
  std::size_t Slices = 0, ListedBetween = 0;
};

TLostPacket TakingOfALostPacket(TPacketReceiver& receiver, const std::string& dir, int round) {
  while (receiver.HasWork()) receiver.ImportNext();  // no listing under way: each round starts alike
  const std::string a = dir + "churn.tmp", b = dir + "churn-back.tmp";
  std::ofstream(a) << "x";
  for (int i = 0; i < MaxQueuedEvents() + 1000; ++i) ::rename((i % 2 ? b : a).c_str(), (i % 2 ? a : b).c_str());
  const std::string packet = dir + StringTools::Format("2025.12.09_13.00.%02d.000_0000.xml", round);
  std::ofstream(packet) << "junk";
  const auto start = std::chrono::steady_clock::now();
  TLostPacket lost;
  bool taken = false;
  do {
    HandleEventsFor(2000);
    lost.Slices += receiver.BetweenTicks().Slices;
    lost.ListedBetween += receiver.BetweenTicks().Listed;
    receiver.ImportNext();
    ++lost.WholePasses;
    lost.WholeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!taken && !fs::exists(packet)) taken = true, lost.Seconds = lost.WholeSeconds, lost.Passes = lost.WholePasses;
  } while ((!taken || receiver.FindingLostNames()) && lost.WholePasses < 200);
  return lost;
}

constexpr unsigned FloodOwner = 40961;  // another account's files, as a member's flood

// `names` packet names of another account stand in the folder (junk it cannot have read: each
// pass over them looks them up by digest as passed over, as a flood that is past its account's
// share of remembered names, here a share of one), met by a whole pass before the overflow.
// Ours: a receiver whose listing that looks for lost names runs between passes too; anchor: the
// same in passes alone (as before), where a listing reads 200,000 names a pass at most.
void MeasureLostNames(int names) {
  TTempFolder folder;
  const std::string dir = folder.File("in/");
  fs::create_directories(dir + "Error");
  for (int i = 0; i < names; ++i) {
    const int fd = ::open((dir + FloodName(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) continue;
    if (::write(fd, "junk", 4) != 4 || ::fchown(fd, FloodOwner, FloodOwner) != 0)
      std::fprintf(stderr, "cannot make %s another account's\n", FloodName(i).c_str());
    ::close(fd);
  }
  CppSQLite3DB db;
  db.OpenFile(folder.File("receiver.db3"));
  constexpr int Rounds = 3;
  std::vector<double> seconds[2], passes[2], whole[2], wholePasses[2];
  std::size_t slices = 0, listedBetween = 0, standing = 0;
  for (int between = 0; between < 2; ++between) {
    TPacketReceiver receiver(dir, &db);
    receiver.NamesHeld = 0;
    receiver.OwnNamesHeld = 1;  // each pass reads one of the flood at most; the rest it passes by digest
    if (!between) receiver.SliceMs = 0;
    receiver.ImportNext();
    while (receiver.HasWork()) receiver.ImportNext();  // the whole pass that met the flood
    for (int round = 0; round < Rounds; ++round) {
      const TLostPacket lost = TakingOfALostPacket(receiver, dir, between * Rounds + round);
      seconds[between].push_back(lost.Seconds);
      passes[between].push_back(lost.Passes);
      whole[between].push_back(lost.WholeSeconds);
      wholePasses[between].push_back(lost.WholePasses);
      if (between) slices += lost.Slices, listedBetween += lost.ListedBetween;
    }
  }
  for (const auto& entry : fs::directory_iterator(dir)) standing += entry.path().extension() == ".xml";
  std::printf("a packet the watch lost beside %d names of another account that stand (met by a pass before; %zu stand "
              "at the end): taken %.1f s (%.0f passes) after it came with the listing between passes too (%zu slices "
              "listed %zu names between passes in %d rounds), %.1f s (%.0f passes) with it in passes alone; the listing "
              "that looks for lost names done %.1f s (%.0f passes) after, against %.1f s (%.0f passes) (medians of %d)\n",
              names, standing, Median(seconds[1]), Median(passes[1]), slices, listedBetween, Rounds, Median(seconds[0]),
              Median(passes[0]), Median(whole[1]), Median(wholePasses[1]), Median(whole[0]), Median(wholePasses[0]),
              Rounds);
  // Where the packet falls in the listing decides when passes alone meet it (the first to the
  // third of their passes), so the goal is told on the listing's end, what a packet met last
  // waits: the pass after it came, where passes alone take as many as a listing of them needs.
  PrintRatioLine("packets_bench: seconds until a packet the watch lost anywhere is taken (the listing for lost names "
                 "done), listing between passes too / in passes alone",
                 Median(whole[1]) / Median(whole[0]), {false, 0.5});
}

}  // namespace

int main(int argc, char** argv) {
  InitializeTakingTurns(argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.MedianRealMsOf("BM_OurReceiver");
  const double plain = reporter.MedianRealMsOf("BM_PlainLoop");
  if (ours > 0 && plain > 0) {
    std::printf("a flood of %d entries examined, read and set aside: ours %.0f ms (longest tick %.0f ms), plain loop %.0f ms\n",
                FloodEntries, ours, World().LongestTickMs, plain);
    PrintRatioLine("packets_bench: ours / plain loop", ours / plain);
  }
  MeasureExamining();
  MeasureLongestTicks();
  MeasureMemory();
  int argc1 = 1;
  char name[] = "packets_bench";
  char* argv1[] = {name, nullptr};
  QCoreApplication app(argc1, argv1);  // the window's event loop, for the watch's reader and the listing's slices
  MeasureChurn();
  MeasureLostNames(600000);
  benchmark::Shutdown();
  return 0;
}
