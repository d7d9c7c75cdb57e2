// Stand-in video window (see the header).
#include "station/VideoForm.h"

TVideoForm* VideoForm = nullptr;

TVideoForm::TVideoForm() {
  setObjectName("VideoForm");
  resize(352, 288);
  setStyleSheet("background: black");
}
