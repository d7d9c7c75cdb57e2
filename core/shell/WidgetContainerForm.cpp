// The widget container: frame and title painting, the mouse drag, geometry in "rlk.ini".
#include "core/shell/WidgetContainerForm.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

#include "core/IniFile.h"
#include "core/shell/WidgetRegistry.h"
#include "platform/QtText.h"

namespace {

using namespace WidgetSnap;

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Grey(0x80, 0x80, 0x80);
const QColor Navy(0x00, 0x00, 0x80);
constexpr int DesignedLeft = 376, DesignedTop = 271, DesignedWidth = 349, DesignedHeight = 268;
constexpr int ExtraWidth = 2 * FrameWidth;               // frame left and right
constexpr int ExtraHeight = TitleBottom + FrameWidth;    // title bar and frame below

Qt::CursorShape QtCursor(TCursorShape shape) {
  switch (shape) {
    case TCursorShape::SizeVertical: return Qt::SizeVerCursor;
    case TCursorShape::SizeHorizontal: return Qt::SizeHorCursor;
    case TCursorShape::SizeTopLeft: return Qt::SizeFDiagCursor;
    case TCursorShape::SizeTopRight: return Qt::SizeBDiagCursor;
    case TCursorShape::Move: return Qt::SizeAllCursor;
    case TCursorShape::Arrow: return Qt::ArrowCursor;
  }
  return Qt::ArrowCursor;
}

TEdges EdgesOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QToolButton* TitleButton(QWidget* parent, const char* name, const QString& glyph) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setText(glyph);
  b->resize(19, 18);
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(12);
  b->setFont(font);
  return b;
}

}  // namespace

TWidgetContainerForm::TWidgetContainerForm(QWidget* widget, std::string key, TWidgetRegistry& registry)
    : QWidget(registry.WidgetParent() ? registry.WidgetParent() : registry.WindowOwner()),
      Widget(widget),
      Key(std::move(key)),
      CloseButton(TitleButton(this, "CloseButton", QString(QChar(0x2715)))),
      MaximizeButton(TitleButton(this, "MaximizeButton", QString(QChar(0x25A1)))),
      FRegistry(registry) {
  setObjectName("WidgetContainerForm");
  if (!registry.WidgetParent()) setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  QFont font("Tahoma");
  font.setBold(true);
  setFont(font);
  setGeometry(DesignedLeft, DesignedTop, DesignedWidth, DesignedHeight);
  if (Widget) {
    Widget->setParent(this);
    Widget->setWindowFlags(Qt::Widget);
    Widget->setGeometry(FrameWidth, TitleBottom, width() - ExtraWidth, height() - ExtraHeight);
    Widget->show();
  }
  MaximizeButton->hide();
  connect(CloseButton, &QToolButton::clicked, this, &TWidgetContainerForm::CloseButtonClick);
  connect(MaximizeButton, &QToolButton::clicked, this, &TWidgetContainerForm::MaximizeButtonClick);
  SetGlyphColour(false);
  ApplyConstraints();
  FTopLeftSnap = registry.AddSnapPoint(this);
  FBottomRightSnap = registry.AddSnapPoint(this);
  SetSnapPointsEnabled(false);  // enabled while shown
  ApplyLock(registry.AreWidgetsLocked());
  LoadGeometry();
  UpdateSnapPoints();
}

TWidgetContainerForm::~TWidgetContainerForm() { FRegistry.RemoveContainer(this); }

void TWidgetContainerForm::SetCaption(const std::string& caption) {
  setWindowTitle(platform::ToQString(caption));
  update();
}

std::optional<QRect> TWidgetContainerForm::StoredPlace() const {
  const TIniFile* ini = FRegistry.Ini();
  const std::string s = Section();
  if (!ini || !ini->ValueExists(s, "Left")) return std::nullopt;
  const QRect now = geometry();
  return QRect(ini->ReadInteger(s, "Left", now.left()), ini->ReadInteger(s, "Top", now.top()),
               ini->ReadInteger(s, "Width", now.width()), ini->ReadInteger(s, "Height", now.height()));
}

