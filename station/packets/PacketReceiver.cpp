// Importing received packets.
// A packet b.xml (with b_1.jpg, b_2.jpg) in the exchange folder ends in exactly one of:
//   stored: one transaction inserts the journal record and the name b into packet_import;
//           then the files are removed. A name already in packet_import is never stored again,
//           so a post killed between the commit and the removal only removes the files later.
//   rejected: photos, then the packet, move into "Error/" (replacing older files of the same
//           names), so a kill half-way leaves the packet to be rejected again.
//   stuck: stored, but its files cannot be removed (rights on the share): logged and remembered
//           for this run; packet_import keeps it from being stored twice after a restart.
#include "station/packets/PacketReceiver.h"

#include <algorithm>

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/Transaction.h"
#include "journal/record/Journal.h"
#include "platform/FileMove.h"
#include "platform/Files.h"
#include "station/packets/PacketFormat.h"

namespace {

constexpr const char* ErrorFolder = "Error/";
const char* const PhotoSuffixes[] = {"_1.jpg", "_2.jpg"};

bool IsPacketName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

}  // namespace

TPacketReceiver::TPacketReceiver(std::string receiveDir, CppSQLite3DB* database)
    : FReceiveDir(std::move(receiveDir)), FDatabase(database) {
  Db().Execute("CREATE TABLE IF NOT EXISTS packet_import (name TEXT PRIMARY KEY, journal_id INTEGER)");
}

CppSQLite3DB& TPacketReceiver::Db() const { return FDatabase ? *FDatabase : *TDBCursor::DefaultDatabase; }

bool TPacketReceiver::ImportNext() {
  std::vector<std::string> names = platform::FileNamesIn(FReceiveDir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsPacketName(name)) continue;
    const std::string base = name.substr(0, name.size() - 4);
    if (FStuck.count(base)) continue;
    ImportPacket(base);
    return true;
  }
  return false;
}

void TPacketReceiver::ImportPacket(const std::string& base) {
  if (AlreadyImported(base)) {
    RemoveFiles(base);
    return;
  }
  TDEJournal record;
  record.SetDatabase(FDatabase);
  if (!ReadMeasurementPacket(FReceiveDir + base + ".xml", record)) {
    Reject(base);
    return;
  }
  record.Photos.LoadFromFile(FReceiveDir + base + PhotoSuffixes[0], 0);
  record.Photos.LoadFromFile(FReceiveDir + base + PhotoSuffixes[1], 1);
  StoreRecord(record, base);
  RemoveFiles(base);
  if (Imported) Imported(record);
}

bool TPacketReceiver::AlreadyImported(const std::string& base) {
  TDBCursor c(&Db());
  c.Prepare("SELECT journal_id FROM packet_import WHERE name = :name");
  c.BindText("name", base);
  c.Select();
  return !c.Eof();
}

// A database error propagates to the application's handler; the transaction is rolled back and
// the files stay, to be read again on the next tick.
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
void TPacketReceiver::RemoveFiles(const std::string& base) {
  bool removed = true;
  for (const char* suffix : PhotoSuffixes) removed = platform::DeleteFile(FReceiveDir + base + suffix) && removed;
  if (removed && platform::DeleteFile(FReceiveDir + base + ".xml")) return;
  FStuck.insert(base);
  Logger.Error("Пакет данных %s сохранён, но его файлы не удалены из %s; повторно он не принимается", base.c_str(),
               FReceiveDir.c_str());
}

void TPacketReceiver::Reject(const std::string& base) {
  Logger.Error("Некорректный пакет данных: %s", (FReceiveDir + base + ".xml").c_str());
  const std::string errorDir = FReceiveDir + ErrorFolder;
  if (!platform::DirectoryExists(errorDir)) platform::CreateDirectories(errorDir);
  std::string error;
  for (const char* suffix : PhotoSuffixes) {
    const std::string photo = base + suffix;
    if (platform::FileExists(FReceiveDir + photo) && !platform::MoveFileReplacing(FReceiveDir + photo, errorDir + photo, error))
      Logger.Error("Файл %s не перенесён в %s: %s", photo.c_str(), errorDir.c_str(), error.c_str());
  }
  if (!platform::MoveFileReplacing(FReceiveDir + base + ".xml", errorDir + base + ".xml", error)) {
    FStuck.insert(base);  // it would block every later packet otherwise
    Logger.Error("Файл %s.xml не перенесён в %s: %s", base.c_str(), errorDir.c_str(), error.c_str());
  }
}
