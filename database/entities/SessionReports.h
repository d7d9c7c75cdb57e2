// What the statistics page of the work shift asks of the report maker: clear the variables,
// add one, make a report from a template address. The program's reporter is adapted to this
// by whoever opens the page; tests hand in a recorder.
#pragma once

#include <string>

class ISessionReports {
 public:
  virtual void Clear() = 0;
  virtual void AddParam(const std::string& name, const std::string& value) = 0;
  // "res://" + the name of a built-in template; failures are shown by the report maker.
  virtual void Make(const std::string& templateUrl) = 0;
  virtual ~ISessionReports() = default;
};