void TWidgetContainerForm::LoadGeometry() {
  const TIniFile* ini = FRegistry.Ini();
  const TBounds now = Bounds();
  TBounds stored = now;
  bool visible = true;
  if (ini) {
    const std::string s = Section();
    stored = {ini->ReadInteger(s, "Left", now.Left), ini->ReadInteger(s, "Top", now.Top),
              ini->ReadInteger(s, "Width", now.Width), ini->ReadInteger(s, "Height", now.Height)};
    visible = ini->ReadBool(s, "Visible", true);
  }
  std::vector<TEdges> screens;
  TEdges primary;
  if (isWindow()) {  // separate mode: screen coordinates
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(EdgesOf(screen->geometry()));
    if (const QScreen* p = QGuiApplication::primaryScreen()) primary = EdgesOf(p->availableGeometry());
  }
  TEdges area = FRegistry.Area();
  if (area == TEdges{}) area = {stored.Left, stored.Top, stored.Left + stored.Width, stored.Top + stored.Height};
  const TBounds b = PlaceStored(stored, area, minimumWidth(), minimumHeight(), screens, primary);
  setGeometry(b.Left, b.Top, b.Width, b.Height);
  setVisible(visible);
}

void TWidgetContainerForm::SaveGeometry() const {
  TIniFile* ini = FRegistry.Ini();
  if (!ini) return;
  const std::string s = Section();
  const TBounds b = Bounds();
  ini->WriteInteger(s, "Top", b.Top);
  ini->WriteInteger(s, "Left", b.Left);
  ini->WriteInteger(s, "Width", b.Width);
  ini->WriteInteger(s, "Height", b.Height);
  ini->WriteBool(s, "Visible", !isHidden());
}

void TWidgetContainerForm::ApplyConstraints() {
  if (!Widget) return;
  setMinimumSize(Widget->minimumWidth() + ExtraWidth, Widget->minimumHeight() + ExtraHeight);
  const int maxW = Widget->maximumWidth(), maxH = Widget->maximumHeight();
  setMaximumSize(maxW >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : maxW + ExtraWidth,
                 maxH >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : maxH + ExtraHeight);
}

void TWidgetContainerForm::UpdateSnapPoints() {
  const TBounds b = Bounds();
  FTopLeftSnap->X = b.Left;
  FTopLeftSnap->Y = b.Top;
  FBottomRightSnap->X = b.Left + b.Width;
  FBottomRightSnap->Y = b.Top + b.Height;
}

void TWidgetContainerForm::ApplyLock(bool locked) {
  CloseButton->setVisible(!locked);
  if (locked) {
    Dragging = false;
    DragZone = 0;
    unsetCursor();
  }
  update();
}

int TWidgetContainerForm::TitleWidth() const {
  // The caption is drawn from x 12 and clipped 27 pixels before the right edge (paintEvent).
  return 12 + fontMetrics().horizontalAdvance(windowTitle()) + 27 + 1;
}

int TWidgetContainerForm::ShortTitleWidth() const {
  QFont least = font();
  least.setPointSizeF(std::min<qreal>(least.pointSizeF(), LeastTitlePointSize));
  const QStringList words = windowTitle().split(' ', Qt::SkipEmptyParts);
  const QString shown = words.size() > 2 ? words.front() + " " + QChar(0x2026) + " " + words.back() : windowTitle();
  int width = QFontMetrics(least).horizontalAdvance(shown);
  // or its last word alone, where that tells it apart («…перегрузом»)
  if (DistinguishedByItsLastWord()) width = std::min(width, QFontMetrics(least).horizontalAdvance(QChar(0x2026) + words.back()));
  return TitleLeft + width + 27 + 1;
}

