// Stand-in video window (see the header).
#include "station/VideoForm.h"

#include "station/VideoOptionsForm.h"

TVideoForm* VideoForm = nullptr;

TVideoForm::TVideoForm() {
  setObjectName("VideoForm");
  resize(352, 288);
  setStyleSheet("background: black");
  RegisterVideoOptionsPages();
}

void TVideoForm::BufferFrame(unsigned char, TDateTime) {}
void TVideoForm::FindVehiclePhoto(unsigned char, TPhoto*, TOcrResult*) {}
void TVideoForm::SaveSnapshot(const std::string&) {}
void TVideoForm::LoadSettings() {}
void TVideoForm::ShowServerSettings() {}
