// The pass-through calls of a file layer (see the header).
#include "database/VfsShim.h"

namespace vfsshim {
namespace {

int Close(sqlite3_file* f) { return RealOf(f)->pMethods ? RealOf(f)->pMethods->xClose(RealOf(f)) : SQLITE_OK; }
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return RealOf(f)->pMethods->xRead(RealOf(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return RealOf(f)->pMethods->xWrite(RealOf(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return RealOf(f)->pMethods->xTruncate(RealOf(f), size); }
int Sync(sqlite3_file* f, int flags) { return RealOf(f)->pMethods->xSync(RealOf(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return RealOf(f)->pMethods->xFileSize(RealOf(f), size); }
int Lock(sqlite3_file* f, int level) { return RealOf(f)->pMethods->xLock(RealOf(f), level); }
int Unlock(sqlite3_file* f, int level) { return RealOf(f)->pMethods->xUnlock(RealOf(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg); }
int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return RealOf(f)->pMethods->xShmMap(RealOf(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return RealOf(f)->pMethods->xShmLock(RealOf(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { RealOf(f)->pMethods->xShmBarrier(RealOf(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return RealOf(f)->pMethods->xShmUnmap(RealOf(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return RealOf(f)->pMethods->xFetch(RealOf(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) { return RealOf(f)->pMethods->xUnfetch(RealOf(f), offset, page); }

sqlite3_vfs* Base(sqlite3_vfs* layer) { return static_cast<sqlite3_vfs*>(layer->pAppData); }

int Delete(sqlite3_vfs* v, const char* name, int syncDir) { return Base(v)->xDelete(Base(v), name, syncDir); }
int Access(sqlite3_vfs* v, const char* name, int flags, int* out) { return Base(v)->xAccess(Base(v), name, flags, out); }
int FullPathname(sqlite3_vfs* v, const char* name, int size, char* out) {
  return Base(v)->xFullPathname(Base(v), name, size, out);
}
void* DlOpen(sqlite3_vfs* v, const char* name) { return Base(v)->xDlOpen(Base(v), name); }
void DlError(sqlite3_vfs* v, int size, char* out) { Base(v)->xDlError(Base(v), size, out); }
void (*DlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) { return Base(v)->xDlSym(Base(v), handle, symbol); }
void DlClose(sqlite3_vfs* v, void* handle) { Base(v)->xDlClose(Base(v), handle); }
int Randomness(sqlite3_vfs* v, int size, char* out) { return Base(v)->xRandomness(Base(v), size, out); }
int Sleep(sqlite3_vfs* v, int microseconds) { return Base(v)->xSleep(Base(v), microseconds); }
int CurrentTime(sqlite3_vfs* v, double* out) { return Base(v)->xCurrentTime(Base(v), out); }
int GetLastError(sqlite3_vfs* v, int size, char* out) { return Base(v)->xGetLastError(Base(v), size, out); }
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) { return Base(v)->xCurrentTimeInt64(Base(v), out); }

}  // namespace

sqlite3_io_methods PassingMethods() {
  return sqlite3_io_methods{3,        Close,   Read,   Write,   Truncate,  Sync,
                            FileSize, Lock,    Unlock, CheckReservedLock, FileControl, SectorSize,
                            DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};
}

sqlite3_vfs LayerOver(sqlite3_vfs* base, const char* name, int fileBytes,
                      int (*open)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*)) {
  sqlite3_vfs layer{};
  layer.iVersion = 2;
  layer.szOsFile = fileBytes + base->szOsFile;
  layer.mxPathname = base->mxPathname;
  layer.zName = name;
  layer.pAppData = base;
  layer.xOpen = open;
  layer.xDelete = Delete;
  layer.xAccess = Access;
  layer.xFullPathname = FullPathname;
  layer.xDlOpen = DlOpen;
  layer.xDlError = DlError;
  layer.xDlSym = DlSym;
  layer.xDlClose = DlClose;
  layer.xRandomness = Randomness;
  layer.xSleep = Sleep;
  layer.xCurrentTime = CurrentTime;
  layer.xGetLastError = GetLastError;
  layer.xCurrentTimeInt64 = CurrentTimeInt64;
  return layer;
}

}  // namespace vfsshim
