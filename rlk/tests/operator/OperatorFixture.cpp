// operator_fixture DATABASE SESSION COUNT: adds COUNT weighed vehicles of the shift SESSION to
// the journal, each with its own plate, axles and weights, and prints one line per vehicle
// (UTF-8): "plate;axles;axle kg,axle kg,...;total kg" for the test to look for.
#include <cstdio>
#include <string>

#include "core/DateTime.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"
#include "platform/Text1251.h"

namespace {

// The calculation of weighed axles as the script gives it (tonnes).
Json::Value CalculationOf(const TDEMeasurement& m) {
  Json::Value calc(Json::objectValue), spacing(Json::arrayValue), weights(Json::arrayValue);
  for (const TAxle& a : m.Axles) {
    spacing.append(a.Spacing / 1000.0);
    weights.append(a.Weight / 1000.0);
  }
  calc["Spacing"] = spacing;
  calc["AxleWeight"] = weights;
  calc["TotalWeight"] = m.TotalWeight / 1000.0;
  Json::Value out(Json::objectValue);
  out["Calculations"] = calc;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: operator_fixture DATABASE SESSION COUNT\n");
    return 2;
  }
  const int session = std::stoi(argv[2]), count = std::stoi(argv[3]);
  CppSQLite3DB db;
  db.OpenFile(argv[1], false);
  db.SetBusyWait(5000);
  TDBCursor::DefaultDatabase = &db;
  TFixedCalculator calculator;
  TWorkContext context;
  context.Calculator = &calculator;
  TWorkContextScope installed(context);
  const TDateTime now = Now();
  for (int i = 0; i < count; ++i) {
    const int axles = 2 + i % 3;
    TDEJournal j;
    FillWeighed(j, axles, now - (count - i) / 1440.0, true, 32);
    std::string weights;
    TDEMeasurement& m = j.FirstMeasurement;
    m.TotalWeight = 0;
    for (int a = 0; a < axles; ++a) {
      m.Axles[a].Weight = 5000 + 1000 * a + 10 * i;
      m.TotalWeight += m.Axles[a].Weight;
      weights += (a ? "," : "") + std::to_string(m.Axles[a].Weight);
    }
    const std::string plate = "А" + std::to_string(101 + i) + "ВС77";
    j.Automobile.RegNumber.SetValue(plate);
    calculator.Result = CalculationOf(m);
    db.Execute("BEGIN");
    j.InsertMeasured();
    TDBCursor c(&db);
    c.Prepare("UPDATE journal SET session_id = :session WHERE id = :id");
    c.BindInt("session", session);
    c.BindInt("id", j.Id);
    c.Exec();
    db.Execute("COMMIT");
    std::printf("%s;%d;%s;%d\n", platform::Cp1251ToUtf8(plate).c_str(), axles, weights.c_str(), m.TotalWeight);
  }
  return 0;
}
