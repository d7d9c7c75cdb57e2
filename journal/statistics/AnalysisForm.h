// The statistics and analysis window ("Анализ данных"): six bar diagrams of the journal over a
// period of days, printed, copied to the clipboard or saved as BMP, EMF or WMF pictures.
// The main window opens it with ShowAnalysisForm.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "journal/statistics/StatisticsBins.h"

class CppSQLite3DB;
class QAbstractBarSeries;
class QAction;
class QBarSeries;
class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QHorizontalBarSeries;
class QImage;
class QLabel;
class QPrinter;
class QPushButton;

// Opens the window modally on the journal database over the last week, or over the given days
// (both inclusive), and returns when the operator closes it.
void ShowAnalysisForm(CppSQLite3DB& db, QWidget* parent = nullptr);
void ShowAnalysisForm(CppSQLite3DB& db, QWidget* parent, TDateTime begin, TDateTime end);

class TAnalysisForm : public QDialog {
  Q_OBJECT
 public:
  // One item of the diagram list: its name and the diagram it plots.
  struct TDiagram {
    std::string Name;  // 1251
    TDiagramKind Kind;
  };

  explicit TAnalysisForm(CppSQLite3DB& db, QWidget* parent = nullptr);
  ~TAnalysisForm() override;

  // The dates of the pickers (whole days, both inclusive).
  void SetPeriod(TDateTime begin, TDateTime end);

  // Prepares each printer before printing (tests send it to a PDF file).
  using TPrinterSetup = std::function<void(QPrinter& printer)>;
  static TPrinterSetup SetPrinterSetup(TPrinterSetup setup);  // returns the previous one

  // The chart as a bitmap on white, and as EMF, WMF and SVG pictures of the window's size.
  QImage ChartImage() const;
  QByteArray ChartEmf() const;
  QByteArray ChartWmf() const;
  QByteArray ChartSvg() const;
  // Saves the chart in the format its extension names (.bmp, .emf, .wmf in any case); any other
  // extension saves nothing. False, with the operator told, when the file cannot be written.
  bool SavePicture(const std::string& fileName1251);

  // The chart's title text (1251), its lines parted by "\n".
  const std::string& Title() const { return FTitle; }
  // The bars of the last plotted diagram, as given to the chart.
  const std::vector<TBar>& Bars() const { return FBars; }

  QDateEdit* DateTimePicker1;
  QDateEdit* DateTimePicker2;
  QComboBox* ChartTypeCmbBox;
  QPushButton* PlotBtn;
  QChartView* Chart;
  QBarSeries* Series1;
  QHorizontalBarSeries* Series2;
  QAction* PrintMI;
  QAction* CopyBitmapMI;
  QAction* CopyVectorMI;
  QAction* SaveMI;

 private:
  void BuildControls();
  void BuildMenu();
  void BuildChart();
  void PlotBtnClick();
  void PrintMIClick();
  void CopyBitmapMIClick();
  void CopyVectorMIClick();
  void SaveMIClick();

  void ShowOnly(QAbstractBarSeries* shown);
  void ClearSeries();
  void Plot(TDiagramKind kind);
  void SetAxes(const TDiagramSpec& spec, const std::vector<TBar>& bars);
  QChart* TheChart() const;

  CppSQLite3DB& FDb;  // not owned: the journal database outlives the modal window
  std::vector<TDiagram> FDiagrams;
  std::vector<TBar> FBars;
  std::string FTitle;
};
