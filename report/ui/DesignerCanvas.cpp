// Drag states: NONE -> MOVE or RESIZE [mousePress on an object, on its corner handle for a
// resize] or BAND_HEIGHT [mousePress on a band's lower edge] -> NONE [mouseRelease]. The undo snapshot is taken at the first real movement, so
// a click that moves nothing leaves no undo step.
#include "report/ui/DesignerCanvas.h"

#include "core/PaintTools.h"
#include "platform/QtText.h"
#include "report/layout/Fonts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace Report {

// The page is reached through a callback on every access and is never stored. The form replaces
// its whole template on undo, so a stored pointer would point into the replaced copy. StrongFocus
// lets the canvas receive arrows and Delete, and the grey Window colour shows around the white
// page area that paintEvent draws.
TDesignerCanvas::TDesignerCanvas(QWidget* parent, std::function<TPage*()> page, std::function<void()> beforeChange)
    : QWidget(parent), FPage(std::move(page)), FBeforeChange(std::move(beforeChange)) {
  setObjectName("DesignerCanvas");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(128, 128, 128));
  setPalette(palette);
}

// The height is the top margin, then each band's 18 px title plus its height, then the bottom
// margin, but never less than PrintHeight. With margins of 20 and bands of 40 and 60, that is 20 +
// 58 + 78 + 20 = 176. The +1 keeps the right and bottom edges inside the widget.
QSize TDesignerCanvas::sizeHint() const {
  const TPage* page = FPage();
  if (!page) return {400, 300};
  double height = page->MarginTop;
  for (std::size_t i = 0; i < page->Bands.size(); ++i) height += BandTitlePx + page->Bands[i].Height;
  return QSize(int(page->PrintWidth()) + 1, int(std::max(height + page->MarginBottom, page->PrintHeight())) + 1);
}

// Each band starts below every earlier band and its title, and below its own title. With MarginTop
// 20 and band 0 at 40 px high, band 1's top is 20 + 18 + 40 + 18 = 96. The width runs between the
// margins. The page must be non-null and the index valid.
QRectF TDesignerCanvas::BandRect(int band) const {
  const TPage* page = FPage();
  double y = page->MarginTop;
  for (int i = 0; i < band; ++i) y += BandTitlePx + page->Bands[std::size_t(i)].Height;
  return QRectF(page->MarginLeft, y + BandTitlePx, page->PrintWidth() - page->MarginLeft - page->MarginRight,
                page->Bands[std::size_t(band)].Height);
}

QRectF TDesignerCanvas::ObjectRect(int band, int object) const {
  const TReportObject& o = FPage()->Bands[std::size_t(band)].Objects[std::size_t(object)];
  const QRectF b = BandRect(band);
  // Object Left and Top are relative to the band's top-left corner, not to the page.
  return QRectF(b.left() + o.Left, b.top() + o.Top, o.Width, o.Height);
}

void TDesignerCanvas::Select(TSelection selection) {
  // No signal is sent when the selection is unchanged. Each SelectionChanged refills the form's
  // panel and restarts its one-snapshot-per-selection text undo step, so clicking the already
  // selected object keeps typing in the same step.
  if (selection == FSelection) return;
  FSelection = selection;
  update();
  emit SelectionChanged();
}

void TDesignerCanvas::Refresh() {
  const TPage* page = FPage();
  // After an undo or a delete, the indexes may point past the end of the lists, so the selection
  // falls back to nothing. SelectionChanged is emitted even when nothing changed, so the panel
  // always reloads.
  if (!page || FSelection.Band >= int(page->Bands.size()) ||
      (FSelection.Band >= 0 && FSelection.Object >= int(page->Bands[std::size_t(FSelection.Band)].Objects.size())))
    FSelection = {};
  updateGeometry();
  // The canvas sits in a scroll area, so it is resized to its size hint for the scroll range to
  // follow band height changes.
  resize(sizeHint());
  update();
  emit SelectionChanged();
}

TReportObject* TDesignerCanvas::SelectedObject() const {
  TPage* page = FPage();
  if (!page || FSelection.Band < 0 || FSelection.Object < 0) return nullptr;
  return &page->Bands[std::size_t(FSelection.Band)].Objects[std::size_t(FSelection.Object)];
}

