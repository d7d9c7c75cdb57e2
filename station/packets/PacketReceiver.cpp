// Importing received packets.
// Everything in the exchange folder is reached through the folder held open: a packet or photo
// is read only when it is a regular file (opened without following a link and without waiting
// on a pipe, then checked), "Error/" is used only when it is a real folder of the post's user,
// and files are moved and removed relative to the open folders, so a link that another user
// plants there leads nowhere.
// A packet b.xml (with b_1.jpg, b_2.jpg) ends in exactly one of:
//   stored: one transaction inserts the journal record and the name b into packet_import; then
//           the files are removed. A name already in packet_import is never stored again, so a
//           post killed between the commit and the removal only removes the files later.
//   rejected: invalid (no regular file, too large, nested deeper than a packet, failing a check,
//           a photo that is no regular file), or not stored at its third attempt: photos, then
//           the packet, move into "Error/" (replacing older entries of the same names), so a kill
//           half-way leaves the packet to be rejected again.
//   stuck: stored, but its files cannot be removed, or rejected, but "Error/" cannot take it:
//           logged and remembered for this run; packet_import keeps a stored one from being
//           stored twice after a restart.
// Store failures: FFailures counts the failures of FFailingBase, the packet that failed last; a
// failure of another packet starts the count again. (A stored or set-aside packet is gone, so
// its count is never read again.)
#include "station/packets/PacketReceiver.h"

#include <algorithm>

#include "core/Logger.h"
#include "core/StringTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "journal/record/Journal.h"
#include "station/packets/PacketFormat.h"

namespace {

constexpr const char* ErrorFolderName = "Error";

bool IsPacketName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// Runs a database step; the error's text when it threw, else empty.
template <typename TStep>
std::string FailureOf(TStep step) {
  try {
    step();
    return {};
  } catch (const std::exception& e) {
    return *e.what() ? e.what() : "ошибка без описания";
  } catch (...) {
    return "неизвестная ошибка";
  }
}

// A problem of the folders is logged when it appears or changes, not on every tick.
void LogOnce(std::string& last, const std::string& text) {
  if (text != last) Logger.Error("%s", text.c_str());
  last = text;
}

}  // namespace

TPacketReceiver::TPacketReceiver(std::string receiveDir, CppSQLite3DB* database)
    : FReceiveDir(std::move(receiveDir)), FDatabase(database) {
  Db().Execute("CREATE TABLE IF NOT EXISTS packet_import (name TEXT PRIMARY KEY, journal_id INTEGER)");
}

CppSQLite3DB& TPacketReceiver::Db() const { return FDatabase ? *FDatabase : *TDBCursor::DefaultDatabase; }

bool TPacketReceiver::ImportNext() {
  std::string error;
  const std::optional<platform::TOpenFolder> folder = platform::TOpenFolder::Open(FReceiveDir, error);
  if (!folder) {
    LogOnce(FFolderProblem, "Папка приёма пакетов " + FReceiveDir + " недоступна: " + error);
    return false;
  }
  FFolderProblem.clear();
  std::vector<platform::TFolderEntry> entries = folder->Entries();
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  TTick tick(*folder);
  bool worked = false;
  for (const platform::TFolderEntry& entry : entries) {
    if (entry.Kind == platform::TEntryKind::Folder || !IsPacketName(entry.Name)) continue;
    const std::string base = entry.Name.substr(0, entry.Name.size() - 4);
    if (FStuck.count(base)) continue;
    worked = true;
    if (ImportPacket(tick, base)) break;
  }
  if (tick.Rejected > LoggedRejectsPerTick)
    Logger.Error("Ещё некорректных пакетов данных в %s: %d (всего за проход %d, выше названы первые %d)",
                 FReceiveDir.c_str(), tick.Rejected - LoggedRejectsPerTick, tick.Rejected, LoggedRejectsPerTick);
  return worked;
}

// One packet of the tick; true when it ends the tick (stored, or its store failed for now).
bool TPacketReceiver::ImportPacket(TTick& tick, const std::string& base) {
  bool imported = false;
  std::string failure = FailureOf([&] { imported = AlreadyImported(base); });
  if (!failure.empty()) return CountFailure(tick, base, failure);
  if (imported) {
    RemoveFiles(tick.Folder, base);
    return false;
  }
  TDEJournal record;
  record.SetDatabase(FDatabase);
  const std::string reason = ReadPacket(tick.Folder, base, record);
  if (!reason.empty()) {
    if (tick.Folder.Holds(base + ".xml")) RejectInvalid(tick, base, reason);  // else taken away meanwhile
    return false;
  }
  failure = FailureOf([&] { StoreRecord(record, base); });
  if (!failure.empty()) return CountFailure(tick, base, failure);
  RemoveFiles(tick.Folder, base);
  if (Imported) Imported(record);
  return true;
}

// The packet and its photos into the record; empty when the packet is valid, else what is wrong.
std::string TPacketReceiver::ReadPacket(const platform::TOpenFolder& folder, const std::string& base, TDEJournal& record) {
  std::string error;
  const std::optional<std::string> text = folder.ReadRegularFile(base + ".xml", MaxPacketBytes, error);
  if (!text) return error;
  std::string reason;
  if (!ReadMeasurementPacketText(*text, record, nullptr, &reason)) return reason;
  for (int slot = 0; slot < 2; ++slot) {
    const std::string photo = base + PacketPhotoSuffixes[slot];
    const std::optional<std::string> bytes = folder.ReadRegularFile(photo, MaxPhotoBytes, error);
    // A missing photo leaves its slot empty, and so does a folder of its name, which hides nothing;
    // anything else that is no regular file (a link, a pipe) makes the packet suspect.
    if (bytes) record.Photos.LoadFromBlob(slot, bytes->data(), static_cast<int>(bytes->size()));
    else if (error != platform::TOpenFolder::kMissingEntry && error != platform::TOpenFolder::kFolderEntry)
      return photo + ": " + error;
  }
  return {};
}

// A failed store: logged, and the tick ends, until the third failure in a row sets the packet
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

bool TPacketReceiver::AlreadyImported(const std::string& base) {
  TDBCursor c(&Db());
  c.Prepare("SELECT journal_id FROM packet_import WHERE name = :name");
  c.BindText("name", base);
  c.Select();
  return !c.Eof();
}

// One transaction: a database error rolls it back and leaves the files where they are.
void TPacketReceiver::StoreRecord(TDEJournal& record, const std::string& base) {
  TTransaction guard(Db());
  record.InsertMeasured();
  TDBCursor c(&Db());
  c.Prepare("INSERT INTO packet_import (name, journal_id) VALUES (:name, :journal_id)");
  c.BindText("name", base);
  c.BindInt("journal_id", record.Id);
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
