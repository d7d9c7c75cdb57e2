// Stand-in of the reporter's interface (IReporter, TReportData, TReportResult) for the journal
// record's documents, until the reporter of journal/reports/ lands; tests drive it.
#pragma once

#include <functional>
#include <string>

struct TReportData {
  std::string TemplateAddress;  // empty: the reporter takes the template file of the code
  int Mode = 0;                 // 0 preview, 1 print
  bool AllowEdit = false;
  int Copies = 1;
  void* Context = nullptr;      // handed back to the callbacks
  std::function<bool(void* context, const std::string& name, std::string& fileName)> OnGetPicture;
  std::function<void(void* context)> OnFirst;
  std::function<void(void* context)> OnNext;
  std::function<bool(void* context)> OnEof;
};

struct TReportResult {
  bool Printed = false;  // the document went to the printer
  std::string Error;
};

class IReporter {
 public:
  virtual ~IReporter() = default;
  // Makes the document of a template code; fills result.
  virtual void MakeDocument(int code, const TReportData& data, TReportResult& result) = 0;
};