bool TWidgetContainerForm::DistinguishedByItsLastWord() const {
  const QStringList words = windowTitle().split(' ', Qt::SkipEmptyParts);
  if (words.size() < 2) return false;
  bool apart = false;
  bool earlier = true;  // the containers before this one, in the order they were made
  for (const TWidgetContainerForm* other : FRegistry.Containers()) {
    if (other == this) {
      earlier = false;
      continue;
    }
    const QStringList theirs = other->windowTitle().split(' ', Qt::SkipEmptyParts);
    if (theirs.isEmpty()) continue;
    if (theirs.front() == words.front() && !theirs.contains(words.back())) apart = true;
    // Of two captions ending alike, each told apart by that word, only the first made shows it
    // alone: «…перегрузом» over both overload windows read alike.
    if (earlier && theirs.size() >= 2 && theirs.back() == words.back() && other->DistinguishedByItsLastWord()) return false;
  }
  return apart;
}

bool TWidgetContainerForm::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) ApplyConstraints();  // the widget's limits changed
  // A raise; a window of its own also comes to the front when the window manager maps or
  // activates it (a click into its widget).
  if (event->type() == QEvent::ZOrderChange ||
      (isWindow() && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)))
    StackedAt = FRegistry.NextStacking();
  return QWidget::event(event);
}

void TWidgetContainerForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool locked = Locked();
  QColor pen = locked ? Silver : Grey;
  QColor brush = locked ? palette().color(QPalette::Button) : Silver;
  if (Dragging) brush = Qt::white;
  // The window is opaque: nothing beneath paints its pixels, so it paints every one of them itself.
  // On a scaled screen (1.5) its edges fall in the middle of pixels, which a one-unit outline drawn
  // as a line leaves out: old pixels stayed there. The outline is filled as strips of one unit.
  p.fillRect(rect(), brush);
  p.fillRect(QRect(0, 0, width(), 1), pen);
  p.fillRect(QRect(0, height() - 1, width(), 1), pen);
  p.fillRect(QRect(0, 0, 1, height()), pen);
  p.fillRect(QRect(width() - 1, 0, 1, height()), pen);
  p.fillRect(QRect(QPoint(FrameWidth, FrameWidth), QPoint(width() - FrameWidth - 1, TitleBottom - 1)),
             locked ? Grey : Navy);
  p.setPen(Dragging ? Qt::white : Silver);
  p.setClipRect(QRect(QPoint(FrameWidth, FrameWidth), QPoint(TitleLeft + TitleRoom(), TitleBottom - 1)));
  p.setFont(TitleFont());
  p.drawText(QRect(TitleLeft, 10, width(), TitleBottom - 10), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ShownTitle());
}

int TWidgetContainerForm::TitleRoom() const {
  // Beside the close button; where the widgets are locked it is hidden and the title may run on to
  // the frame (an operator's photo and schema windows at 800 x 600 cut their titles beside nothing).
  const int right = CloseButton->isHidden() ? TitleLeft : 27;   // as far from the frame as it starts
  return std::max(0, width() - right - TitleLeft);
}

QFont TWidgetContainerForm::TitleFont() const {
  // A caption longer than its bar is first written smaller, down to a size still read at a glance
  // (the bottom row of an 800 x 600 screen is a hundred units wide per window).
  QFont title = font();
  const qreal least = std::min<qreal>(title.pointSizeF(), LeastTitlePointSize);
  const int room = TitleRoom();
  while (title.pointSizeF() > least && QFontMetrics(title).horizontalAdvance(windowTitle()) > room)
    title.setPointSizeF(std::max(least, title.pointSizeF() - 0.5));
  return title;
}