// Band lower edges are tested first, so the band-height strip wins over any object overlapping it.
// That 4 px strip lies over the top of the next band's title. The corner handle is a 12 × 12
// square centred on the corner, and an object's body is tested with 2 px of slack on each side.
TSelection TDesignerCanvas::HitTest(QPointF point, bool* onHandle) const {
  const TPage* page = FPage();
  *onHandle = false;
  if (!page) return {};
  for (int b = 0; b < int(page->Bands.size()); ++b) {  // a band's lower edge: the strip just below it
    const QRectF band = BandRect(b);
    if (point.y() >= band.bottom() && point.y() < band.bottom() + 4 && point.x() >= band.left() && point.x() <= band.right())
      return *onHandle = true, TSelection{b, -1};
  }
  for (int b = int(page->Bands.size()) - 1; b >= 0; --b) {  // objects next: they may reach past their band
    const auto& objects = page->Bands[std::size_t(b)].Objects;
    for (int o = int(objects.size()) - 1; o >= 0; --o) {  // the topmost (last drawn) first
      QRectF r = ObjectRect(b, o);
      QRectF handle(r.right() - HandlePx, r.bottom() - HandlePx, 2 * HandlePx, 2 * HandlePx);
      if (handle.contains(point)) return *onHandle = true, TSelection{b, o};
      if (r.adjusted(-2, -2, 2, 2).contains(point)) return {b, o};
    }
  }
  // Only when no edge or object is hit does a band count, including its title strip.
  for (int b = int(page->Bands.size()) - 1; b >= 0; --b)
    if (BandRect(b).adjusted(0, -BandTitlePx, 0, 0).contains(point)) return {b, -1};
  return {};
}

void TDesignerCanvas::DrawObject(QPainter& painter, const TReportObject& o, const QRectF& r, bool selected) const {
  painter.save();
  // A shape is filled through the brush below, so it skips this fill.
  if (o.Fill != ColorNone && o.Kind != TObjectKind::Shape) painter.fillRect(r, ToQColor(o.Fill));
  // A frameless object still gets a light grey dotted outline, so it stays visible in the
  // designer.
  painter.setPen(QPen(o.Frame ? ToQColor(o.FrameColor) : QColor(180, 180, 180), 1, o.Frame ? Qt::SolidLine : Qt::DotLine));
  switch (o.Kind) {
    case TObjectKind::Line:
      painter.setPen(QPen(ToQColor(o.FrameColor), o.FrameWidth));
      // A line runs from corner to corner of its rectangle, so a height of 0 makes it horizontal.
      painter.drawLine(r.topLeft(), r.bottomRight());
      break;
    case TObjectKind::Shape:
      painter.setPen(QPen(ToQColor(o.FrameColor), o.FrameWidth));
      if (o.Fill != ColorNone) painter.setBrush(ToQColor(o.Fill));
      if (o.Shape == TShapeKind::Ellipse) painter.drawEllipse(r);
      else if (o.Shape == TShapeKind::RoundRect) painter.drawRoundedRect(r, o.Radius, o.Radius);
      else painter.drawRect(r);
      break;
    default: {
      painter.drawRect(r);
      QString text = platform::ToQString(o.Memo);
      // Kinds other than memo show their kind name before their text.
      if (o.Kind != TObjectKind::Memo) text = QString("%1: %2").arg(ObjectKindName(o.Kind), text);
      painter.setPen(ToQColor(o.Font.Color));
      painter.setFont(MakeQFont(o.Font));
      painter.setClipRect(r);
      painter.drawText(r.adjusted(TextPaddingPx, TextPaddingPx, -TextPaddingPx, -TextPaddingPx),
                       TextFlags(o.HAlign, o.VAlign, o.WordWrap), text);
    }
  }
  // restore also drops the clip set for the text. The selection handle is centred on the corner,
  // half outside r, and needs the clip gone to be drawn whole.
  painter.restore();
  if (selected) {
    painter.setPen(QPen(QColor(0, 90, 220), 1, Qt::DashLine));
    painter.drawRect(r);
    painter.fillRect(QRectF(r.right() - HandlePx / 2, r.bottom() - HandlePx / 2, HandlePx, HandlePx), QColor(0, 90, 220));
  }
}

void TDesignerCanvas::paintEvent(QPaintEvent*) {
  const TPage* page = FPage();
  if (!page) return;
  QPainter painter(this);
  // The paper height is the size hint minus the +1 that sizeHint adds.
  painter.fillRect(QRectF(0, 0, page->PrintWidth(), sizeHint().height() - 1), Qt::white);
  QFont titleFont = font();
  titleFont.setPointSizeF(7.5);
  for (int b = 0; b < int(page->Bands.size()); ++b) {
    const TBand& band = page->Bands[std::size_t(b)];
    const QRectF area = BandRect(b);
    const QRectF title(area.left(), area.top() - BandTitlePx, area.width(), BandTitlePx);
    const bool bandSelected = FSelection.Band == b && FSelection.Object < 0;
    painter.fillRect(title, bandSelected ? QColor(160, 190, 240) : QColor(225, 225, 225));
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    painter.drawText(title.adjusted(4, 0, 0, 0), Qt::AlignVCenter,
                     QString("%1: %2").arg(BandKindName(band.Kind), platform::ToQString(band.Name)));
    painter.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    painter.drawRect(area);
    // Objects are drawn in list order, so later ones cover earlier ones. HitTest walks them in
    // reverse to match.
    for (int o = 0; o < int(band.Objects.size()); ++o)
      DrawObject(painter, band.Objects[std::size_t(o)], ObjectRect(b, o), FSelection == TSelection{b, o});
  }
}

