// The receiving post's side of the exchange: each packet in the exchange folder is checked and
// stored as a new journal record of this post, or moved into "Error/" when it is bad. The
// exchange folder may be written by other users: nothing in it is followed through a link, and
// no one of them can make a tick of the window's timer take longer than its bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QImage>

#include "ipc/video/VideoChannel.h"
#include "core/DateTime.h"
#include "journal/records/Photo.h"
#include "platform/FolderWatch.h"
#include "platform/OpenFolder.h"

class CppSQLite3DB;
class TDEJournal;
namespace platform {
class TQtMsgDispatcher;
}

class TPacketReceiver {
 public:
  static constexpr int StoreAttempts = 3;           // then a packet the journal keeps refusing is set aside
  static constexpr int LoggedRejectsPerTick = 10;   // more rejected packets in one tick are summarised
  // A received photo is what a sending post makes of a frame of its capture server (a procbus
  // block at most, at the 3 bytes a pixel the video window takes at the fewest) with Qt's JPEG
  // writer at quality 90: sequential Huffman frames of three components at most, a scan per
  // component at most, and about a byte a pixel (two for a picture of noise at quality 100).
  // Such a photo decodes in some tens of milliseconds.
  static constexpr long long MaxPhotoPixels = static_cast<long long>(MaxVideoFrameBytes / 3);
  static constexpr TPhoto::TJpegBounds PhotoBounds = {MaxPhotoPixels, 3, 3, true};
  static constexpr std::size_t MaxPhotoBytes = 2 * MaxPhotoPixels;
  static constexpr std::uint32_t FirstPauseMs = 2000;  // after the journal failed for this post's own reasons
  static constexpr std::uint32_t LongestPauseMs = 60000;
  // A packet this account may not open is looked at again no sooner than this after the last
  // look, however often its file changes.
  static constexpr std::uint32_t RelookMs = 5000;

  // receiveDir ends with '/'. database: null for the main connection. Makes the table of
  // imported packets when the database lacks it.
  TPacketReceiver(std::string receiveDir, CppSQLite3DB* database = nullptr);
  // Returns at once, also while photos are being decoded: the decoding is left to end by itself.
  ~TPacketReceiver();

  // One timer tick. Packets are taken by their files' owners in turn, and each owner's in name
  // order (names start with the time), so the oldest packet of the sending post comes next
  // whatever another account puts into the folder: every invalid packet met is moved into
  // "Error/" at once, and the first valid one is stored, which ends the tick. A valid packet that
  // the journal refuses for its content ends the tick too and is tried again on the next one,
  // until its third refusal sets it aside into "Error/". When the journal fails for this post's
  // own reasons (read-only, locked, disk full, a broken script), every packet stays where it is
  // and ticks do nothing until a pause has passed that grows from FirstPauseMs to LongestPauseMs.
  // A packet that cannot be read for now (vanished, an I/O error) stays for a later tick; one
  // this account may not open is looked at again only once its file has changed, and no sooner
  // than RelookMs after the last look. A packet whose photos take longer than PhotoWaitMs to
  // decode ends the tick and is stored by a later one. Whatever is left when the tick's bounds
  // are reached (below) waits for the next tick. False when there was nothing to do (every
  // packet met was left for later).
  bool ImportNext();
  // Whether names wait to be looked at, packets wait to be read, or a listing is under way: a
  // tick that ended at its bounds left them. Names the watch reported wait for the next tick:
  // on a thread with an event loop the watch is read as its events come, WatchReadEvents at a
  // time, so its queue does not run over between ticks however fast a member makes events.
  bool HasWork() const;

  // Called after a packet was stored (the record has its new id): widgets, subscribers.
  std::function<void(TDEJournal&)> Imported;
  // Called once for a packet set aside after its last failed attempt, with a text for the operator.
  std::function<void(const std::string& message)> GaveUp;
  // Called once when the journal starts failing for this post's own reasons, with a text for the
  // operator; again only after a store has succeeded meanwhile.
  std::function<void(const std::string& message)> Paused;
  // Called when a packet of a measurement stored already from another packet, with other bytes,
  // is set aside: the stored record is disputed. The names of both packets, and whose each is
  // (its file's account and how many other packets of that account this post stored), by which
  // the operator tells the sending post's packet from another account's.
  std::function<void(const std::string& stored, const std::string& setAside, const std::string& whose)> Disputed;
  // Where rejected packets go: the exchange folder's "Error/".
  std::string ErrorDir() const;

