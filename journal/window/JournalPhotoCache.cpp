// The journal rows' photo cache. Invariants: FUses holds exactly the keys of FPictures, most
// recently drawn first, and never more than FCapacity of them; an entry whose CheckedAt is the
// current generation holds the picture of the bytes its row holds now. A generation ends at any
// change to the database, by this connection or another [NoteChanges]; an entry of an earlier
// generation is checked against its row's bytes before it is given again [Picture]. What was read
// inside an open transaction may be rolled back, which moves no count: such an entry belongs to
// no generation and is checked at its next use. So a picture never outlives its row, whatever
// path deleted, rewrote or reused the row.
#include "journal/window/JournalPhotoCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Query.h"
#include "database/CppSQLite3Statement.h"
#include "database/DBCursor.h"
#include "journal/records/Photo.h"

TJournalPhotoCache::TJournalPhotoCache(CppSQLite3DB* database, std::size_t capacity)
    : FDatabase(database), FCapacity(std::max<std::size_t>(1, capacity)) {}

CppSQLite3DB* TJournalPhotoCache::Database() const { return FDatabase ? FDatabase : TDBCursor::DefaultDatabase; }

void TJournalPhotoCache::NoteChanges(CppSQLite3DB& db) {
  // total_changes() counts every row this connection inserted, updated or deleted (rolled back
  // or not); data_version moves whenever another connection commits to the file.
  CppSQLite3Statement s =
      db.PrepareStatement("SELECT total_changes(), data_version FROM pragma_data_version");
  CppSQLite3Query q = s.ExecuteQuery();
  const TVersion now{db.Handle(), q.Int64Column(0, -1), q.Int64Column(1, -1)};
  if (now == FVersion) return;
  FVersion = now;
  ++FGeneration;
}

QImage TJournalPhotoCache::Picture(int photoId, QSize box) {
  CppSQLite3DB* db = Database();
  if (photoId <= 0 || !db || !db->IsOpen()) return {};
  NoteChanges(*db);
  const TKey key{photoId, {box.width(), box.height()}};
  auto found = FPictures.find(key);
  if (found != FPictures.end()) {
    FUses.splice(FUses.begin(), FUses, found->second.Use);
    if (found->second.CheckedAt == FGeneration) return found->second.Picture;
  }
  CppSQLite3Statement s = db->PrepareStatement("SELECT image FROM photo WHERE id = :id");
  s.Bind(":id", photoId);
  CppSQLite3Query q = s.ExecuteQuery();
  int length = 0;
  const unsigned char* data = q.AtEnd() || q.ColumnIsNull("image") ? nullptr : q.BlobColumn("image", length);
  TRowPrint row;
  if (data && length > 0) {
    row.Length = length;
    row.Hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), std::size_t(length)));
  }
  const long long checkedAt = sqlite3_get_autocommit(db->Handle()) ? FGeneration : -1;
  if (found != FPictures.end() && found->second.Row == row) {
    found->second.CheckedAt = checkedAt;
    return found->second.Picture;
  }
  QImage picture;
  if (row.Length > 0) {
    std::string problem;
    picture = TPhoto::DecodeJpegFitted(data, std::size_t(length), box, &problem);
    if (picture.isNull()) Logger.Warning("Журнал: фото %d не показано: %s", photoId, problem.c_str());
  }
  Remember(key, TEntry{picture, row, checkedAt, {}});
  return picture;
}

void TJournalPhotoCache::Remember(const TKey& key, TEntry entry) {
  if (auto old = FPictures.find(key); old != FPictures.end()) {
    FUses.erase(old->second.Use);
    FPictures.erase(old);
  }
  if (FPictures.size() >= FCapacity) {
    FPictures.erase(FUses.back());
    FUses.pop_back();
  }
  FUses.push_front(key);
  entry.Use = FUses.begin();
  FPictures.emplace(key, std::move(entry));
}

void TJournalPhotoCache::Clear() {
  FPictures.clear();
  FUses.clear();
}
