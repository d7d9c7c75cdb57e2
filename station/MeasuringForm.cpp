// Stand-in measuring window (see the header).
#include "station/MeasuringForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/QtText.h"

TMeasuringForm* MeasuringForm = nullptr;

TMeasuringForm::TMeasuringForm() {
  setObjectName("MeasuringForm");
  resize(400, 180);
  auto* label = new QLabel(platform::ToQString("Весы не подключены"), this);
  label->setObjectName("StateLabel");
  label->setAlignment(Qt::AlignCenter);
  (new QVBoxLayout(this))->addWidget(label);
}

void TMeasuringForm::Subscribe(QWidget* window) { FSubscribers.emplace_back(window); }

void TMeasuringForm::Unsubscribe(QWidget* window) {
  std::erase_if(FSubscribers, [window](const QPointer<QWidget>& w) { return w == window || !w; });
}

void TMeasuringForm::Notify(int code, int journalId) {
  for (const QPointer<QWidget>& window : FSubscribers)
    if (window) QCoreApplication::postEvent(window, new TMeasuringNotifyEvent(code, journalId));
}
