// Reader of the "ПОТОК" shared area (see the header). The writer is another program, so each
// record is read within its fields: texts up to their field's end, a picture only when its size
// fits its field.
#include "station/ocr/RossiPotokOcrImport.h"

#include "core/DateTime.h"
#include "core/Logger.h"
#include "journal/records/Photo.h"
#include "station/ocr/RossiPotokShared.h"

namespace {

// Waits for the mutex; one owner that died holding it is got over with a second wait.
bool Acquire(platform::TNamedMutex& mutex) {
  platform::TWaitResult r = mutex.Wait(rossipotok::MutexWaitMs);
  if (r == platform::TWaitResult::Abandoned) r = mutex.Wait(rossipotok::MutexWaitMs);
  return r == platform::TWaitResult::Signalled;
}

}  // namespace

TRossiPotokOcrImport::TRossiPotokOcrImport(const std::string& mutexName, const std::string& memoryName) {
  std::string why;
  FMutex = platform::TNamedMutex::Open(mutexName, &why);
  if (!FMutex) {
    FProblem = "мьютекс общей памяти ПОТОК не создан";
    Logger.Error("Общая память ПОТОК: мьютекс не создан: %s", why.c_str());
    return;
  }
  if (!Acquire(*FMutex)) {
    FProblem = "мьютекс общей памяти ПОТОК занят другой программой";
    return;
  }
  // A new block comes zero-filled.
  FMemory = platform::TSharedMemory::Open(memoryName, rossipotok::MemorySize, nullptr, &why);
  if (!FMemory) {
    FProblem = "общая память ПОТОК не создана";
    Logger.Error("Общая память ПОТОК: область не создана: %s", why.c_str());
  }
  FMutex->Release();
}

TRossiPotokOcrImport::~TRossiPotokOcrImport() = default;

void TRossiPotokOcrImport::FindPlate(TPhoto* photo, TOcrResult* reading) {
  if (!FMutex || !FMemory || !photo || !reading || !Acquire(*FMutex)) return;
  const std::string lo = FormatDateTime(rossipotok::TimeFormat, photo->TimeStamp + WindowBegin / MsPerDay);
  const std::string hi = FormatDateTime(rossipotok::TimeFormat, photo->TimeStamp + WindowEnd / MsPerDay);
  reading->Confidence = 0;
  const std::uint8_t* taken = nullptr;
  for (int i = 0; i < rossipotok::RecordCount; ++i) {
    const std::uint8_t* record = rossipotok::Record(FMemory->Data(), i);
    const std::string time = rossipotok::TextField(record, rossipotok::TimeOffset, rossipotok::TimeSize);
    if (time < lo || time > hi) continue;
    const int confidence = rossipotok::IntField(record, rossipotok::ConfidenceOffset);
    if (!taken || confidence > reading->Confidence) {
      taken = record;
      reading->Confidence = confidence;
    }
  }
  if (taken) {
    reading->Text = rossipotok::TextField(taken, rossipotok::PlateOffset, rossipotok::PlateSize);
    const std::int32_t size = rossipotok::IntField(taken, rossipotok::PictureSizeOffset);
    if ((CameraPosition == 0 || CameraPosition == 1) && rossipotok::PictureSizeValid(size))
      photo->LoadFromBlob(CameraPosition, taken + rossipotok::PictureOffset, size);
  }
  FMutex->Release();
}
