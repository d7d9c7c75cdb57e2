// Importing received packets.
// Everything in the exchange folder is reached through the folder held open: a packet or photo
// is read only when it is a regular file (opened without following a link and without waiting
// on a pipe, then checked), "Error/" is used only when it is a real folder of the post's user,
// and files are moved and removed relative to the open folders, so a link that another user
// plants there leads nowhere.
// A packet b.xml (with b_1.jpg, b_2.jpg) ends in exactly one of:
//   stored: one transaction inserts the journal record and the name b with the packet's hash
//           and the digest of its bytes and its photos' into packet_import; then the files are
//           removed. A name already in packet_import is never stored again, so a post killed
//           between the commit and the removal only removes the files later; nor is a hash, which
//           that transaction checks again [StoreRecord]. A photo entry that is no regular file (a
//           pipe, a link) leaves its slot empty and moves into "Error/"; the packet is stored
//           without it.
//   rejected: invalid (no regular file, too large, of a shape no packet has, failing a check of
//           its values or of its name, a hash already stored under another name: a replay of the
//           same bytes or a conflict of other ones, which the log names as such), or refused by
//           the journal for its content at its third attempt: photos, then the packet, move into
//           "Error/" (replacing older entries of the same names), so a kill half-way leaves the
//           packet to be rejected again.
//   stuck: stored, but its files cannot be removed, or rejected, but "Error/" cannot take it:
//           logged and remembered for this run; packet_import keeps a stored one from being
//           stored twice after a restart.
//   left: unreadable for now (vanished, an I/O error): it stays for a later tick.
//   refused: a file of it this account may not open: remembered (FRefused) with that file's
//           identity and change time, looked at again no sooner than RelookMs after the last
//           look and taken again only when that look finds the file changed, so refused packets
//           cost a tick nothing, and their owner's changes a bounded number of looks.
// The checks go from the cheap to the dear: the packet's text, its values and name, the journal
// (already stored, a replay), and only then its photos, which a worker decodes
// [StorePhotographed]: a tick waits PhotoWaitMs for them; a slower decoding is kept (FDecoding)
// and the tick that finds it done stores the packet [FinishDecoding], once its text is still
// the same. A decoding still running when the receiver goes ends by itself [WaitForDecoders at
// the program's end].
// Store failures: a record the journal refuses for its content (a constraint, a wrong type, too
// big) counts towards setting the packet aside: FFailures counts the failures of FFailingBase,
// the packet that failed last; a failure of another packet starts the count again. Any other
// failure is this post's own: working -> paused [Pause] -> working [Resume, at the first store]:
// while paused, ticks do nothing until FPauseMs has passed, which doubles at every failed try
// up to LongestPauseMs.
// A tick's work comes in steps, taken from the sources in turn [Step] until one packet is stored
// or a bound is reached (TickBudgetMs, LooksPerTick, ReadsPerTick), so no input, however large
// or many, holds the window longer than a bound. Before the steps, the names:
//   folder:  the listing and the watch belong to the folder the path leads to now; one that
//            was replaced is listed and watched anew, and what was known of the old one's names
//            forgotten [FollowFolder, ForgetFolder];
//   watch:   names made or moved into the folder since the last tick, a third of the budget and
//            of the looks at most, examined and queued as the listing's new names are
//            [ReadWatch, MeetWatched], so a sending post's packet is read at the next tick
//            whatever stands in the folder; what the watch could not see (names before it, a
//            queue that ran over, a folder it cannot watch) is left to the listing. Names it
//            lost are looked for as soon as the loss is seen: the pass under way runs to its end
//            and the next one is made whole (FLostFoundBy) [FindLostNames], in ticks and, on a
//            thread with an event loop, between them too, in slices that each take a turn of the
//            loop (SliceMs, SliceNames) until that pass ends [ScheduleSlice, ListBetweenTicks];
//   listing: a page of names per tick at most, two thirds of the budget and of the looks at
//            most with the watch's, and none while the folder has not changed since the last
//            whole pass began (for RelistMs at most) [ReadListing]; a name met for the first
//            time is examined for its owner there and then and queued under that owner
//            (FQueues) [Meet, Learn], so where a name sorts decides nothing; a folder under a
//            packet's name is said once [PassOver].
//            Past NamesHeld a name is remembered only while its owner holds few [Remembers]: a
//            flood of one account is bounded, and the rest are known only as passed over (a
//            digest of the name and its entry, FPassedBy), which later listings pass without a
//            look while their owner holds its share, while the names of every other account are
//            kept. Once a pass has read the whole folder, the names and digests it did not meet
//            are gone [EndPass];
//   sweep:   what is gone is forgotten over the next ticks, ForgetsPerTick and a sixth of the
//            budget at most, and what held it given back once the sweep is through
//            [SweepForgotten, GiveBackForgotten];
// and after them, ticks that keep leaving work are said with the present figures
// [SayWhetherBehind]. The steps:
//   refusals: the refused packet looked at longest ago, once RelookMs has passed [LookAtRefusals];
//   owners:  one per step, in turn, each giving its oldest packet [TakeFromOwner, ImportPacket].
// So the oldest packet of the sending post is read within a few steps of a tick, whatever
// another account puts into the folder: that account's files wait in its own queue.
// The log says each cause once [SayOnce]: a cause is said again only after it has gone (no
// refused packet remembered for it, and two whole listings passed without meeting it).
#include "station/packets/PacketReceiver.h"

#include <sqlite3.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "core/Logger.h"
#include "core/MD5.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "journal/record/Journal.h"
#include "journal/records/Photo.h"
#include "platform/Clock.h"
#include "platform/FileMove.h"
#include "platform/HeapTuning.h"
#include "platform/QtWinMsg.h"
#include "platform/RuntimeFolder.h"
#include "station/packets/PacketFormat.h"

