// The result of a record's calculation: considered weights, per route part the limits,
// overloads and tariffs of every axle and of the gross weight, the cost, and the script's
// variables. Also the stored form (the journal column calculations, as JSON).
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

class TCalculation {
 public:
  struct TItem {
    double Norm = 0;
    double Limit = 0;
    double Over = 0;         // t
    double OverPercent = 0;  // % of Limit, derived when read
    double Tariff = 0;       // roubles per 100 km
  };
  struct TRoutePart {
    std::vector<TItem> Axles;
    TItem TotalWeight;
    double Cost = 0;  // roubles
    int Flags = 0;    // bit 0: an axle has a tariff; bit 1: the gross weight has one
  };
  struct TVariable {
    std::string Name;
    double Value = 0;
  };

  std::string AxleGroups;
  // m, one entry fewer than axles: Spacing[i] is the gap from axle i to axle i + 1 (the
  // measurement and the drawings keep one spacing per axle, the gap before it, instead).
  std::vector<double> Spacing;
  std::vector<double> AxleWeight;  // considered, t
  double TotalWeight = 0;          // considered, t
  std::vector<TRoutePart> RouteParts;
  std::vector<TVariable> Variables;
  double TotalCost = 0;            // sum of the parts' Cost
  int ViolationFlags = 0;          // OR of the parts' Flags

  // Replaces the content with a stored object or a script result's "Calculations".
  void LoadJson(const Json::Value& value);
  // Writes the stored object into value (replacing it).
  void SaveJson(Json::Value& value) const;
  void Clear();
};
