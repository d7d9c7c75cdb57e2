#include "ipc/IPCNames.h"

#include "platform/RuntimeFolder.h"

#include <cstdio>

namespace {

template <typename... TArgs>
std::string Format(const char* format, TArgs... args) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

std::string IPCChannelMutexName(std::uint16_t channel) {
  return Format("PROCBUSMutex_%04x", unsigned{channel});
}

std::string IPCChannelMapName(std::uint16_t channel) {
  return Format("PROCBUSMap_%04x", unsigned{channel});
}

std::string IPCSubscriptionMutexName(std::uint16_t channel) {
  return Format("PROCBUSSubscMutex_%04x", unsigned{channel});
}

std::string IPCBlockMutexName(std::uint16_t channel, std::uint16_t block) {
  return IPCBlockMutexPrefix(channel) + Format("%04x", unsigned{block});
}

std::string IPCBlockMappingName(std::uint16_t channel, std::uint16_t block, std::uint16_t generation) {
  return IPCBlockMappingPrefix(channel) + Format("%04x_%04x", unsigned{block}, unsigned{generation});
}

std::string IPCLogMutexName(std::uint16_t channel) {
  return Format("PROCBUSLogMutex_%05x", unsigned{channel});
}

std::string IPCBlockMappingPrefix(std::uint16_t channel) {
  return Format("PROCBUSBlock_%04x_", unsigned{channel});
}

std::string IPCBlockMutexPrefix(std::uint16_t channel) {
  return Format("PROCBUSBlockMutex_%04x_", unsigned{channel});
}

std::string IPCLogFolderName(std::uint16_t channel) {
  return Format("Server_%05d", int{channel});
}

std::string IPCLogRootFolderName() { return "PROCBUSLog-" + platform::UserName(); }
