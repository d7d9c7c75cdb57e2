// The statistics diagrams: each query reads one column per journal row of the period, each
// row is put into a fixed array of bins, and the shown bins become bars. Bounds are checked
// on the value before it indexes a bin, so values on either side of the bins are dropped.
#include "journal/statistics/StatisticsBins.h"

#include <cmath>
#include <stdexcept>

#include <json/value.h>

#include "core/StringTools.h"
#include "database/DBCursor.h"
#include "database/DbSupport.h"
#include "platform/Text1251.h"

const std::array<TDiagramSpec, 6> Diagrams = {{
    {TDiagramKind::HourlyTraffic, "Интенсивность потока в зависимости от времени суток",
     "SELECT time(time_stamp) AS time FROM journal j WHERE date(time_stamp) >= :d1 AND date(time_stamp) <= :d2",
     "количество ТС", "часы", 24, 0, 24, 0, false},
    {TDiagramKind::VehicleClasses, "Распределение по типу ТС",
     "SELECT vtype FROM journal WHERE date(time_stamp) >= :d1 AND date(time_stamp) <= :d2", "Тип ТС",
     "количество ТС", VehicleClassCount, 0, VehicleClassCount, 0, true},
    {TDiagramKind::HeaviestAxle, "Распределение по максимальной нагрузке на ось",
     "SELECT m.axle_weight AS axles FROM journal j LEFT OUTER JOIN measurement m ON m.id = j.measurement_id WHERE "
     "date(j.time_stamp) >= :d1 AND date(j.time_stamp) <= :d2",
     "количество ТС", "максимальная нагрузка на ось, т", 20, 0, 20, 1, false},
    {TDiagramKind::TotalWeight, "Распределение по полной массе",
     "SELECT m.total_weight AS weight FROM journal j LEFT OUTER JOIN measurement m ON m.id = j.measurement_id WHERE "
     "date(j.time_stamp) >= :d1 AND date(j.time_stamp) <= :d2",
     "количество ТС", "полная масса ТС, т", 70, 1, 69, 0, false},
    {TDiagramKind::Speed, "Распределение по скорости",
     "SELECT m.speed AS speed FROM journal j LEFT OUTER JOIN measurement m ON m.id = j.measurement_id WHERE "
     "date(j.time_stamp) >= :d1 AND date(j.time_stamp) <= :d2",
     "количество ТС", "скорость, км/ч", 100, 1, 59, 0, false},
    {TDiagramKind::Damage, "Распределение по размеру вреда",
     "SELECT compensation FROM journal j WHERE date(time_stamp) >= :d1 AND date(time_stamp) <= :d2", "количество ТС",
     "размер вреда, тыс. руб.", 100, 0, 30, 1, false},
}};

namespace {

constexpr const char* ClassLabels[VehicleClassCount] = {"не определён", "легковые автомобили", "автобусы",
                                                        "грузовые автомобили", "прицепные автопоезда",
                                                        "седельные автопоезда"};

// A whole number of the bins' unit: the bin when it lies inside them. Truncation is toward
// zero, so -0.x lands in bin 0; NaN and everything below or past the bins is dropped.
std::optional<int> BinOf(double value, int binCount) {
  const double whole = std::trunc(value);
  if (!(whole >= 0 && whole < binCount)) return std::nullopt;
  return static_cast<int>(whole);
}

// "HH" of "HH:NN:SS" as a number; nullopt when the two characters are not both digits.
std::optional<int> HourOf(const std::string& time) {
  if (time.size() < 2) return std::nullopt;
  const char hi = time[0], lo = time[1];
  if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return std::nullopt;
  return (hi - '0') * 10 + (lo - '0');
}

// The largest number of a JSON array of axle weights; 0 for NULL, an empty array or a text
// that is not an array. Elements that are not numbers are passed over.
double HeaviestOf(const TStatValue& value) {
  if (value.IsNull) return 0;
  const Json::Value axles = dbsupport::JsonFromText(value.Text);
  if (!axles.isArray()) return 0;
  bool any = false;
  double heaviest = 0;
  for (const Json::Value& axle : axles) {
    if (!axle.isNumeric()) continue;
    const double kg = std::trunc(axle.asDouble());  // weights are whole kilograms
    if (!any || kg > heaviest) heaviest = kg;
    any = true;
  }
  return heaviest;
}

}  // namespace

