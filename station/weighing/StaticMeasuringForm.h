// The static measuring page in the work area: opened by the journal window for a guided static
// weighing (a control weighing of a record, or a new static measurement), it shows the expected
// axles of the vehicle type with the loads fixed so far, the live reading moving with the next
// axle, the group sums and the total, and finishes with the saved record's id (or 0 when the
// weighing was cancelled).
//
// States: waiting for axle k (k = the measuring window's axle count) --code 3--> axle k' --
// code 1 of the static save--> finished (id) | --code 4--> finished (0)
#pragma once

#include <QImage>
#include <QPointer>

#include <string>
#include <vector>

#include "core/shell/EmbeddedForm.h"

class QLabel;
class TMeasuringForm;

class TStaticMeasuringForm : public TEmbeddedForm {
  Q_OBJECT
 public:
  // The page for a vehicle type code: each decimal digit is one axle group of that many axles.
  // It subscribes to the measuring window (the program's one when none is given).
  explicit TStaticMeasuringForm(const std::string& vehicleType1251, TMeasuringForm* measuring = nullptr);
  ~TStaticMeasuringForm() override;   // unsubscribes

  // What the page holds and shows.
  std::string VehicleType;       // 1251
  std::vector<int> GroupSizes;   // axles per group, in order
  std::vector<int> GroupSums;    // kg
  std::vector<int> AxleWeights;  // kg, one per expected axle
  int NextAxle = 0;              // index of the next axle to fix
  int Total = 0;                 // kg

  // kg / 1000 with two decimals; empty for 0 or less.
  static std::string WeightText(int weightKg);

  QLabel* TitleLabel = nullptr;
  QWidget* PaintBox = nullptr;
  // The picture as last painted, painted afresh (for tests and screenshots).
  const QImage& Render();

  // Layout of the picture, for the painting and the tests that probe it.
  struct TLayout {
    int LabelWidth = 0;      // the column of the row captions
    int CellWidth = 0;       // per axle
    int RowHeight = 0;
    int NumbersTop = 0, WeightsTop = 0, SumsTop = 0, TotalTop = 0, BarsTop = 0, BarsBottom = 0;
    int CellLeft(int axle) const { return LabelWidth + axle * CellWidth; }
  };
  TLayout Layout() const;
  // Top of the bars' scale in tonnes: at least 10, else the heaviest shown axle rounded up.
  int ScaleTonnes() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void MeasuringNotify(int code, int journalId, bool staticSave);
  void Recalculate();
  void PaintBoxPaint(QImage& bitmap);
  void FormResize();

  QPointer<TMeasuringForm> FMeasuring;
  QImage FBitmap;
  friend class TStaticPaintBox;
};

// The page of the guided weighing in progress, or none.
extern TStaticMeasuringForm* StaticMeasuringForm;

// Starts a guided static weighing (journalId 0: a new record) on the measuring window and opens
// its page as a child of the parent page. Without a measuring window nothing happens and the
// parent gets 0 at once.
void StartStaticMeasuringPage(TEmbeddedForm& parent, int journalId, int axleCount, const std::string& regNumber1251,
                              const std::string& vehicleType1251, TMeasuringForm* measuring = nullptr);
