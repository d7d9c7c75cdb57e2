// The receiving post's side of the exchange: each packet in the exchange folder is checked and
// stored as a new journal record of this post, or moved into "Error/" when it is bad. The
// exchange folder may be written by other users: nothing in it is followed through a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "platform/OpenFolder.h"

class CppSQLite3DB;
class TDEJournal;

class TPacketReceiver {
 public:
  static constexpr int StoreAttempts = 3;           // then a packet the journal keeps refusing is set aside
  static constexpr int LoggedRejectsPerTick = 10;   // more rejected packets in one tick are summarised
  static constexpr std::size_t MaxPhotoBytes = 16u << 20;
  static constexpr std::uint32_t FirstPauseMs = 2000;  // after the journal failed for this post's own reasons
  static constexpr std::uint32_t LongestPauseMs = 60000;

  // receiveDir ends with '/'. database: null for the main connection. Makes the table of
  // imported packets when the database lacks it.
  TPacketReceiver(std::string receiveDir, CppSQLite3DB* database = nullptr);
  ~TPacketReceiver();

  // One timer tick over the packets in name order (names start with the time): every invalid
  // packet met is moved into "Error/" at once, and the first valid one is stored, which ends the
  // tick. A valid packet that the journal refuses for its content ends the tick too and is tried
  // again on the next one, until its third refusal sets it aside into "Error/". When the journal
  // fails for this post's own reasons (read-only, locked, disk full, a broken script), every
  // packet stays where it is and ticks do nothing until a pause has passed that grows from
  // FirstPauseMs to LongestPauseMs. A packet that cannot be read for now (vanished, an I/O error)
  // stays for a later tick; one this account may not open is looked at again only once its file
  // has changed. A packet whose photos take longer than PhotoWaitMs to decode ends the tick and
  // is stored by a later one. False when there was nothing to do (every packet met was left for
  // later).
  bool ImportNext();

  // Called after a packet was stored (the record has its new id): widgets, subscribers.
  std::function<void(TDEJournal&)> Imported;
  // Called once for a packet set aside after its last failed attempt, with a text for the operator.
  std::function<void(const std::string& message)> GaveUp;
  // Called once when the journal starts failing for this post's own reasons, with a text for the
  // operator; again only after a store has succeeded meanwhile.
  std::function<void(const std::string& message)> Paused;

  // Packets whose files could not be removed or moved; not taken again in this run.
  const std::set<std::string>& Stuck() const { return FStuck; }

  // The folder's names read in one tick at most: a folder full of other files is listed over
  // several ticks, and the packets of the last whole listing are taken meanwhile.
  std::size_t ListingPage = 20000;
  // How long a tick waits for a packet's photos, decoded on a worker thread; 0: not at all.
  int PhotoWaitMs = 100;
  // Tick counts in milliseconds (tests step them).
  std::function<std::uint32_t()> Ticks;
  // Packets opened by the last tick (each costs a lookup in the journal and a read): new and
  // changed ones, never those refused before and unchanged since.
  std::size_t PacketsRead() const { return FPacketsRead; }

  // What a failed database step came to.
  struct TFailure {
    std::string Text;           // empty: none
    bool PacketsFault = false;  // the journal refused the record for its content
  };

 private:
  struct TTick {
    explicit TTick(const platform::TOpenFolder& folder) : Folder(folder) {}
    const platform::TOpenFolder& Folder;
    std::optional<platform::TOpenFolder> Errors;  // "Error/", opened at the tick's first rejection
    bool ErrorsOpened = false;
    int Rejected = 0;
    bool LeftForNow = false;  // the packet at hand stays for a later tick, untouched
    bool Refused = false;     // the packet at hand stays, remembered until its file changes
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
  };
  // A valid packet whose photos a worker decodes; the tick that finds them decoded stores it.
  struct TDecoding {
    std::string Base, Hash, Text;  // Text: the packet as read, to see that it is still the same
    std::unique_ptr<TDEJournal> Record;
    std::vector<std::string> SetAside;
    std::future<TDecoded> Photos;
  };
  // A packet a file of which this account may not open, with that file as it was then.
  struct TRefusal {
    std::string Name;
    platform::TEntryStat Entry;
    std::string Cause;  // as the log said it
    unsigned Pass = 0;  // the last listing that met it
  };

  void ReadListingPage(const platform::TOpenFolder& folder);
  bool StillRefused(const platform::TOpenFolder& folder, const std::string& base);
  void EndPass();
  bool ImportPacket(TTick& tick, const std::string& base);
  bool Leave(TTick& tick, const std::string& base, const TRead& read);
  TRead ReadPacket(const platform::TOpenFolder& folder, const std::string& base, TDEJournal& record, std::string& text);
  TRead ReadPhotos(const platform::TOpenFolder& folder, const std::string& base, TPhotoFiles& photos);
  bool StorePhotographed(TTick& tick, const std::string& base, const std::string& text, std::unique_ptr<TDEJournal> record,
                         const std::string& hash, TPhotoFiles photos);
  bool FinishDecoding(TTick& tick, const std::string& base);
  void PutPictures(TDEJournal& record, const std::string& base, TDecoded decoded);
  bool Store(TTick& tick, const std::string& base, TDEJournal& record, const std::string& hash,
             const std::vector<std::string>& setAside);
  bool StoreFailed(TTick& tick, const std::string& base, const TFailure& failure);
  bool CountFailure(TTick& tick, const std::string& base, const std::string& failure);
  void Pause(const std::string& failure);
  void Resume();
  void Remember(const platform::TOpenFolder& folder, const std::string& base, const std::string& name,
                const std::string& cause);
  std::string ReportNoPermission(const platform::TOpenFolder& folder, const TRead& read);
  void SayOnce(const std::string& cause, const std::string& text);
  bool AlreadyImported(const std::string& base);
  std::string StoredPacketOfHash(const std::string& hash);
  void StoreRecord(TDEJournal& record, const std::string& base, const std::string& hash);
  void RemoveFiles(const platform::TOpenFolder& folder, const std::string& base);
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
  std::string FFolderProblem, FErrorFolderProblem;  // logged once until they change
  std::map<std::string, unsigned> FSaid;            // causes logged, with the last listing that met them
  std::unique_ptr<platform::TFolderPages> FPages;   // the listing under way
  unsigned FPass = 0;                               // listings made whole so far
  std::set<std::string> FListed;                    // packet base names of the listing under way
  std::vector<std::string> FPackets;                // of the last whole listing, in name order
  std::map<std::string, TRefusal> FRefused;         // by base name
  std::optional<TDecoding> FDecoding;
  std::size_t FPacketsRead = 0;
};
