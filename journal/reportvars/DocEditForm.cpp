/*
 * A dialog that edits one document's section "DocTemplate.<code>" in ConfigIni. Open loads that
 * section's copy count, caption and seven flags into the widgets, with code 0 meaning a new
 * document that is offered a free code. Execute runs Open and then the modal loop. Save calls
 * OkBtnClick, which writes the section, flushes the file and lets the dialog close only when it
 * returns true.
 */
#include "journal/reportvars/DocEditForm.h"

// A changed code moves the document: the old section is erased after the new one is written.
// Its template "file" and "report" key move along when the new section did not exist yet, so
// renumbering a document does not silently stop it from being issued.

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstdlib>
#include <set>

#include "core/Options.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

const std::string SectionPrefix = "DocTemplate.";

QString FromText(const std::string& text1251) { return QString::fromStdString(platform::Cp1251ToUtf8(text1251)); }

std::string Section(int code) { return SectionPrefix + std::to_string(code); }

// Links each flag's ini key to the object name and label text of its check box.
struct TFlag {
  const char* Key;
  const char* Name;
  const char* Text;
};

// Open and the constructor use positions here as indexes into their box arrays, so this order must
// match them, while OkBtnClick pairs keys with boxes on its own.
const TFlag Flags[] = {
    {"sn", "SNCheckBox", "ввод порядкового номера оператором"},
    {"date", "DateCheckBox", "ввод даты выдачи оператором"},
    {"payment", "PaymentCheckBox", "ввод суммы платежа по документу оператором"},
    {"print", "PrintCheckBox", "кнопка \"печать\""},
    {"preview", "PreviewCheckBox", "кнопка \"просмотр\""},
    {"expanded", "ExpandedCheckBox", "узел документа развёрнут"},
    {"edit", "EditCheckBox", "возможность редактирования при оформлении"},
};

}  // namespace

// The prefix text itself is not checked, only its length, so callers such as ProposeCode test the
// prefix first. "DocTemplate.12" gives 12, while "DocTemplate.12a", "DocTemplate.0" and
// "DocTemplate." all give 0.
int DocTemplateCode(const std::string& section) {
  if (section.size() <= SectionPrefix.size()) return 0;
  const std::string tail = section.substr(SectionPrefix.size());
  char* end = nullptr;
  const long code = std::strtol(tail.c_str(), &end, 10);
  return end && *end == '\0' && code > 0 && code < 1000000 ? static_cast<int>(code) : 0;
}

