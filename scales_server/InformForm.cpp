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
const QRect kText(8, 40, 329, 144);

}  // namespace

TInformForm::TInformForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName("InformForm");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(345, 192);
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
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect a = screen->availableGeometry();   // the area above the task bar
    move(a.right() + 1 - width() - 4, a.bottom() + 1 - height());
  }
}

void TInformForm::ShowNotice() {
  if (FTopTimer.isActive()) return;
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
  int lineHeight = std::max(1, p.fontMetrics().boundingRect('H').height());
  int n = std::min(static_cast<int>(FLines.size()), r.height() / lineHeight + 1);
  for (int i = 0; i < n; ++i) {
    int top = r.y() + r.height() - lineHeight * (i + 1);
    p.setPen(LineColor(i));
    p.drawText(QRect(r.x(), top, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               platform::ToQString(FLines[FLines.size() - 1 - i]));
  }
}

void TInformForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  PaintStrip(p, kStrip);
  PaintText(p, kText);
}

void TInformForm::closeEvent(QCloseEvent* e) {
  FadeOut();
  QWidget::closeEvent(e);
}

}  // namespace pelo
