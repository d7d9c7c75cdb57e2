// Side-view drawing of a vehicle or road train from its type code: a silhouette of every part
// with one wheel per axle, optional tyre, lift, air-suspension and group marks. Laid out in
// millimetres, painted into any rectangle at 4000 mm per rectangle height.
#pragma once

#include "core/PaintTools.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleElement.h"
#include "database/vehicles/VehicleType.h"

#include <string>
#include <utility>
#include <vector>

// Made on the stack for one picture: SetType, then colours and axle entries (SetType resizes
// the axle list), Layout, Draw; afterwards each axle entry's X tells where its wheel stands.
class TVehicleDrawer {
 public:
  static constexpr TColor Silver = 0xC0C0C0;

  struct TAxle {
    TColor Color = Silver;       // fill of this wheel
    int Wheels = 0;              // tyres per half-axle, drawn as boxes under the wheel
    int Spacing = 0;             // mm from the previous axle; below the wheel diameter: default
    bool Liftable = false;       // an arrow up above the wheel
    bool AirSuspension = false;  // two ovals over the upper part of the wheel
    int X = 0;                   // pixels, written by Draw: wheel centre
    int Y = 0;                   // pixels, written by Draw: road line under the wheel
  };

  TColor OutlineColor = 0x000000;
  TColor Color = Silver;               // body, and wheels without an axle entry
  TColor BackgroundColor = 0xFFFFFF;   // tyre boxes, lift arrows, suspension ovals, group marks
  bool Mirrored = false;               // true: drawn from the right edge leftward
  bool ShowGroups = false;             // a bar and two rings between axles of one group
  std::vector<TAxle> Axles;
  TVehicleType Type;
  std::vector<TVehicleElement> Elements;  // rebuilt by Layout

  // Sets Color and the colour of every axle entry.
  void SetAxleColor(TColor color);
  void SetMirrored(bool mirrored) { Mirrored = mirrored; }
  // Takes the code and sizes the axle list to its axle count; entries kept keep their values,
  // new ones take the TAxle defaults.
  void SetType(const std::string& code);
  // Rebuilds Elements from Type and the axles' spacings.
  void Layout();
  // Paints Elements into the rectangle; the canvas's brush, pen and font are left as found.
  void Draw(TGdiCanvas& canvas, const TRect& rect);

 private:
  // Lays out the wheels of one part; returns the x of its first and of its last wheel.
  std::pair<int, int> AddAxles(const std::string& part, int firstAxleOffset, int wheelDiameter);
  void AddElement(TVehicleElementKind kind, int x1, int y1, int x2, int y2);
  void AddBody(char letter, int partIndex, int first, int last, int& hitch, int& front);

  int Px(int x) const;
  int Py(int y) const;
  void Box(TGdiCanvas& canvas, int x1, int y1, int x2, int y2) const;
  void Fill(TGdiCanvas& canvas, int x1, int y1, int x2, int y2) const;
  void Line(TGdiCanvas& canvas, int x1, int y1, int x2, int y2) const;
  void Polyline(TGdiCanvas& canvas, const std::vector<std::pair<int, int>>& points) const;
  void DrawBody(TGdiCanvas& canvas, const TVehicleElement& element);
  void DrawCab(TGdiCanvas& canvas) const;
  void DrawBusBody(TGdiCanvas& canvas, int width) const;
  void DrawCarBody(TGdiCanvas& canvas, int width) const;
  void DrawPassengerCar(TGdiCanvas& canvas, int width) const;
  void DrawOtherPart(TGdiCanvas& canvas, int width, int height) const;
  void DrawWheel(TGdiCanvas& canvas, const TVehicleElement& wheel, int index);
  void DrawAxleMarks(TGdiCanvas& canvas, int index, int cx, int gy, int diameter);

  // Kept while painting: the target rectangle, pixels per millimetre and the element origin.
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  double FScale = 0;
  int FOriginX = 0;
  int FOriginY = 0;
};
