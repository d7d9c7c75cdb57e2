// Names of a channel's kernel objects and log folder. They are part of the channel format:
// lower-case hexadecimal, zero-filled, exactly as every program of a channel spells them.
#pragma once

#include <cstdint>
#include <string>

std::string IPCChannelMutexName(std::uint16_t channel);       // PROCBUSMutex_03e8
std::string IPCChannelMapName(std::uint16_t channel);         // PROCBUSMap_03e8
std::string IPCSubscriptionMutexName(std::uint16_t channel);  // PROCBUSSubscMutex_03e8
std::string IPCBlockMutexName(std::uint16_t channel, std::uint16_t block);
std::string IPCBlockMappingName(std::uint16_t channel, std::uint16_t block, std::uint16_t generation);
std::string IPCLogMutexName(std::uint16_t channel);  // PROCBUSLogMutex_003e8
std::string IPCLogFolderName(std::uint16_t channel);  // Server_01000
// The folder of the channel logs in the temporary folder, which every user shares: named for
// the user, so another user can neither take it first nor read the lines.
std::string IPCLogRootFolderName();  // PROCBUSLog-<login name>
// What every block mapping / block mutex name of the channel begins with.
std::string IPCBlockMappingPrefix(std::uint16_t channel);  // PROCBUSBlock_03e8_
std::string IPCBlockMutexPrefix(std::uint16_t channel);    // PROCBUSBlockMutex_03e8_
