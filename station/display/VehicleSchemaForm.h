// A vehicle-schema widget: the last vehicle (or the last one over the violation threshold)
// drawn with its axle loads against their limits.
#pragma once

#include "station/display/BufferedForm.h"
#include "database/vehicles/VehicleSchema.h"

class TVehicleSchemaForm : public TBufferedForm {
  Q_OBJECT
 public:
  explicit TVehicleSchemaForm(QWidget* parent = nullptr);
  static constexpr int MinimumWidth = 100;

  // Copies the schema, renders and repaints.
  void SetSchema(const TVehicleSchema& schema);
  // Renders the held schema again (after the load units changed) and repaints.
  void Redraw();

  const TVehicleSchema& Schema() const { return FSchema; }
  // Where the last picture wrote its load and spacing texts.
  const TSchemaTexts& Texts() const { return FTexts; }

 protected:
  void Paint(QImage& bitmap, const QRect& client) override;

 private:
  TVehicleSchema FSchema;  // Valid false until the first one
  TSchemaTexts FTexts;
};
