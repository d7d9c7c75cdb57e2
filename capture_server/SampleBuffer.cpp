/*
 * Keeps a single slot under one mutex. BufferCB overwrites the slot and marks it fresh, and
 * GetSample copies it out once and clears the mark, so a sample that is never taken is simply
 * replaced.
 */
#include "capture_server/SampleBuffer.h"

#include <cstring>

void TSampleBuffer::BufferCB(const void* data, std::size_t length) {
  if (!data || length == 0) return;
  std::lock_guard guard(FLock);
  if (FData.size() != length) FData.assign(length, 0);
  std::memcpy(FData.data(), data, length);
  FHasData = true;
  FFresh = true;
}

bool TSampleBuffer::GetSample(void* destination, std::size_t size) {
  std::lock_guard guard(FLock);
  if (!FFresh || !FHasData || !destination || size != FData.size()) return false;
  std::memcpy(destination, FData.data(), size);
  FFresh = false;
  return true;
}
