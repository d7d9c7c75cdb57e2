// The flow layout offscreen: its widgets in rows that begin anew where the width ends, each row
// as high as its highest widget, a separator never at a row's start, and the height it asks for
// the width it gets.
#include "core/shell/FlowLayout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QToolButton>

#include "core/shell/tests/ShellTestSupport.h"

namespace {

QWidget* Fixed(QWidget* parent, int width, int height) {
  auto* w = new QToolButton(parent);
  w->setFixedSize(width, height);
  parent->layout()->addWidget(w);
  return w;
}

TEST(FlowLayoutTest, RowsBeginAnewWhereTheWidthEndsAndSeparatorsNeverLeadARow) {
  EnsureShellApp();
  QWidget bar;
  auto* flow = new TFlowLayout(&bar, 2);
  QWidget* a = Fixed(&bar, 100, 20);
  QWidget* b = Fixed(&bar, 100, 30);
  auto* separator = new QFrame(&bar);
  separator->setFixedSize(6, 20);
  TFlowLayout::MarkAsSeparator(separator);
  flow->addWidget(separator);
  QWidget* c = Fixed(&bar, 100, 20);
  QWidget* d = Fixed(&bar, 100, 20);
  struct TCase {
    int Width;
    QRect A, B, C, D;
    bool SeparatorShown;
    int Height;
  } cases[] = {
      {500, {0, 5, 100, 20}, {102, 0, 100, 30}, {212, 5, 100, 20}, {314, 5, 100, 20}, true, 30},   // one row
      {400, {0, 5, 100, 20}, {102, 0, 100, 30}, {212, 5, 100, 20}, {0, 32, 100, 20}, true, 52},
      {300, {0, 5, 100, 20}, {102, 0, 100, 30}, {0, 32, 100, 20}, {102, 32, 100, 20}, true, 52},  // the separator ends row 1
      {205, {0, 5, 100, 20}, {102, 0, 100, 30}, {0, 32, 100, 20}, {102, 32, 100, 20}, false, 52},  // it would lead row 2
      {100, {0, 0, 100, 20}, {0, 22, 100, 30}, {0, 54, 100, 20}, {0, 76, 100, 20}, false, 96},   // one a row
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Width);
    EXPECT_EQ(flow->heightForWidth(t.Width), t.Height);
    bar.resize(t.Width, t.Height);
    flow->setGeometry(QRect(0, 0, t.Width, t.Height));
    EXPECT_EQ(a->geometry(), t.A);
    EXPECT_EQ(b->geometry(), t.B);
    EXPECT_EQ(c->geometry(), t.C);
    EXPECT_EQ(d->geometry(), t.D) << "a second row of two";
    EXPECT_EQ(separator->geometry().intersects(bar.rect()), t.SeparatorShown);
  }
  EXPECT_EQ(flow->minimumSize(), QSize(100, 30)) << "the widest and the highest widget";
}

}  // namespace
