// PDF files of prepared reports through QPdfWriter, with the texts as selectable text.
#pragma once

#include "platform/HeapTuning.h"
#include "report/layout/DisplayList.h"

#include <memory>
#include <string>

class QPdfWriter;
class QPainter;

namespace Report {

// Writes pages to a PDF file one at a time, so a long report never needs all its pages in
// memory (use it as the sink of PrepareReport). The pages go to a temporary file beside the
// target, which Finish renames over it once the document is complete: a failure (or a stream
// destroyed unfinished) leaves the target as it was and no temporary file. Throws
// std::runtime_error when the file cannot be created, written or renamed.
class TPdfStream {
 public:
  TPdfStream(const std::string& fileName1251, const std::string& title1251);
  ~TPdfStream();
  void AddPage(const TPreparedReport& tables, const TPreparedPage& page);
  void Finish();
  int PageCount() const { return FPages; }

 private:
  platform::TKeepHeapTop FKeepHeap;  // the writer's per-page buffers stay in the heap
  std::string FFileName;  // the target, 1251
  std::string FTemp;      // the temporary file while unfinished, 1251; empty once renamed
  std::unique_ptr<QPdfWriter> FWriter;
  std::unique_ptr<QPainter> FPainter;
  int FPages = 0;
};

void WritePdf(const TPreparedReport& report, const std::string& fileName1251, const std::string& title1251 = {});

}  // namespace Report
