// Report variables of journal records: golden dumps (name, kind, value in order) of fixture
// records of each kind loaded from a real database, the edge cases of the variable rules, the
// road-part band and the photo callback.
#include "journal/reportvars/ReportVariables.h"

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "database/DBCursor.h"
#include "journal/record/tests/JournalFixture.h"
#include "journal/reports/IReporter.h"
#include "journal/reportvars/tests/RecordingReporter.h"
#include "platform/Text1251.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TReportVariablesTest : public TJournalFixture {
 protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    Options.TMVName = "ППВК \"Южный\"";
    Options.OplataRecv = "УФК по г. Москве, р/с 40101810";
    Options.MROT = 100;
    Options.ShowTotalWeight = true;
    Options.ExeDir = "/opt/rlk/";
    IniFile->WriteString("Recv", "Ttg", "1,5");
    ConfigIni->WriteString("DocTemplate.1", "file", "protocol.frf");
    ConfigIni->WriteString("DocTemplate.3", "file", "act.frf");
    FCalculator.Roadnorms = {{"10 тс", 1}, {"11,5 тс", 2}};
    FDb.Execute(
        "INSERT INTO location (id, name) VALUES (1, 'а/д М-4 «Дон», 45 км');"
        "INSERT INTO scales (id, name, sn, calibr_date, calibr_certif) VALUES (1, 'ВА-15С', '1234', '2024-03-15', "
        "'С-77/2024'), (2, 'ВА-15С', '5678', NULL, NULL);"
        "INSERT INTO condition (id, scales, scales1, scales2, location) VALUES (10, 1, 2, NULL, 1);"
        "UPDATE settings SET rlk_code = '77-001';"
        "INSERT INTO country (code, name) VALUES (643, 'Россия');"
        "INSERT INTO region (code, name) VALUES (77, 'Москва');"
        "INSERT INTO contractor (id, person, name, address, phone, inn, country, region, comments) VALUES "
        "(1, 0, 'ООО \"Грузы\"', 'Москва, ул. Ленина, 1', '+7 495 123', '7701234567', 643, 77, NULL),"
        "(2, 0, 'ЗАО Приёмка', 'Тула', NULL, NULL, NULL, NULL, NULL);"
        "INSERT INTO driver (id, birthday, address, name, license, passport, phone, job) VALUES "
        "(1, '1980-05-17', 'Тверь, ул. Речная, 5', 'Иванов Иван Иванович', '77 АА 123456', '45 01 654321', "
        "'+7 900 000', 'ООО \"Грузы\"');"
        "INSERT INTO cargo (id, name, kind, category, weight) VALUES (1, 'щебень', 1, 2, 20500);"
        "INSERT INTO vehicle_model (id, vtype, axle_count, before1995, container, name, class_id, print_label, "
        "brand, axles, hidden) VALUES "
        "(1, '1-2', 2, 0, 1, 'R420', 102, 'R 420 LA', 'SCANIA', '[{\"Wheel\":1},{\"Wheel\":2,\"AirSuspension\":true}]', 0),"
        "(2, '2+1', 3, 1, 0, 'SPR-24', 300, NULL, 'ТОНАР', '[{\"Wheel\":2},{\"Wheel\":2},{\"Wheel\":2}]', 0),"
        "(3, '1-1', 2, 0, 0, 'КамАЗ-65115', 101, NULL, 'КАМАЗ', '[{\"Wheel\":1},{\"Wheel\":2}]', 0);"
        "INSERT INTO vehicle (id, model_id, reg_number) VALUES (1, 1, ' А123ВС77 '), (2, 2, 'АВ1234 77'), "
        "(3, 3, 'Е555КХ50');"
        "INSERT INTO route (id, km, name, parts) VALUES (1, 0, 'Москва - Тула', "
        "'[{\"Name\":\"М-4 до Каширы\",\"Km\":95.5,\"Significance\":1,\"Pavement\":1,\"Roadnorm\":2},"
        "{\"Name\":\"Р-22\",\"Km\":60,\"Significance\":2,\"Pavement\":2,\"Roadnorm\":7}]');");
  }

  // A record weighed with the given measurement type, stored and loaded back as a report reads it.
  int Insert(int axles, int measurementType, const std::string& columns) {
    TDEJournal j;
    FillWeighed(j, axles, 46000.5, false);
    j.FirstMeasurement.Type = measurementType;
    if (measurementType == 0) j.FirstMeasurement.Speed = 0;
    for (int i = 0; i < axles; ++i) j.FirstMeasurement.Axles[i].Error = 50 + 10 * i;
    FDb.Execute("BEGIN");
    j.InsertMeasured();
    FDb.Execute("COMMIT");
    if (!columns.empty()) FDb.Execute("UPDATE journal SET " + columns + " WHERE id = " + std::to_string(j.Id));
    return j.Id;
  }

  void StoreCalculation(int id, const TCalculation& calc) {
    Json::Value json;
    calc.SaveJson(json);
    TDBCursor c(&FDb);
    c.Prepare("UPDATE journal SET calculations = :calculations WHERE id = :id");
    c.BindJson("calculations", json);
    c.BindInt("id", id);
    c.Exec();
  }

  // Loads the record, builds its variables and compares their dump with the golden file
  // (RLK_UPDATE_GOLDEN=1 writes the file instead).
  void ExpectGolden(int id, const std::string& name) {
    TDEJournal j;
    j.ForReport = true;
    ASSERT_TRUE(j.Load(id));
    TRecordingReporter reporter;
    TReportVariables(j, reporter).BuildReportVariables();
    const std::string dump = reporter.Dump();
    const std::string path = std::string(GOLDEN_DIR) + "/" + name + ".txt";
    if (std::getenv("RLK_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << dump;
      return;
    }
    EXPECT_EQ(dump, ReadFile(path)) << "golden file " << path;
  }

  static TCalculation TwoPartCalculation(int axles) {
    TCalculation calc;
    calc.AxleGroups = "S11H3";
    for (int i = 0; i < axles; ++i) {
      calc.Spacing.push_back(i == 0 ? 0.0 : 3.2 + i * 0.1);
      calc.AxleWeight.push_back(8.0 + i * 0.25);
    }
    calc.TotalWeight = 42.5;
    for (int p = 0; p < 2; ++p) {
      TCalculation::TRoutePart part;
      for (int i = 0; i < axles; ++i) {
        TCalculation::TItem item;
        item.Norm = p == 0 ? 10 : 11.5;
        item.Limit = p == 0 ? 8 : 9;
        if (p == 0 && i == 1) {
          item.Over = 0.5;
          item.Tariff = 1200;
        }
        part.Axles.push_back(item);
      }
      part.TotalWeight.Norm = 40;
      part.TotalWeight.Limit = 40;
      part.TotalWeight.Over = p == 0 ? 2.5 : 0;
      part.Cost = p == 0 ? 3456.78 : 0;
      calc.RouteParts.push_back(part);
    }
    calc.Variables = {{"КОЭФ_СЕЗОН", 1.25}, {"весп", 99.0}};
    return calc;
  }
};

