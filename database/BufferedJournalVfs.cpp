// The buffered journal file layer: a shim over SQLite's default file layer.
#include "database/BufferedJournalVfs.h"

#include "database/VfsShim.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

// Each file of a connection opened on this layer is a TLayerFile followed by the default
// layer's own file. A rollback journal keeps a buffer of consecutive bytes not yet written:
//   empty -> holding [JournalWrite of the next offset] -> empty [Flush: a write that does
//   not follow on, a full buffer, read, sync, size, truncate, close, or any write, truncate
//   or sync of another file through FlushAllJournals]. The header, at offset 0, is never held.
namespace {

// The default layer writes at most 128 KB a call (it masks larger amounts), so a buffer
// stays below that.
constexpr int BufferBytes = 64 * 1024;

struct TLayerFile : vfsshim::TFile {
  bool IsJournal;
  char* Buffer;
  sqlite3_int64 BufferOffset;
  int BufferUsed;
};

sqlite3_vfs* Default = nullptr;
sqlite3_vfs Layer;
sqlite3_io_methods Methods;
std::mutex JournalsLock;
std::set<TLayerFile*> Journals;

using vfsshim::RealOf;

// Callers hold JournalsLock: another connection's write may flush this journal from its thread.
int Flush(TLayerFile* f) {
  if (f->BufferUsed == 0) return SQLITE_OK;
  const int rc = f->Real->pMethods->xWrite(f->Real, f->Buffer, f->BufferUsed, f->BufferOffset);
  f->BufferUsed = 0;
  return rc;
}

int FlushJournal(TLayerFile* f) {
  std::lock_guard lock(JournalsLock);
  return Flush(f);
}

int FlushAllJournals() {
  std::lock_guard lock(JournalsLock);
  for (TLayerFile* f : Journals)
    if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

// Journal bytes first: a file written before its journal is on its way could not be rolled back.
int FlushBefore(sqlite3_file* file) {
  auto* f = reinterpret_cast<TLayerFile*>(file);
  return f->IsJournal ? FlushJournal(f) : FlushAllJournals();
}

int JournalWrite(TLayerFile* f, const void* data, int amount, sqlite3_int64 offset) {
  std::lock_guard lock(JournalsLock);
  if (f->BufferUsed > 0 && (offset != f->BufferOffset + f->BufferUsed || f->BufferUsed + amount > BufferBytes))
    if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  // The header at the start goes through at once: zeroed, it alone marks a transaction as done
  // where the journal stays open after the commit (exclusive locking), with nothing after it.
  if (amount > BufferBytes || offset == 0) return f->Real->pMethods->xWrite(f->Real, data, amount, offset);
  if (f->BufferUsed == 0) f->BufferOffset = offset;
  std::memcpy(f->Buffer + f->BufferUsed, data, amount);
  f->BufferUsed += amount;
  return SQLITE_OK;
}

int Close(sqlite3_file* file) {
  auto* f = reinterpret_cast<TLayerFile*>(file);
  int rc = SQLITE_OK;
  if (f->IsJournal) {
    std::lock_guard lock(JournalsLock);
    rc = Flush(f);
    Journals.erase(f);
    std::free(f->Buffer);
  }
  const int closed = f->Real->pMethods ? f->Real->pMethods->xClose(f->Real) : SQLITE_OK;
  return rc != SQLITE_OK ? rc : closed;
}

int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  auto* f = reinterpret_cast<TLayerFile*>(file);
  if (f->IsJournal)
    if (const int rc = FlushJournal(f); rc != SQLITE_OK) return rc;
  return f->Real->pMethods->xRead(f->Real, data, amount, offset);
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* f = reinterpret_cast<TLayerFile*>(file);
  if (f->IsJournal) return JournalWrite(f, data, amount, offset);
  if (const int rc = FlushAllJournals(); rc != SQLITE_OK) return rc;
  return f->Real->pMethods->xWrite(f->Real, data, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = FlushBefore(file); rc != SQLITE_OK) return rc;
  return RealOf(file)->pMethods->xTruncate(RealOf(file), size);
}

int Sync(sqlite3_file* file, int flags) {
  if (const int rc = FlushBefore(file); rc != SQLITE_OK) return rc;
  return RealOf(file)->pMethods->xSync(RealOf(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  auto* f = reinterpret_cast<TLayerFile*>(file);
  if (f->IsJournal)
    if (const int rc = FlushJournal(f); rc != SQLITE_OK) return rc;
  return f->Real->pMethods->xFileSize(f->Real, size);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<TLayerFile*>(file);
  f->Base.pMethods = nullptr;
  f->Real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->IsJournal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  f->Buffer = nullptr;
  f->BufferOffset = 0;
  f->BufferUsed = 0;
  const int rc = Default->xOpen(Default, name, f->Real, flags, outFlags);
  if (rc != SQLITE_OK) return rc;
  if (f->IsJournal) {
    f->Buffer = static_cast<char*>(std::malloc(BufferBytes));
    if (!f->Buffer) {
      f->Real->pMethods->xClose(f->Real);
      return SQLITE_NOMEM;
    }
    std::lock_guard lock(JournalsLock);
    Journals.insert(f);
  }
  // The layer offers what the default file offers, up to the version this layer knows.
  Methods.iVersion = f->Real->pMethods->iVersion < 3 ? f->Real->pMethods->iVersion : 3;
  f->Base.pMethods = &Methods;
  return SQLITE_OK;
}

void Register() {
  Default = sqlite3_vfs_find(nullptr);
  Methods = vfsshim::PassingMethods();
  Methods.xClose = Close;
  Methods.xRead = Read;
  Methods.xWrite = Write;
  Methods.xTruncate = Truncate;
  Methods.xSync = Sync;
  Methods.xFileSize = FileSize;
  Layer = vfsshim::LayerOver(Default, "rlk-buffered-journal", static_cast<int>(sizeof(TLayerFile)), Open);
  sqlite3_vfs_register(&Layer, 0);
}

}  // namespace

const char* BufferedJournalVfsName() {
  static std::once_flag once;
  std::call_once(once, Register);
  return Layer.zName;
}
