// The dictionary of vehicle models (table vehicle_model): brand, name, class and the axle
// scheme the limit calculation needs. One table holds two dictionaries, motor vehicles and
// tractors (class below 200) and trailers (200 and above); the owner sets IsTractor right
// after construction. Models that vehicles use are versioned: saving one hides the old row
// and inserts a new one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "database/entities/DatabaseEntity.h"
#include "database/entities/ModelAxle.h"
#include "database/entities/dictionaries/DEBrand.h"

class TDEModel : public TDatabaseEntity {
 public:
  TDEModel();

  // Clear, Load, Save, Delete, RemoveAll, OpenList: the vehicle_model rules; Save refuses a
  // duplicate with "наименование не уникально" and writes nothing then.
  void Clear() override;
  void SetDatabase(CppSQLite3DB* database) override;
  void SetSearchText(const std::string& text) override;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  bool RemoveAll() override;
  void OpenList(TDBCursor& cursor) override;
  // The editor picture: the side view of the model from its type code and axle rows.
  void Paint(QPainter& painter, const QRect& rect) override;
  // "brand model", trimmed.
  std::string GetText() override;
  // A cleared model of this kind with this axle-count range.
  std::unique_ptr<TDatabaseEntity> New() override;

  // The print name trimmed, or the trimmed model name when that is empty.
  std::string GetPrintName() const;
  // Some of the used axles has air suspension.
  bool HasAirSuspension() const;
  // The axles in use: AxleCount truncated and bounded to the drawable 0..9, so a damaged
  // count never indexes or allocates past that.
  int AxleRowCount() const;
  // TypeCode from the class and the joints of the used axles.
  void RebuildTypeCode();

  // Where Save takes the author from: the post code and the text of the shift's user. Set
  // by the program's core once they exist; unset parts give empty texts.
  static std::function<std::string()> PostCodeSource;
  static std::function<std::string()> ShiftUserSource;
  // The author a model saved now gets: "post code : user".
  static std::string CurrentAuthor();

  std::vector<std::unique_ptr<TModelAxle>> Axles;  // only grows; see AxleRowCount
  TDEBrand Brand;                 // picks the brand; the model stores its name
  TEditParamText Vin;
  TEditParamText Name;
  TEditParamNum AxleCount;
  TEditParamNum SpecialLength;    // mm, to or from the coupling by class
  TEditParamInfo HitchNote;
  TEditParamNum CurbWeight;       // kg
  TEditParamBool Before1995;
  TEditParamBool Container;
  TEditParamText PrintName;
  TEditParamNode WheelsGroup;
  TEditParamNode AirSuspensionGroup;
  TEditParamNode UnloadGroup;
  TEditParamNode SpacingGroup;
  TEditParamNode JoinsGroup;
  TEditParamList Class;
  TEditParamBool IsTractor;       // the kind; not shown
  int ClassId = 0;
  std::string TypeCode;
  std::string Author;
  TDateTime ModifyDate = 0;
  int AxleFilter = 0;             // 0 = every axle count listed
  bool NameOnlyUnique = true;     // false: only a model equal in every compared column is a duplicate

 private:
  void OnKindChanged();
  void OnClassChanged();
  void OnAxleCountChanged();
  void OnJoinedChanged();
  void OnAxleValueChanged();
  void SetUpAxleRows(int index);
  void ReadAxles(const Json::Value& axles, const Json::Value& spacing);
  Json::Value AxlesJson() const;
  Json::Value SpacingJson() const;
  // Binds the columns the uniqueness check, the update and the insert share.
  void BindCompared(TDBCursor& cursor, const Json::Value& axles, const Json::Value& spacing) const;
  bool IsDuplicate(const Json::Value& axles, const Json::Value& spacing) const;
  void Write(const Json::Value& axles, const Json::Value& spacing);
  int ExecById(const char* sql, int id) const;
  std::string KindFilter() const;
};