  // Called while the receiver is behind the folder (ticks have ended with packets waiting, the
  // folder not listed whole or names not remembered, for BehindAfterMs), at every tick with the
  // present figures (how many packets wait, whose, how long each owner's earliest has waited by
  // its own moment or its file's time, how many new names wait in the watch's queue and whose
  // fill it, how far the listing under way has got, whether new names are learnt as they come and
  // whose entries made the watch's last events when it lost names, or that it cannot be told),
  // and with an empty text once it caught up. The log says the
  // figures when it falls behind and again every BehindLogEveryMs.
  std::function<void(const std::string& message)> Behind;
  std::uint32_t BehindAfterMs = 10000;
  static constexpr std::uint32_t BehindLogEveryMs = 60000;
  // Names remembered at most (each with its owner, learnt when the listing meets it); past this
  // bound a name is still remembered while its owner holds fewer than OwnNamesHeld, so one
  // account's flood never pushes out the names of another (a sending post never has that many
  // packets waiting); so what is remembered stays within NamesHeld and OwnNamesHeld for each
  // account that writes into the folder.
  std::size_t NamesHeld = 200000;
  std::size_t OwnNamesHeld = 1000;
  // Names not remembered are still known as passed over, by a digest of the name and its entry
  // (16 bytes and their table's share each), at most this many: a later listing passes them
  // without a look while their owner still holds its share, so only the first listing of a
  // flood looks at every entry.
  std::size_t PassedOverHeld = 1000000;
  std::size_t Remembered() const { return FKnown.size(); }
  // Packets waiting to be read.
  std::size_t Waiting() const { return FWaiting; }
  // Whether new names of the folder are learnt as they come (a watch on it): else only listings
  // find them.
  bool Watching() const { return FWatch != nullptr; }
  static constexpr std::size_t WatchReadEvents = 4096;
  // New packet names the watch reported and that wait to be examined, WatchedHeld at most (past
  // that the watch counts as having lost names, as when its queue runs over).
  std::size_t WatchedWaiting() const { return FWatched.size(); }
  std::size_t WatchedHeld = DefaultLooksPerTick;
  // Names of that queue looked up, spread over it, when the behind figures say whose fill it.
  std::size_t WatchedSampled = 16;
  // Times the watch lost names (its queue ran over) since the receiver started.
  std::size_t WatchLosses() const { return FWatchLosses; }
  // Names the watch lost (its queue ran over, more came than WatchedHeld, it ended) are found by
  // a listing begun after the loss was seen, for the pass under way may have gone past where
  // they stand: the pass under way, if any, runs to its end and the next one is made whole. It
  // starts at once and, on a thread with an event loop, runs between ticks too, in slices of
  // SliceMs and SliceNames at most, one a turn of the event loop, until that pass ends; a
  // packet it finds is stored at the next tick. SliceMs 0: the listing runs in ticks alone.
  std::uint32_t SliceMs = 20;
  std::size_t SliceNames = 64 * 1024;
  // Between two slices the loop is left to the window for this many times the last slice's
  // time: while a churn keeps running the watch's queue over, and so keeps this listing going,
  // it takes a fifth of the window's thread at most.
  std::uint32_t SliceRestTimes = 4;
  bool FindingLostNames() const { return FLostFoundBy && FPass <= *FLostFoundBy; }
  // What the slices did since the last tick: how many ran, names listed, new names examined,
  // the most names one slice listed.
  struct TSliceWork {
    std::size_t Slices = 0, Listed = 0, Examined = 0, MostListed = 0;
  };
  const TSliceWork& BetweenTicks() const { return FBetweenTicks; }
  // Whether the watch has events not read yet.
  bool WatchEventsWaiting() const { return FWatch && FWatch->Waiting(); }
  // Names the listing under way has read so far; 0 when none is under way.
  std::size_t PassRead() const { return FPages ? FPages->Read() : 0; }
  // Whether names and digests of entries that are gone are still to be forgotten.
  bool Forgetting() const { return FSweep.Due; }

