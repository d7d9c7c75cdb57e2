// The exports of libprocbus.so. The underscored names are the library's published symbols;
// the plain names are the same functions for callers that link against it.
#pragma once

#include "ipc/ClientIPC.h"
#include "ipc/ServerIPC.h"

#include <cstdint>

// What a report of procbus to its host program is about: a block's object (then `block` is the
// block id), an object of the whole channel, or the channel's log.
constexpr int IPCReportChannel = -1;
constexpr int IPCReportLog = -2;

// Tells the host program, once per object, what the channel log keeps repeating: why an object of
// the channel does not open (one under this user's names that procbus refused, being another
// user's or one others can open; no room in /dev/shm; another call that failed), or that the
// channel log cannot be written. `error` is the errno of the failure: EACCES for a refused object
// (or no folder for objects), ENOSPC for no room in /dev/shm, another value for another call (0:
// none known). Runs on the thread of the call that found it, which holds the object's locks:
// write it down, never call back into procbus. The text is 1251.
typedef void (*TIPCReportHandler)(void* context, std::uint16_t channel, int block, int error, const char* text);

extern "C" {
TClientIPC* _CreateClientIPC();  // null when no memory could be had
TServerIPC* _CreateServerIPC();  // null when no memory could be had
int _GetIPCVersion();            // always 0
// For objects made by the creators above (any other object is left alone); a null handler stops
// the reports.
void _SetIPCClientReportHandler(TClientIPC* client, TIPCReportHandler handler, void* context);
void _SetIPCServerReportHandler(TServerIPC* server, TIPCReportHandler handler, void* context);

TClientIPC* CreateClientIPC();
TServerIPC* CreateServerIPC();
int GetIPCVersion();
void SetIPCClientReportHandler(TClientIPC* client, TIPCReportHandler handler, void* context);
void SetIPCServerReportHandler(TServerIPC* server, TIPCReportHandler handler, void* context);
}