namespace {

constexpr const char* ErrorFolderName = "Error";
constexpr const char* PacketEnding = ".xml";
constexpr std::size_t ListingStep = 1024;   // names read between two looks at the clock
constexpr std::size_t ForgottenToGiveBack = 10000;  // a sweep that forgets as many gives the heap back
constexpr std::size_t SweepStep = 1024;     // buckets gone through between two looks at the clock
// A table is laid out anew for what it holds, once it holds few of its buckets' worth, only while
// it holds no more than this: the work of a pass over as many entries, some milliseconds.
constexpr std::size_t ShrinkHeldAtMost = 50000;
constexpr std::size_t RelooksPerStep = 64;  // refused packets looked at in one step
// Events of the folder's watch read in one tick at most: four times the kernel's queue as it
// comes (reading one costs far less than a look).
constexpr std::size_t WatchEventsPerTick = 65536;
// A name's moment and its file's time this far apart, either way: one of them is none a packet
// waited since [WaitedText].
constexpr double MomentAndFileApartDays = 7;

// Whether the journal refused a record for what it holds, not for a fault of this post.
bool RefusedForContent(const std::exception& e) {
  const auto* sql = dynamic_cast<const CppSQLite3Exception*>(&e);
  if (!sql) return false;
  const int code = sql->Code() & 0xFF;
  return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG;
}

// Counts by account as (count, account), the most first (of equal counts, the lower uid).
std::vector<std::pair<std::size_t, unsigned>> MostFirst(const std::map<unsigned, std::size_t>& counts) {
  std::vector<std::pair<std::size_t, unsigned>> most;
  for (const auto& [owner, count] : counts) most.emplace_back(count, owner);
  std::sort(most.begin(), most.end(),
            [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  return most;
}

// Runs a database step; what went wrong when it threw.
template <typename TStep>
TPacketReceiver::TFailure FailureOf(TStep step) {
  TPacketReceiver::TFailure failure;
  try {
    step();
  } catch (const std::exception& e) {
    failure.Text = *e.what() ? e.what() : "ошибка без описания";
    failure.PacketsFault = RefusedForContent(e);
  } catch (...) {
    failure.Text = "неизвестная ошибка";
  }
  return failure;
}

// A problem is logged when it appears or changes (by its key), not on every tick.
void LogOnce(std::string& lastKey, const std::string& key, const std::string& text) {
  if (key != lastKey) Logger.Error("%s", text.c_str());
  lastKey = key;
}
void LogOnce(std::string& last, const std::string& text) { LogOnce(last, text, text); }

std::string ModeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// Photo decodings run on threads of their own and end by themselves; the program waits for the
// last of them when it ends (the image plugins must outlive them), never the window that let
// them go.
std::mutex DecodersMutex;
std::condition_variable DecodersDone;
int RunningDecoders = 0;  // DecodersMutex

void WaitForDecoders() {
  std::unique_lock lock(DecodersMutex);
  DecodersDone.wait(lock, [] { return RunningDecoders == 0; });
}

template <typename TWork>
auto StartDecoder(TWork work) -> std::future<decltype(work())> {
  static std::once_flag waitsAtExit;
  if (QCoreApplication::instance()) std::call_once(waitsAtExit, [] { qAddPostRoutine(WaitForDecoders); });
  std::promise<decltype(work())> promise;
  auto future = promise.get_future();
  {
    const std::lock_guard lock(DecodersMutex);
    ++RunningDecoders;
  }
  std::thread([work = std::move(work), promise = std::move(promise)]() mutable {
    promise.set_value(work());
    const std::lock_guard lock(DecodersMutex);
    --RunningDecoders;
    DecodersDone.notify_all();
  }).detach();
  return future;
}

}  // namespace

TPacketReceiver::TPacketReceiver(std::string receiveDir, CppSQLite3DB* database)
    : DecodePhoto([](const std::string& jpeg, std::string* problem) {
        return TPhoto::DecodeJpeg(jpeg.data(), jpeg.size(), problem, PhotoBounds);
      }),
      Ticks(platform::TickCountMs),
      WallNow([] { return ::Now(); }),
      FReceiveDir(std::move(receiveDir)),
      FDatabase(database),
      FKeySeed((std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()) {
  Db().Execute("CREATE TABLE IF NOT EXISTS packet_import (name TEXT PRIMARY KEY, journal_id INTEGER, hash TEXT)");
  if (Db().ExecuteScalar("SELECT count(*) FROM pragma_table_info('packet_import') WHERE name = 'hash'") == 0)
    Db().Execute("ALTER TABLE packet_import ADD COLUMN hash TEXT");
  if (Db().ExecuteScalar("SELECT count(*) FROM pragma_table_info('packet_import') WHERE name = 'content'") == 0)
    Db().Execute("ALTER TABLE packet_import ADD COLUMN content TEXT");
  if (Db().ExecuteScalar("SELECT count(*) FROM pragma_table_info('packet_import') WHERE name = 'owner'") == 0)
    Db().Execute("ALTER TABLE packet_import ADD COLUMN owner INTEGER");
  Db().Execute("CREATE INDEX IF NOT EXISTS packet_import_hash ON packet_import (hash)");
  Db().Execute("CREATE INDEX IF NOT EXISTS packet_import_owner ON packet_import (owner)");
  SayWhoMustOwnTheFolder();
}

// In a folder with the sticky bit only a file's owner and the folder's may remove or rename it:
// a receiving post that does not own the folder can neither remove the packets it stored nor
// move bad ones into "Error/" (they stay, and are named as stuck after every start).
void TPacketReceiver::SayWhoMustOwnTheFolder() {
  if (platform::FolderKeepsFilesToOwners(FReceiveDir) != true || platform::IsOwnEntry(FReceiveDir)) return;
  const std::optional<unsigned> owner = platform::OwnerOf(FReceiveDir);
  const std::string account = platform::UserName();
  Logger.Error("Приём пакетов: папка %s (с битом sticky) принадлежит пользователю %s, а не учётной записи этого поста %s: "
               "пост не сможет удалять принятые пакеты других учётных записей и переносить плохие в %s/. Папка обмена должна "
               "принадлежать учётной записи принимающего поста (chown %s папка)",
               FReceiveDir.c_str(), owner ? platform::UserNameOf(*owner).c_str() : "?", account.c_str(), ErrorFolderName,
               account.c_str());
}

TPacketReceiver::~TPacketReceiver() {
  if (!QCoreApplication::instance()) WaitForDecoders();  // no program end to wait at
}

CppSQLite3DB& TPacketReceiver::Db() const { return FDatabase ? *FDatabase : *TDBCursor::DefaultDatabase; }

bool TPacketReceiver::HasWork() const { return FPages || !FQueues.empty() || !FWatched.empty() || FindingLostNames(); }

bool TPacketReceiver::ImportNext() {
  FPacketsRead = FLooks = FReads = FListedNames = FExamined = FForgotten = FFromWatch = 0;
  FBetweenTicks = {};
  // Slices wait while a tick runs (a message it shows runs an event loop); its end posts the next.
  struct TInTick {
    TPacketReceiver& Receiver;
    explicit TInTick(TPacketReceiver& receiver) : Receiver(receiver) { Receiver.FInTick = true; }
    ~TInTick() {
      Receiver.FInTick = false;
      Receiver.ScheduleSlice();
    }
  } inTick(*this);
  if (FPauseMs != 0 && Ticks() - FPausedAtMs < FPauseMs) return false;
  std::string error;
  const std::optional<platform::TOpenFolder> folder = platform::TOpenFolder::Open(FReceiveDir, error);
  if (!folder) {
    LogOnce(FFolderProblem, "Папка приёма пакетов " + FReceiveDir + " недоступна: " + error);
    FPages.reset();
    DropWatch();
    return false;
  }
  FFolderProblem.clear();
  TTick tick(*folder, Ticks());
  FollowFolder(tick);
  ReadWatch(tick);
  SweepForgotten(tick);
  ReadListing(tick);
  while (!tick.Ended && WithinBounds(tick) && Step(tick)) {
  }
  for (auto& [owner, base] : tick.Left) Queue(base, owner);
  SayWhetherBehind(tick);
  if (tick.Rejected > LoggedRejectsPerTick)
    Logger.Error("Ещё некорректных пакетов данных в %s: %d (всего за проход %d, выше названы первые %d)",
                 FReceiveDir.c_str(), tick.Rejected - LoggedRejectsPerTick, tick.Rejected, LoggedRejectsPerTick);
  return tick.Worked;
}

bool TPacketReceiver::WithinBounds(const TTick& tick) const {
  return Ticks() - tick.StartMs < TickBudgetMs && FLooks < LooksPerTick && FReads < ReadsPerTick;
}

// The listing and the watch belong to the folder the path leads to now: an administrator who
// clears a flood by moving the folder aside and making it anew gets the new folder listed and
// watched at once, not after the old one's listing. A watch is started for each folder (or
// again RelistMs after it failed); the listing that follows its start finds what came before.
void TPacketReceiver::FollowFolder(TTick& tick) {
  const std::optional<platform::TEntryStat> self = tick.Folder.ExamineSelf();
  if (!self) return;
  const TFolderId folder{self->Device, self->Inode};
  if (FListedFolder != TFolderId{} && folder != FListedFolder) {
    Logger.Warning("Приём пакетов: путь %s ведёт теперь к другой папке (папку заменили); её просмотр начат заново",
                   FReceiveDir.c_str());
    ForgetFolder();
  }
  if (FWatch && (FWatch->Ended() || FWatch->Device() != folder.Device || FWatch->Inode() != folder.Inode)) DropWatch();
  if (FWatch || (folder == FWatchTried && tick.StartMs - FWatchTriedMs < RelistMs)) return;
  FWatchTried = folder;
  FWatchTriedMs = tick.StartMs;
  std::string reason;
  FWatch = platform::TFolderWatch::Start(tick.Folder, reason);
  if (FWatch) {
    FWatchProblem.clear();
    FListedChangeNs = -1;  // what came before the watch, the next listing finds
    FWatchReader = std::make_unique<platform::TQtMsgDispatcher>();
    if (!FWatchReader->WatchReadable(FWatch->Descriptor(), [this] { TakeWatchEvents(); })) FWatchReader.reset();
    return;
  }
  LogOnce(FWatchProblem, "Приём пакетов: за папкой " + FReceiveDir + " не следим (" + reason +
                             "): новые пакеты находит только просмотр папки, а в папке из сотен тысяч файлов он идёт минуты");
}

// The folder the path led to was replaced: what was known of its names goes with it (its
// packets no longer wait here), and the new one is listed from its start.
void TPacketReceiver::ForgetFolder() {
  FPages.reset();
  FListedFolder = {};
  FListedChangeNs = FPassChangeNs = -1;
  FLastPassNames.reset();
  FKnown = {};
  FHeldBy.clear();
  FPassedBy = {};
  FQueues.clear();
  FWaiting = 0;
  FRefused.clear();
  FRelooks.clear();
  FRefusedFor.clear();
  FPassedOver.clear();
  FStuck.clear();
  FDecoding.reset();  // its photos' decoding ends by itself
  FSweep = {};
  FMet = FPassedMet = FNotHeld = 0;
  platform::GiveBackFreeHeap();
}

// The watch's events as they come, between ticks: a bounded read each time, its packet names
// kept for the next tick, so its queue does not run over while the window waits for the timer.
void TPacketReceiver::TakeWatchEvents() {
  if (!FWatch) return;
  FillWatched(WatchReadEvents);
  if (FWatch->Ended() && FWatchReader) FWatchReader->UnwatchReadable(FWatch->Descriptor());  // nothing more to read
}

// Up to maxEvents events of the watch; its packet names wait for a tick, once each and
// WatchedHeld at most. Names it lost (past that bound, or its queue ran over) are looked for at
// once [FindLostNames] and said at the next tick [ReadWatch]. True when no event was left waiting.
bool TPacketReceiver::FillWatched(std::size_t maxEvents) {
  std::vector<std::string> names;
  const bool drained = FWatch->Next(maxEvents, names, PacketEnding);
  bool overran = false;
  for (std::string& name : names) {
    if (FWatchedSet.count(name)) continue;
    if (FWatched.size() >= WatchedHeld) {
      overran = true;
      continue;
    }
    FWatchedSet.insert(name);
    FWatched.push_back(std::move(name));
  }
  platform::TEventOwners owners;
  const bool lost = FWatch->TakeLost(&owners);
  if (lost) {
    FLossSeen = true;
    if (owners.Events() > 0) FLossOwners = std::move(owners);
  } else if (overran && !FLossSeen) {
    FLossOwners = FWatch->RecentOwners();  // the events that brought the names past the bound
  }
  FWatchOverran = FWatchOverran || overran;
  if (lost || overran) FindLostNames();
  return drained;
}

// The events the watch's queue holds, WatchEventsPerTick and a third of the tick's time at most:
// the queue is emptied first, so it does not run over while names wait here.
void TPacketReceiver::DrainWatch(const TTick& tick) {
  for (std::size_t events = 0; events < WatchEventsPerTick && Ticks() - tick.StartMs < TickBudgetMs / 3; events += ListingStep)
    if (FillWatched(ListingStep)) return;
}

// The folder is no longer watched (another folder, or none): what its watch reported goes with it.
void TPacketReceiver::DropWatch() {
  if (FWatchReader && FWatch) FWatchReader->UnwatchReadable(FWatch->Descriptor());
  FWatchReader.reset();
  FWatch.reset();
  FWatched.clear();
  FWatchedSet.clear();
  FWatchOverran = FLossSeen = false;
  FLossOwners = {};
  FSliceDue = false;  // a slice posted went with the reader
}

// New names the watch reported, a third of the tick's time and looks at most (reading its events
// costs no look, a tick reads LooksPerTick of them at most); what it could not see (its queue ran
// over, it ended) a listing finds [FindLostNames], and a queue that ran over is said.
void TPacketReceiver::ReadWatch(TTick& tick) {
  if (!FWatch) return;
  const std::size_t looks = LooksPerTick / 3;
  DrainWatch(tick);
  while (!FWatched.empty() && FLooks < looks && Ticks() - tick.StartMs < TickBudgetMs / 3) {
    const std::string name = std::move(FWatched.front());
    FWatched.pop_front();
    FWatchedSet.erase(name);
    ++FFromWatch;
    MeetWatched(tick, name);
  }
  if (!FLossSeen && !FWatchOverran) return;
  const platform::TEventOwners owners = std::move(FLossOwners);
  FLossSeen = FWatchOverran = false;
  FLossOwners = {};
  if (!FWatch->Ended()) SayWatchLost(owners);
}

// Whose entries made the events counted: the account whose entries made the most, when that is
// certain (the events whose names were gone when met, whoever made them, could not have made
// another account's more), else the figures as far as they go, and that it cannot be told.
std::string TPacketReceiver::WhoseEvents(const platform::TEventOwners& owners) {
  constexpr std::size_t OwnersNamed = 3;
  const std::string cannot = "чьи файлы дали больше всего событий, сказать нельзя";
  const std::size_t events = owners.Events();
  if (events == 0) return cannot;
  const std::string last = std::to_string(events);
  const std::string gone = "имён, исчезнувших раньше, чем их увидели: " + std::to_string(owners.Gone);
  if (owners.ByOwner.empty()) return cannot + ": имена всех последних " + last + " событий исчезли раньше, чем их увидели";
  const std::vector<std::pair<std::size_t, unsigned>> most = MostFirst(owners.ByOwner);
  const std::size_t first = most[0].first, second = most.size() > 1 ? most[1].first : 0;
  if (first > second && first >= second + owners.Gone)
    return "больше всего событий дали файлы пользователя " + platform::UserNameOf(most[0].second) + " (" +
           std::to_string(first) + " из последних " + last + (owners.Gone > 0 ? "; " + gone : std::string()) + ")";
  std::string text = cannot + ": из последних " + last + " событий ";
  for (std::size_t i = 0; i < most.size() && i < OwnersNamed; ++i)
    text += std::string(i == 0 ? "" : ", ") + "файлы пользователя " + platform::UserNameOf(most[i].second) + " — " +
            std::to_string(most[i].first);
  if (most.size() > OwnersNamed) text += ", и ещё пользователей: " + std::to_string(most.size() - OwnersNamed);
  return text + (owners.Gone > 0 ? "; " + gone : std::string());
}

// The watch lost names: its queue ran over. Whose entries made the last events it read then,
// each looked up when its event was met, is said with it, in the log at once and every
// BehindLogEveryMs while it goes on, and in the behind figures.
void TPacketReceiver::SayWatchLost(const platform::TEventOwners& owners) {
  FWatchLostBy = WhoseEvents(owners);
  ++FWatchLosses;
  ++FLossesBehind;
  const std::uint32_t now = Ticks();
  if (FLossesLogged != 0 && now - FLossLoggedMs < BehindLogEveryMs) return;
  const bool betweenTicks = FWatchReader && SliceMs > 0;
  Logger.Error("Приём пакетов: очередь событий слежения за папкой %s переполнилась (раз с прошлой записи: %zu), %s; "
               "новые имена, пришедшие в это время, ищет просмотр папки, начатый сразу%s, "
               "пакеты среди них могут прийти с опозданием",
               FReceiveDir.c_str(), FWatchLosses - FLossesLogged, FWatchLostBy.c_str(),
               betweenTicks ? " и идущий и между проходами" : "");
  FLossesLogged = FWatchLosses;
  FLossLoggedMs = now;
}

// The watch lost names: a pass that begins after now finds them, so the pass under way (it may
// have gone past where they stand) runs to its end and the next is made whole too. It runs at
// once, and between ticks as well [ListBetweenTicks].
void TPacketReceiver::FindLostNames() {
  const unsigned pass = FPages ? FPass + 1 : FPass;
  if (!FLostFoundBy || *FLostFoundBy < pass) FLostFoundBy = pass;
  ScheduleSlice();
}

// The next slice, as a turn of the window's event loop, once the loop has been left to the window
// for SliceRestTimes the last slice's time: none without one, none while a tick runs (its end
// posts it) and none once the lost names are found.
void TPacketReceiver::ScheduleSlice() {
  if (FSliceDue || FInTick || SliceMs == 0 || !FWatchReader || !FindingLostNames()) return;
  FSliceDue = true;
  if (FSliceRestMs == 0) FWatchReader->Dispatch([this] { ListBetweenTicks(); });
  else
    FWatchReader->DispatchAfter(static_cast<int>(std::min<std::uint32_t>(FSliceRestMs, LongestPauseMs)),
                                [this] { ListBetweenTicks(); });
}

// A slice of the listing that finds the names the watch lost, between ticks: SliceMs and
// SliceNames at most (a new packet name costs a look, a known one its look-up), on the folder
// held open anew; when the path leads to another folder now, the next tick follows it. New
// packets wait in their owners' queues for the next tick; the tick's figures stay as they were.
void TPacketReceiver::ListBetweenTicks() {
  FSliceDue = false;
  if (FInTick || !FWatch || !FindingLostNames()) return;
  std::string error;
  const std::optional<platform::TOpenFolder> folder = platform::TOpenFolder::Open(FReceiveDir, error);
  if (!folder) return;  // the next tick says why
  const std::optional<platform::TEntryStat> self = folder->ExamineSelf();
  if (!self || self->Device != FWatch->Device() || self->Inode != FWatch->Inode() ||
      (FPages && TFolderId{self->Device, self->Inode} != FListedFolder))
    return;
  const std::size_t looks = FLooks, examined = FExamined, listed = FListedNames;
  FLooks = FExamined = FListedNames = 0;
  TTick slice(*folder, Ticks());
  if (!FPages) BeginPass(slice, self);
  const bool whole = ListNames(slice, SliceNames, SliceNames, SliceMs);
  FSliceRestMs = (Ticks() - slice.StartMs) * SliceRestTimes;
  ++FBetweenTicks.Slices;
  FBetweenTicks.Listed += FListedNames;
  FBetweenTicks.Examined += FExamined;
  FBetweenTicks.MostListed = std::max(FBetweenTicks.MostListed, FListedNames);
  FLooks = looks;
  FExamined = examined;
  FListedNames = listed;
  if (whole) EndPass();
  ScheduleSlice();
}

// The names of the pass under way, a page at most and, with the watch and the forgetting, two
// thirds of the tick's time and looks at most; packet names met for the first time are examined
// and queued [Meet].
void TPacketReceiver::ReadListing(TTick& tick) {
  if (!FPages) {
    const std::optional<platform::TEntryStat> self = tick.Folder.ExamineSelf();
    const long long changeNs = self ? self->ChangedNs : -1;
    if (changeNs >= 0 && changeNs == FListedChangeNs && tick.StartMs - FListedAtMs < RelistMs && !FindingLostNames())
      return;  // nothing came or went
    BeginPass(tick, self);
  }
  // a new name costs a look; the steps keep the rest
  if (ListNames(tick, ListingPage, LooksPerTick * 2 / 3, TickBudgetMs * 2 / 3)) EndPass();
}

void TPacketReceiver::BeginPass(const TTick& tick, const std::optional<platform::TEntryStat>& self) {
  FPassChangeNs = self ? self->ChangedNs : -1;
  FPassStartMs = tick.StartMs;
  FNotHeld = 0;
  FListedFolder = self ? TFolderId{self->Device, self->Inode} : TFolderId{};
  FPages = std::make_unique<platform::TFolderPages>(tick.Folder);
}

// Names of the pass under way, ListingStep at a time, until the pass ends or a bound is reached:
// names listed, looks (with those taken before) and ms since the start of the tick or slice.
// True once the pass has read the whole folder.
bool TPacketReceiver::ListNames(TTick& tick, std::size_t names, std::size_t looks, std::uint32_t ms) {
  bool whole = false;
  std::vector<platform::TFolderEntry> page;
  while (!whole && FListedNames < names && FLooks < looks && Ticks() - tick.StartMs < ms) {
    const std::size_t step = std::min({ListingStep, names - FListedNames, looks - FLooks});
    page.clear();
    whole = FPages->Next(step, page, PacketEnding);
    FListedNames += step;
    for (const platform::TFolderEntry& entry : page) Meet(tick, entry);
  }
  return whole;
}

// A packet name of the listing: a known one is marked as met by this pass, and so is one passed
// over before while its owner still may not have more remembered; a new one is examined for its
// owner [Learn].
void TPacketReceiver::Meet(TTick& tick, const platform::TFolderEntry& listed) {
  const std::string_view name = listed.Name;
  const std::string_view base = name.substr(0, name.size() - 4);
  if (base.empty() || MarkKnown(base)) return;
  const std::uint64_t key = PassedKey(base, listed.Inode);
  if (PassesOver(key)) return;
  ++FLooks;
  ++FExamined;
  const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(name);
  if (entry) Learn(std::string(base), *entry, key);  // else gone meanwhile
}

// A packet name the watch reports: as a name the listing meets, its entry examined first (the
// watch gives no inode). A name already gone costs no look: a member who makes and removes
// names as fast as it can holds no packet behind them for longer than the time they take.
void TPacketReceiver::MeetWatched(TTick& tick, const std::string& name) {
  const std::string_view base = std::string_view(name).substr(0, name.size() - 4);
  if (base.empty() || MarkKnown(base)) return;
  const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(name);
  if (!entry) return;
  ++FLooks;
  ++FExamined;
  const std::uint64_t key = PassedKey(base, entry->Inode);
  if (!PassesOver(key)) Learn(std::string(base), *entry, key);
}

// Whether the name is remembered; it is marked as met by the pass under way.
bool TPacketReceiver::MarkKnown(std::string_view base) {
  const auto known = FKnown.find(base);
  if (known == FKnown.end()) return false;
  if (known->second.Pass != FPass) ++FMet;
  known->second.Pass = FPass;
  return true;
}

// Whether the name of this digest was passed over before and still is, its owner holding its
// share: it is marked as met. One whose owner may have more remembered now is looked at again.
bool TPacketReceiver::PassesOver(std::uint64_t key) {
  const auto passed = FPassedBy.find(key);
  if (passed == FPassedBy.end()) return false;
  if (!Remembers(passed->second.Owner)) {
    if (passed->second.Pass != FPass) ++FPassedMet;
    passed->second.Pass = FPass;
    ++FNotHeld;
    return true;
  }
  if (passed->second.Pass == FPass) --FPassedMet;
  FPassedBy.erase(passed);
  return false;
}

// A new name, examined: queued under its owner when it may be remembered, else passed over.
void TPacketReceiver::Learn(std::string base, const platform::TEntryStat& entry, std::uint64_t key) {
  if (entry.Kind == platform::TEntryKind::Folder) {
    PassOver(base, entry);  // not remembered: looked at again by the next listing, what stands there may change
    return;
  }
  FPassedOver.erase(base);
  if (!Remembers(entry.Uid)) {
    ++FNotHeld;
    if (FPassedBy.size() < PassedOverHeld && FPassedBy.emplace(key, TPassed{FPass, entry.Uid}).second) ++FPassedMet;
    return;
  }
  const auto known = FKnown.emplace(std::move(base), TKnown{FPass, entry.Uid}).first;
  ++FHeldBy[entry.Uid];
  ++FMet;
  Queue(known, entry.Uid);
}

std::uint64_t TPacketReceiver::PassedKey(std::string_view base, unsigned long long inode) const {
  std::uint64_t key = std::hash<std::string_view>{}(base) ^ FKeySeed;
  key ^= (inode + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  key ^= key >> 31;
  return key * 0x94D049BB133111EBull;
}

bool TPacketReceiver::Remembers(unsigned owner) const {
  if (FKnown.size() < NamesHeld) return true;
  const auto held = FHeldBy.find(owner);
  return held == FHeldBy.end() || held->second < OwnNamesHeld;
}

// A tick that leaves work (packets waiting, a listing under way, names the last pass did not
// remember): once that has lasted
// BehindAfterMs, the operator hears the present figures at every tick, and the log at once and
// every BehindLogEveryMs; and once it has caught up, that too.
void TPacketReceiver::SayWhetherBehind(const TTick& tick) {
  const std::uint32_t now = Ticks();
  if (!HasWork() && FNotHeld == 0) {
    if (FBehindSaid) {
      Logger.Info("Приём пакетов из %s снова успевает за папкой (отставал %u с)", FReceiveDir.c_str(),
                  (now - FBehindSinceMs) / 1000);
      if (Behind) Behind({});
    }
    FBehindSinceMs = 0;
    FBehindSaid = false;
    FLossesBehind = 0;
    FWatchLostBy.clear();
    FOwnerNames.clear();
    return;
  }
  if (FBehindSinceMs == 0) FBehindSinceMs = now == 0 ? 1 : now;
  if (now - FBehindSinceMs < BehindAfterMs) return;
  if (FWatch) DrainWatch(tick);  // names that came during the tick are counted too
  const std::string text = BehindText(tick, now);
  if (!FBehindSaid || now - FBehindLoggedMs >= BehindLogEveryMs) {
    Logger.Error("%s", text.c_str());
    FBehindLoggedMs = now;
  }
  FBehindSaid = true;
  if (Behind) Behind(text);
}

// How many packets wait, whose (the most first), each owner's earliest-named and how long it has
// waited, how far the listing is, and whether new names are learnt as they come.
std::string TPacketReceiver::BehindText(const TTick& tick, std::uint32_t now) const {
  constexpr std::size_t OwnersNamed = 5;
  std::vector<std::pair<std::size_t, unsigned>> owners;
  for (const auto& [owner, queue] : FQueues) owners.emplace_back(queue.size(), owner);
  std::sort(owners.rbegin(), owners.rend());
  std::string whose;
  for (std::size_t i = 0; i < owners.size() && i < OwnersNamed; ++i) {
    const unsigned owner = owners[i].second;
    auto name = FOwnerNames.find(owner);  // an account's name is looked up once while behind: a lookup may take milliseconds
    if (name == FOwnerNames.end()) name = FOwnerNames.emplace(owner, platform::UserNameOf(owner)).first;
    whose += (whose.empty() ? "" : "; ") + name->second + " — " + std::to_string(owners[i].first);
    const std::string oldest(*FQueues.at(owner).begin());  // the earliest name
    whose += ", самый ранний " + oldest + WaitedText(tick, oldest);
  }
  if (owners.size() > OwnersNamed) whose += "; и ещё пользователей: " + std::to_string(owners.size() - OwnersNamed);
  std::string text = "Приём пакетов не успевает за папкой " + FReceiveDir + ": ждут пакетов " + std::to_string(Waiting()) +
                     (whose.empty() ? std::string() : " (" + whose + ")");
  const std::size_t unexamined = static_cast<std::size_t>(std::count_if(FWatched.begin(), FWatched.end(), [&](const std::string& name) {
    return !FKnown.count(std::string_view(name).substr(0, name.size() - 4));
  }));
  if (unexamined > 0)
    text += "; новых имён от слежения за папкой, ещё не рассмотренных: " + std::to_string(unexamined) +
            " (пакеты среди них не сосчитаны; " + WhoseWatched(tick) + ")";
  text += ListingText();
  if (FNotHeld > 0) text += "; имён сверх запоминаемых, отложенных до следующего просмотра: " + std::to_string(FNotHeld);
  return text + "; отставание замечено " + std::to_string((now - FBehindSinceMs) / 1000) +
         " с назад. Пакеты передающего поста могут приходить с опозданием";
}

// Whose names fill the watch's queue: WatchedSampled of them, spread evenly over it, looked up
// now; those gone by then cost nothing to pass, and whose they were cannot be told.
std::string TPacketReceiver::WhoseWatched(const TTick& tick) const {
  constexpr std::size_t OwnersNamed = 3;
  const std::size_t sampled = std::min(WatchedSampled, FWatched.size());
  std::map<unsigned, std::size_t> owners;
  std::size_t gone = 0;
  for (std::size_t i = 0; i < sampled; ++i) {
    const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(FWatched[i * FWatched.size() / sampled]);
    if (entry) ++owners[entry->Uid];
    else ++gone;
  }
  const std::vector<std::pair<std::size_t, unsigned>> most = MostFirst(owners);
  std::string text = "из " + std::to_string(sampled) + " взятых на пробу: ";
  for (std::size_t i = 0; i < most.size() && i < OwnersNamed; ++i) {
    auto name = FOwnerNames.find(most[i].second);
    if (name == FOwnerNames.end()) name = FOwnerNames.emplace(most[i].second, platform::UserNameOf(most[i].second)).first;
    text += std::string(i == 0 ? "" : ", ") + "файлы пользователя " + name->second + " — " + std::to_string(most[i].first);
  }
  if (most.size() > OwnersNamed) text += ", и ещё пользователей: " + std::to_string(most.size() - OwnersNamed);
  if (gone > 0) text += std::string(most.empty() ? "" : ", ") + "уже исчезнувших (чьи, сказать нельзя) — " + std::to_string(gone);
  return text;
}

// " ждёт N с": since the moment its name carries or its file's last change of content, the
// earlier of the two (a sending post's clock may run ahead, a file's time may be set), so a
// packet is never said to have waited less than it has. When they lie more than
// MomentAndFileApartDays apart, either way, one of them is none a packet waited since (a clock
// set wrong, a name made up, a file's time set to 1970): the later of them that is not ahead of
// now. Empty when neither is known.
std::string TPacketReceiver::WaitedText(const TTick& tick, const std::string& base) const {
  std::optional<TDateTime> moment, fileTime;
  if (TDateTime named = 0; PacketNameMoment(base, named)) moment = named;
  if (const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(base + PacketEnding)) {
    const platform::TLocalTime t = platform::LocalTimeOf(entry->ModifiedNs);
    TDateTime date = 0, time = 0;
    if (TryEncodeDate(t.Year, t.Month, t.Day, date) && TryEncodeTime(t.Hour, t.Minute, t.Second, t.Millisecond, time))
      fileTime = date + time;
  }
  const TDateTime now = WallNow();
  std::optional<TDateTime> since = moment ? moment : fileTime;
  if (moment && fileTime) {
    const TDateTime earlier = std::min(*moment, *fileTime), later = std::max(*moment, *fileTime);
    since = later - earlier <= MomentAndFileApartDays ? earlier : later <= now ? later : earlier;
  }
  if (!since) return {};
  // Both moments are whole milliseconds; their difference in days is not, and 200 s may come
  // out as 199.9999996: rounded to the millisecond before whole seconds are taken.
  const long long ms = std::max(0LL, std::llround((now - *since) * 86400000.0));
  return " ждёт " + std::to_string(ms / 1000) + " с";
}

// The listing under way and how far it has got (against the last whole listing), for the
// packets it has not reached are not counted; and whether new names are learnt as they come.
std::string TPacketReceiver::ListingText() const {
  std::string text;
  if (FPages) {
    const std::size_t read = FPages->Read();
    text = "; папка просматривается: пройдено имён " + std::to_string(read);
    if (!FLastPassNames)
      text += ", сколько их всего, станет известно в конце первого просмотра";
    else if (read <= *FLastPassNames)
      text += " из примерно " + std::to_string(*FLastPassNames) + " (по прошлому просмотру)";
    else  // more than the last listing met: how many more, its end tells
      text += ", больше, чем при прошлом просмотре (" + std::to_string(*FLastPassNames) + "), сколько всего, станет известно в его конце";
    text += ", пакеты в непройденной части не сосчитаны";
  }
  if (!FWatch) text += "; новые пакеты находит только просмотр папки (за папкой не следим)";
  if (FLossesBehind > 0)
    text += "; слежение за папкой теряло новые имена (очередь его событий переполнялась, раз: " + std::to_string(FLossesBehind) +
            "; " + FWatchLostBy +
            "), их находит просмотр папки";
  return text;
}

// The pass has read the whole folder: what it did not meet is gone and is forgotten over the
// next ticks [SweepForgotten]; causes no longer met are forgotten.
void TPacketReceiver::EndPass() {
  FLastPassNames = FPages->Read();
  FPages.reset();  // the next tick starts a new pass
  FListedChangeNs = FPassChangeNs;
  FListedAtMs = FPassStartMs;
  if (FMet != FKnown.size() || FPassedMet != FPassedBy.size()) {
    if (!FSweep.Due) FSweep = TSweep{true, 0, 0, FKnown.bucket_count(), 0, FPassedBy.bucket_count(), 0};
    FSweep.Before = FPass;  // all but those this pass met, and those learnt since
  }
  FMet = FPassedMet = 0;
  std::erase_if(FSaid, [&](const auto& said) { return said.second + 1 < FPass && !FRefusedFor.count(said.first); });
  ++FPass;
}

// Names and digests last met before FSweep.Before, a bucket at a time, ForgetsPerTick and a
// sixth of the tick's time at most (two thirds of it with the watch's); once both tables are
// through, what held many is given back.
void TPacketReceiver::SweepForgotten(const TTick& tick) {
  if (!FSweep.Due) return;
  const std::uint32_t startMs = Ticks();
  const auto within = [&] {
    const std::uint32_t now = Ticks();
    return FForgotten < ForgetsPerTick && now - startMs < TickBudgetMs / 6 && now - tick.StartMs < TickBudgetMs * 2 / 3;
  };
  if (FKnown.bucket_count() != FSweep.KnownBuckets) FSweep.KnownAt = 0, FSweep.KnownBuckets = FKnown.bucket_count();
  if (FPassedBy.bucket_count() != FSweep.PassedBuckets) FSweep.PassedAt = 0, FSweep.PassedBuckets = FPassedBy.bucket_count();
  std::vector<std::string> gone;
  while (FSweep.KnownAt < FSweep.KnownBuckets && within()) {
    for (const std::size_t end = std::min(FSweep.KnownAt + SweepStep, FSweep.KnownBuckets);
         FSweep.KnownAt < end && FForgotten + gone.size() < ForgetsPerTick; ++FSweep.KnownAt)
      for (auto known = FKnown.begin(FSweep.KnownAt); known != FKnown.end(FSweep.KnownAt); ++known)
        if (known->second.Pass < FSweep.Before) gone.push_back(known->first);
    for (const std::string& base : gone) Forget(base);
    FForgotten += gone.size();
    gone.clear();
  }
  std::vector<std::uint64_t> passed;
  while (FSweep.KnownAt >= FSweep.KnownBuckets && FSweep.PassedAt < FSweep.PassedBuckets && within()) {
    for (const std::size_t end = std::min(FSweep.PassedAt + SweepStep, FSweep.PassedBuckets);
         FSweep.PassedAt < end && FForgotten + passed.size() < ForgetsPerTick; ++FSweep.PassedAt)
      for (auto digest = FPassedBy.begin(FSweep.PassedAt); digest != FPassedBy.end(FSweep.PassedAt); ++digest)
        if (digest->second.Pass < FSweep.Before) passed.push_back(digest->first);
    for (const std::uint64_t key : passed) FPassedBy.erase(key);
    FForgotten += passed.size();
    passed.clear();
  }
  FSweep.Dropped += FForgotten;
  if (FSweep.KnownAt < FSweep.KnownBuckets || FSweep.PassedAt < FSweep.PassedBuckets) return;
  FSweep.Due = false;
  if (FSweep.Dropped >= ForgottenToGiveBack) GiveBackForgotten();
}

// Tables that now hold few of their buckets' worth are laid out anew for what they hold (the
// work of one pass over what is left, so only for tables left small), and the heap returns
// the freed memory to the system.
void TPacketReceiver::GiveBackForgotten() {
  const auto shrink = [](auto& table) {
    if (table.size() <= ShrinkHeldAtMost && table.bucket_count() > 4 * table.size() + 64) table.rehash(0);
  };
  shrink(FKnown);
  shrink(FPassedBy);
  platform::GiveBackFreeHeap();
}

// The packet's name is no longer known: its file went, or was taken; a file under its name is new.
void TPacketReceiver::Unknow(const std::string& base) {
  const auto known = FKnown.find(base);
  if (known == FKnown.end()) return;
  Unqueue(known);
  if (known->second.Pass == FPass) --FMet;
  if (const auto held = FHeldBy.find(known->second.Owner); held != FHeldBy.end() && --held->second == 0) FHeldBy.erase(held);
  FKnown.erase(known);
}

void TPacketReceiver::Forget(const std::string& base) {
  Unknow(base);
  if (const auto refusal = FRefused.find(base); refusal != FRefused.end()) Unrefuse(refusal);
  FPassedOver.erase(base);
}

// The packet stays refused until its file changes; it is looked at again after the others.
void TPacketReceiver::Refuse(const std::string& base, TRefusal refusal) {
  if (const auto earlier = FRefused.find(base); earlier != FRefused.end()) Unrefuse(earlier);
  refusal.Relook = FRelooks.insert(FRelooks.end(), base);
  ++FRefusedFor[refusal.Cause];
  FRefused.emplace(base, std::move(refusal));
}

void TPacketReceiver::Unrefuse(std::map<std::string, TRefusal>::iterator refusal) {
  FRelooks.erase(refusal->second.Relook);
  if (const auto cause = FRefusedFor.find(refusal->second.Cause); cause != FRefusedFor.end() && --cause->second == 0)
    FRefusedFor.erase(cause);
  FRefused.erase(refusal);
}

// The packet no longer waits in its owner's queue.
void TPacketReceiver::Unqueue(TKnownNames::iterator known) {
  if (!known->second.Queued) return;
  known->second.Queued = false;
  --FWaiting;
  const auto queue = FQueues.find(known->second.QueuedUnder);
  if (queue == FQueues.end()) return;
  queue->second.erase(known->first);
  if (queue->second.empty()) FQueues.erase(queue);
}

// A known packet waits in its owner's queue (one that is not known, which never comes here, is
// not queued: the queues hold FKnown's names).
void TPacketReceiver::Queue(const std::string& base, unsigned owner) {
  if (const auto known = FKnown.find(base); known != FKnown.end()) Queue(known, owner);
}

void TPacketReceiver::Queue(TKnownNames::iterator known, unsigned owner) {
  if (FStuck.count(known->first)) return;
  Unqueue(known);
  known->second.Queued = true;
  known->second.QueuedUnder = owner;
  FQueues[owner].insert(known->first);
  ++FWaiting;
}

// One step from the next source in turn that has work; false when none has.
bool TPacketReceiver::Step(TTick& tick) {
  std::vector<std::pair<TSource, unsigned>> sources;
  if (!FRelooks.empty()) {
    const auto refusal = FRefused.find(FRelooks.front());
    if (refusal == FRefused.end() || Ticks() - refusal->second.LookedMs >= RelookMs) sources.emplace_back(TSource::Refusals, 0);
  }
  for (const auto& queue : FQueues) sources.emplace_back(TSource::Owner, queue.first);
  if (sources.empty()) return false;
  const auto [source, owner] = sources[FTurn++ % sources.size()];
  switch (source) {
    case TSource::Refusals: LookAtRefusals(tick); break;
    case TSource::Owner: TakeFromOwner(tick, owner); break;
  }
  return true;
}

// A folder under a packet's name is no packet: said once, with its owner, and left alone.
void TPacketReceiver::PassOver(const std::string& base, const platform::TEntryStat& entry) {
  const auto said = FPassedOver.find(base);
  if (said != FPassedOver.end() && said->second.SameAs(entry)) return;
  FPassedOver[base] = entry;
  Logger.Error("В папке приёма пакетов %s под именем пакета %s%s стоит папка пользователя %s: она пропускается; "
               "пакет под этим именем не может быть принят",
               FReceiveDir.c_str(), base.c_str(), PacketEnding, platform::UserNameOf(entry.Uid).c_str());
}

// Refused packets whose last look lies RelookMs back: an unchanged file waits for its next turn,
// a changed one is queued under its packet's owner to be read again.
void TPacketReceiver::LookAtRefusals(TTick& tick) {
  const std::uint32_t now = Ticks();
  for (std::size_t n = 0; n < RelooksPerStep && !FRelooks.empty(); ++n) {
    const auto refusal = FRefused.find(FRelooks.front());
    if (refusal == FRefused.end()) {  // never so: a refusal leaves FRelooks with FRefused
      FRelooks.pop_front();
      continue;
    }
    if (now - refusal->second.LookedMs < RelookMs) break;
    const std::string base = refusal->first;
    ++FLooks;
    const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(refusal->second.Name);
    if (entry && entry->SameAs(refusal->second.Entry)) {
      refusal->second.LookedMs = now;
      FRelooks.splice(FRelooks.end(), FRelooks, refusal->second.Relook);
      continue;
    }
    // changed: taken again, and its cause, if it still holds, is not news
    if (const auto said = FSaid.find(refusal->second.Cause); said != FSaid.end()) said->second = FPass;
    Unrefuse(refusal);
    const std::optional<platform::TEntryStat> packet = tick.Folder.Examine(base + PacketEnding);
    if (packet) Queue(base, packet->Uid);
    else Unknow(base);
  }
}

// The owner's oldest packet; what becomes of it decides whether it leaves the queues.
void TPacketReceiver::TakeFromOwner(TTick& tick, unsigned owner) {
  const auto queue = FQueues.find(owner);
  if (queue == FQueues.end() || queue->second.empty()) return;
  const std::string base(*queue->second.begin());
  if (const auto known = FKnown.find(base); known != FKnown.end()) Unqueue(known);
  tick.LeftForNow = tick.Requeued = tick.Refused = tick.Stuck = false;
  const bool endsTick = ImportPacket(tick, base);
  tick.Worked = tick.Worked || !(tick.LeftForNow || tick.Refused);
  const bool stays = tick.LeftForNow || tick.Requeued;
  if (stays && tick.Folder.Holds(base + PacketEnding)) tick.Left.emplace_back(owner, base);
  else if (stays || (!tick.Refused && !tick.Stuck)) Unknow(base);
  if (endsTick) tick.Ended = true;
}

namespace {

// What a failed read of a packet's file says about the packet: its content decides Invalid; a
// read that fails for any other reason says nothing about it.
template <typename TRead, typename TVerdict>
TRead ReadFailure(const std::string& name, platform::TReadFailure failure, const std::string& error) {
  const TVerdict verdict = failure == platform::TReadFailure::NoPermission ? TVerdict::NoPermission
                           : failure == platform::TReadFailure::Missing || failure == platform::TReadFailure::Failed
                               ? TVerdict::NotNow
                               : TVerdict::Invalid;
  return TRead{verdict, error, name, {}};
}

}  // namespace

// One packet of the tick; true when it ends the tick (stored, its store failed for now, or its
// photos are still being decoded).
bool TPacketReceiver::ImportPacket(TTick& tick, const std::string& base) {
  if (FDecoding && FDecoding->Base == base) return FinishDecoding(tick, base);
  ++FPacketsRead;
  std::string error;
  platform::TReadFailure readFailure = platform::TReadFailure::None;
  unsigned owner = 0;
  const std::optional<std::string> text = ReadFile(tick, base + PacketEnding, MaxPacketBytes, error, &readFailure, &owner);
  if (!text) return Leave(tick, base, ReadFailure<TRead, TVerdict>(base + PacketEnding, readFailure, error));
  bool imported = false;
  auto failure = FailureOf([&] { imported = AlreadyImported(base); });
  if (!failure.Text.empty()) return StoreFailed(tick, base, {failure.Text, false});
  if (imported) {
    RemoveFiles(tick, base);
    return false;
  }
  auto record = std::make_unique<TDEJournal>();
  record->SetDatabase(FDatabase);
  const TRead read = CheckPacket(base, *text, *record);
  if (read.Verdict != TVerdict::Valid) return Leave(tick, base, read);
  std::optional<TStored> twin;
  failure = FailureOf([&] { twin = StoredTwin(read.Hash); });
  if (!failure.Text.empty()) return StoreFailed(tick, base, {failure.Text, false});
  TPhotoFiles photos;
  const TRead photoRead = ReadPhotos(tick, base, owner, photos);
  if (photoRead.Verdict != TVerdict::Valid) return Leave(tick, base, photoRead);
  const std::string content = ContentOf(*text, photos);
  if (twin) {  // before its photos are decoded: a replay costs no decoding
    SetTwinAside(tick, base, owner, *twin, content);
    return false;
  }
  return StorePhotographed(tick, base, *text, content, std::move(record), read.Hash, owner, std::move(photos));
}

// The packet's bytes and its photos' as one digest: two packets of one measurement (one hash)
// hold the same, or are in conflict.
std::string TPacketReceiver::ContentOf(const std::string& text, const TPhotoFiles& photos) {
  TMD5Calculator md5;
  md5.Update(text.data(), text.size());
  for (const std::string& photo : photos.Bytes) {
    const std::string size = "\n" + std::to_string(photo.size()) + "\n";
    md5.Update(size.data(), size.size());
    md5.Update(photo.data(), photo.size());
  }
  char digest[33];
  md5.Final(digest);
  return digest;
}

// A packet of a measurement stored already under another name goes into "Error/": a replay when
// it holds what the stored one held (or that is not known, for packets stored before contents
// were kept), else a conflict, which names both packets and whose each is, so that the operator
// learns that the stored record may be the other one's and which one the sending post's is.
void TPacketReceiver::SetTwinAside(TTick& tick, const std::string& base, unsigned owner, const TStored& twin,
                                   const std::string& content) {
  if (twin.Content.empty() || twin.Content == content) {
    RejectInvalid(tick, base, "то же измерение, что в уже сохранённом пакете " + twin.Name);
    return;
  }
  std::string whose;
  const TFailure failure = FailureOf([&] { whose = WhoseIs(twin.Name, twin.Owner) + "; " + WhoseIs(base, owner); });
  if (!failure.Text.empty()) whose = "чьи они, не узнать: " + failure.Text;
  RejectInvalid(tick, base, "конфликт: то же измерение, что в сохранённом пакете " + twin.Name +
                                ", но другое содержимое; сохранён " + twin.Name + ", этот пакет отложен. Пакет " + whose);
  if (Disputed) Disputed(twin.Name, base, whose);
}

// "NAME — файл пользователя U (uid N), ..." with the count of the other packets of that account
// stored here: the sending post's account has a history of packets, another account rarely one.
std::string TPacketReceiver::WhoseIs(const std::string& base, std::optional<unsigned> owner) {
  if (!owner) return base + " — его владелец не записан (пакет сохранён прежней версией программы)";
  TDBCursor c(&Db());
  c.Prepare("SELECT count(*) AS n FROM packet_import WHERE owner = :owner AND name <> :name");
  c.BindInt("owner", static_cast<int>(*owner));  // as stored: a uid past 2^31 wraps alike
  c.BindText("name", base);
  c.Select();
  const int others = c.Eof() ? 0 : c.FieldInt("n");
  return base + " — файл пользователя " + platform::UserNameOf(*owner) +
         (others > 0 ? ", от этой учётной записи сохранено других пакетов: " + std::to_string(others)
                     : ", других пакетов от этой учётной записи не сохранялось");
}

std::string TPacketReceiver::ErrorDir() const { return FReceiveDir + ErrorFolderName + "/"; }

// A packet that was not read whole: invalid ones go into "Error/", the rest stay.
bool TPacketReceiver::Leave(TTick& tick, const std::string& base, const TRead& read) {
  switch (read.Verdict) {
    case TVerdict::Valid:
      break;
    case TVerdict::Invalid:
      if (tick.Folder.Holds(base + PacketEnding)) RejectInvalid(tick, base, read.Reason);  // else taken away meanwhile
      break;
    case TVerdict::NoPermission:
      Remember(tick, base, read.Name);
      break;
    case TVerdict::NotNow:
      tick.LeftForNow = true;
      SayOnce("now|" + read.Reason, [&] {
        return "Пакеты данных в " + FReceiveDir + " сейчас не читаются (" + read.Name + ": " + read.Reason +
               "); они остаются до следующего прохода";
      });
      break;
  }
  return false;
}


// A file of the folder, counted against the tick's bounds.
std::optional<std::string> TPacketReceiver::ReadFile(TTick& tick, const std::string& name, std::size_t maxBytes,
                                                     std::string& error, platform::TReadFailure* failure, unsigned* owner) {
  ++FLooks;
  std::optional<std::string> bytes = tick.Folder.ReadRegularFile(name, maxBytes, error, failure, owner);
  if (bytes) ++FReads;
  return bytes;
}

// The packet's text into the record, with what became of checking it.
TPacketReceiver::TRead TPacketReceiver::CheckPacket(const std::string& base, const std::string& text, TDEJournal& record) {
  TRead read;
  if (!ReadMeasurementPacketText(text, record, nullptr, &read.Reason, &read.Hash))
    return {TVerdict::Invalid, read.Reason, base + PacketEnding, {}};
  if (std::string problem = PacketNameProblem(base, record); !problem.empty())
    return {TVerdict::Invalid, problem, base + PacketEnding, {}};
  return read;
}

// The bytes of the packet's photos. A missing photo leaves its slot empty, and so does a folder
// of its name, which hides nothing; an entry that is no regular file (a link, a pipe, a socket)
// or too large is no photo and is set aside, and so is a file of another user than the packet's
// owner (another member of the folder's group may put a file under a photo's name that its
// sender left free), whose owner is said once. Only a photo that cannot be read for now, or not
// by this account, keeps the packet waiting.
TPacketReceiver::TRead TPacketReceiver::ReadPhotos(TTick& tick, const std::string& base, unsigned owner, TPhotoFiles& photos) {
  for (int slot = 0; slot < 2; ++slot) {
    const std::string name = base + PacketPhotoSuffixes[slot];
    std::string error;
    platform::TReadFailure failure = platform::TReadFailure::None;
    // another user's entry is set aside before it is opened: one closed to this account would
    // keep the packet waiting otherwise
    ++FLooks;
    const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(name);
    unsigned photoOwner = entry && entry->Kind != platform::TEntryKind::Folder ? entry->Uid : owner;
    std::optional<std::string> bytes;
    if (photoOwner == owner) bytes = ReadFile(tick, name, MaxPhotoBytes, error, &failure, &photoOwner);
    if (photoOwner != owner) {
      SayOnce("photo|" + std::to_string(photoOwner), [&] {
        return "Фото " + FReceiveDir + name + " — файл пользователя " + platform::UserNameOf(photoOwner) + ", а пакет " +
               base + PacketEnding + " — пользователя " + platform::UserNameOf(owner) +
               ": фото другого пользователя, чем владелец пакета, не принимаются; пакет сохраняется без них, их файлы " +
               "переносятся в " + ErrorDir();
      });
      photos.SetAside.push_back(name);
      continue;
    }
    if (bytes) {
      photos.Bytes[slot] = std::move(*bytes);
      continue;
    }
    if (failure == platform::TReadFailure::Missing || failure == platform::TReadFailure::Folder) continue;
    const TRead read = ReadFailure<TRead, TVerdict>(name, failure, error);
    if (read.Verdict != TVerdict::Invalid) return read;
    Logger.Error("Фото %s%s не принято (%s): пакет сохраняется без него, файл переносится в %s%s/", FReceiveDir.c_str(),
                 name.c_str(), error.c_str(), FReceiveDir.c_str(), ErrorFolderName);
    photos.SetAside.push_back(name);
  }
  return {};
}

// The photos go to a worker to be decoded; the tick waits for them PhotoWaitMs at most, and a
// packet whose photos take longer is stored by a later tick. Only one packet's photos are
// decoded at a time: another packet with photos waits for the tick after.
bool TPacketReceiver::StorePhotographed(TTick& tick, const std::string& base, const std::string& text,
                                        const std::string& content, std::unique_ptr<TDEJournal> record, const std::string& hash,
                                        unsigned owner, TPhotoFiles photos) {
  if (photos.Bytes[0].empty() && photos.Bytes[1].empty()) return Store(tick, base, *record, hash, content, owner, photos.SetAside);
  if (FDecoding) {
    if (FDecoding->Photos.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      tick.LeftForNow = true;
      return true;
    }
    FDecoding.reset();  // decoded for a packet that has not come round again: read anew when it does
  }
  auto bytes = std::make_shared<TPhotoFiles>(std::move(photos));
  FDecoding = TDecoding{base, hash, text, content, owner, std::move(record), std::move(bytes->SetAside), {}};
  FDecoding->Photos = StartDecoder([bytes, decode = DecodePhoto] {
    TDecoded decoded;
    for (int slot = 0; slot < 2; ++slot) {
      if (bytes->Bytes[slot].empty()) continue;
      decoded.Pictures[slot] = decode(bytes->Bytes[slot], &decoded.Problems[slot]);
      if (!decoded.Pictures[slot].isNull()) decoded.Files[slot] = std::move(bytes->Bytes[slot]);
    }
    return decoded;
  });
  if (PhotoWaitMs > 0 && FDecoding->Photos.wait_for(std::chrono::milliseconds(PhotoWaitMs)) == std::future_status::ready)
    return FinishDecoding(tick, base);
  tick.LeftForNow = true;
  return true;
}

// The packet whose photos were being decoded comes round: stored once they are decoded and the
// packet is still what was read; read anew when it changed.
bool TPacketReceiver::FinishDecoding(TTick& tick, const std::string& base) {
  if (FDecoding->Photos.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    tick.LeftForNow = true;
    return true;
  }
  TDecoding decoding = std::move(*FDecoding);
  FDecoding.reset();
  std::string error;
  const std::optional<std::string> now = ReadFile(tick, base + PacketEnding, MaxPacketBytes, error);
  if (now != decoding.Text) return ImportPacket(tick, base);
  PutPictures(*decoding.Record, base, decoding.Photos.get());
  return Store(tick, base, *decoding.Record, decoding.Hash, decoding.Content, decoding.Owner, decoding.SetAside);
}

void TPacketReceiver::PutPictures(TDEJournal& record, const std::string& base, TDecoded decoded) {
  for (int slot = 0; slot < 2; ++slot) {
    if (!decoded.Problems[slot].empty())
      Logger.Error("Фото %s%s%s не загружено (%s): пакет сохраняется без него", FReceiveDir.c_str(), base.c_str(),
                   PacketPhotoSuffixes[slot], decoded.Problems[slot].c_str());
    record.Photos.SetDecoded(slot, std::move(decoded.Pictures[slot]), std::move(decoded.Files[slot]));
  }
}

// Stores a read and checked packet; true (the tick ends) unless the journal refused it for the
// last time.
bool TPacketReceiver::Store(TTick& tick, const std::string& base, TDEJournal& record, const std::string& hash,
                            const std::string& content, unsigned owner, const std::vector<std::string>& setAside) {
  TStoreOutcome outcome;
  const TFailure failure = FailureOf([&] { outcome = StoreRecord(record, base, hash, content, owner); });
  if (!failure.Text.empty()) return StoreFailed(tick, base, failure);
  if (outcome.Imported) {  // stored under its name meanwhile
    RemoveFiles(tick, base);
    return false;
  }
  if (outcome.Twin) {  // its measurement was stored meanwhile, while its photos were decoded
    SetTwinAside(tick, base, owner, *outcome.Twin, content);
    return false;
  }
  Resume();
  SetPhotosAside(tick, setAside);
  RemoveFiles(tick, base);
  if (Imported) Imported(record);
  return true;
}

// The packet stays until the file that refused this account changes, and is looked at again no
// sooner than RelookMs from now.
void TPacketReceiver::Remember(TTick& tick, const std::string& base, const std::string& name) {
  tick.Refused = true;
  ++FLooks;
  const std::optional<platform::TEntryStat> entry = tick.Folder.Examine(name);
  if (!entry) {  // gone meanwhile: what comes under its name is new
    tick.Refused = false;
    return;
  }
  Refuse(base, {name, *entry, ReportNoPermission(name, *entry), Ticks(), {}});
}

// A packet this account may not open is no invalid packet: it stays, and the log says once what
// is missing and how to mend it. When this account has the file's group, the file itself keeps
// its group out, and its owner is named; otherwise the folder's group is what is missing. The
// cause, as SayOnce keys it; the names in the text are looked up only when it is said.
std::string TPacketReceiver::ReportNoPermission(const std::string& name, const platform::TEntryStat& entry) {
  const std::string mode = ModeText(entry.Mode);
  if (platform::HasGroup(entry.Gid) && (entry.Mode & 040) == 0) {
    const std::string cause = "owner|" + std::to_string(entry.Uid);
    SayOnce(cause, [&] {
      return "Пакеты данных в " + FReceiveDir + " не читаются: файлы владельца " + platform::UserNameOf(entry.Uid) +
             " закрыты от группы " + platform::GroupNameOf(entry.Gid) + " (" + name + ", режим " + mode +
             "). Такие пакеты остаются в папке; их владелец должен дать группе право чтения " +
             "(chmod g+r файл), а его пост — писать файлы с umask 027";
    });
    return cause;
  }
  const std::string cause = "group|" + std::to_string(entry.Gid);
  SayOnce(cause, [&] {
    return "Пакеты данных в " + FReceiveDir + " не читаются: учётной записи " + platform::UserName() + " нет доступа к " +
           name + " (группа " + platform::GroupNameOf(entry.Gid) + ", режим " + mode + "). Пакеты остаются в папке. " +
           "Нужна общая группа постов: включите учётные записи постов в группу папки обмена и дайте папке режим 3770 " +
           "(chgrp ГРУППА папка; chmod 3770 папка)";
  });
  return cause;
}

// Each cause is said once; again only after it has gone: no refusal remembered for it, and two
// listings went by without meeting it.
void TPacketReceiver::SayOnce(const std::string& cause, const std::function<std::string()>& text) {
  if (FSaid.insert_or_assign(cause, FPass).second) Logger.Error("%s", text().c_str());
}

// A failed store ends the tick, and the packet stays. The packet's own fault counts towards
// setting it aside; any other failure is this post's and pauses the receiving.
bool TPacketReceiver::StoreFailed(TTick& tick, const std::string& base, const TFailure& failure) {
  tick.Requeued = true;
  if (failure.PacketsFault) return CountFailure(tick, base, failure.Text);
  Pause(failure.Text);
  return true;
}

// A refused record: logged, and the tick ends, until the third refusal in a row sets the packet
// aside and lets the tick go on.
bool TPacketReceiver::CountFailure(TTick& tick, const std::string& base, const std::string& failure) {
  if (base != FFailingBase) {
    FFailingBase = base;
    FFailures = 0;
  }
  const std::string path = FReceiveDir + base + PacketEnding;
  if (++FFailures < StoreAttempts) {
    Logger.Error("Пакет данных %s не сохранён (попытка %d из %d): %s", path.c_str(), FFailures, StoreAttempts, failure.c_str());
    return true;
  }
  tick.Requeued = false;
  Logger.Error("Пакет данных %s не сохранён и после %d попыток: %s", path.c_str(), StoreAttempts, failure.c_str());
  const bool moved = MoveToErrors(tick, base);
  if (GaveUp)
    GaveUp(StringTools::Format("Измерение из пакета данных %s не удалось сохранить в журнал:\n%s\n\n%s", base.c_str(),
                               failure.c_str(),
                               (moved ? "Пакет перенесён в папку " + FReceiveDir + ErrorFolderName + "."
                                      : "Пакет оставлен в папке " + FReceiveDir + ".").c_str()));
  return false;
}

// The journal failed for this post's own reasons: the packets stay, and the next try waits
// twice as long as the last, up to a minute. The operator hears of it once.
void TPacketReceiver::Pause(const std::string& failure) {
  const bool first = FPauseMs == 0;
  FPauseMs = first ? FirstPauseMs : std::min(FPauseMs * 2, LongestPauseMs);
  FPausedAtMs = Ticks();
  Logger.Error("Приём пакетов из %s приостановлен на %u с: журнал не принимает записи (%s); пакеты остаются в папке",
               FReceiveDir.c_str(), FPauseMs / 1000, failure.c_str());
  if (first && Paused)
    Paused(StringTools::Format("Журнал не принимает записи:\n%s\n\nПакеты данных остаются в папке %s; приём продолжится сам, "
                               "когда журнал снова будет принимать записи.",
                               failure.c_str(), FReceiveDir.c_str()));
}

void TPacketReceiver::Resume() {
  if (FPauseMs == 0) return;
  FPauseMs = 0;
  Logger.Info("Приём пакетов из %s возобновлён", FReceiveDir.c_str());
}

bool TPacketReceiver::AlreadyImported(const std::string& base) {
  TDBCursor c(&Db());
  c.Prepare("SELECT journal_id FROM packet_import WHERE name = :name");
  c.BindText("name", base);
  c.Select();
  return !c.Eof();
}

// A stored packet with this hash (the same measurement), if any.
std::optional<TPacketReceiver::TStored> TPacketReceiver::StoredTwin(const std::string& hash) {
  TDBCursor c(&Db());
  c.Prepare("SELECT name, content, owner FROM packet_import WHERE hash = :hash LIMIT 1");
  c.BindText("hash", hash);
  c.Select();
  if (c.Eof()) return std::nullopt;
  TStored stored{c.FieldText("name"), c.FieldText("content"), std::nullopt};
  if (!c.FieldIsNull("owner")) stored.Owner = static_cast<unsigned>(c.FieldInt("owner"));
  return stored;
}

// One transaction, which checks again that neither the packet's name nor its measurement is
// stored (another packet of its measurement may have been stored while its photos were
// decoded) and stores nothing then; a database error rolls it back and leaves the files where
// they are.
TPacketReceiver::TStoreOutcome TPacketReceiver::StoreRecord(TDEJournal& record, const std::string& base, const std::string& hash,
                                                            const std::string& content, unsigned owner) {
  TTransaction guard(Db());
  TStoreOutcome outcome;
  outcome.Imported = AlreadyImported(base);
  if (!outcome.Imported) outcome.Twin = StoredTwin(hash);
  if (outcome.Imported || outcome.Twin) return outcome;  // rolled back: nothing was written
  record.InsertMeasured();
  TDBCursor c(&Db());
  c.Prepare("INSERT INTO packet_import (name, journal_id, hash, content, owner) VALUES (:name, :journal_id, :hash, :content, :owner)");
  c.BindText("name", base);
  c.BindInt("journal_id", record.Id);
  c.BindText("hash", hash);
  c.BindText("content", content);
  c.BindInt("owner", static_cast<int>(owner));
  c.Exec();
  guard.Commit();
  return outcome;
}

// The packet goes last, and stays with a photo that cannot be removed, so what remains of a
// stored packet stays together for the administrator.
void TPacketReceiver::RemoveFiles(TTick& tick, const std::string& base) {
  bool removed = true;
  for (const char* suffix : PacketPhotoSuffixes) removed = tick.Folder.Remove(base + suffix) && removed;
  if (removed && tick.Folder.Remove(base + PacketEnding)) return;
  FStuck.insert(base);
  tick.Stuck = true;
  Logger.Error("Пакет данных %s сохранён, но его файлы не удалены из %s; повторно он не принимается", base.c_str(),
               FReceiveDir.c_str());
}

// Entries under a stored packet's photo names that were no photos move into "Error/" as they
// are; where "Error/" cannot take them they are removed with the packet.
void TPacketReceiver::SetPhotosAside(TTick& tick, const std::vector<std::string>& names) {
  if (names.empty()) return;
  const platform::TOpenFolder* errors = ErrorFolder(tick);
  std::string error;
  for (const std::string& name : names)
    if (errors && !tick.Folder.MoveInto(name, *errors, error))
      Logger.Error("Файл %s не перенесён в %s%s/: %s", name.c_str(), FReceiveDir.c_str(), ErrorFolderName, error.c_str());
}

// Each rejected packet has its line, up to LoggedRejectsPerTick in a tick; ImportNext sums up the rest.
void TPacketReceiver::RejectInvalid(TTick& tick, const std::string& base, const std::string& reason) {
  if (++tick.Rejected <= LoggedRejectsPerTick)
    Logger.Error("Некорректный пакет данных: %s (%s)", (FReceiveDir + base + PacketEnding).c_str(), reason.c_str());
  MoveToErrors(tick, base);
}

// Photos first, then the packet; false when the packet stays (then it is stuck for this run: it
// would block every later packet otherwise).
bool TPacketReceiver::MoveToErrors(TTick& tick, const std::string& base) {
  const platform::TOpenFolder* errors = ErrorFolder(tick);
  if (!errors) {
    FStuck.insert(base);
    tick.Stuck = true;
    return false;
  }
  std::string error;
  for (const char* suffix : PacketPhotoSuffixes) {
    const std::string photo = base + suffix;
    if (tick.Folder.Holds(photo) && !tick.Folder.MoveInto(photo, *errors, error))
      Logger.Error("Файл %s не перенесён в %s%s/: %s", photo.c_str(), FReceiveDir.c_str(), ErrorFolderName, error.c_str());
  }
  if (tick.Folder.MoveInto(base + PacketEnding, *errors, error)) return true;
  FStuck.insert(base);
  tick.Stuck = true;
  Logger.Error("Файл %s.xml не перенесён в %s%s/: %s", base.c_str(), FReceiveDir.c_str(), ErrorFolderName, error.c_str());
  return false;
}

// "Error/" of the exchange folder, opened once a tick when needed; null when it is no real
// folder of this user (a link, another user's folder), which is logged once.
const platform::TOpenFolder* TPacketReceiver::ErrorFolder(TTick& tick) {
  if (!tick.ErrorsOpened) {
    tick.ErrorsOpened = true;
    std::string error;
    tick.Errors = tick.Folder.OwnSubfolder(ErrorFolderName, error);
    if (tick.Errors)
      FErrorFolderProblem.clear();
    else
      LogOnce(FErrorFolderProblem, "Папка " + FReceiveDir + ErrorFolderName + "/ не используется (" + error +
                                       "): некорректные пакеты остаются в " + FReceiveDir);
  }
  return tick.Errors ? &*tick.Errors : nullptr;
}
