// The journal record on a real database file: insert of a weighed vehicle with its
// calculation, load, save, control weighings and deletion, read back with the sqlite3 tool.
#include "journal/record/tests/JournalFixture.h"

namespace {

using TJournalRecordTest = TJournalFixture;

// With the second argument true, FixedResult is the calculator answer that the test expects to
// yield a compensation and a violation. The row should then carry type 3, session 1 and condition
// 4 from the fixture, and the time stamp and script id that FillWeighed sets.
TEST_F(TJournalRecordTest, InsertStoresTheRowItsMeasurementPhotosAndCalculation) {
  FCalculator.Result = FixedResult(5, true);
  const int id = InsertWeighed();
  ASSERT_GT(id, 0);
  // The sqlite3 tool joins the columns of a row with '|', so the expected string lists the nine
  // selected columns in the order of the query.
  EXPECT_EQ(Sql("SELECT vtype, type, time_stamp, axle_count, session_id, condition_id, script_id, direction, "
                "trans_area_id FROM journal WHERE id = " + std::to_string(id)),
            "1-1.T3|3|2025-12-09 12:00:00|5|1|4|7|0|1");
  // On a first weighing, the current measurement_id and measurement1_id point to the same row, and
  // the control slot measurement2_id stays NULL. sqlite prints 1 for each true comparison.
  EXPECT_EQ(Sql("SELECT measurement_id = measurement1_id, measurement2_id IS NULL, photo1_id IS NOT NULL, "
                "photo2_id IS NOT NULL FROM journal"),
            "1|1|1|1");
  // The axle weights are stored as JSON text with one entry per axle, five here as InsertWeighed
  // asks.
  EXPECT_EQ(Sql("SELECT axle_weight FROM measurement m JOIN journal j ON j.measurement1_id = m.id"),
            "[8000,8100,8200,8300,8400]");
  // Each of the two photo columns has its own row in photo.
  EXPECT_EQ(Sql("SELECT count(*) FROM photo"), "2");
  // The calculation is stored at once, with compensation and violation of the route part.
  EXPECT_EQ(Sql("SELECT json_extract(calculations, '$.TotalWeight'), compensation, violation_id FROM journal"),
            "40.0|1234.5|1");
  // When a compensation is stored, violation_score stays NULL, and nothing is written yet for the
  // permit or the documents.
  EXPECT_EQ(Sql("SELECT violation_score IS NULL, permit_in IS NULL, docs IS NULL FROM journal"), "1|1|1");
}

// The fixture's calculator answer FixedResult(5, false) gives a score of 100 instead of a
// compensation and a violation. Without photos, photo1_id stays NULL, and the calculation JSON
// still holds all five axle weights.
TEST_F(TJournalRecordTest, InsertWithoutRoutePartsStoresScoreAndCalculationOnly) {
  const int id = InsertWeighed(5, false);
  EXPECT_EQ(Sql("SELECT violation_score, compensation IS NULL, violation_id IS NULL, photo1_id IS NULL, "
                "json_array_length(calculations, '$.AxleWeight') FROM journal WHERE id = " + std::to_string(id)),
            "100|1|1|1|5");
}

// The trigger aborts the journal insert. The measurement and photo rows written for the record
// must vanish with it, so the three counts add up to 0, and the record's Id goes back to 0.
TEST_F(TJournalRecordTest, AFailedInsertLeavesNothingBehind) {
  FDb.Execute("CREATE TRIGGER refuse BEFORE INSERT ON journal BEGIN SELECT RAISE(ABORT, 'refused'); END");
  TDEJournal j;
  FillWeighed(j, 3, 46000.5, true);
  EXPECT_THROW(j.InsertMeasured(), std::exception);
  EXPECT_EQ(j.Id, 0);
  EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM measurement) + (SELECT count(*) FROM photo) + "
                "(SELECT count(*) FROM journal)"),
            "0");
}

