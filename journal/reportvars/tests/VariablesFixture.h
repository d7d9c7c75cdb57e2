// The report-variable tests' world: the journal record fixture plus dictionaries, a post
// condition with scales, vehicles with models, a route of two road parts and two document
// templates; records weighed, stored with a chosen calculation and loaded back.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "database/DBCursor.h"
#include "journal/record/tests/JournalFixture.h"
#include "journal/reports/IReporter.h"
#include "journal/reportvars/tests/RecordingReporter.h"
#include "platform/Text1251.h"

// The file is read as raw bytes; a missing file gives an empty string, so the golden check fails
// and prints the dump.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TReportVariablesTest : public TJournalFixture {
 protected:
  // The shared world: options and ini values the variables read (Ttg "1,5" with a decimal comma),
  // two road norms, and database rows for one post condition (10) with two scales at location 1,
  // contractors, a driver, cargo, three models with their vehicles and route 1 of two parts.
  void SetUp() override {
    // The base fixture runs first, so the database and ini objects exist before they are filled.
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
    // Every record is weighed with the given axle count at the same time stamp, 46000.5.
    FillWeighed(j, axles, 46000.5, false);
    j.FirstMeasurement.Type = measurementType;
    // A type 0 measurement is given speed 0.
    if (measurementType == 0) j.FirstMeasurement.Speed = 0;
    // Axle errors rise by 10 from 50, e.g. three axles give 50, 60, 70.
    for (int i = 0; i < axles; ++i) j.FirstMeasurement.Axles[i].Error = 50 + 10 * i;
    // The insert runs inside its own transaction.
    FDb.Execute("BEGIN");
    j.InsertMeasured();
    FDb.Execute("COMMIT");
    // columns is an SQL fragment pasted verbatim into the update, applied only after the insert so
    // the given fields override the weighed record.
    if (!columns.empty()) FDb.Execute("UPDATE journal SET " + columns + " WHERE id = " + std::to_string(j.Id));
    return j.Id;
  }

  // The calculation is saved as JSON and bound to the record's calculations column.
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

  // For five axles, spacings are 0, 3.3, 3.4, 3.5, 3.6 and weights 8.0, 8.25, 8.5, 8.75, 9.0.
  static TCalculation TwoPartCalculation(int axles) {
    TCalculation calc;
    calc.AxleGroups = "S11H3";
    for (int i = 0; i < axles; ++i) {
      calc.Spacing.push_back(i == 0 ? 0.0 : 3.2 + i * 0.1);
      calc.AxleWeight.push_back(8.0 + i * 0.25);
    }
    calc.TotalWeight = 42.5;
    // Part 0 has norm 10, limit 8, overload 0.5 on axle 1 at tariff 1200, total overload 2.5 and
    // cost 3456.78; part 1 has norm 11.5, limit 9 and no overload or cost.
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
    // Script variables go into the record too; "весп" = 99 lets a test see a script variable hide
    // the fixed one.
    calc.Variables = {{"КОЭФ_СЕЗОН", 1.25}, {"весп", 99.0}};
    return calc;
  }
};
