// The post condition (table condition): the scales in use (the scales as a whole and its
// platforms 1 and 2, entries of the verification journal) and the location of the post, with
// the post's code from the one-row table settings. A condition row is never changed: every save
// inserts a new row (so journal records keep what they were weighed with) and deletes the
// previous one only when no journal record uses it. Read the new Id after a save.
#pragma once

#include "database/entities/DEScales.h"
#include "database/entities/dictionaries/DELocation.h"

class TDECondition : public TDatabaseEntity {
 public:
  TDECondition();

  TDEScales Scales;   // loaded and saved, not edited here
  TDEScales Scales1;  // platform 1
  TDEScales Scales2;  // platform 2
  TDELocation Location;
  TEditParamText PostCode;     // settings.rlk_code
  std::string ReportedName;    // what the scales last reported through SetConnectedScales
  std::string ReportedSerial1;
  std::string ReportedSerial2;

  // The four embedded entities; PostCode and the reported texts stay.
  void Clear() override;
  void SetDatabase(CppSQLite3DB* database) override;
  bool Load(int id) override;
  bool Save() override;
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDECondition>(); }

  // A platform is bound and every bound platform has complete verification data.
  bool IsScalesInfoComplete() const;
  // Binds the platforms to the journal entries of the reported serials and saves the condition
  // when either changed; returns whether either did.
  bool UpdateScales();
  // The scales connected: keeps the reported name and serials (0 = none; equal serials count
  // once; with none the name stands for serial 1) and updates the platforms.
  bool SetConnectedScales(const std::string& scalesName, int serial1, int serial2);
  // GetText of each bound platform, each followed by "\n".
  std::string GetScalesText();
};
