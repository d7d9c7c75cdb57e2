// A process that weighs vehicles through the axle path and saves each with its photos is
// killed (SIGKILL) at random moments, 200 times, on one database file: afterwards the file is
// sound, every vehicle whose save returned is in the journal complete (measurement with its
// five axles, both photos, calculation), and no record is half-saved.
#include "journal/record/tests/JournalFixture.h"
#include "journal/record/tests/KillRounds.h"

namespace {

using VehicleSaveKillTest = TJournalFixture;

TEST_F(VehicleSaveKillTest, KilledWeighingLosesNoSavedVehicleAndLeavesNoHalfSavedRecord) {
  FDb.CloseFile();
  TKillRounds rounds(VEHICLE_SAVER, FFile, "vehicle-kill");
  ASSERT_EQ(rounds.Run(200), "");
  FDb.OpenFile(rounds.File(), false);
  EXPECT_EQ(FDb.ExecuteQuery("PRAGMA integrity_check").TextColumn(0), "ok");
  EXPECT_GT(rounds.Reported().size(), 0u);
  // Every reported record is there and complete.
  int lost = 0;
  for (int id : rounds.Reported()) lost += FDb.ExecuteScalar("SELECT count(*) FROM journal WHERE id = " + std::to_string(id)) != 1;
  EXPECT_EQ(lost, 0);
  // No record lacks a part, and no part lacks its record.
  const auto text = [this](const std::string& sql) { return FDb.ExecuteQuery(sql).TextColumn(0); };
  EXPECT_EQ(text("SELECT count(*) FROM journal j LEFT JOIN measurement m ON m.id = j.measurement1_id "
                "LEFT JOIN photo p1 ON p1.id = j.photo1_id LEFT JOIN photo p2 ON p2.id = j.photo2_id "
                "WHERE m.id IS NULL OR p1.id IS NULL OR p2.id IS NULL OR j.calculations IS NULL "
                "OR json_array_length(m.axle_weight) <> 5 OR json_array_length(m.axle_error) <> 5 "
                "OR m.type <> 1 OR m.speed <> 7 OR j.vtype <> '?5' OR length(p1.image) = 0"),
            "0");
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM measurement) = (SELECT count(*) FROM journal) AND "
                 "(SELECT count(*) FROM photo) = 2 * (SELECT count(*) FROM journal)"),
            "1");
  std::fprintf(stderr, "vehicle kill test: %zu saves reported, %d records stored, 0 lost\n", rounds.Reported().size(),
               FDb.ExecuteScalar("SELECT count(*) FROM journal"));
}

}  // namespace
