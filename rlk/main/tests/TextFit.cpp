// The text-fit check of shown windows (see the header).
#include "rlk/main/tests/TextFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace {

// Tolerance for text-width rounding: with 80 px of room, a need of 81 passes and 82 is reported.
constexpr int SlackPx = 1;  // rounding of text widths

// Builds one report line: class name, object name, the quoted text, then needed over available,
// for example QLabel title "Save": 84 > 80.
std::string Describe(const QWidget* w, const QString& text, int needed, int had) {
  return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " \"" +
         text.toStdString() + "\": " + std::to_string(needed) + " > " + std::to_string(had);
}

void CheckLabel(const QLabel* l, std::vector<std::string>& cut) {
  const QString text = l->text();
  // Rich text is skipped because measuring the raw markup would not match what the label draws.
  if (text.isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) return;
  const QRect room = l->contentsRect();
  // A wrapping label breaks its text to fit its width, so the check moves to height: the height
  // the text needs at the current width against the label's actual height.
  if (l->wordWrap()) {
    const int needed = l->heightForWidth(l->width());
    if (needed > l->height() + SlackPx) cut.push_back(Describe(l, text, needed, l->height()));
    return;
  }
  // TextShowMnemonic keeps an ampersand that marks a shortcut from counting as a character, and
  // the margin is added for both sides.
  const int needed = l->fontMetrics().size(Qt::TextShowMnemonic, text).width() + 2 * l->margin();
  if (needed > room.width() + SlackPx) cut.push_back(Describe(l, text, needed, room.width()));
}

void CheckButton(const QAbstractButton* b, std::vector<std::string>& cut) {
  if (b->text().isEmpty()) return;
  // An icon-only tool button draws no text, so there is nothing to cut.
  if (const auto* tool = qobject_cast<const QToolButton*>(b); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
    return;
  const bool plain = qobject_cast<const QPushButton*>(b) || qobject_cast<const QCheckBox*>(b) ||
                     qobject_cast<const QRadioButton*>(b) || qobject_cast<const QToolButton*>(b);
  if (!plain) return;
  // The size hint includes any indicator and padding as well as the text.
  const int needed = b->sizeHint().width();
  if (needed > b->width() + SlackPx) cut.push_back(Describe(b, b->text(), needed, b->width()));
}

void CheckGroupTitle(const QGroupBox* g, std::vector<std::string>& cut) {
  if (g->title().isEmpty()) return;
  const int needed = g->minimumSizeHint().width();
  // The 16 pixels allow room around the title beyond the text itself.
  const int titleNeeded = g->fontMetrics().horizontalAdvance(g->title()) + 16;
  if (titleNeeded > g->width() + SlackPx) cut.push_back(Describe(g, g->title(), std::max(needed, titleNeeded), g->width()));
}

void CheckColumns(const QTableView* view, std::vector<std::string>& cut) {
  // Captions only: how much of a cell shows in a column that shares the free width depends on
  // the window's size (the browser's own tests check the fixed columns' cells).
  const QHeaderView* header = view->horizontalHeader();
  const QAbstractItemModel* model = view->model();
  // Without a model or with a hidden header, no captions are drawn.
  if (!model || header->isHidden()) return;
  for (int column = 0; column < model->columnCount(); ++column) {
    if (view->isColumnHidden(column) || header->sectionSize(column) <= 0) continue;
    const int had = header->sectionSize(column);
    const QString caption = model->headerData(column, Qt::Horizontal).toString();
    if (caption.trimmed().isEmpty()) continue;
    const int needed = header->sectionSizeHint(column);
    if (needed > had + SlackPx) cut.push_back(Describe(view, "column " + caption, needed, had));
  }
}

}  // namespace

// Returns one line per cut text in root and the descendants visible relative to it; an empty
// result means everything fits.
std::vector<std::string> CutTexts(QWidget* root) {
  std::vector<std::string> cut;
  // If the layout's minimum size exceeds the window in either direction, every child is squeezed,
  // so this is reported once for the whole window.
  if (QLayout* layout = root->layout()) {
    const QSize least = layout->totalMinimumSize();
    if (least.width() > root->width() + SlackPx || least.height() > root->height() + SlackPx)
      cut.push_back(Describe(root, "the window's contents", least.width(), root->width()));
  }
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // isVisibleTo lets the check run even when root itself is not shown.
    if (!w->isVisibleTo(root) || w->width() <= 0) continue;
    if (const auto* l = qobject_cast<QLabel*>(w)) CheckLabel(l, cut);
    else if (const auto* b = qobject_cast<QAbstractButton*>(w)) CheckButton(b, cut);
    else if (const auto* g = qobject_cast<QGroupBox*>(w)) CheckGroupTitle(g, cut);
    else if (const auto* t = qobject_cast<QTableView*>(w)) CheckColumns(t, cut);
  }
  return cut;
}
