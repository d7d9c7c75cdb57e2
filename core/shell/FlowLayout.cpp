// The flow layout (see the header): rows from the top, each as high as its highest item, the
// items of a row centred on it.
#include "core/shell/FlowLayout.h"

#include <QFrame>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char* SeparatorProperty = "flowSeparator";

bool IsSeparator(const QLayoutItem* item) {
  return item->widget() && item->widget()->property(SeparatorProperty).toBool();
}

}  // namespace

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

TFlowLayout::~TFlowLayout() {
  for (QLayoutItem* item : FItems) delete item;
}

void TFlowLayout::MarkAsSeparator(QWidget* widget) { widget->setProperty(SeparatorProperty, true); }

void TFlowLayout::AddSeparator(QWidget* bar) {
  auto* line = new QFrame(bar);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedSize(6, 20);
  MarkAsSeparator(line);
  bar->layout()->addWidget(line);
}

void TFlowLayout::addItem(QLayoutItem* item) { FItems.push_back(item); }

int TFlowLayout::count() const { return static_cast<int>(FItems.size()); }

QLayoutItem* TFlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = FItems[static_cast<size_t>(index)];
  FItems.erase(FItems.begin() + index);
  return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

int TFlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

QSize TFlowLayout::minimumSize() const {
  // As narrow as the widest item: any narrower width still shows every item in a row of its own.
  QSize size;
  for (const QLayoutItem* item : FItems)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
  // All in one row.
  int width = 0, height = 0;
  for (const QLayoutItem* item : FItems) {
    if (item->isEmpty()) continue;
    width += (width ? spacing() : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // The rows: the items each holds, then where each goes.
  std::vector<std::vector<QLayoutItem*>> rows(1);
  int x = area.x();
  for (QLayoutItem* item : FItems) {
    if (item->isEmpty()) continue;
    const int width = item->sizeHint().width();
    if (!rows.back().empty() && x + width > area.right() + 1) {
      rows.emplace_back();
      x = area.x();
    }
    if (rows.back().empty() && IsSeparator(item)) {
      // not at a row's start: out of sight (the item would keep a fixed-size widget in the row)
      if (apply) item->widget()->setGeometry(QRect(QPoint(-10000, -10000), item->sizeHint()));
      continue;
    }
    rows.back().push_back(item);
    x += width + spacing();
  }
  int y = area.y();
  for (const auto& row : rows) {
    if (row.empty()) continue;
    int height = 0;
    for (const QLayoutItem* item : row) height = std::max(height, item->sizeHint().height());
    int left = area.x();
    for (QLayoutItem* item : row) {
      const QSize hint = item->sizeHint();
      if (apply) item->setGeometry(QRect(QPoint(left, y + (height - hint.height()) / 2), hint));
      left += hint.width() + spacing();
    }
    y += height + spacing();
  }
  const QMargins m = contentsMargins();
  return y - area.y() - (y > area.y() ? spacing() : 0) + m.top() + m.bottom();
}
