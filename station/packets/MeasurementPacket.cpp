// TransmitPacket of the measuring window: the packet goes into the program's cache folder, but
// only while a mover takes packets from there (none runs when the exchange folder is not set),
// so that nothing piles up in the cache.
#include "station/packets/MeasurementPacket.h"

#include "core/Options.h"
#include "station/packets/NetThread.h"
#include "station/packets/PacketTransmit.h"

void TransmitPacket(const TDEJournal& record) {
  const std::string cache = Options.ExeDir + "Cache/";
  if (TNetThread::RunsFrom(cache)) TransmitPacketTo(record, cache);
}
