// The clock widget (see the header).
#include "station/display/DateTimeForm.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/StringTools.h"
#include "platform/QtText.h"

TDateTimeForm::TDateTimeForm(QWidget* parent, const IClock* clock)
    : QWidget(parent), FClock(clock ? clock : &TSystemClock::Instance()) {
  setObjectName("DateTimeForm");
  setWindowTitle(platform::ToQString("Текущие дата и время"));
  resize(231, 44);
  TimeLabel = new QLabel(this);
  TimeLabel->setObjectName("TimeLabel");
  TimeLabel->setAlignment(Qt::AlignCenter);
  QFont font("Tahoma");
  font.setPixelSize(LetterPx);
  font.setBold(true);
  TimeLabel->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(TimeLabel);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  connect(Timer, &QTimer::timeout, this, &TDateTimeForm::TimerTick);
  Timer->start(1);
}

void TDateTimeForm::TimerTick() {
  const TDateTime now = FClock->Now();
  FDate = StringTools::DateToText(now);
  FTime = FormatDateTime("hh:nn", now);
  ShowText();
  int hour, minute, second, ms;
  DecodeTime(now, hour, minute, second, ms);
  Timer->setInterval(NextIntervalMs(second));
}

void TDateTimeForm::ShowText() {
  // A window narrower than the whole line (a second post's narrow window) cut it at the right:
  // «5 декабря 2026 г. 13:5». The time goes below the date; where even the date does not fit, the
  // letter grows smaller.
  const QString line = platform::ToQString(FDate + "  " + FTime);
  const QString date = platform::ToQString(FDate);
  QFont font = TimeLabel->font();
  font.setPixelSize(LetterPx);
  while (font.pixelSize() > MinLetterPx && QFontMetrics(font).horizontalAdvance(date) > width())
    font.setPixelSize(font.pixelSize() - 1);
  TimeLabel->setFont(font);
  const bool fits = TimeLabel->fontMetrics().horizontalAdvance(line) <= width();
  TimeLabel->setText(fits ? line : platform::ToQString(FDate + "\n" + FTime));
}

void TDateTimeForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ShowText();
}

QSize TDateTimeForm::minimumSizeHint() const {
  // the widest date of the year, so that the next month's name has its room too
  QFont font = TimeLabel->font();
  font.setPixelSize(LetterPx);
  const QFontMetrics metrics(font);
  int year, month, day;
  DecodeDate(FClock->Now(), year, month, day);
  int widest = 0;
  for (int m = 1; m <= 12; ++m)
    widest = std::max(widest, metrics.horizontalAdvance(platform::ToQString(StringTools::DateToText(EncodeDate(year, m, 28)))));
  return {widest, 2 * metrics.lineSpacing()};
}
