// The pass-through half of an SQLite file layer over the default one: a layer changes the few
// calls it is about and hands every other call on unchanged.
#pragma once

#include <sqlite3.h>

namespace vfsshim {

// The head of a layer's file: the layer's own fields follow it, and the default layer's file
// follows the whole struct (Real points there).
struct TFile {
  sqlite3_file Base;
  sqlite3_file* Real;
};

inline sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<TFile*>(f)->Real; }

// Methods that hand every call to the file's Real; a layer replaces those it changes.
sqlite3_io_methods PassingMethods();

// A layer named `name` over `base` whose files are `fileBytes` (the layer's own struct, a TFile
// first) followed by a file of `base`; `open` opens them, every other call goes to `base`.
sqlite3_vfs LayerOver(sqlite3_vfs* base, const char* name, int fileBytes,
                      int (*open)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*));

}  // namespace vfsshim
