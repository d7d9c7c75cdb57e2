#include "scales_server/InformForm.h"

#include "platform/QtText.h"
#include "scales_server/ServerCore.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace pelo {
namespace {

const QColor kBackground(0, 0, 128);
const QRect kStrip(4, 4, 246, 22);
// The designed size, which a short text keeps; the text area lies 8 pixels in from the sides and
// the bottom, below the strip.
const QSize kDesignSize(345, 192);
constexpr int kTextLeft = 8, kTextTop = 40, kTextMargin = 8;
// Kept free between the box and the screen's right edge.
constexpr int kScreenGap = 4;
constexpr int kCloseWidth = 80;

// A line broken at blanks into pieces no wider than width (a word wider than that is broken
// between its characters); never empty.
std::vector<QString> Wrapped(const QString& line, int width, const QFontMetrics& fm) {
  std::vector<QString> pieces;
  QString piece;
  auto fits = [&](const QString& text) { return fm.horizontalAdvance(text) <= width; };
  for (const QString& word : line.split(QChar(' '))) {
    const QString joined = piece.isEmpty() ? word : piece + QChar(' ') + word;
    if (fits(joined)) {
      piece = joined;
      continue;
    }
    if (!piece.isEmpty()) pieces.push_back(piece);
    piece = word;
    while (piece.size() > 1 && !fits(piece)) {   // a word alone too wide: cut it where it overflows
      int n = 1;
      while (n < piece.size() && fits(piece.left(n + 1))) ++n;
      pieces.push_back(piece.left(n));
      piece = piece.mid(n);
    }
  }
  pieces.push_back(piece);
  return pieces;
}

}  // namespace

TInformForm::TInformForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName("InformForm");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kDesignSize);
  QFont font("Verdana", 8);
  setFont(font);
  FCloseBtn = new QPushButton(platform::ToQString("закрыть"), this);
  FCloseBtn->setObjectName("CloseBtn");
  FCloseBtn->setFlat(true);
  FCloseBtn->setGeometry(260, 4, 80, 22);
  FCloseBtn->setStyleSheet("color: white; font-weight: bold; border: none;");
  connect(FCloseBtn, &QPushButton::clicked, this, [this] { HideNotice(); });
  FFadeTimer.setInterval(20);
  connect(&FFadeTimer, &QTimer::timeout, this, [this] { FadeTick(); });
  FTopTimer.setInterval(2000);
  connect(&FTopTimer, &QTimer::timeout, this, [this] { raise(); });
  FitToScreen();
}

QScreen* TInformForm::ShownScreen() const {
  // the screen that holds most of the box; off every screen (one that shrank or went away) it
  // goes to the primary screen
  QScreen* best = QGuiApplication::primaryScreen();
  long long most = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(geometry());
    const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    if (area > most) {
      most = area;
      best = screen;
    }
  }
  return best;
}

void TInformForm::FitToScreen() {
  QScreen* screen = ShownScreen();
  if (!screen) return;
  const QRect a = screen->availableGeometry();   // the area above the task bar
  const QFontMetrics fm(font());
  int needed = kDesignSize.width();
  const int shown = std::min(static_cast<int>(FLines.size()), (kDesignSize.height() - kTextTop - kTextMargin) / LineHeight() + 1);
  for (int i = 0; i < shown; ++i)
    needed = std::max(needed, fm.horizontalAdvance(platform::ToQString(FLines[FLines.size() - 1 - i])) + 2 * kTextMargin);
  const int widest = std::max(1, a.width() - 2 * kScreenGap);
  const QSize size(std::min(needed, std::max(widest, std::min(kDesignSize.width(), a.width()))),
                   std::min(kDesignSize.height(), a.height()));
  if (this->size() != size) setFixedSize(size);
  FCloseBtn->setGeometry(width() - kCloseWidth - 5, 4, kCloseWidth, 22);
  move(std::max(a.left(), a.right() + 1 - width() - kScreenGap), std::max(a.top(), a.bottom() + 1 - height()));
}

// The height the font's text takes ("H" measured as a line of text, not its ink: rows of ink
// height overlap one another's ascenders and descenders).
int TInformForm::LineHeight() const { return std::max(1, QFontMetrics(font()).height()); }

QRect TInformForm::TextRect() const {
  return QRect(kTextLeft, kTextTop, width() - kTextLeft - kTextMargin, height() - kTextTop - kTextMargin);
}