// Law 9 is inserted so that j.Law.Load(9) finds a row. The record was inserted with the score
// variant, so a later Calculate with the compensation variant must not overwrite the stored score
// of 100.
TEST_F(TJournalRecordTest, LoadSaveRoundTripKeepsTheScoreAndWritesEveryColumn) {
  const int id = InsertWeighed();
  FDb.Execute("INSERT INTO law (id, name) VALUES (9, 'закон')");
  TDEJournal j;
  // A loaded weighed record is editable, shows its first measurement, is not in permit-issuing
  // mode, and sizes PermitIn to its five axles.
  ASSERT_TRUE(j.Load(id));
  EXPECT_TRUE(j.Editable);
  EXPECT_EQ(j.CurrentMeasurement, &j.FirstMeasurement);
  EXPECT_FALSE(j.PermitIssuing);
  EXPECT_EQ(j.Automobile.RegNumber.Value, "A123BC77");
  EXPECT_EQ(j.Photos.Count, 2);
  EXPECT_EQ(j.PermitIn.AxleCount(), 5);
  EXPECT_EQ(j.PermitOut.Caption, "разрешение (выдача)");
  j.Comments.SetValue("заметка");
  j.Width.SetValue(2550);
  j.Respondent.SetValue(2);
  j.Law.Load(9);
  FCalculator.Result = FixedResult(5, true);
  j.Calculate();
  // An empty permit object is loaded before the filled one; the stored permit_in is expected to
  // carry only the later Sn of 17.
  j.PermitIn.LoadJson(Json::Value(Json::objectValue));
  Json::Value permit(Json::objectValue);
  permit["Sn"] = "17";
  permit["TotalWeight"] = 44;
  j.PermitIn.LoadJson(permit);
  ASSERT_TRUE(j.Save());
  // The trailing empty field is permit_out. Type stays 3, and the score of 100 from the insert
  // sits next to the compensation 1234.5 and violation 1 from the new calculation.
  EXPECT_EQ(Sql("SELECT type, violation_score, comments, gabarit_width, respondent, law_id, compensation, "
                "violation_id, json_extract(permit_in, '$.Sn'), permit_out FROM journal"),
            "3|100|заметка|2550|2|9|1234.5|1|17|");
  // permit_out stays empty (the database layer binds an empty object as NULL) while the record
  // is weighed: its rows only show the considered loads.
  TDEJournal back;
  // A fresh record reads back what Save wrote. Its PermitOut rows are expected to show values
  // while staying disabled, because the record is weighed.
  ASSERT_TRUE(back.Load(id));
  EXPECT_EQ(back.Comments.Value, "заметка");
  EXPECT_EQ(back.PermitIn.Sn.Value, "17");
  EXPECT_DOUBLE_EQ(back.Compensation, 1234.5);
  EXPECT_DOUBLE_EQ(back.PermitOut.AxleWeights[1]->Value, 8.0);
  EXPECT_FALSE(back.PermitOut.AxleWeights[1]->Enabled);
}

// Loading a missing id (4711 here) must return false and reset every field to its empty state,
// even after a successful load and an edit. The defaults are type 1, score -1, no axles, no
// measurement, and a null violation.
TEST_F(TJournalRecordTest, LoadOfAMissingIdReturnsFalseAndLeavesTheRecordCleared) {
  FCalculator.Result = FixedResult(5, true);
  const int id = InsertWeighed();
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  j.Comments.SetValue("x");
  ASSERT_GT(j.Compensation, 0);
  EXPECT_FALSE(j.Load(4711));
  EXPECT_EQ(j.Id, 0);
  EXPECT_TRUE(j.Comments.Value.empty());
  EXPECT_EQ(j.Compensation, 0);
  EXPECT_EQ(j.Type, 1);
  EXPECT_EQ(j.ViolationScore, -1);
  EXPECT_EQ(j.AxleCount, 0);
  EXPECT_TRUE(j.Calculation.AxleWeight.empty());
  EXPECT_EQ(j.CurrentMeasurement, nullptr);
  EXPECT_TRUE(j.Violation.IsNull);
  EXPECT_TRUE(j.Automobile.RegNumber.Value.empty());
  EXPECT_EQ(j.Photos.Count, 0);
  // With Id back at 0, Save refuses to write.
  EXPECT_FALSE(j.Save());
}

// This row is written without any measurement or photo columns, so the load puts the record into
// permit-issuing mode. PermitIn is hidden, and PermitOut is editable and filled from permit_out.
// The sum flag is on because 6 + 7 + 8 = 21 matches TotalWeight.
TEST_F(TJournalRecordTest, ARecordWithoutMeasurementIsInPermitIssuingMode) {
  FDb.Execute("INSERT INTO journal (id, type, axle_count, time_stamp, permit_out) VALUES "
              "(5, 1, 3, '2025-01-02 03:04:05', '{\"AxleWeight\":[6,7,8],\"TotalWeight\":21}')");
  TDEJournal j;
  ASSERT_TRUE(j.Load(5));
  EXPECT_TRUE(j.PermitIssuing);
  EXPECT_FALSE(j.PermitIn.Visible);
  EXPECT_EQ(j.PermitOut.Caption, "разрешение (расчёт)");
  EXPECT_TRUE(j.PermitOut.AxleWeights[0]->Enabled);
  EXPECT_DOUBLE_EQ(j.PermitOut.AxleWeights[2]->Value, 8.0);
  EXPECT_TRUE(j.PermitOut.SumFlag.Value);
}

