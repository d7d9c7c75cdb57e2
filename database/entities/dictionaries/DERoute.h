// The routes dictionary: a named list of road parts (length, road significance, pavement,
// road norm) with the structures and restrictions on the way, stored as JSON in the table
// route. Routes that journal records use are never changed in place: saving hides the old row
// and stores a new one, deleting hides. The journal asks whether every part's norm is known
// to the calculation script and whether an object on the way stops the vehicle.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <json/value.h>

#include "database/entities/DatabaseEntity.h"
#include "roadmap/RoadMapTypes.h"

class TDERoute : public TDatabaseEntity {
 public:
  // Lets the operator pick the vehicle's route on the road maps: true when a route was chosen
  // (it is then filled in), false leaves it untouched. The program installs the route view;
  // without one the map command chooses nothing.
  using TRouteChooser = std::function<bool(const RoadMap::TVehicleParams& vehicle, RoadMap::TRoute& route)>;
  static TRouteChooser ChooseRoute;

  // One road part: a group row with its own rows.
  class TPart : public TEditParamNode {
   public:
    TPart();
    TEditParamText Name;
    TEditParamNum Length;  // km
    TEditParamList Roadnorm;
    TEditParamList Significance;
    TEditParamList Pavement;
    TEditParamCmd DeleteCmd;
  };

  TDERoute();
  ~TDERoute() override;

  void Clear() override;
  void SetSearchText(const std::string& text) override;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  // "M-4, 120 км"; "" while the entity holds no record.
  std::string GetText() override;
  // A new route that keeps this one's vehicle parameters.
  std::unique_ptr<TDatabaseEntity> New() override;

  // The parts array as stored, from the rows now held.
  Json::Value PartsToJson() const;
  // Forbidden = some object on the route stops a vehicle with VehicleParams.
  void CheckRestrictions();
  // True when the calculation script computes the road norm of every part.
  bool HasKnownRoadnorms() const;

  TEditParamCmd MapCmd;
  TEditParamText Name;
  TEditParamNum TotalLength;  // not in the editor: the sum of the parts' lengths
  TEditParamNode PartsGroup;
  TEditParamCmd AddPartCmd;
  TEditParamInfo TotalRow;
  TEditParamNode ObjectsGroup;

  std::vector<std::unique_ptr<TPart>> Parts;  // in route order
  std::vector<RoadMap::TRoadObject> Objects;  // in route order
  RoadMap::TVehicleParams VehicleParams;
  bool Forbidden = false;

 private:
  // A part with the defaults of a new one, its handlers attached; not yet in the route.
  std::unique_ptr<TPart> NewPart();
  void AppendPart(std::unique_ptr<TPart> part);
  void RemoveAllParts();
  // Captions and texts of the parts, the total and the hint of the add command.
  void Renumber();
  void RebuildObjectRows();
  void AddPartCmdExecute();
  void DeletePartCmdExecute(TPart* part);
  void MapCmdExecute();
  Json::Value ObjectsToJson() const;
  void ReadParts(const Json::Value& parts);
  void ReadObjects(const Json::Value& objects);

  TEntityTable FTable;  // for the shared hide and delete rules; the columns are written here
  std::unique_ptr<TPart> FDeletedPart;  // its delete command may still be running
  std::vector<std::unique_ptr<TEditParamInfo>> FObjectRows;
};
