// Measurement packets (stand-in until the exchange is built).
#include "station/MeasurementPacket.h"

void TransmitPacket(const TDEJournal&) {}
