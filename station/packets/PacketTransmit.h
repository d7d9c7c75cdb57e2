// The sending post's side of the exchange: a saved record written as a packet with its photos
// into the cache folder, where the mover picks it up. The cache is the post's alone (a packet
// read by someone else gives away enough to recover the hash prefix): the folder 0700, its
// files 0600.
#pragma once

#include <string>

class TDEJournal;

// Makes the cache folder the user's alone (made 0700 when missing, tightened when older); false
// with the reason when it is not a real folder of the user.
bool PrepareCacheFolder(const std::string& cacheDir, std::string& error);

// Writes base.tmp, then the photos base_1.jpg and base_2.jpg, then renames base.tmp to base.xml,
// so the mover never sees a packet without its photos. cacheDir ends with '/'. Returns the base
// name, or an empty text when the packet could not be written (then nothing of it is left).
std::string TransmitPacketTo(const TDEJournal& record, const std::string& cacheDir);
// The same with the base name's number given.
std::string TransmitPacketTo(const TDEJournal& record, const std::string& cacheDir, int randomNumber);
