// The road norms (calculation methods) of the post: the rows of the table roadnorm and the
// norms of the loaded calculation script, with which of them are offered for selection.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TRoadnorm {
  int Code = 0;
  bool Active = false;    // offered for selection
  bool InScript = false;  // the loaded calculation script knows this code
  std::string Name;       // 1251
};

class TRoadnormList {
 public:
  // In the order added: first the table's rows, then the norms only the script has.
  std::vector<TRoadnorm> Items;

  // The first entry with that code, or null.
  TRoadnorm* Find(int code);
  const TRoadnorm* Find(int code) const;
  // Its name, or "(код N)" for an unknown code.
  std::string GetName(int code) const;
  // Empties the list, then adds every active norm in order as (name, code).
  void FillActive(std::vector<std::pair<std::string, int>>& list) const;
  bool IsActive(int code) const;
  bool InScript(int code) const;
};