// Each insert adds one measurement and two photos. Attaching a photo-less control weighing to
// `gone` adds a third measurement, so deleting `gone` must remove both of its measurements and its
// two photos, leaving 1 and 2 behind.
TEST_F(TJournalRecordTest, DeleteRemovesTheRowWithItsMeasurementsAndPhotos) {
  const int keep = InsertWeighed();
  const int gone = InsertWeighed();
  TDEJournal control;
  FillWeighed(control, 5, 46000.6, false);
  // A control weighing is made current and takes the first weighing's axles before it is attached.
  control.CurrentMeasurement = &control.ControlMeasurement;
  control.ControlMeasurement.Axles = control.FirstMeasurement.Axles;
  control.AttachStaticControl(gone);
  EXPECT_EQ(Count("measurement"), 3);
  TDEJournal j;
  EXPECT_TRUE(j.Delete(gone));
  EXPECT_EQ(Sql("SELECT group_concat(id) FROM journal"), std::to_string(keep));
  EXPECT_EQ(Count("measurement"), 1);
  EXPECT_EQ(Count("photo"), 2);
}

// tmp_selected lives in the in-memory database that the fixture attaches. The trigger aborts the
// journal delete, and the measurement and photo deletes must roll back with it, so the counts stay
// 2|2|4.
TEST_F(TJournalRecordTest, DeleteSelectedIsAllOrNothing) {
  const int a = InsertWeighed();
  const int b = InsertWeighed();
  FDb.Execute("INSERT INTO tmp_selected (id) VALUES (" + std::to_string(a) + "), (" + std::to_string(b) + ")");
  FDb.Execute("CREATE TRIGGER refuse BEFORE DELETE ON journal BEGIN SELECT RAISE(ABORT, 'refused'); END");
  TDEJournal j;
  EXPECT_THROW(j.DeleteSelected(), std::exception);
  EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM journal), (SELECT count(*) FROM measurement), "
                "(SELECT count(*) FROM photo)"),
            "2|2|4");
  // Once the trigger is dropped, the same call must empty all three tables.
  FDb.Execute("DROP TRIGGER refuse");
  j.DeleteSelected();
  EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM journal), (SELECT count(*) FROM measurement), "
                "(SELECT count(*) FROM photo)"),
            "0|0|0");
}

