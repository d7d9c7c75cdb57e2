// The weight indicator in the upper part of the measuring window, read from a distance: the
// connection state, the live static weight with its platform and axle marks, or the axles of
// the vehicle in progress, coloured by axle load, with a red overlay while vehicles follow too
// closely. The picture is drawn from a snapshot of the window's fields into an off-screen
// bitmap, which the paint box copies in one step.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// What the indicator reads of the measuring window.
struct TIndicatorView {
  bool Connected = false;
  bool Connecting = false;
  bool ConnectionLost = false;
  int Regime = 0;              // 0 none, 1 dynamic, 2 static
  int StaticWeight = 0;        // kg
  int Platform1Weight = 0;     // kg
  int Platform2Weight = 0;     // kg
  bool CanPlatforms = false;
  std::vector<int> AxleWeights;   // the queued axles, kg, in order
  int ControlAxleCount = 0;    // expected axles of a guided weighing, 0 when none
  bool DistanceWarning = false;
  int MinAxisWeight = 4000;    // kg: lime below, yellow from here
  int MaxAxisWeight = 7000;    // kg: red and white text from here
};

namespace indicator {

// Background of a weight: lime below the lower threshold, yellow below the upper, else red.
QColor WeightColor(int weightKg, const TIndicatorView& view);
// Black below the upper threshold, else white.
QColor TextColor(int weightKg, const TIndicatorView& view);
// "%2.2f т" of the kilograms in tonnes, with a decimal point.
std::string TonnesText(int weightKg);
// The text of an indicator without connected scales.
const char* DisconnectedText(const TIndicatorView& view);
// Boxes shown for a platform: one per whole tonne, at most 8.
int PlatformBoxes(int weightKg);

// Geometry of the marks, for the painting and for tests that probe it.
struct TBox {
  int Left, Top, Right, Bottom;   // right and bottom excluded
};
// Box i (from 0, bottom up) of platform 1 (left) or 2 (right) in an area of w x h.
TBox PlatformBox(int platform, int i, int w, int h);
// Centre x of the axle mark i (from 0) in an area of width w; the marks sit 16 pixels above
// the lower edge.
int AxleMarkX(int i, int w);

}  // namespace indicator

// Paints the whole indicator into the bitmap (nothing when it has no area).
void IndicatorPaintBoxPaint(QImage& bitmap, const TIndicatorView& view);

// The paint box: keeps a bitmap of its client size, paints the view into it and copies it.
// It erases no background, so the picture does not flicker.
class TIndicatorPaintBox : public QWidget {
  Q_OBJECT
 public:
  using TViewSource = std::function<TIndicatorView()>;
  TIndicatorPaintBox(TViewSource source, QWidget* parent);
  // The picture as last painted (for tests and screenshots): paints it afresh first.
  const QImage& Render();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TViewSource FSource;
  QImage FBitmap;
};
