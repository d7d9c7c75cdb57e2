// Measurement packets: a saved journal record written as an XML packet with its photos into the
// cache folder, for the exchange between posts.
#pragma once

class TDEJournal;

// Writes the record as a packet into the cache (after a dynamic save, or a static save of a new
// record, when [config] NetTransmit is on), while a mover runs from the cache: with no exchange
// folder set there is none, and nothing is written. Nothing is reported to the caller on failure.
void TransmitPacket(const TDEJournal& record);