  // Packets whose files could not be removed or moved; not taken again in this run.
  const std::set<std::string>& Stuck() const { return FStuck; }

  // The bounds of one tick: no new step starts once one of them is reached.
  // Names of the folder read in one tick at most: a folder of a million other files is listed
  // over several ticks, and the packets among them are taken as the listing meets them. New
  // names that the folder's watch reports are examined first, a third of the tick's time and
  // looks at most (a name already gone costs no look); the watch, the forgetting of what is gone
  // (a sixth of the tick's time and ForgetsPerTick at most) and the listing take two thirds of
  // the tick's time and of its looks at most (each new packet name is examined for its owner as
  // it is met), and the packets keep the rest.
  static constexpr std::uint32_t DefaultTickBudgetMs = 150;
  static constexpr std::size_t DefaultLooksPerTick = 100000, DefaultReadsPerTick = 200;
  std::size_t ListingPage = 200000;
  // A folder that has not changed since its last whole listing is listed again after this.
  std::uint32_t RelistMs = 10000;
  std::uint32_t TickBudgetMs = DefaultTickBudgetMs;  // the tick's time
  // Names and digests of entries that are gone forgotten in one tick at most: a flood removed
  // is forgotten over ticks.
  std::size_t ForgetsPerTick = 20000;
  std::size_t LooksPerTick = DefaultLooksPerTick;    // entries examined or opened
  std::size_t ReadsPerTick = DefaultReadsPerTick;    // files read (packets and photos)
  // How long a tick waits for a packet's photos, decoded on a worker thread; 0: not at all.
  int PhotoWaitMs = 100;
  // Decodes a photo's file on the worker (within PhotoBounds); tests slow it down.
  std::function<QImage(const std::string& jpeg, std::string* problem)> DecodePhoto;
  // Tick counts in milliseconds (tests step them).
  std::function<std::uint32_t()> Ticks;
  // The local wall-clock time, against which packets' waits are told (tests set it).
  std::function<TDateTime()> WallNow;
  // What the last tick did: packets opened (new and changed ones, never those refused before and
  // unchanged since), entries examined or opened, files read, names listed, new names examined
  // for their owners (from the watch and the listing), names and digests forgotten.
  std::size_t PacketsRead() const { return FPacketsRead; }
  std::size_t Looks() const { return FLooks; }
  std::size_t Reads() const { return FReads; }
  std::size_t Listed() const { return FListedNames; }
  std::size_t Examined() const { return FExamined; }
  std::size_t FromWatch() const { return FFromWatch; }  // packet names the watch reported, taken
  std::size_t Forgotten() const { return FForgotten; }

  // What a failed database step came to.
  struct TFailure {
    std::string Text;           // empty: none
    bool PacketsFault = false;  // the journal refused the record for its content
  };

