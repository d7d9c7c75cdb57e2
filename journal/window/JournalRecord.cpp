// Filling a journal window row: measured weights from the measurement's axle list, permit
// weights from the issued permit in tonnes, and the shown weights chosen between them.
#include "journal/window/JournalRecord.h"

#include <json/value.h>

#include <cmath>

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
  ReadMeasured(r, row.JsonColumn("axle_weight"), row.IntColumn("m_total_weight", 0));
  if (!row.ColumnIsNull("permit_out")) ReadPermit(r, row.JsonColumn("permit_out"));
  r.PermitWeightsShown = r.Weights[0].MeasuredKg == 0;
  for (int i = 0; i <= r.ShownAxles(); ++i) {
    TJournalRecord::TWeight& w = r.Weights[i];
    w.ShownKg = r.PermitWeightsShown ? w.PermitKg : w.MeasuredKg;
  }
  return r;
}
