// The journal search dialog: "Поиск" is enabled only while the trimmed text is not empty;
// Enter clicks it when enabled, Escape cancels.
#include "journal/window/JournalSearchForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/QtText.h"
#include "platform/UiPrompt.h"

using platform::ToQString;

TJournalSearchForm::TJournalSearchForm(QWidget* parent) : QDialog(parent) {
  setObjectName("JournalSearchForm");
  setWindowTitle(ToQString("Поиск записей"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(ToQString("Гос. номер автомобиля"), this));
  AutomobileRegNumberEdit = new QLineEdit(this);
  AutomobileRegNumberEdit->setObjectName("AutomobileRegNumberEdit");
  layout->addWidget(AutomobileRegNumberEdit);
  auto* buttons = new QHBoxLayout;
  SearchBtn = new QPushButton(ToQString("Поиск"), this);
  SearchBtn->setObjectName("SearchBtn");
  CancelBtn = new QPushButton(ToQString("Отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  for (QPushButton* b : {SearchBtn, CancelBtn}) b->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(SearchBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  connect(SearchBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(AutomobileRegNumberEdit, &QLineEdit::textChanged, this, &TJournalSearchForm::AutomobileRegNumberEditChange);
  // The title bar shows the whole caption beside the window manager's icon and buttons
  // (it read "Поис… исей" at the size of the controls alone).
  setFixedSize(std::max(sizeHint().width(), platform::WholeTitleWidth(*this)), sizeHint().height());
  AutomobileRegNumberEdit->clear();
  AutomobileRegNumberEditChange();
}

std::string TJournalSearchForm::SearchText() const { return platform::FromQString(AutomobileRegNumberEdit->text()); }

std::string TJournalSearchForm::GetDescription() const { return "по номеру: '" + SearchText() + "'"; }

void TJournalSearchForm::AutomobileRegNumberEditChange() {
  SearchBtn->setEnabled(!AutomobileRegNumberEdit->text().trimmed().isEmpty());
}

void TJournalSearchForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (SearchBtn->isEnabled()) SearchBtn->click();
      return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(event);
  }
}
