// The designer's drawing of one template page: its bands stacked in their order, each under
// a title strip, with their objects. Selects, moves and resizes objects with the mouse and
// the arrow keys on a grid; every change goes through the form's undo snapshot first.
#pragma once

#include "report/model/ReportModel.h"

#include <QWidget>

#include <functional>

namespace Report {

struct TSelection {
  int Band = -1;    // index into the page's bands, -1: nothing
  int Object = -1;  // index into the band's objects, -1: the band itself
  bool operator==(const TSelection&) const = default;
};

class TDesignerCanvas : public QWidget {
  Q_OBJECT

 public:
  static constexpr double GridPx = 4;
  static constexpr double BandTitlePx = 18;
  static constexpr double HandlePx = 6;

  // The canvas draws and changes the page the form owns; beforeChange is called once before
  // each change (the form takes its undo snapshot there).
  TDesignerCanvas(QWidget* parent, std::function<TPage*()> page, std::function<void()> beforeChange);

  TSelection Selection() const { return FSelection; }
  void Select(TSelection selection);
  // Where an object or a band lies on the canvas, in widget pixels.
  QRectF ObjectRect(int band, int object) const;
  QRectF BandRect(int band) const;
  void Refresh();  // after the page changed underneath

 signals:
  void SelectionChanged();
  void Changed();  // an object was moved or resized
  void EditTextRequested();
  void DeleteRequested();  // the Delete key: the form owns the lists and deletes

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QSize sizeHint() const override;

 private:
  enum class TDrag { None, Move, Resize, BandHeight };
  TReportObject* SelectedObject() const;
  // What lies at the point; onHandle: an object's resize corner or a band's lower edge.
  TSelection HitTest(QPointF point, bool* onHandle) const;
  void DragBandHeight(QPointF at);
  void DrawObject(QPainter& painter, const TReportObject& object, const QRectF& rect, bool selected) const;
  static double Snap(double value) { return std::round(value / GridPx) * GridPx; }

  std::function<TPage*()> FPage;
  std::function<void()> FBeforeChange;
  TSelection FSelection;
  TDrag FDrag = TDrag::None;
  bool FDragChanged = false;
  QPointF FDragStart;
  QRectF FStartRect;  // the object's left, top, width, height (a band: its height) when the drag began
};

}  // namespace Report
