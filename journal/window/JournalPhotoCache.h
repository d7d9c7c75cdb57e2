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
  // well, so a broken photo costs one read). The least recently drawn picture goes first.
  QImage Picture(int photoId, QSize box);
  // Forgets every picture: the rows may now come from another database.
  void Clear();
  std::size_t Size() const { return FPictures.size(); }

 private:
  using TKey = std::pair<int, std::pair<int, int>>;  // photo id, box width and height
  struct TEntry {
    QImage Picture;
    std::list<TKey>::iterator Use;
  };
  QImage Load(int photoId, QSize box) const;

  CppSQLite3DB* FDatabase;  // not owned
  std::size_t FCapacity;
  std::map<TKey, TEntry> FPictures;
  std::list<TKey> FUses;  // most recently drawn first
};
