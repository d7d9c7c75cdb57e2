// Filling a journal window row: measured weights from the measurement's axle list, permit
// weights from the issued permit in tonnes, and the shown weights chosen between them.
#include "journal/window/JournalRecord.h"

#include <json/value.h>

#include <cmath>
#include <cstring>

#include "database/CppSQLite3Query.h"

namespace {

int TonnesToKg(double tonnes) { return static_cast<int>(std::lround(tonnes * 1000.0)); }

void ReadMeasured(TJournalRecord& r, const Json::Value& axles, int totalKg) {
  int sum = 0;
  if (axles.isArray()) {
    for (Json::ArrayIndex i = 0; i < axles.size(); ++i) {
      int kg = axles[i].isNumeric() ? axles[i].asInt() : 0;
      sum += kg;  // the total counts every axle, shown or not
      if (i < TJournalRecord::MaxAxles) r.Weights[i + 1].MeasuredKg = kg;
    }
  }
  r.Weights[0].MeasuredKg = totalKg > 0 ? totalKg : sum;
}

// The axle list as the scales write it, a bracketed list of plain integers ("[8000,9100]"),
// read without the JSON parser: the window reads a thousand of them when a shift opens. False,
// with nothing read, for any other text, which goes to the JSON parser as before.
bool ReadMeasuredPlain(TJournalRecord& r, const char* text, int totalKg) {
  const int bytes = text ? static_cast<int>(std::strlen(text)) : 0;
  if (!text || bytes < 2 || text[0] != '[' || text[bytes - 1] != ']') return false;
  int values[TJournalRecord::MaxAxles];
  int count = 0, sum = 0;
  const char* p = text + 1;
  const char* const end = text + bytes - 1;
  while (p < end) {
    const bool negative = *p == '-';
    if (negative) ++p;
    // At most nine digits, no leading zero (JSON has none; the parser reads such a text its own way).
    const char* digits = p;
    int value = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 9) value = value * 10 + (*p++ - '0');
    const long length = p - digits;
    if (length == 0 || (length > 1 && *digits == '0') || (negative && value == 0)) return false;
    if (p < end && *p != ',') return false;
    if (p < end && ++p == end) return false;  // a trailing comma
    value = negative ? -value : value;
    // The sum stays below 2^31 as long as the list does: nine digits, at most two hundred values.
    if (count >= 200) return false;
    sum += value;
    if (count < TJournalRecord::MaxAxles) values[count] = value;
    ++count;
  }
  for (int i = 0; i < count && i < TJournalRecord::MaxAxles; ++i) r.Weights[i + 1].MeasuredKg = values[i];
  r.Weights[0].MeasuredKg = totalKg > 0 ? totalKg : sum;
  return true;
}

void ReadPermit(TJournalRecord& r, const Json::Value& permit) {
  if (!permit.isObject()) return;
  const Json::Value& axles = permit["AxleWeight"];
  int sum = 0;
  if (axles.isArray()) {
    for (Json::ArrayIndex i = 0; i < axles.size(); ++i) {
      int kg = axles[i].isNumeric() ? TonnesToKg(axles[i].asDouble()) : 0;
      sum += kg;
      if (i < TJournalRecord::MaxAxles) r.Weights[i + 1].PermitKg = kg;
    }
  }
  const Json::Value& total = permit["TotalWeight"];
  int totalKg = total.isNumeric() ? TonnesToKg(total.asDouble()) : 0;
  r.Weights[0].PermitKg = totalKg > 0 ? totalKg : sum;
}

}  // namespace

TJournalRecord ReadJournalRecord(const CppSQLite3Query& row) {
  TJournalRecord r;
  r.Id = row.IntColumn("id", 0);
  r.SessionId = row.IntColumn("session_id", 0);
  r.Time = row.DateTimeColumn("time_stamp", "YYYY-MM-DD HH:NN:SS");
  r.VehicleTypeCode = row.TextColumn("vtype");
  r.RegNumber = row.TextColumn("reg_number");
  r.Type = row.IntColumn("type", 0);
  r.ViolationId = row.IntColumn("violation_id", 0);
  r.ViolationScore = row.IntColumn("violation_score", 50);
  r.AxleCount = row.IntColumn("axle_count", 0);
  r.IsStatic = row.IntColumn("measurement_type", 0) == 0;
  r.SpeedKmh = row.FloatColumn("speed", 0.0);
  r.TotalErrorKg = row.IntColumn("m_total_error", 0);
  r.PhotoIds[0] = row.IntColumn("photo1_id", 0);
  r.PhotoIds[1] = row.IntColumn("photo2_id", 0);
  const int axles = row.ColumnIndex("axle_weight");
  const int totalKg = row.IntColumn("m_total_weight", 0);
  if (row.ColumnType(axles) != TColumnType::Text ||
      !ReadMeasuredPlain(r, row.ColumnText(axles), totalKg))
    ReadMeasured(r, row.JsonColumn(axles), totalKg);
  if (!row.ColumnIsNull("permit_out")) ReadPermit(r, row.JsonColumn("permit_out"));
  r.PermitWeightsShown = r.Weights[0].MeasuredKg == 0;
  for (int i = 0; i <= r.ShownAxles(); ++i) {
    TJournalRecord::TWeight& w = r.Weights[i];
    w.ShownKg = r.PermitWeightsShown ? w.PermitKg : w.MeasuredKg;
  }
  return r;
}
