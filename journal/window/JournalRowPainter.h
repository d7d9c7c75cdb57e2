// Drawing of one journal window row (60 pixels high): photo, vehicle drawing in the record's
// colour, date and time, weights, regime, number and the "documented" mark.
#pragma once

#include <QSize>

#include "core/PaintTools.h"

class QPainter;
class TPhoto;
struct TJournalRecord;

struct TJournalRowOptions {
  bool Selected = false;
  bool Mirrored = false;         // the road side shown: Options.VoiceSide
  bool ShowTotalWeight = false;  // Options.ShowTotalWeight
  int WeightUnits = 0;           // Options.WeightUnits: 1 kilonewtons, else tonnes
  int PhotoSlot = 0;             // the camera of the photo column
};

constexpr int JournalRowHeight = 60;
constexpr int JournalPhotoColumnWidth = 80;
// Where a row draws its columns; the window's column titles stand at the same x.
constexpr int JournalDateColumn = 240;
constexpr int JournalTotalWeightColumn = 320;
constexpr int JournalAxleColumn = 376;
constexpr int JournalAxleStep = 36;
// The width a row needs to show the columns of its first `axles` axles whole.
constexpr int JournalRowWidth(int axles) { return JournalAxleColumn + JournalAxleStep * axles; }

// The background and the axle colour of a row.
TColor JournalRowBackground(const TJournalRecord& r, bool selected);
TColor JournalAxleColor(const TJournalRecord& r);
// The weight text as the row shows it: tonnes (or kN) with two decimals.
std::string JournalWeightText(int kg, int weightUnits);

// Paints the row into (0, 0)-(size); photo holds the row's photo in options.PhotoSlot (or none).
void PaintJournalRow(QPainter& painter, QSize size, const TJournalRecord& r, const TPhoto& photo,
                     const TJournalRowOptions& options);
