// The failing file layer of the tests (see the header). Each file is a TFaultFile followed by
// the default layer's own file; every call goes on to that file unless the plan refuses it.
#include "database/tests/FaultVfs.h"

#include <sqlite3.h>

#include <mutex>

namespace faultvfs {
namespace {

struct TFaultFile {
  sqlite3_file Base;
  sqlite3_file* Real;
};

struct TPlan {
  int FailAt = 0;   // 0: none
  int Error = SQLITE_FULL;
  bool Once = false;
  int Writes = 0, Refused = 0;
};

sqlite3_vfs* Default = nullptr;
sqlite3_vfs Layer;
sqlite3_io_methods Methods;
std::mutex PlanLock;
TPlan Plan;

sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<TFaultFile*>(f)->Real; }

// The error for this write (counted), or SQLITE_OK to let it through.
int NextWrite() {
  std::lock_guard lock(PlanLock);
  const int nth = Plan.Writes + Plan.Refused + 1;
  if (Plan.FailAt != 0 && (Plan.Once ? nth == Plan.FailAt : nth >= Plan.FailAt)) {
    ++Plan.Refused;
    return Plan.Error;
  }
  ++Plan.Writes;
  return SQLITE_OK;
}

// Syncs and truncates fail while the disk is full, and are not counted as writes.
int Refusing() {
  std::lock_guard lock(PlanLock);
  return Plan.FailAt != 0 && !Plan.Once && Plan.Writes + Plan.Refused + 1 > Plan.FailAt ? Plan.Error : SQLITE_OK;
}

int Close(sqlite3_file* f) { return RealOf(f)->pMethods ? RealOf(f)->pMethods->xClose(RealOf(f)) : SQLITE_OK; }
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return RealOf(f)->pMethods->xRead(RealOf(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (const int rc = NextWrite(); rc != SQLITE_OK) return rc;
  return RealOf(f)->pMethods->xWrite(RealOf(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (const int rc = Refusing(); rc != SQLITE_OK) return rc;
  return RealOf(f)->pMethods->xTruncate(RealOf(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (const int rc = Refusing(); rc != SQLITE_OK) return rc;
  return RealOf(f)->pMethods->xSync(RealOf(f), flags);
}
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

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<TFaultFile*>(file);
  f->Base.pMethods = nullptr;
  f->Real = reinterpret_cast<sqlite3_file*>(f + 1);
  const int rc = Default->xOpen(Default, name, f->Real, flags, outFlags);
  if (rc != SQLITE_OK) return rc;
  Methods.iVersion = f->Real->pMethods->iVersion < 3 ? f->Real->pMethods->iVersion : 3;
  f->Base.pMethods = &Methods;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Default->xDelete(Default, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return Default->xAccess(Default, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return Default->xFullPathname(Default, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Default->xDlOpen(Default, name); }
void DlError(sqlite3_vfs*, int size, char* out) { Default->xDlError(Default, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return Default->xDlSym(Default, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { Default->xDlClose(Default, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return Default->xRandomness(Default, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return Default->xSleep(Default, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return Default->xCurrentTime(Default, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return Default->xGetLastError(Default, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return Default->xCurrentTimeInt64(Default, out); }

void Register() {
  Default = sqlite3_vfs_find(nullptr);
  Methods = sqlite3_io_methods{3,        Close,   Read,   Write,   Truncate,  Sync,
                               FileSize, Lock,    Unlock, CheckReservedLock, FileControl, SectorSize,
                               DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};
  Layer = sqlite3_vfs{};
  Layer.iVersion = 2;
  Layer.szOsFile = static_cast<int>(sizeof(TFaultFile)) + Default->szOsFile;
  Layer.mxPathname = Default->mxPathname;
  Layer.zName = "rlk-test-fault";
  Layer.xOpen = Open;
  Layer.xDelete = Delete;
  Layer.xAccess = Access;
  Layer.xFullPathname = FullPathname;
  Layer.xDlOpen = DlOpen;
  Layer.xDlError = DlError;
  Layer.xDlSym = DlSym;
  Layer.xDlClose = DlClose;
  Layer.xRandomness = Randomness;
  Layer.xSleep = Sleep;
  Layer.xCurrentTime = CurrentTime;
  Layer.xGetLastError = GetLastError;
  Layer.xCurrentTimeInt64 = CurrentTimeInt64;
  sqlite3_vfs_register(&Layer, 0);
}

}  // namespace

const char* Name() {
  static std::once_flag once;
  std::call_once(once, Register);
  return Layer.zName;
}

void MakeDefault() { sqlite3_vfs_register(sqlite3_vfs_find(Name()), 1); }

void FailFrom(int nth, int error, bool once) {
  std::lock_guard lock(PlanLock);
  Plan = TPlan{nth, error, once, 0, 0};
}

void Clear() {
  std::lock_guard lock(PlanLock);
  Plan = TPlan{};
}

int Writes() {
  std::lock_guard lock(PlanLock);
  return Plan.Writes;
}

int Refused() {
  std::lock_guard lock(PlanLock);
  return Plan.Refused;
}

}  // namespace faultvfs
