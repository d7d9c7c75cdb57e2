// The preview of a prepared report: pages below one another (or side by side in the two
// pages mode) at a zoom, page navigation and finding text. It paints through TPagePainter,
// the same path as printing and PDF.
#pragma once

#include "report/layout/DisplayList.h"

#include <QAbstractScrollArea>

#include <memory>
#include <optional>
#include <string>

namespace Report {

enum class TZoomMode { Percent, PageWidth, WholePage, TwoPages };

class TPreviewWidget : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TPreviewWidget(QWidget* parent = nullptr);

  // Shows the report; the widget shares it, so a report stays alive while it is shown.
  void SetReport(std::shared_ptr<const TPreparedReport> report);
  const TPreparedReport* Report() const { return FReport.get(); }

  void SetZoom(double percent);  // a fixed zoom, clamped to 10..1000 %
  void SetZoomMode(TZoomMode mode);
  TZoomMode ZoomMode() const { return FMode; }
  double Zoom() const { return FZoom; }  // the zoom in effect, in per cent

  int PageCount() const;
  int CurrentPage() const { return FCurrentPage; }  // 0-based
  void SetCurrentPage(int index);                   // scrolls the page's top into view
  void NextPage() { SetCurrentPage(FCurrentPage + 1); }
  void PriorPage() { SetCurrentPage(FCurrentPage - 1); }

  // Finds the text (1251, case-insensitive) after the last match, wrapping round once;
  // the match is shown and marked. False when there is none.
  bool Find(const std::string& text1251);
  // The page and item of the last match.
  std::optional<std::pair<int, int>> Match() const { return FMatch; }

 signals:
  void PageChanged(int index);
  void ZoomChanged(double percent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF PageRect(int index) const;  // in content pixels at the current zoom
  void UpdateLayout();
  void UpdateCurrentPage();

  std::shared_ptr<const TPreparedReport> FReport;
  TZoomMode FMode = TZoomMode::Percent;
  double FZoom = 100;
  int FCurrentPage = 0;
  std::optional<std::pair<int, int>> FMatch;
  QSizeF FContent;
};

}  // namespace Report
