// One element of a vehicle drawing, laid out in millimetres: x from the front of the vehicle
// to its rear, y upward from the road surface.
#pragma once

#include <cstdint>

enum class TVehicleElementKind : std::uint8_t {
  Cab,
  Frame,
  BodyBox,
  Wheel,
  BusBody,
  CarBody,
  PassengerCar,
  Drawbar,
  SupportLeg,
  OtherPart,
};

struct TVehicleElement {
  TVehicleElementKind Kind = TVehicleElementKind::OtherPart;
  // The origin; every shape of the element is placed relative to it. A wheel stands at
  // (axle position, 0) and its Width is the wheel diameter.
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};