TDocEditForm::TDocEditForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DocEditForm");
  setWindowTitle(FromText("Свойства документа"));
  auto* form = new QFormLayout(this);
  IDUpDown = new QSpinBox(this);
  IDUpDown->setObjectName("IDUpDown");
  // Codes are limited to 1..99, the same range ProposeCode searches.
  IDUpDown->setRange(1, 99);
  form->addRow(FromText("Код"), IDUpDown);
  CaptionEdit = new QLineEdit(this);
  CaptionEdit->setObjectName("CaptionEdit");
  form->addRow(FromText("Наименование"), CaptionEdit);
  CopiesUpDown = new QSpinBox(this);
  CopiesUpDown->setObjectName("CopiesUpDown");
  CopiesUpDown->setRange(1, 999);
  auto* copiesRow = new QHBoxLayout();
  copiesRow->addWidget(CopiesUpDown);
  copiesRow->addWidget(new QLabel(FromText("(количество копий при печати)"), this));
  form->addRow(FromText("Копии"), copiesRow);
  QCheckBox** boxes[] = {&SNCheckBox,      &DateCheckBox,     &PaymentCheckBox, &PrintCheckBox,
                         &PreviewCheckBox, &ExpandedCheckBox, &EditCheckBox};
  for (std::size_t i = 0; i < std::size(Flags); ++i) {
    *boxes[i] = new QCheckBox(FromText(Flags[i].Text), this);
    (*boxes[i])->setObjectName(Flags[i].Name);
    form->addRow(*boxes[i]);
  }
  OkBtn = new QPushButton(FromText("Сохранить"), this);
  OkBtn->setObjectName("OkBtn");
  CancelBtn = new QPushButton(FromText("Отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  form->addRow(buttons);
  // A refused replacement or a missing ConfigIni makes OkBtnClick return false, which keeps the
  // dialog open.
  connect(OkBtn, &QPushButton::clicked, this, [this] { if (OkBtnClick()) accept(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Collects the codes 1..99 of existing sections and proposes the one above the highest. If 99
// itself is taken, it looks lower: used {1,2,5} gives 6, and used {3,99} gives 1.
int TDocEditForm::ProposeCode() {
  std::set<int> used;
  if (ConfigIni)
    for (const std::string& section : ConfigIni->ReadSections())
      if (section.rfind(SectionPrefix, 0) == 0)
        if (const int code = DocTemplateCode(section); code > 0 && code < 100) used.insert(code);
  if (used.empty()) return 1;
  if (*used.rbegin() < 99) return *used.rbegin() + 1;
  for (int code = 1; code < 100; ++code)  // every code up to 99 taken from the top: the first gap
    if (!used.count(code)) return code;
  // When all 99 codes are used it proposes 99, which exists, so saving a new document there asks
  // to replace it.
  return 99;
}

void TDocEditForm::Open(int code) {
  FOpenedCode = code;
  const int shown = code == 0 ? ProposeCode() : code;
  // For a new document this reads "DocTemplate.0". Where that section is absent the defaults
  // apply: one copy, an empty caption and every box cleared.
  const std::string section = Section(code);
  IDUpDown->setValue(shown);
  CopiesUpDown->setValue(ConfigIni ? ConfigIni->ReadInteger(section, "copies", 1) : 1);
  CaptionEdit->setText(FromText(ConfigIni ? ConfigIni->ReadString(section, "caption", "") : std::string()));
  QCheckBox* boxes[] = {SNCheckBox, DateCheckBox, PaymentCheckBox, PrintCheckBox,
                        PreviewCheckBox, ExpandedCheckBox, EditCheckBox};
  for (std::size_t i = 0; i < std::size(Flags); ++i)
    boxes[i]->setChecked(ConfigIni && ConfigIni->ReadBool(section, Flags[i].Key, false));
}

bool TDocEditForm::Execute(int code) {
  Open(code);
  return exec() == QDialog::Accepted;
}

bool TDocEditForm::OkBtnClick() {
  if (!ConfigIni) return false;
  const int code = IDUpDown->value();
  const std::string section = Section(code);
  const std::string old = Section(FOpenedCode);
  if (code != FOpenedCode) {
    const bool existed = ConfigIni->SectionExists(section);
    if (existed && !platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::YesNo, "Предупреждение",
                                      "Шаблон с кодом " + std::to_string(code) + " уже существует.\nЗаменить его?",
                                      this}))
      return false;
    // If a replaced target already existed, its own "file" and "report" are kept, and only the
    // keys written below overwrite it. A new document (FOpenedCode 0) copies nothing and erases
    // "DocTemplate.0".
    if (!existed && FOpenedCode != 0)
      for (const char* key : {"file", "report"})
        if (ConfigIni->ValueExists(old, key)) ConfigIni->WriteString(section, key, ConfigIni->ReadString(old, key, ""));
    ConfigIni->EraseSection(old);
  }
  ConfigIni->WriteInteger(section, "copies", CopiesUpDown->value());
  ConfigIni->WriteString(section, "caption", platform::Utf8ToCp1251(CaptionEdit->text().toStdString()));
  const std::pair<const char*, QCheckBox*> flags[] = {{"edit", EditCheckBox},       {"expanded", ExpandedCheckBox},
                                                      {"sn", SNCheckBox},           {"date", DateCheckBox},
                                                      {"payment", PaymentCheckBox}, {"print", PrintCheckBox},
                                                      {"preview", PreviewCheckBox}};
  for (const auto& [key, box] : flags) ConfigIni->WriteBool(section, key, box->isChecked());
  // The writes reach disk only on UpdateFile. Setting FOpenedCode afterwards means a second Save
  // in the same dialog is seen as an unchanged code.
  ConfigIni->UpdateFile();
  FOpenedCode = code;
  return true;
}
