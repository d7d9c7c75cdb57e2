// The sending post's side of the exchange: a saved record written as a packet with its photos
// into the cache folder, where the mover picks it up.
#pragma once

#include <string>

class TDEJournal;

// Writes base.tmp, then the photos base_1.jpg and base_2.jpg, then renames base.tmp to base.xml,
// so the mover never sees a packet without its photos. cacheDir ends with '/'. Returns the base
// name, or an empty text when the packet could not be written (then no ".xml" is left).
std::string TransmitPacketTo(const TDEJournal& record, const std::string& cacheDir);
