// Report preparation: runs a template over the caller's data and variables and lays its
// bands out into pages of drawing items. Templates that print the page count are laid out
// twice: the first pass counts the pages, the second fills "[TOTALPAGES]".
#pragma once

#include "report/layout/DisplayList.h"
#include "report/model/ReportModel.h"
#include "report/script/Value.h"

#include <QImage>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Report {

// What the engine asks of its caller. Every member may be left empty: an empty data set
// callback means no rows, an unanswered variable prints as an empty text.
struct TReportCallbacks {
  std::function<bool(const std::string& name, TValue& value)> GetVariable;
  // Fills the picture of a picture object by its name (the object's first text line).
  std::function<bool(const std::string& name, QImage& picture)> GetPicture;
  // Functions that are not built in (CURRENCYSTR ...): see IExprContext::CallFunction.
  std::function<bool(const std::string& upperName, const std::vector<std::string>& argTexts,
                     const std::vector<TValue>& args, TValue& result)>
      UserFunction;
  std::function<void(const std::string& dataSet)> First;
  std::function<void(const std::string& dataSet)> Next;
  std::function<bool(const std::string& dataSet)> Eof;
  std::function<void(int pageNumber)> Progress;  // after each finished page
};

// A template that cannot be run: "<object>: <what>" (a bad expression, a refused assignment).
class TReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPrepareLimits {
  std::size_t MaxPages = 10000;  // a kept report holds every page: about 40 KiB each
  std::size_t MaxRows = 10000000;  // data rows of one data band
};

// Lays the report out. With a sink, finished pages go there and are not kept in the result
// (its Pages stay empty), so memory holds one page at a time.
TPreparedReport PrepareReport(const TTemplate& report, const TReportCallbacks& callbacks, TPageSink sink = {},
                              const TPrepareLimits& limits = {});

// Whether any text or script of the template asks for the page count.
bool UsesTotalPages(const TTemplate& report);

}  // namespace Report