void TDesignerCanvas::mousePressEvent(QMouseEvent* event) {
  setFocus();
  bool onHandle = false;
  // The selection is updated first, and the drag kind is then chosen from the new selection.
  // Pressing in a band's body, not on its edge, starts no drag.
  Select(HitTest(event->position(), &onHandle));
  FDrag = TDrag::None;
  FDragStart = event->position();
  // The flag is reset here so the first real movement of this drag takes the undo snapshot.
  FDragChanged = false;
  if (TReportObject* o = SelectedObject()) {
    FDrag = onHandle ? TDrag::Resize : TDrag::Move;
    // Moves are applied to the start geometry plus the total mouse delta, not step by step, so
    // grid rounding does not build up. Starting at Left 8 and moving 5 px gives Snap(13) =
    // round(3.25) × 4 = 12.
    FStartRect = QRectF(o->Left, o->Top, o->Width, o->Height);
  } else if (onHandle && FSelection.Band >= 0) {
    FDrag = TDrag::BandHeight;
    FStartRect = QRectF(0, 0, 0, FPage()->Bands[std::size_t(FSelection.Band)].Height);
  }
}

void TDesignerCanvas::mouseMoveEvent(QMouseEvent* event) {
  // This is checked before the object lookup because a band-height drag has no selected object.
  if (FDrag == TDrag::BandHeight && (event->buttons() & Qt::LeftButton)) return DragBandHeight(event->position());
  TReportObject* o = SelectedObject();
  if (FDrag == TDrag::None || !o || !(event->buttons() & Qt::LeftButton)) return;
  const QPointF delta = event->position() - FDragStart;
  QRectF target = FStartRect;
  if (FDrag == TDrag::Move) target.moveTopLeft(QPointF(Snap(FStartRect.left() + delta.x()), Snap(FStartRect.top() + delta.y())));
  else target.setSize(QSizeF(std::max(GridPx, Snap(FStartRect.width() + delta.x())), std::max(0.0, Snap(FStartRect.height() + delta.y()))));
  // Movement that snaps back to the current geometry changes nothing, so sub-grid jitter creates
  // no undo step.
  if (target == QRectF(o->Left, o->Top, o->Width, o->Height)) return;
  if (!FDragChanged) FBeforeChange();
  FDragChanged = true;
  o = SelectedObject();  // the snapshot may not move objects, but look again to be safe
  o->Left = target.left();
  o->Top = target.top();
  o->Width = target.width();
  o->Height = target.height();
  update();
  emit Changed();
}

void TDesignerCanvas::DragBandHeight(QPointF at) {
  // The same pattern as an object drag: the total delta from the press is snapped, and the first
  // real change takes the snapshot.
  const double height = std::max(0.0, Snap(FStartRect.height() + at.y() - FDragStart.y()));
  if (height == FPage()->Bands[std::size_t(FSelection.Band)].Height) return;
  if (!FDragChanged) FBeforeChange();
  FDragChanged = true;
  FPage()->Bands[std::size_t(FSelection.Band)].Height = height;
  // A band's height moves every later band and the canvas size, so the geometry is recomputed.
  updateGeometry();
  resize(sizeHint());
  update();
  emit Changed();
}

void TDesignerCanvas::mouseReleaseEvent(QMouseEvent*) { FDrag = TDrag::None; }

void TDesignerCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  // The press logic runs first, so the selection follows the double-clicked point before text
  // editing is requested.
  mousePressEvent(event);
  if (SelectedObject()) emit EditTextRequested();
}

// Arrows move the selected object by one grid step; with Shift they resize it.
void TDesignerCanvas::keyPressEvent(QKeyEvent* event) {
  // Delete is emitted even with nothing selected. The form's DeleteSelected returns when no band
  // is selected.
  if (event->key() == Qt::Key_Delete) return void(emit DeleteRequested());
  TReportObject* o = SelectedObject();
  int dx = 0, dy = 0;
  switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    // Keys not handled here go to QWidget, which ignores them, so shortcuts such as undo and save
    // propagate to the form.
    default: QWidget::keyPressEvent(event); return;
  }
  if (!o) return;
  // Every arrow press takes its own snapshot, one undo step per press. The object is then looked
  // up again after the snapshot.
  FBeforeChange();
  o = SelectedObject();
  if (event->modifiers() & Qt::ShiftModifier) {
    o->Width = std::max(GridPx, o->Width + dx * GridPx);
    o->Height = std::max(0.0, o->Height + dy * GridPx);
  } else {
    // Unlike a mouse drag, no snapping is applied: an object that is off the grid stays off it by
    // the same offset.
    o->Left += dx * GridPx;
    o->Top += dy * GridPx;
  }
  update();
  emit Changed();
  event->accept();
}

}  // namespace Report