const TDiagramSpec& DiagramSpec(TDiagramKind kind) {
  for (const TDiagramSpec& d : Diagrams)
    if (d.Kind == kind) return d;
  throw std::invalid_argument("unknown diagram");
}

std::string ReduceVehicleType(std::string_view code1251) {
  std::string letters;
  for (char c : code1251)
    if (c < '0' || c > '9') letters += c;
  return std::string(StringTools::Trim(platform::UpperCase1251(letters)));
}

int VehicleClassBin(std::string_view reduced) {
  if (reduced == "C" || reduced == "CP") return 1;
  if (reduced == "A" || reduced == "M") return 2;
  if (reduced == "T" || reduced == "S") return 3;
  if (reduced == "SP" || reduced == "TP") return 4;
  if (reduced == "SH" || reduced == "TH") return 5;
  return 0;
}

std::optional<int> BinValue(TDiagramKind kind, const TStatValue& value) {
  const TDiagramSpec& spec = DiagramSpec(kind);
  const double number = value.IsNull ? 0 : value.Number;
  switch (kind) {
    case TDiagramKind::HourlyTraffic: {
      const std::optional<int> hour = HourOf(value.Text);
      if (!hour) return std::nullopt;
      return BinOf(*hour, spec.BinCount);
    }
    case TDiagramKind::VehicleClasses: return VehicleClassBin(ReduceVehicleType(value.Text));
    case TDiagramKind::HeaviestAxle: return BinOf(HeaviestOf(value) / 1000, spec.BinCount);
    case TDiagramKind::TotalWeight: return BinOf(number / 1000 + 0.5, spec.BinCount);
    case TDiagramKind::Speed: return BinOf(number + 0.5, spec.BinCount);
    case TDiagramKind::Damage: return BinOf(number / 1000, spec.BinCount);
  }
  return std::nullopt;
}

std::vector<int> CountBins(CppSQLite3DB& db, TDiagramKind kind, TDateTime begin, TDateTime end) {
  const TDiagramSpec& spec = DiagramSpec(kind);
  std::vector<int> bins(static_cast<std::size_t>(spec.BinCount), 0);
  TDBCursor cursor(&db);
  cursor.Prepare(spec.Sql);
  cursor.BindText("d1", FormatDateTime("yyyy-mm-dd", begin));
  cursor.BindText("d2", FormatDateTime("yyyy-mm-dd", end));
  TStatValue value;
  for (cursor.Select(); !cursor.Eof(); cursor.Next()) {
    const CppSQLite3Query& row = cursor.Query();
    value.IsNull = row.ColumnIsNull(0);
    value.Text = row.TextColumn(0);
    value.Number = row.FloatColumn(0, 0.0);
    if (const std::optional<int> bin = BinValue(kind, value)) ++bins[static_cast<std::size_t>(*bin)];
  }
  return bins;
}

std::vector<TBar> BarsOf(TDiagramKind kind, const std::vector<int>& bins) {
  const TDiagramSpec& spec = DiagramSpec(kind);
  std::vector<TBar> bars;
  for (int k = spec.FirstBar; k < spec.FirstBar + spec.BarCount && k < static_cast<int>(bins.size()); ++k) {
    TBar bar;
    bar.Value = bins[static_cast<std::size_t>(k)];
    bar.Color = BarGreen;
    if (kind == TDiagramKind::VehicleClasses) {
      bar.Label = ClassLabels[k];
      if (k == 0) bar.Color = BarYellow;
    } else {
      bar.Label = std::to_string(k + spec.LabelOffset);
    }
    bars.push_back(std::move(bar));
  }
  return bars;
}
