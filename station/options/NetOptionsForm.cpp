// The options page "Передача данных".
#include "station/options/NetOptionsForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Options.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

using platform::FromQString;
using platform::ToQString;

namespace {

// Sets the object name and returns the same pointer, so creation and naming fit in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// clicked fires only on user clicks, not on setChecked. That is why FormCreate calls both handlers
// itself.
TNetOptionsForm::TNetOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("NetOptionsForm");
  auto* layout = new QGridLayout(this);
  TransmitCheckBox = Named(new QCheckBox(ToQString("передача измерений в реальном времени во внешний каталог"), this),
                           "TransmitCheckBox");
  TransmitDirLbl = Named(new QLabel(ToQString("путь для выгрузки данных:"), this), "TransmitDirLbl");
  TransmitDirEdit = Named(new QLineEdit(this), "TransmitDirEdit");
  TransmitDirBrouseBtn = Named(new QToolButton(this), "TransmitDirBrouseBtn");
  ReceiveCheckBox = Named(new QCheckBox(ToQString("приём измерений в реальном времени из внешнего каталога"), this),
                          "ReceiveCheckBox");
  ReceiveDirLbl = Named(new QLabel(ToQString("путь к каталогу-источнику:"), this), "ReceiveDirLbl");
  ReceiveDirEdit = Named(new QLineEdit(this), "ReceiveDirEdit");
  ReceiveDirBrouseBtn = Named(new QToolButton(this), "ReceiveDirBrouseBtn");
  for (QToolButton* b : {TransmitDirBrouseBtn, ReceiveDirBrouseBtn}) {
    b->setText("...");
    b->setToolTip(ToQString("обзор..."));
  }
  layout->addWidget(TransmitCheckBox, 0, 0, 1, 2);
  layout->addWidget(TransmitDirLbl, 1, 0, 1, 2);
  layout->addWidget(TransmitDirEdit, 2, 0);
  layout->addWidget(TransmitDirBrouseBtn, 2, 1);
  // An empty 16-pixel row separates the sending block from the receiving block.
  layout->setRowMinimumHeight(3, 16);
  layout->addWidget(ReceiveCheckBox, 4, 0, 1, 2);
  layout->addWidget(ReceiveDirLbl, 5, 0, 1, 2);
  layout->addWidget(ReceiveDirEdit, 6, 0);
  layout->addWidget(ReceiveDirBrouseBtn, 6, 1);
  // The stretch row keeps both blocks at the top of the page.
  layout->setRowStretch(7, 1);
  connect(TransmitCheckBox, &QCheckBox::clicked, this, [this] { TransmitCheckBoxClick(); });
  connect(ReceiveCheckBox, &QCheckBox::clicked, this, [this] { ReceiveCheckBoxClick(); });
  connect(TransmitDirBrouseBtn, &QToolButton::clicked, this, [this] { TransmitDirBrouseBtnClick(); });
  connect(ReceiveDirBrouseBtn, &QToolButton::clicked, this, [this] { ReceiveDirBrouseBtnClick(); });
  FormCreate();
}

void TNetOptionsForm::FormCreate() {
  // With no IniFile both boxes stay unchecked, and the handlers below still disable their fields.
  if (IniFile) {
    TransmitCheckBox->setChecked(IniFile->ReadBool("config", "NetTransmit", false));
    TransmitDirEdit->setText(ToQString(IniFile->ReadString("config", "NetTransmitDir", "")));
    ReceiveCheckBox->setChecked(IniFile->ReadBool("config", "NetReceive", false));
    ReceiveDirEdit->setText(ToQString(IniFile->ReadString("config", "NetReceiveDir", "")));
  }
  // Brings the enabled states in line with the loaded boxes. If the ini has both set, this call
  // unchecks Receive, so sending wins.
  TransmitCheckBoxClick();
  ReceiveCheckBoxClick();
}

// A post either sends or receives: checking one box unchecks the other.
void TNetOptionsForm::TransmitCheckBoxClick() {
  const bool on = TransmitCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{TransmitDirEdit, TransmitDirLbl, TransmitDirBrouseBtn}) w->setEnabled(on);
  // The call back into the other handler ends there, because its box is now unchecked.
  if (on && ReceiveCheckBox->isChecked()) {
    ReceiveCheckBox->setChecked(false);
    ReceiveCheckBoxClick();
  }
}

void TNetOptionsForm::ReceiveCheckBoxClick() {
  const bool on = ReceiveCheckBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ReceiveDirEdit, ReceiveDirLbl, ReceiveDirBrouseBtn}) w->setEnabled(on);
  if (on && TransmitCheckBox->isChecked()) {
    TransmitCheckBox->setChecked(false);
    TransmitCheckBoxClick();
  }
}

// The dialog opens at the folder currently typed in. A cancelled dialog returns no value and
// leaves the text unchanged.
void TNetOptionsForm::BrowseFolder(QLineEdit* edit, const char* caption) {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Folder;
  request.Caption = caption;
  request.Folder = FromQString(edit->text());
  request.Parent = this;
  if (const std::optional<std::string> folder = platform::ChooseFile(request)) edit->setText(ToQString(*folder));
}

void TNetOptionsForm::TransmitDirBrouseBtnClick() { BrowseFolder(TransmitDirEdit, "Выбор каталога назначения"); }

void TNetOptionsForm::ReceiveDirBrouseBtnClick() { BrowseFolder(ReceiveDirEdit, "Выбор источника"); }

// Writes only the keys whose value differs from the ini and sets Tag to 1 if any did. Tag is never
// set back to 0 here.
void TNetOptionsForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!IniFile) return;
  bool changed = false;
  auto writeBool = [&](const char* key, bool value) {
    // Compared against the default false, so a missing key with an unchecked box counts as
    // unchanged and is not written.
    if (IniFile->ReadBool("config", key, false) == value) return;
    IniFile->WriteBool("config", key, value);
    changed = true;
  };
  auto writeText = [&](const char* key, const QLineEdit* edit) {
    const std::string value = FromQString(edit->text());
    // Compared against the default empty string, so an empty field with a missing key writes
    // nothing.
    if (IniFile->ReadString("config", key, "") == value) return;
    IniFile->WriteString("config", key, value);
    changed = true;
  };
  writeBool("NetTransmit", TransmitCheckBox->isChecked());
  writeText("NetTransmitDir", TransmitDirEdit);
  writeBool("NetReceive", ReceiveCheckBox->isChecked());
  writeText("NetReceiveDir", ReceiveDirEdit);
  if (changed) Tag = 1;
}