 private:
  struct TTick {
    TTick(const platform::TOpenFolder& folder, std::uint32_t startMs) : Folder(folder), StartMs(startMs) {}
    const platform::TOpenFolder& Folder;
    const std::uint32_t StartMs;
    std::optional<platform::TOpenFolder> Errors;  // "Error/", opened at the tick's first rejection
    bool ErrorsOpened = false;
    int Rejected = 0;
    bool LeftForNow = false;  // the packet at hand stays for a later tick, untouched
    bool Requeued = false;    // the packet at hand stays for a later tick after a failed store
    bool Refused = false;     // the packet at hand stays, remembered until its file changes
    bool Stuck = false;       // the packet at hand stays for this run
    bool Worked = false;      // a packet was stored, rejected or failed to be stored
    bool Ended = false;       // no more steps: a packet was stored, or its store failed
    std::vector<std::pair<unsigned, std::string>> Left;  // packets left for a later tick, with their owners
  };
  // What reading a packet (or its photos) came to.
  enum class TVerdict { Valid, Invalid, NoPermission, NotNow };
  struct TRead {
    TVerdict Verdict = TVerdict::Valid;
    std::string Reason;  // for every verdict but Valid
    std::string Name;    // the file that could not be read
    std::string Hash;    // of a valid packet
  };
  // The photo files of a valid packet.
  struct TPhotoFiles {
    std::string Bytes[2];               // empty: none
    std::vector<std::string> SetAside;  // names of entries that are no photo (a pipe, a link): the packet goes without them
  };
  struct TDecoded {
    QImage Pictures[2];
    std::string Problems[2];
    std::string Files[2];  // the photos' files, stored as they are
  };
  // A valid packet whose photos a worker decodes; the tick that finds them decoded stores it.
  struct TDecoding {
    std::string Base, Hash, Text, Content;  // Text: the packet as read, to see that it is still the same
    unsigned Owner = 0;                      // of the packet's file as read
    std::unique_ptr<TDEJournal> Record;
    std::vector<std::string> SetAside;
    std::future<TDecoded> Photos;
  };
  // A packet a file of which this account may not open, with that file as it was at the last look.
  struct TRefusal {
    std::string Name;
    platform::TEntryStat Entry;
    std::string Cause;  // as SayOnce keys it
    std::uint32_t LookedMs = 0;
    std::list<std::string>::iterator Relook;  // its place in FRelooks
  };
  // A stored packet: its name and the digest of its bytes and its photos' (empty for one stored
  // before digests were kept).
  struct TStored {
    std::string Name, Content;
    std::optional<unsigned> Owner;  // none for one stored before owners were kept
  };
  struct TStoreOutcome {
    bool Imported = false;         // its name was stored already
    std::optional<TStored> Twin;   // its measurement was stored already under this name
  };
  // Where the steps of a tick come from, in turn.
  enum class TSource { Refusals, Owner };
  // A packet name the listings met (or the watch reported) and remember: the pass that met it
  // last, its file's owner as met, and the owner whose queue it waits in, if it waits.
  struct TKnown {
    unsigned Pass = 0, Owner = 0;
    bool Queued = false;
    unsigned QueuedUnder = 0;
  };
  struct TNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using TKnownNames = std::unordered_map<std::string, TKnown, TNameHash, std::equal_to<>>;
  // A folder by its device and inode.
  struct TFolderId {
    unsigned long long Device = 0, Inode = 0;
    bool operator==(const TFolderId&) const = default;
  };
  // Forgetting the names and digests of entries that are gone, over ticks: those last met by a
  // pass before Before. It goes through the tables bucket by bucket, from the start again when
  // a table has grown meanwhile (its buckets were laid out anew).
  struct TSweep {
    bool Due = false;
    unsigned Before = 0;
    std::size_t KnownAt = 0, KnownBuckets = 0, PassedAt = 0, PassedBuckets = 0;
    std::size_t Dropped = 0;  // by this sweep so far
  };

