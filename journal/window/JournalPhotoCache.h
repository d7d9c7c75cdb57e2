// The photos of the journal's rows, each decoded once at the size its row draws it and kept for
// the repaints that follow: a stored photo of a few megapixels decodes in a good part of a
// second, and a window repaints its rows many times a minute.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <list>
#include <map>
#include <utility>

class CppSQLite3DB;

class TJournalPhotoCache {
 public:
  // database: not owned; null reads the main connection. capacity: pictures kept (at least one).
  TJournalPhotoCache(CppSQLite3DB* database, std::size_t capacity);

  // The photo row's picture at the largest size of its aspect inside box, decoded on its first
  // call and kept; a null picture when the row is missing or holds no decodable photo (kept as
  // well, so a broken photo costs one read). A kept picture is given only while it is the row's
  // own: after any change to the database it is checked against the row's bytes once, and
  // decoded again when they differ (SQLite hands a deleted row's id out again). The least
  // recently drawn picture goes first.
  QImage Picture(int photoId, QSize box);
  // Forgets every picture.
  void Clear();
  std::size_t Size() const { return FPictures.size(); }

 private:
  using TKey = std::pair<int, std::pair<int, int>>;  // photo id, box width and height
  // What a photo row held: the length of its image (-1 when there was no row or no image) and a
  // hash of its bytes.
  struct TRowPrint {
    long long Length = -1;
    std::size_t Hash = 0;
    bool operator==(const TRowPrint&) const = default;
  };
  // The marks that move with every change to the database: this connection's count of changed
  // rows and the count of other connections' commits, on the connection then open.
  struct TVersion {
    const void* Connection = nullptr;
    long long OwnChanges = -1;
    long long OtherCommits = -1;
    bool operator==(const TVersion&) const = default;
  };
  struct TEntry {
    QImage Picture;
    TRowPrint Row;
    long long CheckedAt;  // the generation at which Row was last found in the database; -1 none
    std::list<TKey>::iterator Use;
  };
  CppSQLite3DB* Database() const;
  // Counts a generation when the database changed since the last call.
  void NoteChanges(CppSQLite3DB& db);
  void Remember(const TKey& key, TEntry entry);

  CppSQLite3DB* FDatabase;  // not owned
  std::size_t FCapacity;
  std::map<TKey, TEntry> FPictures;
  std::list<TKey> FUses;  // most recently drawn first
  TVersion FVersion;
  long long FGeneration = 0;
};
