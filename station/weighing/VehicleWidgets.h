// The main window's widgets that a saved vehicle is shown on: the last vehicle's schema and
// photo, the last overloaded vehicle's, the traffic light and the monitoring strip. The main
// window implements it; the measuring window only holds it (none: nothing is shown).
#pragma once

class TMonitoringForm;
class TPhotoForm;
class TSvetoforForm;
class TVehicleSchemaForm;

class IVehicleWidgets {
 public:
  virtual ~IVehicleWidgets() = default;
  // Each may be none (a widget the main window did not create, or one already closed).
  virtual TVehicleSchemaForm* LastVehicleSchema() const = 0;
  virtual TPhotoForm* LastVehiclePhoto() const = 0;
  virtual TVehicleSchemaForm* LastViolationSchema() const = 0;
  virtual TPhotoForm* LastViolationPhoto() const = 0;
  virtual TSvetoforForm* Svetofor() const = 0;
  virtual TMonitoringForm* Monitoring() const = 0;
};