  void SayWhoMustOwnTheFolder();
  bool WithinBounds(const TTick& tick) const;
  void FollowFolder(TTick& tick);
  void ForgetFolder();
  void ReadWatch(TTick& tick);
  void TakeWatchEvents();
  bool FillWatched(std::size_t maxEvents);
  void DrainWatch(const TTick& tick);
  void DropWatch();
  void SayWatchLost(const platform::TEventOwners& owners);
  static std::string WhoseEvents(const platform::TEventOwners& owners);
  void FindLostNames();
  void ScheduleSlice();
  void ListBetweenTicks();
  void ReadListing(TTick& tick);
  void BeginPass(const TTick& tick, const std::optional<platform::TEntryStat>& self);
  bool ListNames(TTick& tick, std::size_t names, std::size_t looks, std::uint32_t ms);
  void EndPass();
  bool Step(TTick& tick);
  void Meet(TTick& tick, const platform::TFolderEntry& entry);
  void MeetWatched(TTick& tick, const std::string& name);
  bool MarkKnown(std::string_view base);
  bool PassesOver(std::uint64_t key);
  void Learn(std::string base, const platform::TEntryStat& entry, std::uint64_t key);
  std::uint64_t PassedKey(std::string_view base, unsigned long long inode) const;
  bool Remembers(unsigned owner) const;
  void SweepForgotten(const TTick& tick);
  void GiveBackForgotten();
  void SayWhetherBehind(const TTick& tick);
  std::string BehindText(const TTick& tick, std::uint32_t now) const;
  std::string WaitedText(const TTick& tick, const std::string& base) const;
  std::string WhoseWatched(const TTick& tick) const;
  std::string ListingText() const;
  void LookAtRefusals(TTick& tick);
  void TakeFromOwner(TTick& tick, unsigned owner);
  void Queue(const std::string& base, unsigned owner);
  void Queue(TKnownNames::iterator known, unsigned owner);
  void Unqueue(TKnownNames::iterator known);
  void Forget(const std::string& base);
  void Unknow(const std::string& base);
  void Refuse(const std::string& base, TRefusal refusal);
  void Unrefuse(std::map<std::string, TRefusal>::iterator refusal);
  void PassOver(const std::string& base, const platform::TEntryStat& entry);
  bool ImportPacket(TTick& tick, const std::string& base);
  bool Leave(TTick& tick, const std::string& base, const TRead& read);
  TRead CheckPacket(const std::string& base, const std::string& text, TDEJournal& record);
  TRead ReadPhotos(TTick& tick, const std::string& base, unsigned owner, TPhotoFiles& photos);
  std::optional<std::string> ReadFile(TTick& tick, const std::string& name, std::size_t maxBytes, std::string& error,
                                      platform::TReadFailure* failure = nullptr, unsigned* owner = nullptr);
  bool StorePhotographed(TTick& tick, const std::string& base, const std::string& text, const std::string& content,
                         std::unique_ptr<TDEJournal> record, const std::string& hash, unsigned owner, TPhotoFiles photos);
  static std::string ContentOf(const std::string& text, const TPhotoFiles& photos);
  void SetTwinAside(TTick& tick, const std::string& base, unsigned owner, const TStored& twin, const std::string& content);
  std::string WhoseIs(const std::string& base, std::optional<unsigned> owner);
  bool FinishDecoding(TTick& tick, const std::string& base);
  void PutPictures(TDEJournal& record, const std::string& base, TDecoded decoded);
  bool Store(TTick& tick, const std::string& base, TDEJournal& record, const std::string& hash, const std::string& content,
             unsigned owner, const std::vector<std::string>& setAside);
  bool StoreFailed(TTick& tick, const std::string& base, const TFailure& failure);
  bool CountFailure(TTick& tick, const std::string& base, const std::string& failure);
  void Pause(const std::string& failure);
  void Resume();
  void Remember(TTick& tick, const std::string& base, const std::string& name);
  std::string ReportNoPermission(const std::string& name, const platform::TEntryStat& entry);
  void SayOnce(const std::string& cause, const std::function<std::string()>& text);
  bool AlreadyImported(const std::string& base);
  std::optional<TStored> StoredTwin(const std::string& hash);
  TStoreOutcome StoreRecord(TDEJournal& record, const std::string& base, const std::string& hash, const std::string& content,
                            unsigned owner);
  void RemoveFiles(TTick& tick, const std::string& base);
  void SetPhotosAside(TTick& tick, const std::vector<std::string>& names);
  void RejectInvalid(TTick& tick, const std::string& base, const std::string& reason);
  bool MoveToErrors(TTick& tick, const std::string& base);
  const platform::TOpenFolder* ErrorFolder(TTick& tick);
  CppSQLite3DB& Db() const;

