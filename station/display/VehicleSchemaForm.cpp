// A vehicle-schema widget (see the header).
#include "station/display/VehicleSchemaForm.h"

#include <QPainter>

#include "core/Options.h"
#include "platform/QtText.h"

TVehicleSchemaForm::TVehicleSchemaForm(QWidget* parent) : TBufferedForm(parent) {
  setObjectName("VehicleSchemaForm");
  // The figures are not those of the journal (as weighed) nor the reports' counted total mass.
  setToolTip(platform::ToQString("Учтённые нагрузки на оси: измеренные за вычетом погрешности весов.\n"
                                 "Вверху справа — их сумма."));
  resize(241, 204);
  // As wide as the speed and the total side by side take, with room for the loads below them: an
  // 800 x 600 window's schemas of 69 x 52 left the speed out and cut the loads.
  setMinimumWidth(MinimumWidth);
  Render();
}

void TVehicleSchemaForm::SetSchema(const TVehicleSchema& schema) {
  FSchema = schema;
  FSchema.Valid = true;
  Redraw();
}

void TVehicleSchemaForm::Redraw() {
  Render();
  update();
}

void TVehicleSchemaForm::Paint(QImage& bitmap, const QRect& client) {
  QPainter painter(&bitmap);
  TGdiCanvas canvas(painter);
  FTexts = DrawVehicleSchema(FSchema, canvas, TRect{0, 0, client.width(), client.height()}, Options.WeightUnits);
}
