// A layout that sets its widgets in a row and begins a new row where the width ends, so that every
// one stays in sight however narrow the window (the commands of a tool bar in a small work area,
// where a tool bar hides them behind an extension button). A separator (a widget marked with
// MarkAsSeparator) is left out at the start of a row.
#pragma once

#include <QLayout>

#include <vector>

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent, int spacing = 2);
  ~TFlowLayout() override;

  // The widget only divides groups: it is not set at the start of a row.
  static void MarkAsSeparator(QWidget* widget);
  // Appends a thin line between groups of buttons to the layout of `bar`.
  static void AddSeparator(QWidget* bar);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Sets the items in rect when apply; the height the rows take in any case.
  int Arrange(const QRect& rect, bool apply) const;

  std::vector<QLayoutItem*> FItems;  // owned
};
