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
