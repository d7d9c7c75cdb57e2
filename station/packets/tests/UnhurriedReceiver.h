// The receiving post of the packet tests and their programs: one that never runs out of time.
#pragma once

#include <string>
#include <utility>

#include "station/packets/PacketReceiver.h"

class CppSQLite3DB;

// A receiver under test never runs out of time in a tick, nor in its wait for a packet's photos:
// what a tick does is decided by its bounds of work and the order of its steps, however busy the
// machine. A test of the tick's time steps the receiver's clock (Ticks); what a tick costs in
// time is measured by bench/packets.
inline void GiveTimeToSpare(TPacketReceiver& receiver) {
  receiver.TickBudgetMs = 3600000;
  receiver.PhotoWaitMs = 60000;
}

class TUnhurriedReceiver : public TPacketReceiver {
 public:
  TUnhurriedReceiver(std::string receiveDir, CppSQLite3DB* database) : TPacketReceiver(std::move(receiveDir), database) {
    GiveTimeToSpare(*this);
  }
};
