// Reader of the shared area of the plate software "ПОТОК": picks the best reading stamped within
// a window around a photo's time and takes its plate and picture. The area stays mapped while the
// reader exists.
#pragma once

#include <memory>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "station/ocr/OcrResult.h"
#include "station/ocr/RossiPotokShared.h"

class TPhoto;

class IRossiPotokOcrImport {
 public:
  virtual ~IRossiPotokOcrImport() = default;
  virtual void FindPlate(TPhoto* photo, TOcrResult* reading) = 0;
};

class TRossiPotokOcrImport : public IRossiPotokOcrImport {
 public:
  // Opens (or makes, zero-filled) the mutex and the memory block; on failure the reader stays
  // without them and FindPlate does nothing. Other names only for tests running side by side.
  TRossiPotokOcrImport(const std::string& mutexName = rossipotok::MutexName,
                       const std::string& memoryName = rossipotok::MemoryName);
  ~TRossiPotokOcrImport() override;

  int WindowBegin = -1000;  // ms from the photo's time
  int WindowEnd = 1000;
  int CameraPosition = 1;  // photo slot that takes the picture; 2: none

  // Best reading with photo time + begin <= its time <= photo time + end: its text into the
  // reading (time left as it was; confidence 0 when none) and its picture into the slot.
  // Leaves both unchanged when the mutex is not had within 300 ms.
  void FindPlate(TPhoto* photo, TOcrResult* reading) override;
  bool Mapped() const { return FMemory != nullptr; }
  // Why the area is not mapped, in the operator's words ("" while it is; the log has the cause).
  const std::string& Problem() const { return FProblem; }

 private:
  std::unique_ptr<platform::TNamedMutex> FMutex;
  std::unique_ptr<platform::TSharedMemory> FMemory;
  std::string FProblem;
};
