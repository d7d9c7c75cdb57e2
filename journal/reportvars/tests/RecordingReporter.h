// A reporter that only keeps its variables, with the real reporter's list rules (upper-cased
// names, AddParam appends, SetParam replaces the first, DeleteParam removes all), and dumps
// them one a line as "NAME<TAB>kind<TAB>value" in UTF-8 for golden files.
#pragma once

#include <cstdio>
#include <QMenu>
#include <string>
#include <utility>
#include <vector>

#include "journal/reports/IReporter.h"
#include "platform/Text1251.h"

// Variables are kept in insertion order under names upper-cased with UpperCase1251, so lookups
// ignore case and AddParam can hold several entries with one name.
class TRecordingReporter : public IReporter {
 public:
  std::vector<std::pair<std::string, Report::TValue>> Params;

  void Clear() override { Params.clear(); }
  void AddParam(const std::string& name, const Report::TValue& value) override {
    Params.emplace_back(platform::UpperCase1251(name), value);
  }
  void SetParam(const std::string& name, const Report::TValue& value) override {
    const std::string upper = platform::UpperCase1251(name);
    // Only the first entry with the name is replaced; later duplicates stay; a new name is
    // appended.
    for (auto& p : Params)
      if (p.first == upper) return void(p.second = value);
    Params.emplace_back(upper, value);
  }
  bool GetParam(const std::string& name, Report::TValue& value) override {
    const std::string upper = platform::UpperCase1251(name);
    for (auto& p : Params)
      if (p.first == upper) return value = p.second, true;
    return false;
  }
  void DeleteParam(const std::string& name) override {
    const std::string upper = platform::UpperCase1251(name);
    // Every entry with the name goes, not only the first.
    std::erase_if(Params, [&](const auto& p) { return p.first == upper; });
  }
  // Report building is not recorded; these do nothing.
  void Make(TReportData&, TReportResult&) override {}
  void MakeDocument(int, TReportData&, TReportResult&) override {}
  void MakeReport(int, TReportData&, TReportResult&) override {}
  void FillReportsMenu(QMenu*, TReportMenuHandler) override {}
  void GetTemplateCaption(const std::string&, std::string&) override {}

  bool Has(const std::string& name) {
    Report::TValue v;
    return GetParam(name, v);
  }
  // A missing name yields a default-constructed value.
  Report::TValue Get(const std::string& name) {
    Report::TValue v;
    GetParam(name, v);
    return v;
  }

  std::string Dump() const {
    std::string out;
    char number[64];
    for (const auto& [name, v] : Params) {
      std::string kind, text;
      // Kinds are tested in this order; a float prints with "%.10g", a date as its day count with
      // six decimals, and any other value as "null" with empty text.
      if (v.IsBool()) kind = "bool", text = v.ToBool() ? "true" : "false";
      else if (v.IsInt()) kind = "int", text = std::to_string(v.ToInt());
      else if (v.IsFloat()) std::snprintf(number, sizeof number, "%.10g", v.ToNumber()), kind = "double", text = number;
      else if (v.IsDate()) std::snprintf(number, sizeof number, "%.6f", v.DateDays()), kind = "date", text = number;
      else if (v.IsText()) kind = "text", text = v.ToText();
      else kind = "null";
      // Line breaks become "|" so each variable stays on one dump line.
      for (char& c : text)
        if (c == '\n') c = '|';
      // Name and text are converted from CP1251, so the golden files are UTF-8.
      out += platform::Cp1251ToUtf8(name) + "\t" + kind + "\t" + platform::Cp1251ToUtf8(text) + "\n";
    }
    return out;
  }
};
