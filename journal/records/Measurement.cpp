/*
 * Stores one measurement as a row: the scalar fields in their own columns and each per-axle field
 * as a JSON array of integers. Save always inserts and takes the new row id. Load rebuilds one
 * axle per element of the weight array and fills the other fields by index. Axle times are kept as
 * whole seconds after the measurement's time stamp, and neither method stores an axle's Speed or
 * ShiftId.
 */
#include "journal/records/Measurement.h"

#include <algorithm>
#include <cmath>

#include "core/JsonTools.h"
#include "database/CppSQLite3Query.h"
#include "database/CppSQLite3Statement.h"
#include "database/DBCursor.h"

namespace {

constexpr const char* TimeFormat = "YYYY-MM-DD HH:NN:SS";

// The integer at index i of a JSON array, 0 when missing or not a number.
int ElementOr0(const Json::Value& array, Json::ArrayIndex i) {
  // A short array gives 0 for the axles past its end rather than failing.
  if (!array.isArray() || i >= array.size()) return 0;
  const Json::Value& v = array[i];
  // Fractions are truncated toward zero, so 3.9 reads as 3.
  return v.isNumeric() ? static_cast<int>(v.asDouble()) : 0;
}

// The JSON text of an integer array, "[]" when every value is 0.
template <typename F>
std::string IntArray(const std::vector<TAxle>& axles, F field) {
  // A column whose values are all 0 is stored as "[]". Load reads it back as zeros, except the
  // weights: since Load counts axles by that array, all-zero weights come back as no axles.
  bool any = false;
  for (const TAxle& a : axles) any |= field(a) != 0;
  std::string out = "[";
  if (any)
    for (const TAxle& a : axles) {
      // Every value but the first is preceded by a comma, since out holds only "[" until then.
      if (out.size() > 1) out += ',';
      out += std::to_string(field(a));
    }
  return out + "]";
}

// A JSON column as an array; text that does not parse gives an empty array.
Json::Value ArrayColumn(const CppSQLite3Query& q, const char* name) {
  Json::Value v;
  // A NULL column or text that does not parse gives no elements, not an error.
  if (!StringToJson(q.TextColumn(name), v) || !v.isArray()) return Json::Value(Json::arrayValue);
  return v;
}

}  // namespace

TDEMeasurement::TDEMeasurement() { Clear(); }

void TDEMeasurement::Clear() {
  TDatabaseEntity::Clear();
  Type = 0;
  TimeStamp = 0;
  Axles.clear();
  Speed = 0;
  TotalWeight = 0;
  TotalError = 0;
}

bool TDEMeasurement::Load(int id) {
  // Cleared first so that a missing row leaves an empty measurement, not the previous one.
  Clear();
  CppSQLite3Statement statement = GetDatabase()->PrepareStatement("SELECT * FROM measurement WHERE id = ?");
  statement.Bind(1, id);
  CppSQLite3Query q = statement.ExecuteQuery();
  if (q.AtEnd()) return false;
  TimeStamp = q.DateTimeColumn("time_stamp", TimeFormat);
  Type = q.IntColumn("type", 0);
  TotalWeight = q.IntColumn("total_weight", 0);
  TotalError = q.IntColumn("total_error", 0);
  Speed = q.FloatColumn("speed", 0.0);
  const Json::Value times = ArrayColumn(q, "axle_time");
  const Json::Value weights = ArrayColumn(q, "axle_weight");
  const Json::Value spacings = ArrayColumn(q, "axle_spacing");
  const Json::Value before = ArrayColumn(q, "axle_before_time");
  const Json::Value onScales = ArrayColumn(q, "axle_scales_time");
  const Json::Value errors = ArrayColumn(q, "axle_error");
  for (Json::ArrayIndex i = 0; i < weights.size(); ++i) {
    TAxle a;
    a.Weight = ElementOr0(weights, i);
    a.Error = ElementOr0(errors, i);
    // TDateTime counts days, so stored seconds are divided by 86400: a value of 2 gives the stamp
    // plus 2/86400.
    a.Time = TimeStamp + ElementOr0(times, i) / 86400.0;
    a.Spacing = ElementOr0(spacings, i);
    a.SpacingTime = ElementOr0(before, i);
    a.PlatformTime = ElementOr0(onScales, i);
    Axles.push_back(a);
  }
  Id = id;
  IsNull = false;
  return true;
}

bool TDEMeasurement::Save() {
  CppSQLite3Statement s = GetDatabase()->PrepareStatement(
      "INSERT INTO measurement (time_stamp, type, speed, total_weight, total_error, axle_time, axle_weight, "
      "axle_spacing, axle_before_time, axle_scales_time, axle_error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.BindDateTime(1, TimeStamp, TimeFormat);
  s.Bind(2, Type);
  s.Bind(3, Speed);
  s.Bind(4, TotalWeight);
  s.Bind(5, TotalError);
  const TDateTime stamp = TimeStamp;
  // Whole seconds after the time stamp, the fraction dropped (a small epsilon absorbs the
  // rounding of day fractions, so 2 s stored as days does not become 1.999... s).
  s.Bind(6, IntArray(Axles, [stamp](const TAxle& a) {
           // For example, 2 s stored as days can come back as 1.9999999; adding 1e-6 makes it
           // 2.0000009, which truncates to 2.
           return static_cast<int>(std::trunc((a.Time - stamp) * 86400.0 + 1e-6));
         }));
  s.Bind(7, IntArray(Axles, [](const TAxle& a) { return a.Weight; }));
  s.Bind(8, IntArray(Axles, [](const TAxle& a) { return a.Spacing; }));
  s.Bind(9, IntArray(Axles, [](const TAxle& a) { return a.SpacingTime; }));
  s.Bind(10, IntArray(Axles, [](const TAxle& a) { return a.PlatformTime; }));
  s.Bind(11, IntArray(Axles, [](const TAxle& a) { return a.Error; }));
  s.Execute();
  Id = GetDatabase()->InsertedRowId();
  IsNull = false;
  return true;
}

bool TDEMeasurement::Delete(int id) {
  TDBCursor c(GetDatabase());
  // Deletes the row of the given id, not of Id, and returns true whether or not a row matched.
  c.Prepare("DELETE FROM measurement WHERE id = :id");
  c.BindInt("id", id);
  c.Exec();
  return true;
}

std::unique_ptr<TDatabaseEntity> TDEMeasurement::New() { return std::make_unique<TDEMeasurement>(); }

int TDEMeasurement::GetMaxAxleWeight() const {
  int m = 0;
  for (const TAxle& a : Axles) m = std::max(m, a.Weight);
  return m;
}
