// What the program asks of the reporter: the request and answer of one report, and the
// interface through which every document and report is made (the reporter is its one
// implementation, created by CreateReporter).
#pragma once

#include "report/script/Value.h"

#include <functional>
#include <memory>
#include <string>

class QImage;
class QMenu;

// The request of one report. A callback left empty is not called.
struct TReportData {
  std::string TemplateUrl;  // "file://" + path, or "res://" + name of a built-in template
  int Mode = 0;             // 0 preview, 1 print without preview, 2 open in the designer
  bool AllowEdit = false;   // the prepared report may be edited in the preview
  int Copies = 1;           // copies printed in mode 1
  std::function<int()> OnColumnCount;
  std::function<void(int index, Report::TValue& value)> OnColumnValue;
  std::function<bool(const std::string& name, Report::TValue& value)> OnGetVariable;  // true when found
  std::function<void(const std::string& name, QImage& picture)> OnGetPicture;
  std::function<void()> OnFirst;
  std::function<void()> OnNext;
  std::function<bool()> OnEof;
};

// The answer: the caller sets all three to false or empty before the call.
struct TReportResult {
  bool Ok = false;       // the report was produced
  bool Printed = false;  // at least one page went to the printer
  std::string Text;
};

// A report menu entry was chosen: the template's own address (so a menu filled before the
// folder changed still runs the template it shows) and its index in the last fill.
using TReportMenuHandler = std::function<void(const std::string& templateUrl, int index)>;

class IReporter {
 public:
  virtual void Clear() = 0;
  // Names are upper-cased (Cyrillic too); AddParam appends without looking for the name.
  virtual void AddParam(const std::string& name, const Report::TValue& value) = 0;
  // The first variable of the name gets the value; appended when there is none.
  virtual void SetParam(const std::string& name, const Report::TValue& value) = 0;
  // The first variable of the name, else a column of the open data source's current row;
  // false (value untouched) when neither has it.
  virtual bool GetParam(const std::string& name, Report::TValue& value) = 0;
  virtual void DeleteParam(const std::string& name) = 0;  // every variable of the name
  // Never throws: a failure is logged and shown, and leaves Ok false.
  virtual void Make(TReportData& data, TReportResult& result) = 0;
  virtual void MakeDocument(int code, TReportData& data, TReportResult& result) = 0;
  virtual void MakeReport(int index, TReportData& data, TReportResult& result) = 0;
  // Rebuilds the menu's items from the report templates folder; the caller disables the
  // menu when it stays empty.
  virtual void FillReportsMenu(QMenu* menu, TReportMenuHandler onClick) = 0;
  // The template's Caption property when it can be read and is not empty; else caption stays.
  virtual void GetTemplateCaption(const std::string& url, std::string& caption) = 0;
  // Why the report template of the menu's index cannot be read, in words for the operator (the
  // detail goes to the log); "" when it reads, or when this reporter cannot tell. Asked before
  // the operator is asked anything for the report.
  virtual std::string ReportTemplateProblem(int index) { (void)index; return {}; }
  virtual ~IReporter() = default;
};

// The reporter of the program (report window included). Needs a QApplication and the open
// MainDatabase when a template reads the database.
std::unique_ptr<IReporter> CreateReporter();