TEST_F(TReportVariablesTest, DynamicWithTrailerAndTwoRoadParts) {
  const int id = Insert(5, 1,
                        "automobile_id = 1, trailer_id = 2, condition_id = 10, freighter_id = 1, consignee_id = 2, "
                        "driver_id = 1, respondent = 2, route_id = 1, law_id = 2, trans_area_id = 2, cargo_id = 1, "
                        "violation_id = 1, compensation = 12345.67, violations = 'тонировка', comments = 'ночью', "
                        "gabarit_length = 16500, gabarit_width = 2550, gabarit_height = 4000, vtype = 'S11H111'");
  StoreCalculation(id, TwoPartCalculation(5));
  ExpectGolden(id, "dynamic_trailer_two_parts");
}

TEST_F(TReportVariablesTest, StaticSingleVehicleWithPermit) {
  const int id = Insert(2, 0,
                        "automobile_id = 3, condition_id = 10, owner_id = 1, respondent = 1, law_id = 1, "
                        "trans_area_id = 1, compensation = 0, vtype = 'A11', permit_in = '{\"Sn\":\"АА 0001\","
                        "\"IssueDate\":\"2024-01-10\",\"Kind\":1,\"BeginDate\":\"2024-01-10\",\"EndDate\":\"2024-02-10\","
                        "\"TripNumber\":3,\"Code\":\"99-1\",\"AxleWeight\":[6,10],\"TotalWeight\":16,"
                        "\"AutomobileCurbWeight\":9}'");
  TCalculation calc;
  calc.Spacing = {0, 3.6};
  calc.AxleWeight = {6.0, 10.5};
  calc.TotalWeight = 16.5;
  StoreCalculation(id, calc);
  ExpectGolden(id, "static_single_permit");
}

