// Stand-in journal window (see the header).
#include "journal/window/JournalForm.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/QtText.h"

TJournalForm* JournalForm = nullptr;

TJournalForm::TJournalForm() {
  setObjectName("JournalForm");
  auto* label = new QLabel(platform::ToQString("Журнал взвешиваний"), this);
  label->setObjectName("CaptionLabel");
  label->setAlignment(Qt::AlignCenter);
  (new QVBoxLayout(this))->addWidget(label);
}
