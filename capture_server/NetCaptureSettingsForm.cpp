/*
 * Edits a network camera's caption and URL. The editable URL box is filled from an ini history
 * section, a Count plus Item0, Item1 and so on, and starts with empty edit text. The caption
 * follows the URL while it is blank or still equals the credential-free form of the previous URL;
 * once the operator writes a caption of their own, it stays. OK needs an http or rtsp address and
 * a caption that is not blank. OK then puts a new address at the front of the history, cuts the
 * list to HistoryLimit and writes it into the ini without saving the file.
 */
#include "capture_server/NetCaptureSettingsForm.h"

#include "core/IniFile.h"
#include "platform/QtText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using platform::FromQString;
using platform::ToQString;

namespace {

constexpr const char* HistorySection = "NetCameraUrlHistory";

// Removes whitespace at both ends by way of QString::trimmed.
std::string Trimmed(const std::string& text) { return FromQString(ToQString(text).trimmed()); }

}  // namespace

std::string UrlWithoutCredentials(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
  const std::size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + "***" + url.substr(at);
}

TNetCaptureSettingsForm::TNetCaptureSettingsForm(TIniFile& ini, QWidget* parent) : QDialog(parent), FIni(ini) {
  setObjectName("NetCaptureSettingsForm");
  setWindowTitle(ToQString("Настройки сетевой камеры"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(ToQString("Наименование:"), this), 0, 0);
  CaptionEdit = new QLineEdit(this);
  CaptionEdit->setObjectName("CaptionEdit");
  grid->addWidget(CaptionEdit, 0, 1);
  grid->addWidget(new QLabel(ToQString("Сетевой путь (URL):"), this), 1, 0);
  UrlComboBox = new QComboBox(this);
  UrlComboBox->setObjectName("UrlComboBox");
  UrlComboBox->setEditable(true);
  // NoInsert keeps typing from adding entries; only OkButtonClick changes the history.
  UrlComboBox->setInsertPolicy(QComboBox::NoInsert);
  UrlComboBox->setMinimumWidth(360);
  grid->addWidget(UrlComboBox, 1, 1);
  auto* buttons = new QHBoxLayout;
  UrlToCaptionButton = new QPushButton(ToQString("URL -> Наименование"), this);
  UrlToCaptionButton->setObjectName("UrlToCaptionButton");
  OkButton = new QPushButton(ToQString("ОК"), this);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  CancelButton = new QPushButton(ToQString("Отмена"), this);
  CancelButton->setObjectName("CancelButton");
  buttons->addWidget(UrlToCaptionButton);
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 2, 0, 1, 2);

  UpdateOkButton();
  // A missing Count reads as 0. Blank entries are skipped, so box indices can differ from the
  // ini's Item numbers.
  const int count = FIni.ReadInteger(HistorySection, "Count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string item = FIni.ReadString(HistorySection, "Item" + std::to_string(i), "");
    if (!item.empty()) UrlComboBox->addItem(ToQString(item));
  }
  // The edit text is cleared so that the first history entry is not offered as the address.
  UrlComboBox->setEditText(QString());

  connect(UrlComboBox, &QComboBox::editTextChanged, this, [this] { UrlComboBoxChange(); });
  connect(CaptionEdit, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  connect(UrlToCaptionButton, &QPushButton::clicked, this, [this] { UrlToCaptionButtonClick(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TNetCaptureSettingsForm::CaptionText() const { return FromQString(CaptionEdit->text()); }
std::string TNetCaptureSettingsForm::UrlText() const { return FromQString(UrlComboBox->currentText()); }
void TNetCaptureSettingsForm::SetCaptionText(const std::string& caption) { CaptionEdit->setText(ToQString(caption)); }

void TNetCaptureSettingsForm::SetUrlText(const std::string& url) {
  // Signals are blocked so UrlComboBoxChange does not run and rewrite the caption. Setting
  // FLastUrl lets the next real edit compare against this address.
  const QSignalBlocker quiet(UrlComboBox);  // filling in is not the operator's edit
  UrlComboBox->setEditText(ToQString(url));
  FLastUrl = url;
  UpdateOkButton();
}

void TNetCaptureSettingsForm::UpdateOkButton() {
  const std::string url = UrlText();
  const bool schemeOk = url.rfind("http://", 0) == 0 || url.rfind("rtsp://", 0) == 0;
  OkButton->setEnabled(schemeOk && !Trimmed(CaptionText()).empty() && !Trimmed(url).empty());
}

void TNetCaptureSettingsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Following restarts from the address shown when the dialog opens.
  FLastUrl = UrlText();
  UpdateOkButton();
}

void TNetCaptureSettingsForm::UrlComboBoxChange() {
  const std::string caption = CaptionText();
  if (Trimmed(caption).empty() || caption == UrlWithoutCredentials(FLastUrl))
    SetCaptionText(UrlWithoutCredentials(UrlText()));
  FLastUrl = UrlText();
  UpdateOkButton();
}

void TNetCaptureSettingsForm::UrlToCaptionButtonClick() { SetCaptionText(UrlWithoutCredentials(UrlText())); }

void TNetCaptureSettingsForm::OkButtonClick() {
  const QString url = UrlComboBox->currentText();
  {
    const QSignalBlocker quiet(UrlComboBox);  // the history changes, not the address
    // An address already in the history keeps its place; only a new one goes to the front, at
    // index 0.
    if (UrlComboBox->findText(url, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) UrlComboBox->insertItem(0, url);
    while (UrlComboBox->count() > HistoryLimit) UrlComboBox->removeItem(UrlComboBox->count() - 1);
    // The edit text is set again, since inserting and removing items can change the combo's
    // current text.
    UrlComboBox->setEditText(url);
  }
  // Count bounds what the constructor reads, so leftover higher Item keys from a longer list are
  // never loaded.
  FIni.WriteInteger(HistorySection, "Count", UrlComboBox->count());
  for (int i = 0; i < UrlComboBox->count(); ++i)
    FIni.WriteString(HistorySection, "Item" + std::to_string(i), FromQString(UrlComboBox->itemText(i)));
  accept();
}
