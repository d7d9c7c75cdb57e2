// Page placement: a column of pages 12 pixels apart; in the two pages mode rows of two.
// The zoom of the fitting modes follows the viewport's size on every resize.
#include "report/ui/PreviewWidget.h"

#include "platform/Text1251.h"
#include "report/output/PagePainter.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace Report {
namespace {

constexpr double GapPx = 12;

}  // namespace

TPreviewWidget::TPreviewWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("frPreview");
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
}

void TPreviewWidget::SetReport(std::shared_ptr<const TPreparedReport> report) {
  FReport = std::move(report);
  FMatch.reset();
  FCurrentPage = 0;
  UpdateLayout();
  verticalScrollBar()->setValue(0);
  emit PageChanged(0);
}

int TPreviewWidget::PageCount() const { return FReport ? int(FReport->Pages.size()) : 0; }

void TPreviewWidget::SetZoom(double percent) {
  FMode = TZoomMode::Percent;
  FZoom = std::clamp(percent, 10.0, 1000.0);
  UpdateLayout();
}

void TPreviewWidget::SetZoomMode(TZoomMode mode) {
  FMode = mode;
  UpdateLayout();
}

QRectF TPreviewWidget::PageRect(int index) const {
  const double scale = FZoom / 100;
  const int perRow = FMode == TZoomMode::TwoPages ? 2 : 1;
  double y = GapPx, rowHeight = 0;
  for (int i = 0; i <= index; ++i) {
    const TPreparedPage& page = FReport->Pages[std::size_t(i)];
    if (i % perRow == 0 && i > 0) y += rowHeight + GapPx, rowHeight = 0;
    rowHeight = std::max(rowHeight, page.Height * scale);
  }
  const TPreparedPage& page = FReport->Pages[std::size_t(index)];
  const double rowWidth = perRow * page.Width * scale + (perRow - 1) * GapPx;
  const double left = std::max(GapPx, (FContent.width() - rowWidth) / 2) + (index % perRow) * (page.Width * scale + GapPx);
  return QRectF(left, y, page.Width * scale, page.Height * scale);
}

void TPreviewWidget::UpdateLayout() {
  if (!FReport || FReport->Pages.empty()) {
    FContent = QSizeF();
    viewport()->update();
    return;
  }
  const TPreparedPage& first = FReport->Pages.front();
  const QSizeF view = viewport()->size();
  const double byWidth = (view.width() - 2 * GapPx) / first.Width * 100;
  const double byHeight = (view.height() - 2 * GapPx) / first.Height * 100;
  switch (FMode) {
    case TZoomMode::Percent: break;
    case TZoomMode::PageWidth: FZoom = byWidth; break;
    case TZoomMode::WholePage: FZoom = std::min(byWidth, byHeight); break;
    case TZoomMode::TwoPages: FZoom = std::min((view.width() - 3 * GapPx) / (2 * first.Width) * 100, byHeight); break;
  }
  FZoom = std::clamp(FZoom, 10.0, 1000.0);
  FContent = QSizeF(view.width(), 0);
  double width = 0;
  for (int i = 0; i < PageCount(); ++i) width = std::max(width, PageRect(i).right() + GapPx);
  FContent = QSizeF(std::max(width, double(view.width())), PageRect(PageCount() - 1).bottom() + GapPx);
  horizontalScrollBar()->setRange(0, std::max(0, int(FContent.width() - view.width())));
  horizontalScrollBar()->setPageStep(int(view.width()));
  verticalScrollBar()->setRange(0, std::max(0, int(FContent.height() - view.height())));
  verticalScrollBar()->setPageStep(int(view.height()));
  verticalScrollBar()->setSingleStep(20);
  if (FCurrentPage < PageCount()) verticalScrollBar()->setValue(int(PageRect(FCurrentPage).top() - GapPx));
  viewport()->update();
  emit ZoomChanged(FZoom);
}

void TPreviewWidget::SetCurrentPage(int index) {
  if (PageCount() == 0) return;
  index = std::clamp(index, 0, PageCount() - 1);
  verticalScrollBar()->setValue(int(PageRect(index).top() - GapPx));
  if (index != FCurrentPage) {
    FCurrentPage = index;
    emit PageChanged(index);
  }
  viewport()->update();
}

// The current page is the first whose lower half is still in view.
void TPreviewWidget::UpdateCurrentPage() {
  const double top = verticalScrollBar()->value();
  for (int i = 0; i < PageCount(); ++i) {
    QRectF r = PageRect(i);
    if (r.top() + r.height() / 2 >= top) {
      if (i != FCurrentPage) {
        FCurrentPage = i;
        emit PageChanged(i);
      }
      return;
    }
  }
}

void TPreviewWidget::scrollContentsBy(int, int) {
  UpdateCurrentPage();
  viewport()->update();
}

void TPreviewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateLayout();
}

void TPreviewWidget::paintEvent(QPaintEvent*) {
  if (!FReport) return;
  QPainter painter(viewport());
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  const QRectF visible(QPointF(0, 0), QSizeF(viewport()->size()));
  TPagePainter pagePainter(*FReport);
  for (int i = 0; i < PageCount(); ++i) {
    const QRectF page = PageRect(i).translated(offset);
    if (!page.intersects(visible)) continue;
    painter.fillRect(page.translated(3, 3), QColor(60, 60, 60));
    painter.fillRect(page, Qt::white);
    painter.save();
    painter.translate(page.topLeft());
    painter.scale(FZoom / 100, FZoom / 100);
    painter.setClipRect(QRectF(0, 0, FReport->Pages[std::size_t(i)].Width, FReport->Pages[std::size_t(i)].Height));
    pagePainter.Paint(painter, FReport->Pages[std::size_t(i)]);
    if (FMatch && FMatch->first == i) {
      const TDrawItem& item = FReport->Pages[std::size_t(i)].Items[std::size_t(FMatch->second)];
      painter.fillRect(QRectF(item.X, item.Y, item.W, item.H), QColor(255, 200, 0, 90));
    }
    painter.restore();
  }
}

bool TPreviewWidget::Find(const std::string& text1251) {
  if (!FReport || text1251.empty()) return false;
  const std::string needle = platform::UpperCase1251(text1251);
  const int pages = PageCount();
  int startPage = FMatch ? FMatch->first : FCurrentPage;
  int startItem = FMatch ? FMatch->second + 1 : 0;
  for (int step = 0; step <= pages; ++step) {
    const int p = (startPage + step) % pages;
    const auto& items = FReport->Pages[std::size_t(p)].Items;
    for (int i = step == 0 ? startItem : 0; i < int(items.size()); ++i) {
      if (items[std::size_t(i)].Kind != TDrawKind::Text) continue;
      if (platform::UpperCase1251(items[std::size_t(i)].Text).find(needle) == std::string::npos) continue;
      FMatch = std::make_pair(p, i);
      const TDrawItem& item = items[std::size_t(i)];
      const QRectF page = PageRect(p);
      verticalScrollBar()->setValue(int(page.top() + item.Y * FZoom / 100 - viewport()->height() / 3));
      UpdateCurrentPage();
      viewport()->update();
      return true;
    }
  }
  FMatch.reset();
  viewport()->update();
  return false;
}

void TPreviewWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown: NextPage(); break;
    case Qt::Key_PageUp: PriorPage(); break;
    case Qt::Key_Home: SetCurrentPage(0); break;
    case Qt::Key_End: SetCurrentPage(PageCount() - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

}  // namespace Report
