// Importing received packets.
// Everything in the exchange folder is reached through the folder held open: a packet or photo
// is read only when it is a regular file (opened without following a link and without waiting
// on a pipe, then checked), "Error/" is used only when it is a real folder of the post's user,
// and files are moved and removed relative to the open folders, so a link that another user
// plants there leads nowhere.
// A packet b.xml (with b_1.jpg, b_2.jpg) ends in exactly one of:
//   stored: one transaction inserts the journal record and the name b with the packet's hash
//           into packet_import; then the files are removed. A name already in packet_import is
//           never stored again, so a post killed between the commit and the removal only removes
//           the files later. A photo entry that is no regular file (a pipe, a link) leaves its
//           slot empty and moves into "Error/"; the packet is stored without it.
//   rejected: invalid (no regular file, too large, nested deeper or with more attributes than
//           a packet, failing a check of its values or of its name, a hash already stored under
//           another name), or refused by the journal for its content at its third attempt:
//           photos, then the packet, move into "Error/" (replacing older entries of the same
//           names), so a kill half-way leaves the packet to be rejected again.
//   stuck: stored, but its files cannot be removed, or rejected, but "Error/" cannot take it:
//           logged and remembered for this run; packet_import keeps a stored one from being
//           stored twice after a restart.
//   left: unreadable for now (vanished, an I/O error): it stays for a later tick.
//   refused: a file of it this account may not open: remembered (FRefused) with that file's
//           identity and change time, and taken again only when a listing finds the file
//           changed, so refused packets cost a tick nothing, and a listing one look each.
// The checks go from the cheap to the dear: the packet's text, its values and name, the journal
// (already stored, a replay), and only then its photos, which a worker decodes
// [StorePhotographed]: a tick waits PhotoWaitMs for them; a slower decoding is kept (FDecoding)
// and the tick that finds it done stores the packet [FinishDecoding], once its text is still
// the same.
// Store failures: a record the journal refuses for its content (a constraint, a wrong type, too
// big) counts towards setting the packet aside: FFailures counts the failures of FFailingBase,
// the packet that failed last; a failure of another packet starts the count again. Any other
// failure is this post's own: working -> paused [Pause] -> working [Resume, at the first store]:
// while paused, ticks do nothing until FPauseMs has passed, which doubles at every failed try
// up to LongestPauseMs.
// Listing: the names of a pass over the folder are read a page per tick [ReadListingPage]; once
// the pass has read the whole folder, its packets become FPackets, which the ticks work through
// until the next pass is whole [EndPass].
// The log says each cause once [SayOnce]: a cause is said again only after it has gone (no
// refused packet remembered for it, and two whole listings passed without meeting it).
#include "station/packets/PacketReceiver.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/Logger.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "journal/record/Journal.h"
#include "journal/records/Photo.h"
#include "platform/Clock.h"
#include "platform/FileMove.h"
#include "platform/RuntimeFolder.h"
#include "station/packets/PacketFormat.h"

