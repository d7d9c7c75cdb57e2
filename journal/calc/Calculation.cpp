#include "journal/calc/Calculation.h"

#include <cmath>

namespace {

double Number(const Json::Value& object, const char* name) {
  if (!object.isObject()) return 0;
  const Json::Value* v = object.find(name, name + std::char_traits<char>::length(name));
  return v && v->isNumeric() ? v->asDouble() : 0;
}

double Rounded(double value, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

TCalculation::TItem ReadItem(const Json::Value& v) {
  TCalculation::TItem item;
  item.Norm = Number(v, "Norm");
  item.Limit = Number(v, "Limit");
  item.Over = Number(v, "Over");
  item.Tariff = Number(v, "Tariff");
  item.OverPercent = item.Limit > 0 ? item.Over * 100.0 / item.Limit : 0;
  return item;
}

Json::Value WriteItem(const TCalculation::TItem& item) {
  Json::Value v(Json::objectValue);
  v["Norm"] = Rounded(item.Norm, 4);
  v["Limit"] = Rounded(item.Limit, 4);
  if (item.Over > 0) v["Over"] = Rounded(item.Over, 4);
  if (item.Tariff > 0) v["Tariff"] = item.Tariff;
  return v;
}

std::vector<double> Numbers(const Json::Value& array) {
  std::vector<double> out;
  if (!array.isArray()) return out;
  for (const Json::Value& v : array) out.push_back(v.isNumeric() ? v.asDouble() : 0);
  return out;
}

Json::Value NumberArray(const std::vector<double>& values) {
  Json::Value out(Json::arrayValue);
  for (double v : values) out.append(v);
  return out;
}

}  // namespace

void TCalculation::Clear() { *this = TCalculation(); }

void TCalculation::LoadJson(const Json::Value& value) {
  Clear();
  if (!value.isObject()) return;
  const Json::Value& groups = value["AxleGroups"];
  if (groups.isString()) AxleGroups = groups.asString();
  Spacing = Numbers(value["Spacing"]);
  AxleWeight = Numbers(value["AxleWeight"]);
  TotalWeight = Number(value, "TotalWeight");
  const Json::Value& parts = value["RouteParts"];
  if (parts.isArray())
    for (const Json::Value& p : parts) {
      TRoutePart part;
      if (p.isObject()) {
        const Json::Value& axles = p["Axles"];
        if (axles.isArray())
          for (const Json::Value& a : axles) part.Axles.push_back(ReadItem(a));
        part.TotalWeight = ReadItem(p["TotalWeight"]);
        part.Cost = Number(p, "Cost");
      }
      for (const TItem& a : part.Axles)
        if (a.Tariff > 0) part.Flags |= 1;
      if (part.TotalWeight.Tariff > 0) part.Flags |= 2;
      ViolationFlags |= part.Flags;
      TotalCost += part.Cost;
      RouteParts.push_back(std::move(part));
    }
  const Json::Value& variables = value["Variables"];
  if (variables.isArray())
    for (const Json::Value& v : variables) {
      TVariable variable;
      if (v.isObject() && v["Name"].isString()) variable.Name = v["Name"].asString();
      variable.Value = Number(v, "Value");
      Variables.push_back(std::move(variable));
    }
}

void TCalculation::SaveJson(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  value["AxleGroups"] = AxleGroups;
  value["Spacing"] = NumberArray(Spacing);
  value["AxleWeight"] = NumberArray(AxleWeight);
  value["TotalWeight"] = TotalWeight;
  if (!RouteParts.empty()) {
    Json::Value& parts = value["RouteParts"] = Json::Value(Json::arrayValue);
    for (const TRoutePart& part : RouteParts) {
      Json::Value p(Json::objectValue);
      Json::Value& axles = p["Axles"] = Json::Value(Json::arrayValue);
      for (const TItem& a : part.Axles) axles.append(WriteItem(a));
      p["TotalWeight"] = WriteItem(part.TotalWeight);
      if (part.Cost > 0) p["Cost"] = part.Cost;
      parts.append(std::move(p));
    }
  }
  if (!Variables.empty()) {
    Json::Value& vars = value["Variables"] = Json::Value(Json::arrayValue);
    for (const TVariable& v : Variables) {
      Json::Value item(Json::objectValue);
      item["Name"] = v.Name;
      item["Value"] = v.Value;
      vars.append(std::move(item));
    }
  }
}
