// The failing file layer of the tests (see the header). Each file is a TFaultFile followed by
// the default layer's own file; every call goes on to that file unless the plan refuses it.
#include "database/tests/FaultVfs.h"

#include "database/VfsShim.h"

#include <sqlite3.h>

#include <mutex>

namespace faultvfs {
namespace {

using TFaultFile = vfsshim::TFile;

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

using vfsshim::RealOf;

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

void Register() {
  Default = sqlite3_vfs_find(nullptr);
  Methods = vfsshim::PassingMethods();
  Methods.xWrite = Write;
  Methods.xTruncate = Truncate;
  Methods.xSync = Sync;
  Layer = vfsshim::LayerOver(Default, "rlk-test-fault", static_cast<int>(sizeof(TFaultFile)), Open);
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