namespace {

constexpr const char* ErrorFolderName = "Error";

bool IsPacketName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// Whether the journal refused a record for what it holds, not for a fault of this post.
bool RefusedForContent(const std::exception& e) {
  const auto* sql = dynamic_cast<const CppSQLite3Exception*>(&e);
  if (!sql) return false;
  const int code = sql->Code() & 0xFF;
  return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG;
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

}  // namespace

TPacketReceiver::TPacketReceiver(std::string receiveDir, CppSQLite3DB* database)
    : Ticks(platform::TickCountMs), FReceiveDir(std::move(receiveDir)), FDatabase(database) {
  Db().Execute("CREATE TABLE IF NOT EXISTS packet_import (name TEXT PRIMARY KEY, journal_id INTEGER, hash TEXT)");
  if (Db().ExecuteScalar("SELECT count(*) FROM pragma_table_info('packet_import') WHERE name = 'hash'") == 0)
    Db().Execute("ALTER TABLE packet_import ADD COLUMN hash TEXT");
  Db().Execute("CREATE INDEX IF NOT EXISTS packet_import_hash ON packet_import (hash)");
}

TPacketReceiver::~TPacketReceiver() = default;

CppSQLite3DB& TPacketReceiver::Db() const { return FDatabase ? *FDatabase : *TDBCursor::DefaultDatabase; }

bool TPacketReceiver::ImportNext() {
  FPacketsRead = 0;
  if (FPauseMs != 0 && Ticks() - FPausedAtMs < FPauseMs) return false;
  std::string error;
  const std::optional<platform::TOpenFolder> folder = platform::TOpenFolder::Open(FReceiveDir, error);
  if (!folder) {
    LogOnce(FFolderProblem, "Папка приёма пакетов " + FReceiveDir + " недоступна: " + error);
    FPages.reset();
    return false;
  }
  FFolderProblem.clear();
  ReadListingPage(*folder);
  TTick tick(*folder);
  bool worked = false;
  // Every packet met leaves the list unless it is left for a later tick.
  std::vector<std::string> left;
  size_t next = 0;
  for (; next < FPackets.size(); ++next) {
    const std::string& base = FPackets[next];
    if (FStuck.count(base)) continue;
    tick.LeftForNow = tick.Refused = false;
    const bool endsTick = ImportPacket(tick, base);
    worked = worked || !(tick.LeftForNow || tick.Refused);
    if (!tick.Refused && tick.Folder.Holds(base + ".xml")) left.push_back(base);
    if (endsTick) {
      ++next;
      break;
    }
  }
  left.insert(left.end(), FPackets.begin() + static_cast<std::ptrdiff_t>(next), FPackets.end());
  FPackets = std::move(left);
  if (tick.Rejected > LoggedRejectsPerTick)
    Logger.Error("Ещё некорректных пакетов данных в %s: %d (всего за проход %d, выше названы первые %d)",
                 FReceiveDir.c_str(), tick.Rejected - LoggedRejectsPerTick, tick.Rejected, LoggedRejectsPerTick);
  return worked;
}

// One page of the pass under way; a pass that has read the whole folder gives the packets.
void TPacketReceiver::ReadListingPage(const platform::TOpenFolder& folder) {
  if (!FPages) FPages = std::make_unique<platform::TFolderPages>(folder);
  std::vector<platform::TFolderEntry> page;
  const bool whole = FPages->Next(ListingPage, page);
  for (const platform::TFolderEntry& entry : page) {
    if (entry.Kind == platform::TEntryKind::Folder || !IsPacketName(entry.Name)) continue;
    const std::string base = entry.Name.substr(0, entry.Name.size() - 4);
    if (!StillRefused(folder, base)) FListed.insert(base);
  }
  if (whole) EndPass();
}

// Whether the packet was refused before and the file that refused it is the same, unchanged.
bool TPacketReceiver::StillRefused(const platform::TOpenFolder& folder, const std::string& base) {
  const auto it = FRefused.find(base);
  if (it == FRefused.end()) return false;
  const std::optional<platform::TEntryStat> now = folder.Examine(it->second.Name);
  if (now && now->SameAs(it->second.Entry)) {
    it->second.Pass = FPass;
    return true;
  }
  // changed: taken again, and its cause, if it still holds, is not news
  if (const auto said = FSaid.find(it->second.Cause); said != FSaid.end()) said->second = FPass;
  FRefused.erase(it);
  return false;
}

// The pass has read the whole folder: its packets are the ones to take, and what it did not
// meet is forgotten (refused packets gone, causes no longer met).
void TPacketReceiver::EndPass() {
  FPackets.assign(FListed.begin(), FListed.end());
  FListed.clear();
  FPages.reset();  // the next tick starts a new pass
  std::erase_if(FRefused, [&](const auto& refusal) { return refusal.second.Pass != FPass; });
  std::set<std::string> standing;  // the causes of refusals still remembered
  for (const auto& refusal : FRefused) standing.insert(refusal.second.Cause);
  std::erase_if(FSaid, [&](const auto& said) { return said.second + 1 < FPass && !standing.count(said.first); });
  ++FPass;
}

// One packet of the tick; true when it ends the tick (stored, its store failed for now, or its
// photos are still being decoded).
bool TPacketReceiver::ImportPacket(TTick& tick, const std::string& base) {
  if (FDecoding && FDecoding->Base == base) return FinishDecoding(tick, base);
  bool imported = false;
  auto failure = FailureOf([&] { imported = AlreadyImported(base); });
  if (!failure.Text.empty()) return StoreFailed(tick, base, {failure.Text, false});
  if (imported) {
    RemoveFiles(tick.Folder, base);
    return false;
  }
  ++FPacketsRead;
  auto record = std::make_unique<TDEJournal>();
  record->SetDatabase(FDatabase);
  std::string text;
  const TRead read = ReadPacket(tick.Folder, base, *record, text);
  if (read.Verdict != TVerdict::Valid) return Leave(tick, base, read);
  std::string stored;
  failure = FailureOf([&] { stored = StoredPacketOfHash(read.Hash); });
  if (!failure.Text.empty()) return StoreFailed(tick, base, {failure.Text, false});
  if (!stored.empty()) {  // before its photos are read: a replay costs no decoding
    RejectInvalid(tick, base, "то же измерение, что в уже сохранённом пакете " + stored);
    return false;
  }
  TPhotoFiles photos;
  const TRead photoRead = ReadPhotos(tick.Folder, base, photos);
  if (photoRead.Verdict != TVerdict::Valid) return Leave(tick, base, photoRead);
  return StorePhotographed(tick, base, text, std::move(record), read.Hash, std::move(photos));
}

// A packet that was not read whole: invalid ones go into "Error/", the rest stay.
bool TPacketReceiver::Leave(TTick& tick, const std::string& base, const TRead& read) {
  switch (read.Verdict) {
    case TVerdict::Valid:
      break;
    case TVerdict::Invalid:
      if (tick.Folder.Holds(base + ".xml")) RejectInvalid(tick, base, read.Reason);  // else taken away meanwhile
      break;
    case TVerdict::NoPermission:
      tick.Refused = true;
      Remember(tick.Folder, base, read.Name, ReportNoPermission(tick.Folder, read));
      break;
    case TVerdict::NotNow:
      tick.LeftForNow = true;
      SayOnce("now|" + read.Reason, "Пакеты данных в " + FReceiveDir + " сейчас не читаются (" + read.Name + ": " +
                                        read.Reason + "); они остаются до следующего прохода");
      break;
  }
  return false;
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

// The packet's text into the record, with what became of reading and checking it.
TPacketReceiver::TRead TPacketReceiver::ReadPacket(const platform::TOpenFolder& folder, const std::string& base,
                                                   TDEJournal& record, std::string& text) {
  std::string error;
  platform::TReadFailure failure = platform::TReadFailure::None;
  const std::optional<std::string> bytes = folder.ReadRegularFile(base + ".xml", MaxPacketBytes, error, &failure);
  if (!bytes) return ReadFailure<TRead, TVerdict>(base + ".xml", failure, error);
  text = *bytes;
  TRead read;
  if (!ReadMeasurementPacketText(text, record, nullptr, &read.Reason, &read.Hash))
    return {TVerdict::Invalid, read.Reason, base + ".xml", {}};
  if (std::string problem = PacketNameProblem(base, record); !problem.empty())
    return {TVerdict::Invalid, problem, base + ".xml", {}};
  return read;
}

// The bytes of the packet's photos. A missing photo leaves its slot empty, and so does a folder
// of its name, which hides nothing; an entry that is no regular file (a link, a pipe, a socket)
// or too large is no photo and is set aside. Only a photo that cannot be read for now, or not by
// this account, keeps the packet waiting.
TPacketReceiver::TRead TPacketReceiver::ReadPhotos(const platform::TOpenFolder& folder, const std::string& base,
                                                   TPhotoFiles& photos) {
  for (int slot = 0; slot < 2; ++slot) {
    const std::string name = base + PacketPhotoSuffixes[slot];
    std::string error;
    platform::TReadFailure failure = platform::TReadFailure::None;
    std::optional<std::string> bytes = folder.ReadRegularFile(name, MaxPhotoBytes, error, &failure);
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
                                        std::unique_ptr<TDEJournal> record, const std::string& hash, TPhotoFiles photos) {
  if (photos.Bytes[0].empty() && photos.Bytes[1].empty()) return Store(tick, base, *record, hash, photos.SetAside);
  if (FDecoding) {
    if (FDecoding->Photos.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      tick.LeftForNow = true;
      return true;
    }
    FDecoding.reset();  // decoded for a packet that has not come round again: read anew when it does
  }
  auto bytes = std::make_shared<TPhotoFiles>(std::move(photos));
  FDecoding = TDecoding{base, hash, text, std::move(record), std::move(bytes->SetAside), {}};
  FDecoding->Photos = std::async(std::launch::async, [bytes] {
    TDecoded decoded;
    for (int slot = 0; slot < 2; ++slot)
      if (!bytes->Bytes[slot].empty())
        decoded.Pictures[slot] = TPhoto::DecodeJpeg(bytes->Bytes[slot].data(), bytes->Bytes[slot].size(), &decoded.Problems[slot]);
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
  const std::optional<std::string> now = tick.Folder.ReadRegularFile(base + ".xml", MaxPacketBytes, error);
  if (now != decoding.Text) return ImportPacket(tick, base);
  PutPictures(*decoding.Record, base, decoding.Photos.get());
  return Store(tick, base, *decoding.Record, decoding.Hash, decoding.SetAside);
}

void TPacketReceiver::PutPictures(TDEJournal& record, const std::string& base, TDecoded decoded) {
  for (int slot = 0; slot < 2; ++slot) {
    if (!decoded.Problems[slot].empty())
      Logger.Error("Фото %s%s%s не загружено (%s): пакет сохраняется без него", FReceiveDir.c_str(), base.c_str(),
                   PacketPhotoSuffixes[slot], decoded.Problems[slot].c_str());
    record.Photos.SetDecoded(slot, std::move(decoded.Pictures[slot]));
  }
}

// Stores a read and checked packet; true (the tick ends) unless the journal refused it for the
// last time.
bool TPacketReceiver::Store(TTick& tick, const std::string& base, TDEJournal& record, const std::string& hash,
                            const std::vector<std::string>& setAside) {
  const TFailure failure = FailureOf([&] { StoreRecord(record, base, hash); });
  if (!failure.Text.empty()) return StoreFailed(tick, base, failure);
  Resume();
  SetPhotosAside(tick, setAside);
  RemoveFiles(tick.Folder, base);
  if (Imported) Imported(record);
  return true;
}

// The packet stays until the file that refused this account changes.
void TPacketReceiver::Remember(const platform::TOpenFolder& folder, const std::string& base, const std::string& name,
                               const std::string& cause) {
  if (const std::optional<platform::TEntryStat> entry = folder.Examine(name)) FRefused[base] = {name, *entry, cause, FPass};
  FListed.erase(base);  // a listing under way that met it before
}

// A packet this account may not open is no invalid packet: it stays, and the log says once what
// is missing and how to mend it. When this account has the file's group, the file itself keeps
// its group out, and its owner is named; otherwise the folder's group is what is missing. The
// cause, as SayOnce keys it.
std::string TPacketReceiver::ReportNoPermission(const platform::TOpenFolder& folder, const TRead& read) {
  const std::string account = platform::UserName();
  const std::optional<platform::TEntryStat> st = folder.Examine(read.Name);
  const std::string group = st ? platform::GroupNameOf(st->Gid) : "?";
  const std::string mode = ModeText(st ? st->Mode : 0u);
  if (st && platform::HasGroup(st->Gid) && (st->Mode & 040) == 0) {
    const std::string owner = platform::UserNameOf(st->Uid);
    const std::string cause = "owner|" + owner;
    SayOnce(cause, "Пакеты данных в " + FReceiveDir + " не читаются: файлы владельца " + owner + " закрыты от группы " +
                       group + " (" + read.Name + ", режим " + mode +
                       "). Такие пакеты остаются в папке; их владелец должен дать группе право чтения " +
                       "(chmod g+r файл), а его пост — писать файлы с umask 027");
    return cause;
  }
  const std::string cause = "group|" + account + "|" + group;
  SayOnce(cause, "Пакеты данных в " + FReceiveDir + " не читаются: учётной записи " + account + " нет доступа к " +
                     read.Name + " (группа " + group + ", режим " + mode + "). Пакеты остаются в папке. Нужна общая " +
                     "группа постов: включите учётные записи постов в группу папки обмена и дайте папке режим 3770 " +
                     "(chgrp ГРУППА папка; chmod 3770 папка)");
  return cause;
}

// Each cause is said once; again only after it has gone: no refusal remembered for it, and two
// listings went by without meeting it.
void TPacketReceiver::SayOnce(const std::string& cause, const std::string& text) {
  if (FSaid.insert_or_assign(cause, FPass).second) Logger.Error("%s", text.c_str());
}

// A failed store ends the tick. The packet's own fault counts towards setting it aside; any
// other failure is this post's and pauses the receiving.
bool TPacketReceiver::StoreFailed(TTick& tick, const std::string& base, const TFailure& failure) {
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
  const std::string path = FReceiveDir + base + ".xml";
  if (++FFailures < StoreAttempts) {
    Logger.Error("Пакет данных %s не сохранён (попытка %d из %d): %s", path.c_str(), FFailures, StoreAttempts, failure.c_str());
    return true;
  }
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

// The name of a stored packet with this hash (the same measurement), or empty.
std::string TPacketReceiver::StoredPacketOfHash(const std::string& hash) {
  TDBCursor c(&Db());
  c.Prepare("SELECT name FROM packet_import WHERE hash = :hash LIMIT 1");
  c.BindText("hash", hash);
  c.Select();
  return c.Eof() ? std::string() : c.FieldText("name");
}

// One transaction: a database error rolls it back and leaves the files where they are.
void TPacketReceiver::StoreRecord(TDEJournal& record, const std::string& base, const std::string& hash) {
  TTransaction guard(Db());
  record.InsertMeasured();
  TDBCursor c(&Db());
  c.Prepare("INSERT INTO packet_import (name, journal_id, hash) VALUES (:name, :journal_id, :hash)");
  c.BindText("name", base);
  c.BindInt("journal_id", record.Id);
  c.BindText("hash", hash);
  c.Exec();
  guard.Commit();
}

// The packet goes last, and stays with a photo that cannot be removed, so what remains of a
// stored packet stays together for the administrator.
void TPacketReceiver::RemoveFiles(const platform::TOpenFolder& folder, const std::string& base) {
  bool removed = true;
  for (const char* suffix : PacketPhotoSuffixes) removed = folder.Remove(base + suffix) && removed;
  if (removed && folder.Remove(base + ".xml")) return;
  FStuck.insert(base);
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
    Logger.Error("Некорректный пакет данных: %s (%s)", (FReceiveDir + base + ".xml").c_str(), reason.c_str());
  MoveToErrors(tick, base);
}

// Photos first, then the packet; false when the packet stays (then it is stuck for this run: it
// would block every later packet otherwise).
bool TPacketReceiver::MoveToErrors(TTick& tick, const std::string& base) {
  const platform::TOpenFolder* errors = ErrorFolder(tick);
  if (!errors) {
    FStuck.insert(base);
    return false;
  }
  std::string error;
  for (const char* suffix : PacketPhotoSuffixes) {
    const std::string photo = base + suffix;
    if (tick.Folder.Holds(photo) && !tick.Folder.MoveInto(photo, *errors, error))
      Logger.Error("Файл %s не перенесён в %s%s/: %s", photo.c_str(), FReceiveDir.c_str(), ErrorFolderName, error.c_str());
  }
  if (tick.Folder.MoveInto(base + ".xml", *errors, error)) return true;
  FStuck.insert(base);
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
