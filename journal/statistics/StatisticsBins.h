// What the statistics window counts: the six diagrams with their queries and axis titles, the
// bin of one query value, the counting over a period and the bars shown for the counts.
// Pure of widgets, so the bins are checked against the database alone.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"
#include "core/PaintTools.h"

class CppSQLite3DB;

enum class TDiagramKind : int {
  HourlyTraffic = 1,
  VehicleClasses = 2,
  HeaviestAxle = 3,
  TotalWeight = 4,
  Speed = 5,
  Damage = 6,
};

struct TDiagramSpec {
  TDiagramKind Kind;
  const char* Name;         // the item of the diagram list, 1251
  const char* Sql;          // one column, parameters :d1 and :d2 ("YYYY-MM-DD", both inclusive)
  const char* LeftTitle;    // 1251
  const char* BottomTitle;  // 1251
  int BinCount;             // bins counted
  int FirstBar;             // first bin shown as a bar
  int BarCount;             // bins shown as bars, from FirstBar on
  int LabelOffset;          // the bar of bin k is labelled k + LabelOffset
  bool Horizontal;          // horizontal bars with the labels on the left axis
};

// The diagrams in the order of the diagram list.
extern const std::array<TDiagramSpec, 6> Diagrams;
const TDiagramSpec& DiagramSpec(TDiagramKind kind);

// One value of a diagram query's column as SQLite gave it.
struct TStatValue {
  bool IsNull = true;
  std::string Text;  // 1251; empty for NULL
  double Number = 0;  // SQLite's numeric reading of the value; 0 for NULL
};

// The bin the value counts in, or nullopt when the row is not counted (a time that does not
// read as an hour, a value below bin 0 or past the last bin). NULL reads as 0. Values just
// below zero (-0.x after the division) truncate to bin 0.
std::optional<int> BinValue(TDiagramKind kind, const TStatValue& value);

// A vehicle type code without its digits, upper-cased and trimmed ("tp 3" gives "TP").
std::string ReduceVehicleType(std::string_view code1251);
// The class bin of a reduced code: 0 "не определён", 1 to 5 the classes in the list order.
int VehicleClassBin(std::string_view reducedCode);
constexpr int VehicleClassCount = 6;

// Runs the diagram's query over the period (whole days, both inclusive) and counts its rows
// into the diagram's bins. Errors of the database layer are thrown.
std::vector<int> CountBins(CppSQLite3DB& db, TDiagramKind kind, TDateTime begin, TDateTime end);

struct TBar {
  std::string Label;  // 1251
  int Value = 0;
  TColor Color = 0;   // 0x00BBGGRR
};
constexpr TColor BarGreen = 0x00FF00;
constexpr TColor BarYellow = 0x00FFFF;

// The bars of counted bins, in bin order (for the classes: "не определён" first).
std::vector<TBar> BarsOf(TDiagramKind kind, const std::vector<int>& bins);
