// The report engine on a 1,000-page table report (50,000 rows, a group header every 100
// rows, "Page N of M"): prepared and streamed to PDF, beside ReportLab building the same
// table document. Prints both times, their ratio and the memory held per page.
#include "report/layout/ReportBuilder.h"
#include "report/output/PdfExport.h"
#include "bench/RatioReporter.h"
#include "platform/tests/TestFolder.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace Report;

constexpr int Rows = 50000;

// Every object made here is one line of fixed height 19 with no word wrap, so each data row's
// memos fit the 19-point data band and text never grows a band's height.
TReportObject Memo(const std::string& name, double left, double width, const std::string& text, THAlign align = THAlign::Left) {
  TReportObject o;
  o.Name = name;
  o.Left = left;
  o.Width = width;
  o.Height = 19;
  o.Memo = text;
  o.HAlign = align;
  o.WordWrap = false;
  return o;
}

// The five bands go in the order page header, column header, group header, master data, page
// footer. The group header breaks whenever "[group]" changes, which the row callbacks make happen
// every 100 rows.
TTemplate TableTemplate() {
  TTemplate t;
  TPage& page = t.Pages.emplace_back();
  page.Name = "Page1";
  TBand header{.Kind = TBandKind::PageHeader, .Name = "Header", .Height = 20};
  TReportObject title = Memo("Title", 418, 300, "Weight control post", THAlign::Right);
  title.Font.SizePt = 8;
  header.Objects.push_back(title);
  TBand columns{.Kind = TBandKind::ColumnHeader, .Name = "Columns", .Height = 20};
  // Each caption's left is the one before plus its width (0+76=76, 76+340=416, 416+140=556), and
  // the last ends at 556+162=718, the footer's width. The first entry, 0.0, fixes the deduced
  // tuple as double, double, const char*.
  for (auto [left, width, text] : {std::tuple{0.0, 76.0, "No"}, {76, 340, "Event"}, {416, 140, "Mass, kg"}, {556, 162, "Time"}}) {
    TReportObject c = Memo(std::string("Caption") + text, left, width, text);
    c.Fill = 0xC0C0C0;
    c.Frame = FrameAll;
    c.Font.Style = FontBold;
    columns.Objects.push_back(c);
  }
  TBand group{.Kind = TBandKind::GroupHeader, .Name = "Group", .Height = 20, .Condition = "[group]", .KeepTogether = true};
  TReportObject groupMemo = Memo("GroupMemo", 0, 300, "Group [group]");
  groupMemo.Font.Style = FontBold;
  group.Objects.push_back(groupMemo);
  TBand data{.Kind = TBandKind::MasterData, .Name = "Data", .Height = 19, .DataSet = "rows"};
  data.Objects.push_back(Memo("Id", 0, 76, "[id]"));
  data.Objects.push_back(Memo("Event", 76, 340, "Weighing of vehicle [vehicle]"));
  TReportObject mass = Memo("Mass", 416, 124, "[mass]", THAlign::Right);
  mass.Format = "#,##0.00";
  data.Objects.push_back(mass);
  data.Objects.push_back(Memo("Time", 556, 162, "[time]"));
  TBand footer{.Kind = TBandKind::PageFooter, .Name = "Footer", .Height = 20};
  footer.Objects.push_back(Memo("Pages", 0, 718, "Page [PAGE#] of [TOTALPAGES]", THAlign::Center));
  page.Bands = {header, columns, group, data, footer};
  return t;
}