QString TWidgetContainerForm::ShownTitle() const {
  // Still too long, it loses whole words from its middle to "…": its first word and as many of its
  // last ones as fit stay, so captions that begin alike ("Фото последнего ТС", "Фото последнего ТС
  // с перегрузом") still tell apart, and no word is left as a stump («Схем…о ТС» read as nothing).
  // Where not even the first and the last word fit, its first words end in "…" («Фот… ТС» and
  // «Фот…зом» read as nothing); only where not even the first word fits are letters cut.
  const int room = TitleRoom();
  const QFontMetrics fm(TitleFont());
  const QString title = windowTitle();
  if (fm.horizontalAdvance(title) <= room) return title;
  const QStringList words = title.split(' ', Qt::SkipEmptyParts);
  const QString ellipsis(QChar(0x2026));
  const QString gap = " " + ellipsis + " ";
  for (qsizetype kept = words.size() - 1; kept >= 2; --kept)
    for (qsizetype first = 1; first < kept; ++first) {   // the fewest leading words first: the end tells apart
      const QString shown = words.mid(0, first).join(' ') + gap + words.mid(words.size() - (kept - first)).join(' ');
      if (fm.horizontalAdvance(shown) <= room) return shown;
    }
  // A caption that begins as another's does ("Фото последнего ТС с перегрузом" beside "Фото
  // последнего ТС") read as that one with its first word alone: its last word, the one that tells
  // it apart, stands where it fits («…перегрузом»).
  if (const QString last = ellipsis + words.back(); DistinguishedByItsLastWord() && fm.horizontalAdvance(last) <= room)
    return last;
  for (qsizetype first = words.size() - 1; first >= 1; --first) {
    const QString shown = words.mid(0, first).join(' ') + ellipsis;
    if (fm.horizontalAdvance(shown) <= room) return shown;
  }
  return fm.elidedText(title, Qt::ElideRight, room);
}

void TWidgetContainerForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (Widget) Widget->setGeometry(FrameWidth, TitleBottom, width() - ExtraWidth, height() - ExtraHeight);
  CloseButton->move(width() - 27, FrameWidth);
  MaximizeButton->move(width() - 46, FrameWidth);
  UpdateSnapPoints();
}

void TWidgetContainerForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  UpdateSnapPoints();
}

void TWidgetContainerForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  SetSnapPointsEnabled(true);
}

void TWidgetContainerForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  SetSnapPointsEnabled(false);
}

void TWidgetContainerForm::mousePressEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  DownX = global.x();
  DownY = global.y();
  DownBounds = Bounds();
  if (!Locked() && event->button() == Qt::LeftButton) {
    Dragging = true;
    SetGlyphColour(true);
    update();
  }
  raise();
}

void TWidgetContainerForm::mouseMoveEvent(QMouseEvent* event) {
  if (!Dragging) {
    const QPoint at = event->position().toPoint();
    DragZone = DragZoneAt(at.x(), at.y(), width(), height(), Locked());
    setCursor(QtCursor(CursorFor(DragZone)));
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  const TBounds b = Drag(DragZone, DownBounds, Bounds(), global.x() - DownX, global.y() - DownY,
                         FRegistry.Area(), FRegistry.SnapPoints(), this);
  setGeometry(b.Left, b.Top, b.Width, b.Height);
  UpdateSnapPoints();
  update();
}

void TWidgetContainerForm::mouseReleaseEvent(QMouseEvent*) {
  const bool moved = Dragging && !(Bounds() == DownBounds);
  Dragging = false;
  SetGlyphColour(false);
  update();
  if (moved) emit Arranged();
}

void TWidgetContainerForm::CloseButtonClick() {
  if (!Locked()) hide();
}

void TWidgetContainerForm::MaximizeButtonClick() {
  if (isMaximized()) {
    showNormal();
    MaximizeButton->setText(QString(QChar(0x25A1)));
  } else {
    showMaximized();
    MaximizeButton->setText(QString(QChar(0x2750)));
  }
}

void TWidgetContainerForm::SetGlyphColour(bool dragging) {
  const QString style = dragging ? "color: white;" : "color: silver;";
  CloseButton->setStyleSheet(style);
  MaximizeButton->setStyleSheet(style);
}

bool TWidgetContainerForm::Locked() const { return FRegistry.AreWidgetsLocked(); }

TBounds TWidgetContainerForm::Bounds() const {
  const QRect g = geometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

void TWidgetContainerForm::SetSnapPointsEnabled(bool enabled) {
  FTopLeftSnap->Enabled = enabled;
  FBottomRightSnap->Enabled = enabled;
}
