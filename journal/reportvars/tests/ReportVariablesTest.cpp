// Report variables of journal records: golden dumps (name, kind, value in order) of fixture
// records of each kind loaded from a real database, the edge cases of the variable rules, the
// road-part band and the photo callback.
#include "journal/reportvars/ReportVariables.h"

#include <QImage>

#include <memory>

#include "core/StringTools.h"
#include "journal/reportvars/tests/VariablesFixture.h"

namespace {

// A record loaded for a document with its second road part selected, its variables built.
struct TSecondPartSelected {
  explicit TSecondPartSelected(int id) : Loaded((J.ForReport = true, J.Load(id))) {
    J.RoutePartList.SetValue(1);
    Vars = std::make_unique<TReportVariables>(J, Reporter);
    Vars->BuildReportVariables();
  }
  TDEJournal J;
  bool Loaded;
  TRecordingReporter Reporter;
  std::unique_ptr<TReportVariables> Vars;
};

// The golden records, made by the fixture's database.
class TGoldenRecordsTest : public TReportVariablesTest {
 protected:
  int DynamicWithTrailer();
  int StaticWithPermit();
  int ControlPermitDocuments();
};

int TGoldenRecordsTest::DynamicWithTrailer() {
  const int id = Insert(5, 1,
                        "automobile_id = 1, trailer_id = 2, condition_id = 10, freighter_id = 1, consignee_id = 2, "
                        "driver_id = 1, respondent = 2, route_id = 1, law_id = 2, trans_area_id = 2, cargo_id = 1, "
                        "violation_id = 1, compensation = 12345.67, violations = 'тонировка', comments = 'ночью', "
                        "gabarit_length = 16500, gabarit_width = 2550, gabarit_height = 4000, vtype = 'S11H111'");
  StoreCalculation(id, TwoPartCalculation(5));
  return id;
}

int TGoldenRecordsTest::StaticWithPermit() {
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
  return id;
}

int TGoldenRecordsTest::ControlPermitDocuments() {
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
  EXPECT_TRUE(control.Save());
  FDb.Execute("UPDATE journal SET measurement2_id = " + std::to_string(control.Id) + " WHERE id = " + std::to_string(id));
  TCalculation calc;
  calc.Spacing = {0, 3.4, 1.3};
  calc.AxleWeight = {6.0, 7.5, 7.25};
  calc.TotalWeight = 20.75;
  StoreCalculation(id, calc);
  return id;
}

TEST_F(TGoldenRecordsTest, DynamicWithTrailerAndTwoRoadParts) { ExpectGolden(DynamicWithTrailer(), "dynamic_trailer_two_parts"); }

TEST_F(TGoldenRecordsTest, StaticSingleVehicleWithPermit) { ExpectGolden(StaticWithPermit(), "static_single_permit"); }

TEST_F(TGoldenRecordsTest, DynamicWithStaticControlPermitAndDocuments) {
  ExpectGolden(ControlPermitDocuments(), "control_permit_documents");
}

// One loader over many records gives each record exactly the variables a fresh load gives,
// whatever record came before it; an id that does not load clears the reporter.
TEST_F(TGoldenRecordsTest, ALoaderReusedOverRecordsGivesEachItsOwnVariables) {
  const int trailer = DynamicWithTrailer(), permit = StaticWithPermit(), control = ControlPermitDocuments();
  FDb.Execute("INSERT INTO user (id, name, role_id, hash) VALUES (3, 'Сидоров С.С.', 1, '')");
  FDb.Execute("INSERT INTO session (id, begin_time, user_id) VALUES (7, '2024-03-01 08:00:00', 3)");
  const int bare = Insert(2, 1, "session_id = 7");  // another shift, another operator
  TRecordingReporter reused;
  TJournalVariablesLoader loader(reused);
  for (int id : {trailer, permit, control, bare, trailer, control, permit, bare, control, trailer, 999999, permit}) {
    SCOPED_TRACE(id);
    TRecordingReporter fresh;
    LoadJournalReportVariables(fresh, id);
    loader.Load(id);
    EXPECT_EQ(reused.Dump(), fresh.Dump());
    EXPECT_EQ(reused.Params.empty(), id == 999999);
    if (id == bare) {
      EXPECT_EQ(reused.Get("ОПЕРАТОР"), Report::TValue(std::string("Сидоров С.С.")));
    }
  }
}

// Records of several posts read through one loader each get their own post; a loader made after
// the post, the settings or a model changed sees the change.
TEST_F(TGoldenRecordsTest, ALoaderGivesEachRecordItsOwnPostAndANewLoaderSeesChanges) {
  FDb.Execute(
      "INSERT INTO location (id, name) VALUES (2, 'а/д Р-22, 12 км');"
      "INSERT INTO scales (id, name, sn) VALUES (3, 'ВА-20', '9012');"
      "INSERT INTO condition (id, scales, scales1, scales2, location) VALUES (11, 3, NULL, NULL, 2);");
  const int south = DynamicWithTrailer();  // the post of condition 10
  const int north = Insert(2, 1, "automobile_id = 1, condition_id = 11");
  const int nowhere = Insert(2, 1, "automobile_id = 3");
  struct TCase {
    int Id;
    std::string Location, Scales, Brand;
  };
  auto expect = [&](TJournalVariablesLoader& loader, TRecordingReporter& reporter, const TCase& c) {
    SCOPED_TRACE(c.Id);
    loader.Load(c.Id);
    EXPECT_EQ(reporter.Get("ДИСЛОКАЦИЯ"), Report::TValue(c.Location));
    if (c.Scales.empty())
      EXPECT_FALSE(reporter.Has("ВЕСЫ_НОМЕР"));
    else
      EXPECT_EQ(reporter.Get("ВЕСЫ_НОМЕР"), Report::TValue(c.Scales));
    EXPECT_EQ(reporter.Get("ТЯГАЧ_МАРКА"), Report::TValue(c.Brand));
  };
  const TCase before[] = {{south, "а/д М-4 «Дон», 45 км", "1234", "SCANIA"},
                          {north, "а/д Р-22, 12 км", "9012", "SCANIA"},
                          {nowhere, "", "", "КАМАЗ"}};
  TRecordingReporter reporter;
  {
    TJournalVariablesLoader loader(reporter);
    for (int round = 0; round < 2; ++round)
      for (const TCase& c : before) expect(loader, reporter, c);
    EXPECT_EQ(reporter.Get("ТТГ"), Report::TValue(1.5));
  }

  FDb.Execute(
      "UPDATE location SET name = 'а/д Р-22, 14 км' WHERE id = 2;"
      "UPDATE scales SET sn = '9013' WHERE id = 3;"
      "UPDATE vehicle_model SET brand = 'MAN' WHERE id = 1;");
  IniFile->WriteString("Recv", "Ttg", "2,5");
  const TCase after[] = {{north, "а/д Р-22, 14 км", "9013", "MAN"}, {south, "а/д М-4 «Дон», 45 км", "1234", "MAN"}};
  TJournalVariablesLoader loader(reporter);
  for (const TCase& c : after) expect(loader, reporter, c);
  EXPECT_EQ(reporter.Get("ТТГ"), Report::TValue(2.5));
}

// A document printed from a record gets the record's variables and walks its road parts as the
// band's rows; the variables live as long as the handle the hook returns.
TEST_F(TReportVariablesTest, ADocumentOfARecordGetsItsVariablesAndRoadPartRows) {
  const int id = Insert(5, 1, "automobile_id = 1, trailer_id = 2, route_id = 1, vtype = 'S11H111'");
  StoreCalculation(id, TwoPartCalculation(5));
  TDEJournal j;
  j.ForReport = true;
  ASSERT_TRUE(j.Load(id));
  TRecordingReporter reporter;
  TReportData data;
  std::shared_ptr<void> handle = PrepareDocumentVariables(j, reporter, data);
  ASSERT_TRUE(handle);
  EXPECT_TRUE(reporter.Has("КОЛИЧЕСТВО_ОСЕЙ"));
  ASSERT_TRUE(data.OnFirst && data.OnNext && data.OnEof && data.OnGetPicture);
  int rows = 0;
  for (data.OnFirst(); !data.OnEof() && rows < 10; data.OnNext()) {
    ++rows;
    EXPECT_TRUE(reporter.Has("ДОР_НОРМП")) << "row " << rows;
  }
  EXPECT_EQ(rows, 2) << "one band row per road part";
}

TEST_F(TReportVariablesTest, SelectedRoadPartBandRowsAndPhotos) {
  const int id = Insert(5, 1, "automobile_id = 1, trailer_id = 2, route_id = 1, vtype = 'S11H111'");
  StoreCalculation(id, TwoPartCalculation(5));
  TSecondPartSelected selected(id);
  ASSERT_TRUE(selected.Loaded);
  TDEJournal& j = selected.J;
  TRecordingReporter& reporter = selected.Reporter;
  TReportVariables& vars = *selected.Vars;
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

// A road part the calculation lacks (the route changed, or its norm unknown to the script) had no
// variables at all: its band row repeated the name, limits and harm of the part before it, and as
// the selected part the act called it «не выбран». It has its own name, and no limits or harm.
TEST_F(TReportVariablesTest, ARoadPartTheCalculationLacksHasItsOwnNameAndNoFigures) {
  const int id = Insert(5, 1, "automobile_id = 1, trailer_id = 2, route_id = 1, vtype = 'S11H111'");
  TCalculation calc = TwoPartCalculation(5);
  calc.RouteParts.pop_back();
  StoreCalculation(id, calc);
  TSecondPartSelected selected(id);
  ASSERT_TRUE(selected.Loaded);
  TRecordingReporter& reporter = selected.Reporter;
  TReportVariables& vars = *selected.Vars;
  EXPECT_EQ(reporter.Get("ДОРУ_МАРШРУТ").ToText(), "Р-22");
  EXPECT_EQ(reporter.Get("ДОР2_КМ"), Report::TValue(60.0));
  for (const char* name : {"ДОРУ_ДОПП", "ДОРУ_НОРМ1", "ДОРУ_СУМ", "ДОР2_ДОП1"}) EXPECT_FALSE(reporter.Has(name)) << name;
  std::vector<std::string> rows;
  for (vars.RoutePartsFirst(); !vars.RoutePartsEof(); vars.RoutePartsNext())
    rows.push_back(reporter.Get("ДОР_МАРШРУТ").ToText() + "/" + reporter.Get("ДОР_ДОП1").ToText() + "/" +
                   reporter.Get("ДОР_ПРЕВ2").ToText() + "/" + reporter.Get("ДОР_СУМ").ToText());
  EXPECT_EQ(rows, (std::vector<std::string>{"М-4 до Каширы/8/0.5/3456.78", "Р-22///"}));
}

}  // namespace

// The sum in words is printed on legal documents: the kopecks in words, single blanks, no blank
// around it, and a part that is zero said ("ноль копеек"), so that 0 reads as a sum too.
TEST_F(TReportVariablesTest, TheSumInWordsHasSingleBlanksAndSaysItsZeroParts) {
  struct Case {
    double sum;
    const char* words;        // СУММАПР
    const char* roubles;      // СУММАПР_РУБ
    const char* roubleWord;   // СУММАПР_РУБС
    const char* kopeckWords;  // СУММАПР_КОП
    const char* kopeckWord;   // СУММАПР_КОПС
  } cases[] = {
      {0.0, "ноль рублей ноль копеек", "ноль", "рублей", "ноль", "копеек"},
      {0.01, "ноль рублей одна копейка", "ноль", "рублей", "одна", "копейка"},
      {1.0, "один рубль ноль копеек", "один", "рубль", "ноль", "копеек"},
      {101.50, "сто один рубль пятьдесят копеек", "сто один", "рубль", "пятьдесят", "копеек"},
      {625.0, "шестьсот двадцать пять рублей ноль копеек", "шестьсот двадцать пять", "рублей", "ноль", "копеек"},
      {5125.0, "пять тысяч сто двадцать пять рублей ноль копеек", "пять тысяч сто двадцать пять", "рублей", "ноль",
       "копеек"},
      {12345.67, "двенадцать тысяч триста сорок пять рублей шестьдесят семь копеек",
       "двенадцать тысяч триста сорок пять", "рублей", "шестьдесят семь", "копеек"},
      {2000000.5, "два миллиона рублей пятьдесят копеек", "два миллиона", "рублей", "пятьдесят", "копеек"},
      {1999.999, "две тысячи рублей ноль копеек", "две тысячи", "рублей", "ноль", "копеек"},
      {999999999999.99,
       "девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто девять "
       "тысяч девятьсот девяносто девять рублей девяносто девять копеек",
       "девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто девять "
       "тысяч девятьсот девяносто девять",
       "рублей", "девяносто девять", "копеек"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const int id = Insert(3, 1, "compensation = " + StringTools::Format("%.3f", c.sum));
    TRecordingReporter reporter;
    LoadJournalReportVariables(reporter, id);
    EXPECT_EQ(reporter.Get("СУММАПР").ToText(), c.words);
    EXPECT_EQ(reporter.Get("СУММАПР_РУБ").ToText(), c.roubles);
    EXPECT_EQ(reporter.Get("СУММАПР_РУБС").ToText(), c.roubleWord);
    EXPECT_EQ(reporter.Get("СУММАПР_КОП").ToText(), c.kopeckWords);
    EXPECT_EQ(reporter.Get("СУММАПР_КОПС").ToText(), c.kopeckWord);
  }
}
