// The measurement packet: a saved journal record as an XML file for another post. The format is
// shared with every post of an installation and kept byte for byte: no encoding declared, texts
// as code page 1251 bytes, attributes in a fixed order, an MD5 over a shared prefix and the
// attribute texts (direction not covered).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TDEJournal;
class TiXmlElement;

// [Security] PacketHashPrefix of "config.ini" (six characters a-z, 0-9); a fixed fallback,
// with a warning once, when the post has none. Never logged.
std::string PacketHashPrefix();

// MD5 (32 lower-case hex digits) of the prefix, the covered root attributes and each "axle"
// child's attributes in document order, all without separators; an absent attribute adds nothing.
std::string CalcPacketHash(const TiXmlElement& root);

// The whole packet document as bytes.
std::string MeasurementPacketText(const TDEJournal& record);
// Writes the packet; true when the file was written completely.
bool WriteMeasurementPacket(const TDEJournal& record, const std::string& fileName1251);

// Nine axles make about 2 KB; anything far larger is not a packet and is not read into memory.
constexpr size_t MaxPacketBytes = 1 << 20;

// Fills an empty record from the packet as far as the document allows and tells whether the
// packet is valid. direction (when given) gets the packet's direction. reason (when given) gets
// what is wrong with an invalid packet (the first failed check: a packet nested deeper than its
// format, an XML error, a field, the hash); without it a hash mismatch is logged. hash (when
// given) gets the packet's hash attribute.
bool ReadMeasurementPacket(const std::string& fileName1251, TDEJournal& record, std::string* direction = nullptr);
bool ReadMeasurementPacketText(const std::string& text, TDEJournal& record, std::string* direction = nullptr,
                               std::string* reason = nullptr, std::string* hash = nullptr);

// The names of a packet's photos beside "<base>.xml": "<base>_1.jpg" and "<base>_2.jpg".
constexpr const char* PacketPhotoSuffixes[] = {"_1.jpg", "_2.jpg"};

// The packet base name: the record's time as "yyyy.mm.dd_hh.nn.ss.zzz", "_", four digits.
std::string PacketBaseName(const TDEJournal& record, int randomNumber);
// What is wrong with a received packet's base name for the record read from it (a name of
// another form, or of another second than the record's time); empty when a sending post could
// have given it.
std::string PacketNameProblem(const std::string& base, const TDEJournal& record);
// The moment a base name of a packet carries ("yyyy.mm.dd_hh.nn.ss.zzz" first, local time), or
// false when it carries none.
bool PacketNameMoment(std::string_view base, double& moment);