QRect TInformForm::LineRect(int i) const {
  const QRect r = TextRect();
  const QFontMetrics fm(font());
  const int lineHeight = LineHeight();
  int bottom = r.bottom() + 1;
  for (int j = 0; j <= i && j < static_cast<int>(FLines.size()); ++j) {
    if (bottom <= r.top()) break;
    const int pieces = static_cast<int>(Wrapped(platform::ToQString(FLines[FLines.size() - 1 - j]), r.width(), fm).size());
    const int top = bottom - pieces * lineHeight;
    if (j == i) return QRect(r.left(), top, r.width(), bottom - top);
    bottom = top;
  }
  return {};
}

void TInformForm::ShowNotice() {
  if (FTopTimer.isActive()) return;
  FitToScreen();   // the screen may have changed since the box was made or last shown
  show();
  raise();
  FTopTimer.start();
}

void TInformForm::HideNotice() {
  hide();
  FTopTimer.stop();
}

void TInformForm::ClearLines() {
  FLines.clear();
  if (isVisible()) FitToScreen();
  update();
}

void TInformForm::AddText(const std::string& text) {
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FLines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (isVisible()) FitToScreen();
  update();
}

void TInformForm::FadeIn() {
  FStep = 0.1;
  FFadeTimer.start();
}

void TInformForm::FadeOut() { FStep = -0.1; }

void TInformForm::ApplyNotice(int flags, const std::string& text) {
  if (flags & NOTICE_SHOW) ShowNotice();
  if (flags & NOTICE_HIDE) HideNotice();
  if (flags & NOTICE_CLEAR) ClearLines();
  if (flags & NOTICE_TEXT) AddText(text);
  if (flags & NOTICE_FADE_IN) FadeIn();
  if (flags & NOTICE_FADE_OUT) FadeOut();
}

void TInformForm::FadeTick() {
  FLevel += FStep;
  if (FLevel < 0) {
    FLevel = FStep = 0;
    FFadeTimer.stop();
  } else if (FLevel > 1) {
    FLevel = 1;
    FStep = 0;
  }
  ++FPhase;
  update(kStrip);
}

QColor TInformForm::LineColor(int i) {
  // lines older than the seventh fade into the background; clamped for fonts that fit many lines
  double f = i < 7 ? 0 : std::min(1.0, (i - 7) * 0.25);
  auto channel = [f](int bg) { return std::clamp(static_cast<int>(255 + (bg - 255) * f), 0, 255); };
  return QColor(channel(kBackground.red()), channel(kBackground.green()), channel(kBackground.blue()));
}

void TInformForm::PaintStrip(QPainter& p, const QRect& r) {
  const int w = r.width(), h = r.height();
  p.fillRect(r, kBackground);
  for (int x = 0; x < w; x += 3) {
    int c = static_cast<int>(250 * std::cos(M_PI * (x - w / 2.0) / w));
    c = std::clamp(c, 0, 255);
    QColor color(c, c, std::min(255, 128 + c / 2));
    double window = 0.54 + 0.46 * std::cos(2 * M_PI * (x - w / 2.0) / w);
    int y1 = h / 2 + static_cast<int>((h - 2) * window * std::sin((FPhase + x) / (2 * M_PI)) * 0.5 * FLevel);
    int y2 = h / 2 + static_cast<int>((h - 2) * window * std::sin((x - FPhase) / M_PI) * 0.5 * FLevel);
    p.fillRect(r.x() + x, r.y() + y1, 1, 1, color);
    p.fillRect(r.x() + x, r.y() + y2, 2, 2, color);
  }
}

void TInformForm::PaintText(QPainter& p, const QRect& r) {
  p.fillRect(r, kBackground);
  p.setFont(font());
  p.save();
  p.setClipRect(r);
  const int lineHeight = LineHeight();
  int bottom = r.y() + r.height();
  // the newest line at the bottom, each older one above it; a long line takes several rows
  for (int i = 0; i < static_cast<int>(FLines.size()) && bottom > r.y(); ++i) {
    const std::vector<QString> pieces = Wrapped(platform::ToQString(FLines[FLines.size() - 1 - i]), r.width(), p.fontMetrics());
    p.setPen(LineColor(i));
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
      bottom -= lineHeight;
      p.drawText(QRect(r.x(), bottom, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, *piece);
    }
  }
  p.restore();
}

void TInformForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  PaintStrip(p, kStrip);
  PaintText(p, TextRect());
}

void TInformForm::closeEvent(QCloseEvent* e) {
  FadeOut();
  QWidget::closeEvent(e);
}

}  // namespace pelo