// Rows are computed from a cursor instead of stored: First sets At to 1, Next advances it, and Eof
// turns true after row Rows. The lambdas capture this, so the object must outlive the
// PrepareReport call that uses them.
struct TTableRows {
  int At = 0;
  TReportCallbacks Callbacks() {
    TReportCallbacks c;
    c.First = [this](const std::string&) { At = 1; };
    c.Next = [this](const std::string&) { ++At; };
    c.Eof = [this](const std::string&) { return At > Rows; };
    c.GetVariable = [this](const std::string& name, TValue& out) {
      // The dataset name is ignored. Unknown names return false. For At=250: group (249/100)+1 =
      // 3, vehicle 250, mass 1000+250*12.5 = 4125.
      if (name == "id") out = At;
      else if (name == "group") out = (At - 1) / 100 + 1;
      else if (name == "vehicle") out = At % 977;
      else if (name == "mass") out = 1000.0 + At * 12.5;
      else if (name == "time") {
        char text[32];
        // At=61 gives "12.03.2024 13:01:07" (61%24, 61%60, 427%60). The 19 characters and the
        // terminator fit the 32-byte buffer.
        std::snprintf(text, sizeof text, "12.03.2024 %02d:%02d:%02d", At % 24, At % 60, (At * 7) % 60);
        out = std::string(text);
      } else {
        return false;
      }
      return true;
    };
    return c;
  }
};

struct TRun {
  int Pages = 0;
  std::size_t LargestPageItems = 0;
};

// The bench's documents go to a folder of its own, removed at exit: a fixed name in /tmp may be
// another's file.
std::string BenchFile(const std::string& name) {
  static TTestFolder folder;
  return folder / name;
}

TRun RenderToPdf(const std::string& file) {
  TTemplate t = TableTemplate();
  TTableRows rows;
  TPdfStream pdf(file, "bench");
  TRun run;
  // Each page is handed over as soon as it is laid out and streamed to the PDF, so the item count
  // of the largest page bounds what one page holds.
  PrepareReport(t, rows.Callbacks(), [&](const TPreparedReport& tables, TPreparedPage&& page) {
    run.LargestPageItems = std::max(run.LargestPageItems, page.Items.size());
    pdf.AddPage(tables, page);
  });
  // PageCount is read only after Finish.
  pdf.Finish();
  run.Pages = pdf.PageCount();
  return run;
}

void BM_ReportToPdf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RenderToPdf(BenchFile("ours.pdf")).Pages);
}
// One iteration only, since a single render of the whole report takes seconds.
BENCHMARK(BM_ReportToPdf)->Iterations(1)->Unit(benchmark::kSecond);

template <class F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ru_maxrss is a peak in kilobytes on Linux. A difference of two readings shows only growth above
// the earlier peak, and that peak already includes the benchmark's own render of the same report.
long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void PrintSummary() {
  const long rssBefore = PeakRssKb();
  TRun run;
  const double ours = Seconds([&] { run = RenderToPdf(BenchFile("ours.pdf")); });
  const long rssAfter = PeakRssKb();
  // Layout alone: both passes run, but the page sink drops every page, so nothing is painted or
  // written.
  const double layout = Seconds([&] {
    TTableRows rows;
    PrepareReport(TableTemplate(), rows.Callbacks(), [](const TPreparedReport&, TPreparedPage&&) {});
  });
  QString anchorPages;
  // The anchor's time includes starting the Python interpreter. The script's stdout is taken as
  // its page count, and waitForFinished(-1) waits with no time limit.
  const double anchor = Seconds([&] {
    QProcess python;
    python.start(RLK_PYTHON3, {REPORTLAB_SCRIPT, QString::fromStdString(BenchFile("reportlab.pdf")), QString::number(Rows)});
    python.waitForFinished(-1);
    anchorPages = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
  });
  const double itemBytes = double(sizeof(TDrawItem)) + 24;  // an item and its short text
  std::printf("ours: %d pages, %d rows in %.2f s (%.0f pages/s)\n", run.Pages, Rows, ours, run.Pages / ours);
  std::printf("  of which layout (both passes, no painting): %.2f s\n", layout);
  std::printf("reportlab: %s pages in %.2f s\n", anchorPages.toUtf8().constData(), anchor);
  std::printf("memory: largest page %zu items (~%.0f KiB); peak RSS grew %ld KiB over the run\n",
              run.LargestPageItems, run.LargestPageItems * itemBytes / 1024, rssAfter - rssBefore);
  // Time ratio of our PDF run to ReportLab's.
  PrintRatioLine("1,000-page report to PDF, ours / reportlab, time", ours / anchor, {false, 1.0});
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen display must be chosen before QGuiApplication is built, and the Qt application
  // must exist before any report is rendered.
  UseOffscreenDisplay();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();  // ends with the ratio line
  return 0;
}
