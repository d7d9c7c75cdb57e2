// The clock widget (see the header).
#include "station/display/DateTimeForm.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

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
  font.setPixelSize(16);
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
  TimeLabel->setText(platform::ToQString(StringTools::DateToText(now) + "  " + FormatDateTime("hh:nn", now)));
  int hour, minute, second, ms;
  DecodeTime(now, hour, minute, second, ms);
  Timer->setInterval(NextIntervalMs(second));
}
