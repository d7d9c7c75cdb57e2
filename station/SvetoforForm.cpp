// Stand-in traffic-light window (see the header).
#include "station/SvetoforForm.h"

TSvetoforForm::TSvetoforForm() {
  setObjectName("SvetoforForm");
  resize(120, 60);
}

void TSvetoforForm::AutoTurnOn(TDateTime) {}