  const std::string FReceiveDir;
  CppSQLite3DB* FDatabase;  // not owned; null = the main connection
  std::set<std::string> FStuck;
  std::string FFailingBase;  // the packet refused last, FFailures times in a row
  int FFailures = 0;
  std::uint32_t FPauseMs = 0;      // 0: the journal works; else the pause before the next try
  std::uint32_t FPausedAtMs = 0;
  std::string FFolderProblem, FErrorFolderProblem, FWatchProblem;  // logged once until they change
  std::map<std::string, unsigned> FSaid;            // causes logged, with the last listing that met them
  // The packets of the folder as the listings met them, by base name: the pass that met each
  // last. A packet in none of the queues below was stored, rejected or is stuck.
  TKnownNames FKnown;
  std::map<unsigned, std::size_t> FHeldBy;          // FKnown's names by owner
  // Names met past the bound, by PassedKey: the pass that met them last and their owner.
  struct TPassed {
    unsigned Pass = 0, Owner = 0;
  };
  std::unordered_map<std::uint64_t, TPassed> FPassedBy;
  const std::uint64_t FKeySeed;  // a member cannot choose names whose keys meet another's
  std::unique_ptr<platform::TFolderPages> FPages;   // the listing under way
  TFolderId FListedFolder;                          // the folder it lists
  std::optional<std::size_t> FLastPassNames;        // entries the last whole listing read; none yet
  unsigned FPass = 0;                               // listings made whole so far
  // New names as they come into the folder; a watch is tried again for another folder, or
  // RelistMs after it last failed.
  std::unique_ptr<platform::TFolderWatch> FWatch;
  TFolderId FWatchTried;
  std::uint32_t FWatchTriedMs = 0;
  // The watch's reader on this thread's event loop (none without one: ticks read it then), and
  // the names it reported that wait for a tick, in their order and once each.
  std::unique_ptr<platform::TQtMsgDispatcher> FWatchReader;
  std::deque<std::string> FWatched;
  std::unordered_set<std::string, TNameHash, std::equal_to<>> FWatchedSet;
  bool FWatchOverran = false;  // more names came than WatchedHeld
  // The watch's queue ran over, seen when its events were read: said at the next tick, with
  // whose entries made the events read last then.
  bool FLossSeen = false;
  platform::TEventOwners FLossOwners;
  // The pass that must end before the names the watch lost are all found (none: nothing lost);
  // a slice of it is posted to the event loop (FSliceDue) while it is due; FInTick: a tick runs,
  // slices wait for its end.
  std::optional<unsigned> FLostFoundBy;
  bool FSliceDue = false, FInTick = false;
  std::uint32_t FSliceRestMs = 0;  // before the next slice
  TSliceWork FBetweenTicks;
  // Names lost by the watch: how often, whose entries made its last events then (the last loss's
  // own), and when that was last logged; FLossesBehind: since the receiver was last caught up.
  std::size_t FWatchLosses = 0, FLossesBehind = 0, FLossesLogged = 0;
  std::string FWatchLostBy;
  std::uint32_t FLossLoggedMs = 0;
  TSweep FSweep;
  // The folder's change time when the last whole listing began, and when that was: a folder
  // that has not changed since is not listed again for a while.
  long long FListedChangeNs = -1, FPassChangeNs = -1;
  std::uint32_t FListedAtMs = 0, FPassStartMs = 0;
  // Falling behind: ticks that end with work left, since FBehindSinceMs (0: none); said once
  // BehindAfterMs have passed, logged again every BehindLogEveryMs.
  std::uint32_t FBehindSinceMs = 0, FBehindLoggedMs = 0;
  bool FBehindSaid = false;
  mutable std::map<unsigned, std::string> FOwnerNames;  // the accounts named while behind
  std::size_t FNotHeld = 0;  // names met since the pass under way began and not remembered
  // Known names and digests met by the pass under way (marked with FPass): when a pass ends
  // with fewer than the tables hold, some are gone.
  std::size_t FMet = 0, FPassedMet = 0;
  // Packets to read, by their files' owner, each in name order (the oldest first): FKnown's
  // names, which leave a queue before they leave FKnown.
  std::map<unsigned, std::set<std::string_view>> FQueues;
  std::size_t FWaiting = 0;  // names in the queues
  std::map<std::string, TRefusal> FRefused;           // by base name
  std::list<std::string> FRelooks;                    // refused packets, the one looked at longest ago first
  std::map<std::string, std::size_t> FRefusedFor;     // FRefused by cause
  std::map<std::string, platform::TEntryStat> FPassedOver;  // folders under packet names, said once each
  unsigned FTurn = 0;                                 // the source of the next step
  std::optional<TDecoding> FDecoding;
  std::size_t FPacketsRead = 0, FLooks = 0, FReads = 0, FListedNames = 0, FExamined = 0, FForgotten = 0, FFromWatch = 0;
};