TEST_F(TReportVariablesTest, DynamicWithStaticControlPermitAndDocuments) {
  const int id = Insert(3, 1,
                        "automobile_id = 3, condition_id = 10, freighter_id = 1, respondent = 3, route_id = 1, "
                        "compensation = 101.5, vtype = 'A12', permit_in = '{\"Sn\":\"IN-1\",\"AxleWeight\":[6,7,7],"
                        "\"TotalWeight\":20,\"Kind\":2}', permit_out = '{\"Sn\":\"OUT-2\",\"AxleWeight\":[6,8,8],"
                        "\"TotalWeight\":22,\"Kind\":2,\"BeginDate\":\"2024-05-01\",\"EndDate\":\"2024-08-01\"}', "
                        "docs = '[{\"Type\":1,\"Sn\":\"0042\",\"IssueDate\":\"2024-05-02\",\"Payment\":101.5},"
                        "{\"Type\":3,\"Sn\":\"7\"}]'");
  TDEMeasurement control;
  control.Type = 0;
  control.TimeStamp = 46000.6;
  control.TotalWeight = 21000;
  control.TotalError = 300;
  for (int w : {6000, 7600, 7400}) {
    TAxle a;
    a.Weight = w;
    a.Error = 100;
    control.Axles.push_back(a);
  }
  ASSERT_TRUE(control.Save());
  FDb.Execute("UPDATE journal SET measurement2_id = " + std::to_string(control.Id) + " WHERE id = " + std::to_string(id));
  TCalculation calc;
  calc.Spacing = {0, 3.4, 1.3};
  calc.AxleWeight = {6.0, 7.5, 7.25};
  calc.TotalWeight = 20.75;
  StoreCalculation(id, calc);
  ExpectGolden(id, "control_permit_documents");
}

TEST_F(TReportVariablesTest, SelectedRoadPartBandRowsAndPhotos) {
  const int id = Insert(5, 1, "automobile_id = 1, trailer_id = 2, route_id = 1, vtype = 'S11H111'");
  StoreCalculation(id, TwoPartCalculation(5));
  TDEJournal j;
  j.ForReport = true;
  ASSERT_TRUE(j.Load(id));
  j.RoutePartList.SetValue(1);
  TRecordingReporter reporter;
  TReportVariables vars(j, reporter);
  vars.BuildReportVariables();
  EXPECT_EQ(reporter.Get("ДОРУ_НОРМП"), reporter.Get("ДОР2_НОРМП"));
  EXPECT_EQ(reporter.Get("ДОРУ_НОРМ1"), Report::TValue(11.5));
  EXPECT_TRUE(reporter.Has("ДОР1_ПРЕВ2"));
  EXPECT_FALSE(reporter.Has("ДОР2_ПРЕВ2"));
  EXPECT_FALSE(reporter.Has("ДОРУ_ТАРИФ2"));
  EXPECT_EQ(reporter.Get("весп"), Report::TValue(99.0)) << "a script variable hides the fixed one";

  // The band: each row replaces the previous row's values and removes the overloads it lacks.
  std::vector<std::string> rows;
  for (vars.RoutePartsFirst(); !vars.RoutePartsEof(); vars.RoutePartsNext())
    rows.push_back(reporter.Get("ДОР_МАРШРУТ").ToText() + "/" + reporter.Get("ДОР_ПРЕВ2").ToText() + "/" +
                   reporter.Get("ДОР_СУМ").ToText());
  EXPECT_EQ(rows, (std::vector<std::string>{"М-4 до Каширы/0.5/3456.78", "Р-22//0"}));
  vars.SetRoutePartVariables("ДОР_", 2);  // past the calculation's parts: nothing changes
  EXPECT_EQ(reporter.Get("ДОР_МАРШРУТ").ToText(), "Р-22");

  // Photos reach documents through the picture callback, only when loaded.
  QImage picture(8, 8, QImage::Format_RGB32), untouched(3, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  j.Photos.SetBitmap(1, &picture);
  QImage a = untouched, b = untouched, other = untouched;
  vars.GetReportPicture("ФОТО_А", a);
  vars.GetReportPicture("ФОТО_Б", b);
  vars.GetReportPicture("ФОТО_В", other);
  EXPECT_EQ(a.size(), untouched.size()) << "photo 1 is not loaded";
  EXPECT_EQ(b.size(), picture.size());
  EXPECT_EQ(other.size(), untouched.size());
}

}  // namespace
