// The dictionary items of the database menu. One table holds two dictionaries for vehicles and
// for models: the kind is set on the entity before its browser lists anything.
#include "rlk/menu/DictionaryItems.h"

#include "database/entities/DEModel.h"
#include "database/entities/DEVehicle.h"
#include "database/entities/dictionaries/DEBrand.h"
#include "database/entities/dictionaries/DECargo.h"
#include "database/entities/dictionaries/DEContractor.h"
#include "database/entities/dictionaries/DECountry.h"
#include "database/entities/dictionaries/DEDriver.h"
#include "database/entities/dictionaries/DERegion.h"
#include "database/entities/dictionaries/DERoute.h"

namespace menu {

namespace {

// Gives the factory for a dictionary with a single kind. Each call of the returned function makes
// a fresh entity, so every browser that is opened gets its own.
template <class TEntity>
std::function<std::unique_ptr<TDatabaseEntity>()> Make() {
  return [] { return std::make_unique<TEntity>(); };
}

template <class TEntity>
std::function<std::unique_ptr<TDatabaseEntity>()> MakeOfKind(bool isTractor) {
  // isTractor is captured by value, so one TDEVehicle or TDEModel type yields either the tractor
  // or the trailer dictionary, depending on the row of the table.
  return [isTractor] {
    auto entity = std::make_unique<TEntity>();
    // The kind is set inside the factory, so no caller can receive a vehicle or model entity whose
    // kind is unset.
    entity->IsTractor.SetValue(isTractor);
    return entity;
  };
}

}  // namespace

const std::vector<TDictionaryItem>& DictionaryItems() {
  // The function-local static builds the table once, on the first call. The row order is the menu
  // order, and the tractor and trailer rows of one entity type stand side by side.
  static const std::vector<TDictionaryItem> items{
      {"TractorsMI", "Справочник тягачей", MakeOfKind<TDEVehicle>(true)},
      {"TrailersMI", "Справочник прицепов", MakeOfKind<TDEVehicle>(false)},
      {"TractorsModMI", "Справочник моделей тягачей", MakeOfKind<TDEModel>(true)},
      {"TrailersModMI", "Справочник моделей прицепов", MakeOfKind<TDEModel>(false)},
      {"BrandsMI", "Справочник марок", Make<TDEBrand>()},
      {"OwnersMI", "Справочник контрагентов", Make<TDEContractor>()},
      {"RoutesMI", "Справочник маршрутов", Make<TDERoute>()},
      {"DriversMI", "Справочник водителей", Make<TDEDriver>()},
      {"CargoesMI", "Справочник грузов", Make<TDECargo>()},
      {"CountryDictMI", "Справочник стран", Make<TDECountry>()},
      {"RegionDictMI", "Справочник субъектов РФ", Make<TDERegion>()},
  };
  return items;
}

}  // namespace menu
