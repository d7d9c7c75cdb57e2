// TransmitPacket of the measuring window: the packet goes into the program's cache folder.
#include "station/packets/MeasurementPacket.h"

#include "core/Options.h"
#include "station/packets/PacketTransmit.h"

void TransmitPacket(const TDEJournal& record) { TransmitPacketTo(record, Options.ExeDir + "Cache/"); }
