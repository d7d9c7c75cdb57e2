// The program's road-norm table: every road norm (calculation method) that the database or
// the calculation script knows, which of them the operator may choose and which the script
// computes. The core fills it at start-up; the route entities read it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "database/EditConfig.h"

struct TRoadnorm {
  int Code = 0;
  bool Active = false;    // offered for selection
  bool InScript = false;  // the current calculation script knows this code
  std::string Name;       // 1251
};

class TRoadnormList {
 public:
  std::vector<TRoadnorm> Items;  // database rows first, then the script's new norms

  // The first entry with the code, or null.
  TRoadnorm* Find(int code);
  const TRoadnorm* Find(int code) const;
  // Its name, or "(код N)" for an unknown code.
  std::string GetName(int code) const;
  // Empties the list row's items and adds every active norm as (name, code), in table order.
  void FillActive(TEditParamList& row) const;
  // Empties the list, then adds every active norm in table order as (name, code).
  void FillActive(std::vector<std::pair<std::string, int>>& list) const;
  bool IsActive(int code) const;
  bool InScript(int code) const;
};

// The table of the running program (empty until the core fills it).
extern TRoadnormList Roadnorms;