// In both cases the photo table keeps two rows: a control weighing without photos leaves the old
// ids in place, and one with photos swaps in new ids. The current measurement moves to
// measurement2_id, while the stored calculation stays at 40.0 despite the control's total of
// 41000.
TEST_F(TJournalRecordTest, AttachingAControlWeighingReplacesPhotosOnlyWhenItHasSome) {
  struct Case {
    const char* name;
    bool photos;
    const char* photoRows;  // photo rows left in the table
    bool sameIds;           // the record keeps its old photo ids
  } cases[] = {{"without photos", false, "2", true}, {"with photos", true, "2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty tables, so the counts and ids reflect that case alone.
    FDb.Execute("DELETE FROM journal; DELETE FROM photo; DELETE FROM measurement");
    const int id = InsertWeighed();
    const std::string oldIds = Sql("SELECT photo1_id || ',' || photo2_id FROM journal");
    TDEJournal control;
    FillWeighed(control, 5, 46000.7, c.photos);
    control.Automobile.RegNumber.Clear();
    control.CurrentMeasurement = &control.ControlMeasurement;
    control.ControlMeasurement.Type = 0;
    control.ControlMeasurement.Axles = control.FirstMeasurement.Axles;
    control.ControlMeasurement.TotalWeight = 41000;
    control.AttachStaticControl(id);
    EXPECT_EQ(Sql("SELECT count(*) FROM photo"), c.photoRows);
    EXPECT_EQ(Sql("SELECT photo1_id || ',' || photo2_id FROM journal") == oldIds, c.sameIds);
    EXPECT_EQ(Sql("SELECT measurement_id = measurement2_id, measurement1_id <> measurement2_id FROM journal"), "1|1");
    EXPECT_EQ(control.CurrentMeasurement, &control.ControlMeasurement);
    EXPECT_EQ(control.CurrentMeasurement->TotalWeight, 41000);
    EXPECT_EQ(Sql("SELECT json_extract(calculations, '$.TotalWeight') FROM journal"), "40.0");
  }
}

// In the expected codes, a leading A stands for the automobile model's TypeCode and a trailing T
// for the trailer's. A two-axle model on five axles should give its code followed by ?3. A
// six-axle model on a five-axle record should be dropped, fall back to LoadedTypeCode and hide the
// trailer group. Two axles plus a three-axle trailer should give the two codes joined.
TEST_F(TJournalRecordTest, VehicleFittingAndTypeCode) {
  FDb.Execute("INSERT INTO vehicle_model (id, vtype, axle_count, class_id, name) VALUES "
              "(1, '1-1', 2, 101, 'two'), (2, '1-2.T3', 6, 102, 'six'), (3, '.P3', 3, 201, 'trailer three')");
  FDb.Execute("INSERT INTO vehicle (id, model_id, reg_number, hidden) VALUES (11, 1, 'A1', 0), (12, 2, 'A2', 0), "
              "(13, 3, 'T3', 0)");
  struct Case {
    const char* name;
    int automobile, trailer;
    const char* code;
    bool trailerShown, automobileKept;
  } cases[] = {
      {"two-axle model on five axles", 11, 0, "A?3", true, true},
      {"model larger than the record", 12, 0, "loaded", false, false},
      {"two plus a three-axle trailer", 11, 13, "AT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEJournal j;
    j.AxleCount = 5;
    j.LoadedTypeCode = "loaded";
    // Loading stops the two Load calls from each firing the change handling; OnVehicleChanged then
    // runs once by hand.
    j.Loading = true;  // as the editor does: the choice is made, then its change runs once
    j.Automobile.Load(c.automobile);
    if (c.trailer) j.Trailer.Load(c.trailer);
    std::string expected = c.code;
    // The replacement reads TypeCode after Load, so the expectation follows whatever the model row
    // provides.
    if (expected[0] == 'A') expected.replace(0, 1, j.Automobile.Model.TypeCode);
    if (expected.back() == 'T') expected.replace(expected.size() - 1, 1, j.Trailer.Model.TypeCode);
    j.Loading = false;
    j.OnVehicleChanged();
    EXPECT_EQ(j.VehicleTypeCode, expected);
    EXPECT_EQ(j.TrailerGroup.Visible, c.trailerShown);
    EXPECT_EQ(!j.Automobile.IsNull, c.automobileKept);
  }
}

// A loaded record's coupling row shows the gap after the motor vehicle's last axle (entry 1 of the
// stored gaps for a two-axle tractor), and the calculation run by the load takes it as such.
TEST_F(TJournalRecordTest, TheCouplingRowTakesTheGapAfterTheMotorVehiclesLastAxle) {
  // There are four gaps for five axles. For the two-axle tractor, the coupling is gap index 2 - 1
  // = 1, the 7.0, while 3.56 lies between the tractor's own axles.
  FCalculator.Result = FixedResult(5, false);
  Json::Value gaps(Json::arrayValue);
  for (double gap : {3.56, 7.0, 1.29, 1.31}) gaps.append(gap);
  FCalculator.Result["Calculations"]["Spacing"] = gaps;
  const int id = InsertWeighed();
  FDb.Execute("INSERT INTO vehicle_model (id, vtype, axle_count, class_id, name) VALUES (1, '1-1', 2, 102, 'tractor')");
  FDb.Execute("INSERT INTO vehicle (id, model_id, reg_number, hidden) VALUES (11, 1, 'A1', 0)");
  // The vehicle is linked by a direct update, so it is the load, not the insert, that meets the
  // model.
  FDb.Execute("UPDATE journal SET automobile_id = 11 WHERE id = " + std::to_string(id));
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  ASSERT_EQ(TDEJournal::ModelAxles(j.Automobile), 2);
  EXPECT_FALSE(j.Coupling.IsNull);
  EXPECT_DOUBLE_EQ(j.Coupling.Value, 7.0);
  // LastInput is the input of the calculation run during the load; its Spacing[1] must carry the
  // coupling value of 7.0.
  ASSERT_TRUE(FCalculator.LastInput["Spacing"].isArray());
  EXPECT_DOUBLE_EQ(FCalculator.LastInput["Spacing"][1].asDouble(), 7.0);
}

// With Fail set, Calculate marks NotCalculated and leaves the previous results in place.
TEST_F(TJournalRecordTest, AFailingCalculationKeepsTheResultsAndMarksTheRecord) {
  const int id = InsertWeighed();
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  const double before = j.Calculation.TotalWeight;
  FCalculator.Fail = true;
  j.Calculate();
  EXPECT_TRUE(j.NotCalculated);
  EXPECT_EQ(j.Calculation.TotalWeight, before);
}

}  // namespace

namespace {

// Type 4 marks a documented record. A compensation of 777 differs from the calculator's 1234.5, so
// the loaded value shows whether a recalculation ran. With BlockPrinted on, the record stays
// locked and keeps 777; with it off, it recalculates. The route part list stays enabled either
// way.
TEST_F(TJournalRecordTest, ADocumentedRecordLoadsLockedWithItsStoredCalculation) {
  FCalculator.Result = FixedResult(5, true);
  const int id = InsertWeighed();
  FDb.Execute("UPDATE journal SET type = 4, compensation = 777 WHERE id = " + std::to_string(id));
  struct Case {
    const char* name;
    bool blockPrinted;
    bool editable;
    double compensation;
  } cases[] = {{"BlockPrinted on", true, false, 777}, {"BlockPrinted off", false, true, 1234.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile->WriteBool("config", "BlockPrinted", c.blockPrinted);
    // The call count is taken before each load, so the check sees only the calculations that load
    // ran.
    const int calls = FCalculator.Calls;
    TDEJournal j;
    ASSERT_TRUE(j.Load(id));
    EXPECT_EQ(j.Editable, c.editable);
    EXPECT_EQ(FCalculator.Calls > calls, c.editable) << "a locked record is not recalculated";
    EXPECT_DOUBLE_EQ(j.Compensation, c.compensation);
    EXPECT_EQ(j.Comments.Enabled, c.editable);
    EXPECT_EQ(j.Owner.Enabled, c.editable);
    EXPECT_TRUE(j.RoutePartList.Enabled);
  }
}

// Route 1 uses only road norm 1, which the fixture declares. Route 2 also uses norm 9, which is
// not declared. NotifyListeners runs the record's reaction by hand after each Load: route 2 is
// marked invalid, its two parts are listed with the selection at 0, and switching back to route 1
// clears the mark.
TEST_F(TJournalRecordTest, ARouteWithAnUndeclaredRoadNormIsMarkedInvalid) {
  FDb.Execute("INSERT INTO route (id, name, parts) VALUES (1, 'a', '[{\"Roadnorm\":1,\"Km\":5,\"Name\":\"p1\"}]'), "
              "(2, 'b', '[{\"Roadnorm\":1,\"Name\":\"p1\"},{\"Roadnorm\":9,\"Name\":\"p2\"}]')");
  const int id = InsertWeighed();
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  j.Route.Load(2);
  j.Route.NotifyListeners();
  EXPECT_TRUE(j.Route.Invalid);
  ASSERT_EQ(j.RoutePartList.Items.size(), 2u);
  EXPECT_EQ(j.RoutePartList.Value, 0);
  j.Route.Load(1);
  j.Route.NotifyListeners();
  EXPECT_FALSE(j.Route.Invalid);
}

}  // namespace

namespace {

// A control weighing for a missing record must throw with a message naming the id and store no
// measurement or photo.
TEST_F(TJournalRecordTest, AControlWeighingOfAMissingRecordIsRefusedAndStoresNothing) {
  TDEJournal control;
  FillWeighed(control, 5, 46000.7, true);
  control.CurrentMeasurement = &control.ControlMeasurement;
  control.ControlMeasurement.Axles = control.FirstMeasurement.Axles;
  std::string said;
  // The message is kept so that a failed check can print it.
  try {
    control.AttachStaticControl(4711);
  } catch (const std::exception& e) {
    said = e.what();
  }
  // the operator reads it in the error box
  EXPECT_NE(said.find("Запись журнала 4711 не найдена: контрольное взвешивание не сохранено"), std::string::npos) << said;
  EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM measurement) + (SELECT count(*) FROM photo)"), "0");
}

}  // namespace
