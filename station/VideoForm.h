// Stand-in for the video window until it is built: an empty picture with the calls the measuring
// window makes (no frames are kept, so saved vehicles get no photo and no plate).
#pragma once

#include <QWidget>

#include <string>

#include "core/DateTime.h"

class TPhoto;

// One plate reading.
struct TOcrResult {
  TDateTime Time = 0;
  std::string Text;  // 1251
  int Confidence = 0;  // per cent
};

class TVideoForm : public QWidget {
  Q_OBJECT
 public:
  TVideoForm();
  void UpdateWindowHandle() {}
  // Keeps a frame for an axle (isStatic 0) or for the first fixed axle of a static weighing (1).
  void BufferFrame(unsigned char isStatic, TDateTime time);
  // Fills the photo whose TimeStamp is the time given to BufferFrame, and the plate reading
  // (which comes in empty).
  void FindVehiclePhoto(unsigned char isStatic, TPhoto* photo, TOcrResult* reading);
  // Writes one JPEG per camera under the base name (axle history).
  void SaveSnapshot(const std::string& base);
  void LoadSettings();
  void ShowServerSettings();
};

extern TVideoForm* VideoForm;
