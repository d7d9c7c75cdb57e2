/*
 * Lets the operator pick one capture device from those the catalog enumerates, and returns its
 * name through ChosenName after OK. The constructor lays out the widgets, fills the list once and
 * wires the signals. Refresh reruns FillList and then UpdateOkButton, so the OK state always
 * matches the rebuilt list. Each entry carries two data roles: an in-use flag that UpdateOkButton
 * checks, and the bare device name, because the shown text may carry a suffix.
 */
#include "capture_server/DsCaptureAddForm.h"

#include "capture_server/CaptureDevice.h"
#include "platform/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using platform::FromQString;
using platform::ToQString;

namespace {

// Two separate roles keep the in-use flag and the raw device name apart from the display text,
// which is only for the operator.
constexpr int InUseRole = Qt::UserRole;
constexpr int NameRole = Qt::UserRole + 1;

}  // namespace

TDsCaptureAddForm::TDsCaptureAddForm(IDeviceCatalog& catalog, std::vector<std::string> namesInUse, QWidget* parent)
    : QDialog(parent), FCatalog(catalog), FNamesInUse(std::move(namesInUse)) {
  setObjectName("DsCaptureAddForm");
  setWindowTitle(ToQString("Добавление устройства видеозахвата"));
  auto* layout = new QVBoxLayout(this);
  ListTitleLabel = new QLabel(ToQString("Устройства видеозахвата:"), this);
  ListTitleLabel->setObjectName("ListTitleLabel");
  layout->addWidget(ListTitleLabel);
  ListBox = new QListWidget(this);
  ListBox->setObjectName("ListBox");
  layout->addWidget(ListBox);
  auto* buttons = new QHBoxLayout;
  UpdateListButton = new QPushButton(ToQString("Обновить список"), this);
  UpdateListButton->setObjectName("UpdateListButton");
  OkButton = new QPushButton(ToQString("ОК"), this);
  OkButton->setObjectName("OkButton");
  CancelButton = new QPushButton(ToQString("Отмена"), this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(UpdateListButton);
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  // The fill comes first so that UpdateOkButton judges the new list; OK starts enabled only if a
  // selected free entry is already current.
  FillList();
  UpdateOkButton();
  connect(ListBox, &QListWidget::itemSelectionChanged, this, [this] { UpdateOkButton(); });
  connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { ListBoxDblClick(); });
  connect(UpdateListButton, &QPushButton::clicked, this, [this] { UpdateListButtonClick(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Clears and rebuilds from the catalog, marking a name in use on an exact string match in
// FNamesInUse; e.g. devices "Cam A" and "Cam B" with "Cam B" in use give "Cam A" and a suffixed
// "Cam B" whose InUseRole is true.
void TDsCaptureAddForm::FillList() {
  ListBox->clear();
  for (const std::string& name : FCatalog.EnumerateDevices()) {
    const bool inUse = std::find(FNamesInUse.begin(), FNamesInUse.end(), name) != FNamesInUse.end();
    auto* item = new QListWidgetItem(ToQString(inUse ? name + " (используется)" : name), ListBox);
    item->setData(InUseRole, inUse);
    item->setData(NameRole, ToQString(name));
  }
}

void TDsCaptureAddForm::UpdateOkButton() {
  const QListWidgetItem* item = ListBox->currentItem();
  // The current item can stay set after it has been deselected, so selection is checked as well as
  // the in-use flag.
  OkButton->setEnabled(item && item->isSelected() && !item->data(InUseRole).toBool());
}

void TDsCaptureAddForm::UpdateListButtonClick() {
  FillList();
  UpdateOkButton();
}

void TDsCaptureAddForm::ListBoxDblClick() {
  // A double-click goes through the OK button, so the selection and in-use rules are applied in
  // one place only.
  if (OkButton->isEnabled()) OkButton->click();
}

void TDsCaptureAddForm::OkButtonClick() {
  const QListWidgetItem* item = ListBox->currentItem();
  if (!item) return;
  // The name comes from NameRole, not from the item text, so the in-use suffix never reaches
  // ChosenName.
  FChosenName = FromQString(item->data(NameRole).toString());
  accept();
}
