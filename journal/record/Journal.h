// One record of the journal: one vehicle that passed the post with its measurements, photos,
// vehicles, permits, route, parties, documents and calculation; the root of the record's
// editor tree; its calculation table. Every write runs in one savepoint, so a failure leaves
// the stored record as it was (the savepoint nests in the weighing station's transaction).
#pragma once

#include <functional>

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "database/entities/DEVehicle.h"
#include "database/entities/DatabaseEntity.h"
#include "database/entities/dictionaries/DEActions.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "database/entities/dictionaries/DECargo.h"
#include "database/entities/dictionaries/DEContractor.h"
#include "database/entities/dictionaries/DEDriver.h"
#include "database/entities/dictionaries/DELaw.h"
#include "database/entities/dictionaries/DERoute.h"
#include "database/entities/dictionaries/DEViolationType.h"
#include "journal/calc/RecordCalculation.h"
#include "journal/record/Doc.h"
#include "journal/record/Permit.h"
#include "journal/records/Measurement.h"
#include "journal/records/Photo.h"

class IReporter;
struct TReportData;
class TDESession;
struct TVehicleSchema;

class TDEJournal : public TDatabaseEntity {
 public:
  static constexpr const char* TimeFormat = "YYYY-MM-DD HH:NN:SS";
  // The calculator, the reporter and the open shift come from the installed WorkContext().
  // Sets the record's report variables on the reporter and the data's row and picture callbacks
  // before a document is made; what it returns must live until the document is made.
  using TDocumentVariables = std::function<std::shared_ptr<void>(TDEJournal&, IReporter&, TReportData&)>;
  static TDocumentVariables DocumentVariables;

  int Type = 1;
  TDateTime TimeStamp = 0;
  int AxleCount = 0;
  int ViolationScore = -1;
  std::string VehicleTypeCode;
  std::string LoadedTypeCode;
  TDEMeasurement FirstMeasurement;
  TDEMeasurement ControlMeasurement;
  TDEMeasurement* CurrentMeasurement = nullptr;  // not owned: one of the two, or null
  bool PermitIssuing = false;
  TPhoto Photos;
  TDEVehicle Automobile;
  TDEVehicle Trailer;
  TDEPermit PermitIn;
  TDEPermit PermitOut;
  TDERoute Route;
  Json::Value RouteParts = Json::Value(Json::arrayValue);  // the route's parts as the script reads them
  TDEContractor Owner, Freighter, Consignee;
  TDECargo Cargo;
  TDEDriver Driver;
  TDELaw Law;
  TDEActions Actions;
  TDEViolationType Violation;
  TDEAssistant Assistant, Assistant2;
  int ConditionId = 0;
  int SessionId = 0;  // a new record: the shift it was weighed in, 0: the shift open when it is stored
  double Compensation = 0;
  TCalculation Calculation;
  std::vector<std::unique_ptr<TDEDoc>> Docs;
  bool Editable = true;
  bool Loading = false;
  bool ForReport = false;
  bool NotCalculated = false;
  bool MeasuredPrepared = false;  // PrepareMeasured ran

  // Rows owned by the record.
  TEditParamNode AutomobileGroup, TrailerGroup, Gabarits, PrintNode;
  TEditParamNum Coupling;
  TEditParamList TransArea;
  TEditParamText Escort;
  TEditParamText OtherViolations;
  TEditParamText Comments;
  TEditParamList Respondent;
  TEditParamCmd CopyFreighterCmd;
  TEditParamList RoutePartList;
  TEditParamNum Width, Height, Length;

  TDEJournal();
  ~TDEJournal() override;

  void Clear() override;
  void SetDatabase(CppSQLite3DB* database) override;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  void Paint(QPainter& painter, const QRect& rect) override;
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TDEJournal>(); }

  // Deletes the records listed in tmp_selected with their measurements and photos, all or none.
  void DeleteSelected();
  // Calculates a newly weighed record as InsertMeasured stores it, so the vehicle is judged when
  // it is weighed, whether or not it can be stored yet; InsertMeasured then keeps that result.
  void PrepareMeasured();
  // Stores a newly weighed record and its calculation (made now unless PrepareMeasured made it);
  // Id becomes the new row.
  void InsertMeasured();
  // Attaches the control weighing held by this record to the stored record id.
  void AttachStaticControl(int id);
  void Calculate();
  void SetEditable(bool editable);
  void UpdateIssuedPermit();
  void FillRoutePartList();
  // The route gets the considered gross weight and the largest considered axle weight (t).
  void UpdateRouteWeights();
  // The route gets the vehicle's height, width and length (m) and checks its road objects.
  void OnDimensionsChanged();
  void OnVehicleChanged();
  void CopyFreighterToDriver();
  void LoadDocTemplates();
  void PrintDocument(TDEDoc& doc, bool preview);
  // The record's vehicle for the vehicle-schema windows (at most TVehicleSchema::MaxAxles axles).
  void GetVehicleSchema(TVehicleSchema& schema) const;
  // The stored form of the documents (the column docs).
  Json::Value DocsJson() const;
  // Axles of the vehicle's model; 0 without a model.
  static int ModelAxles(const TDEVehicle& vehicle);
  // Whether the script declares the road norm of every part of the route (true without calculator).
  bool RouteNormsKnown() const;
  // The calculation's route part selected by the part list, or null.
  const TCalculation::TRoutePart* SelectedPart() const;
  // Why the stored calculation has no route parts (limits, excess and harm): what the record
  // lacks, joined by ", "; empty when it has them or lacks nothing the record can name.
  std::string CalculationLacksText() const;

 private:
  void BuildEditTree();
  void LoadRow(int id);
  void LoadRoute(int id);
  void Refresh() { EditConfig.PictureChanged = 1; }
  void Rebuild() { EditConfig.RowsChanged = 1; }
  TCalcRecord MakeCalcRecord() const;
  void SaveDocsOnly();

  // The linked entities with the journal column that holds each one's id.
  std::vector<std::pair<TDatabaseEntity*, const char*>> LinkColumns();
};

// Draws the value in fixed format with the given decimals, one fewer while wider than width,
// left-aligned and clipped to (x, y, x + width, y + height).
class TGdiCanvas;
void DrawFittedNumber(TGdiCanvas& canvas, int x, int y, int width, int height, double value, int precision,
                      int decimals);
