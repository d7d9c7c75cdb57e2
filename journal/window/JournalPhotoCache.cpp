// The journal rows' photo cache. Invariant: FUses holds exactly the keys of FPictures, most
// recently drawn first, and never more than FCapacity of them.
#include "journal/window/JournalPhotoCache.h"

#include <algorithm>

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Query.h"
#include "database/CppSQLite3Statement.h"
#include "database/DBCursor.h"
#include "journal/records/Photo.h"

TJournalPhotoCache::TJournalPhotoCache(CppSQLite3DB* database, std::size_t capacity)
    : FDatabase(database), FCapacity(std::max<std::size_t>(1, capacity)) {}

QImage TJournalPhotoCache::Picture(int photoId, QSize box) {
  if (photoId <= 0) return {};
  const TKey key{photoId, {box.width(), box.height()}};
  if (auto found = FPictures.find(key); found != FPictures.end()) {
    FUses.splice(FUses.begin(), FUses, found->second.Use);
    return found->second.Picture;
  }
  QImage picture = Load(photoId, box);
  if (FPictures.size() >= FCapacity) {
    FPictures.erase(FUses.back());
    FUses.pop_back();
  }
  FUses.push_front(key);
  FPictures.emplace(key, TEntry{picture, FUses.begin()});
  return picture;
}

void TJournalPhotoCache::Clear() {
  FPictures.clear();
  FUses.clear();
}

QImage TJournalPhotoCache::Load(int photoId, QSize box) const {
  CppSQLite3DB* db = FDatabase ? FDatabase : TDBCursor::DefaultDatabase;
  if (!db) return {};
  CppSQLite3Statement s = db->PrepareStatement("SELECT image FROM photo WHERE id = :id");
  s.Bind(":id", photoId);
  CppSQLite3Query q = s.ExecuteQuery();
  if (q.AtEnd() || q.ColumnIsNull("image")) return {};
  int length = 0;
  const unsigned char* data = q.BlobColumn("image", length);
  if (!data || length <= 0) return {};
  std::string problem;
  QImage picture = TPhoto::DecodeJpegFitted(data, static_cast<std::size_t>(length), box, &problem);
  if (picture.isNull()) Logger.Warning("Журнал: фото %d не показано: %s", photoId, problem.c_str());
  return picture;
}
