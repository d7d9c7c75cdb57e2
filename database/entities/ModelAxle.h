// One axle position of a vehicle model: its tyres, suspension, lift, grouping and distance
// from the axle before it, as editor rows the model's groups list.
#pragma once

#include "database/EditConfig.h"

class TModelAxle {
 public:
  TModelAxle() { Reset(); }

  // The values of a new axle: single tyres, no air suspension, no lift, not joined, no
  // distance, no load limit. Handlers are not run.
  void Reset() {
    for (TEditParamBool* row : {&AirSuspension, &Unload, &Joined}) {
      row->Clear();
      row->IsNull = false;
    }
    Wheels.Clear();
    Wheels.Value = 1;
    Wheels.IsNull = false;
    Wheels.DisplayText = Wheels.FormatValue();
    Spacing.Clear();
    MaxLoad = 0;
  }

  TEditParamBool AirSuspension;
  TEditParamBool Unload;  // liftable
  TEditParamBool Joined;  // in one group with the axle before it
  TEditParamNum Wheels;   // tyres per half-axle
  TEditParamNum Spacing;  // mm from the axle before it
  int MaxLoad = 0;        // kg, 0 = none
};
