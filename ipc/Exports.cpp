// The entry points of libprocbus.so. Both creators make the one object that serves either
// side; the caller deletes it through the interface it was given.
#include "ipc/Procbus.h"

#include "ipc/IPCImpl.h"

#include <new>

#define PROCBUS_EXPORT __attribute__((visibility("default")))

extern "C" {

PROCBUS_EXPORT TClientIPC* _CreateClientIPC() { return new (std::nothrow) TIPCImpl; }

PROCBUS_EXPORT TServerIPC* _CreateServerIPC() {
  TIPCImpl* impl = new (std::nothrow) TIPCImpl;
  return impl ? static_cast<TServerIPC*>(impl) : nullptr;
}

PROCBUS_EXPORT int _GetIPCVersion() { return 0; }

// An object that this library did not make (a caller's own implementation of the interface)
// has no reports to give and is left alone.
PROCBUS_EXPORT void _SetIPCClientReportHandler(TClientIPC* client, TIPCReportHandler handler, void* context) {
  if (auto* impl = dynamic_cast<TIPCImpl*>(client)) impl->SetReportHandler(handler, context);
}

PROCBUS_EXPORT void _SetIPCServerReportHandler(TServerIPC* server, TIPCReportHandler handler, void* context) {
  if (auto* impl = dynamic_cast<TIPCImpl*>(server)) impl->SetReportHandler(handler, context);
}

PROCBUS_EXPORT TClientIPC* CreateClientIPC() { return _CreateClientIPC(); }
PROCBUS_EXPORT TServerIPC* CreateServerIPC() { return _CreateServerIPC(); }
PROCBUS_EXPORT int GetIPCVersion() { return _GetIPCVersion(); }
PROCBUS_EXPORT void SetIPCClientReportHandler(TClientIPC* client, TIPCReportHandler handler, void* context) {
  _SetIPCClientReportHandler(client, handler, context);
}
PROCBUS_EXPORT void SetIPCServerReportHandler(TServerIPC* server, TIPCReportHandler handler, void* context) {
  _SetIPCServerReportHandler(server, handler, context);
}
}
