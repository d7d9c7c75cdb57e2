// The user-interface options page.
#include "core/shell/options/GuiOptionsForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "core/Options.h"
#include "core/shell/options/RadioGroup.h"
#include "platform/QtText.h"

namespace {

// Creates a check box parented to its group box, so it is deleted with the page; the caption is
// converted through ToQString like every other text here.
QCheckBox* NewCheckBox(const char* name, const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(platform::ToQString(caption), parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

TGuiOptionsForm::TGuiOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("GuiOptionsForm");
  auto* journal = new QGroupBox(platform::ToQString("Журнал"), this);
  BlockPrintedCheckBox = NewCheckBox("BlockPrintedCheckBox", "Блокировать оформленные записи", journal);
  SingleAxleCheckBox = NewCheckBox("SingleAxleCheckBox", "Отображать одиночные оси", journal);
  ShowTotalWeightCheckBox = NewCheckBox("ShowTotalWeightCheckBox", "Отображать общую массу ТС (справочно)", journal);
  // The three captions are indices 0, 1 and 2 of the stored AutoSelect value, in this order;
  // reordering them changes what a stored number means.
  AutoSelectRadioGroup = new TRadioGroup(" Автоматический перевод курсора журнала ",
                                         {"отключен", "на последнее взвешенное ТС",
                                          "только на последнее взвешенное ТС с перегрузом"},
                                         journal);
  AutoSelectRadioGroup->setObjectName("AutoSelectRadioGroup");
  // Index 0 is тс and 1 is кН, both in the ini key and in Options.WeightUnits.
  WeightUnitsRadioGroup = new TRadioGroup(" Единицы измерения нагрузки ", {"тс (тонна-сила)", "кН (килоньютон)"}, journal);
  WeightUnitsRadioGroup->setObjectName("WeightUnitsRadioGroup");
  auto* journalLayout = new QVBoxLayout(journal);
  // The widgets appear in the journal group in the order of this list.
  for (QWidget* w : std::initializer_list<QWidget*>{BlockPrintedCheckBox, SingleAxleCheckBox, ShowTotalWeightCheckBox,
                                                    AutoSelectRadioGroup, WeightUnitsRadioGroup})
    journalLayout->addWidget(w);

  auto* widgets = new QGroupBox(platform::ToQString("Вспомогательные окна"), this);
  SeparateWidgetsCheckBox = NewCheckBox("SeparateWidgetsCheckBox", "Отделены от главного окна", widgets);
  AllCanManageWidgetsCheckBox =
      NewCheckBox("AllCanManageWidgetsCheckBox", "Доступны для управления всем пользователям", widgets);
  auto* widgetsLayout = new QVBoxLayout(widgets);
  widgetsLayout->addWidget(SeparateWidgetsCheckBox);
  widgetsLayout->addWidget(AllCanManageWidgetsCheckBox);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(journal);
  layout->addWidget(widgets);
  layout->addStretch();
  // FormCreate runs last because it sets the check boxes and radio groups built above.
  FormCreate();
}

// Saving from the destructor's body works because the child widgets are deleted only later, by the
// QWidget base destructor.
TGuiOptionsForm::~TGuiOptionsForm() { FormDestroy(); }

// Defaults apply only when a key is missing: every box but AllCanManageWidgets starts checked, and
// both radio groups start at their first item.
void TGuiOptionsForm::FormCreate() {
  if (!IniFile) return;
  BlockPrintedCheckBox->setChecked(IniFile->ReadBool("config", "BlockPrinted", true));
  SingleAxleCheckBox->setChecked(IniFile->ReadBool("journal", "SingleAxle", true));
  ShowTotalWeightCheckBox->setChecked(IniFile->ReadBool("config", "ShowTotalWeight", true));
  // A stored index with no matching button, e.g. 5 for this three-item group, leaves no button
  // checked; ItemIndex then reports -1, which FormDestroy writes back.
  AutoSelectRadioGroup->SetItemIndex(IniFile->ReadInteger("journal", "AutoSelect", 0));
  WeightUnitsRadioGroup->SetItemIndex(IniFile->ReadInteger("param", "WeightUnits", 0));
  SeparateWidgetsCheckBox->setChecked(IniFile->ReadBool("GUI", "SeparateWidgets", true));
  AllCanManageWidgetsCheckBox->setChecked(IniFile->ReadBool("GUI", "AllCanManageWidgets", false));
}

void TGuiOptionsForm::FormDestroy() {
  // These two values reach Options even when there is no ini object, so the running program sees
  // them at once; the remaining settings go only to the ini.
  Options.WeightUnits = WeightUnitsRadioGroup->ItemIndex();
  Options.ShowTotalWeight = ShowTotalWeightCheckBox->isChecked();
  if (!IniFile) return;
  IniFile->WriteBool("config", "BlockPrinted", BlockPrintedCheckBox->isChecked());
  IniFile->WriteInteger("param", "WeightUnits", WeightUnitsRadioGroup->ItemIndex());
  IniFile->WriteBool("journal", "SingleAxle", SingleAxleCheckBox->isChecked());
  IniFile->WriteInteger("journal", "AutoSelect", AutoSelectRadioGroup->ItemIndex());
  IniFile->WriteBool("GUI", "SeparateWidgets", SeparateWidgetsCheckBox->isChecked());
  IniFile->WriteBool("GUI", "AllCanManageWidgets", AllCanManageWidgetsCheckBox->isChecked());
  IniFile->WriteBool("config", "ShowTotalWeight", ShowTotalWeightCheckBox->isChecked());
}

// The page has no parent, so the caller owns it; its Tag stays 0, so this page never triggers the
// restart message.
QWidget* CreateGuiOptionsForm() { return new TGuiOptionsForm; }
