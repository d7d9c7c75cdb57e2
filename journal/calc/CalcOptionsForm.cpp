#include "journal/calc/CalcOptionsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "core/IniFile.h"
#include "core/InputTools.h"
#include "platform/QtDesktop.h"
#include "platform/QtText.h"

namespace {

const char* const Districts[] = {"Центральный", "Северо-Западный", "Южный", "Приволжский", "Уральский",
                                 "Сибирский", "Дальневосточный", "Северо-Кавказский", "Крымский"};
constexpr int DistrictCount = sizeof Districts / sizeof Districts[0];

QCheckBox* CheckBox(const char* name, const char* caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(platform::ToQString(caption), parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

}  // namespace

void TtgKeyFilter(char& key, const std::string& boxText, char decimalSeparator) {
  RealKeyFilter(key, boxText, decimalSeparator);
  if (key == '-') key = 0;
}

TCalcOptionsForm::TCalcOptionsForm(TIniFile& ini, std::vector<TScriptRoadnorm> roadnorms, QWidget* parent)
    : QWidget(parent), FIni(ini), FRoadnorms(std::move(roadnorms)) {
  setObjectName("CalcOptionsForm");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(platform::ToQString("Федеральный округ"), this));
  FederalDistrictCmbBox = new QComboBox(this);
  FederalDistrictCmbBox->setObjectName("FederalDistrictCmbBox");
  for (const char* d : Districts) FederalDistrictCmbBox->addItem(platform::ToQString(d));
  const int district = FIni.ReadInteger("Calc", "FederalDistrict", 0);
  FederalDistrictCmbBox->setCurrentIndex(district >= 1 && district <= DistrictCount ? district - 1 : -1);
  layout->addWidget(FederalDistrictCmbBox);

  layout->addWidget(new QLabel(platform::ToQString("Базовый компенсационный индекс текущего года"), this));
  TtgEdit = new QLineEdit(platform::ToQString(FIni.ReadString("Recv", "Ttg", "1")), this);
  TtgEdit->setObjectName("TtgEdit");
  TtgEdit->installEventFilter(this);
  layout->addWidget(TtgEdit);

  layout->addWidget(new QLabel(platform::ToQString("Доступные оператору дорожные нормы:"), this));
  MethodsList = new QListWidget(this);
  MethodsList->setObjectName("MethodsList");
  for (const TScriptRoadnorm& norm : FRoadnorms) {
    auto* item = new QListWidgetItem(platform::ToQString(norm.Name), MethodsList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(FIni.ReadBool("CalcMethods", std::to_string(norm.Code), false) ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(MethodsList);
  layout->addWidget(new QLabel(platform::ToQString("двойным щелчком устанавливается метод по умолчанию"), this));
  FDefault = FIni.ReadInteger("calc", "DefaultMethod", 0);
  MarkDefault();

  SeasonChk = CheckBox("SeasonChk", "Период временных ограничений", FIni.ReadBool("config", "season", false), this);
  layout->addWidget(SeasonChk);
  layout->addWidget(new QLabel(platform::ToQString("(неблагоприятные природно-климатические условия)"), this));
  RoundKopeckChk =
      CheckBox("RoundKopeckChk", "Округление суммы до рублей", FIni.ReadBool("calc", "RoundKopeck", false), this);
  layout->addWidget(RoundKopeckChk);
  HideScriptWarningChk = CheckBox("HideScriptWarningChk",
                                  "Не отображать предупреждение о измененном скрипте расчёта",
                                  FIni.ReadBool("calc", "HideScriptWarning", false), this);
  layout->addWidget(HideScriptWarningChk);
  layout->addStretch();

  connect(MethodsList, &QListWidget::itemChanged, this, &TCalcOptionsForm::MethodsListItemChanged);
  connect(MethodsList, &QListWidget::itemDoubleClicked, this, &TCalcOptionsForm::MethodsListDoubleClick);
  connect(SeasonChk, &QCheckBox::clicked, this, &TCalcOptionsForm::SeasonChkClick);
}

TCalcOptionsForm::~TCalcOptionsForm() { WriteSettings(); }

void TCalcOptionsForm::WriteSettings() {
  FIni.WriteString("Recv", "Ttg", platform::FromQString(TtgEdit->text()));
  FIni.WriteBool("calc", "RoundKopeck", RoundKopeckChk->isChecked());
  FIni.WriteBool("config", "season", SeasonChk->isChecked());
  FIni.WriteBool("calc", "HideScriptWarning", HideScriptWarningChk->isChecked());
  FIni.WriteInteger("calc", "DefaultMethod", FDefault);
  FIni.WriteInteger("Calc", "FederalDistrict", FederalDistrictCmbBox->currentIndex() + 1);
  for (size_t i = 0; i < FRoadnorms.size(); ++i)
    FIni.WriteBool("CalcMethods", std::to_string(FRoadnorms[i].Code),
                   MethodsList->item(static_cast<int>(i))->checkState() == Qt::Checked);
}

void TCalcOptionsForm::MarkDefault() {
  FMarking = true;
  int fallback = -1;
  bool defaultTicked = false;
  for (size_t i = 0; i < FRoadnorms.size(); ++i) {
    if (MethodsList->item(static_cast<int>(i))->checkState() != Qt::Checked) continue;
    if (fallback == -1) fallback = FRoadnorms[i].Code;
    defaultTicked |= FRoadnorms[i].Code == FDefault;
  }
  if (!defaultTicked) FDefault = fallback;
  for (size_t i = 0; i < FRoadnorms.size(); ++i) {
    std::string caption = FRoadnorms[i].Name;
    if (FRoadnorms[i].Code == FDefault) caption += " (по умолчанию)";
    MethodsList->item(static_cast<int>(i))->setText(platform::ToQString(caption));
  }
  FMarking = false;
}

void TCalcOptionsForm::MethodsListItemChanged(QListWidgetItem*) {
  if (FMarking) return;
  Tag = 1;
  MarkDefault();
}

void TCalcOptionsForm::MethodsListDoubleClick(QListWidgetItem* item) {
  const int row = MethodsList->row(item);
  if (row < 0) return;
  Tag = 1;
  FDefault = FRoadnorms[row].Code;
  FMarking = true;
  item->setCheckState(Qt::Checked);
  FMarking = false;
  MarkDefault();
}

void TCalcOptionsForm::SeasonChkClick() { Tag = 1; }

bool TCalcOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != TtgEdit || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const QString text = static_cast<QKeyEvent*>(event)->text();
  if (text.size() != 1) return false;  // arrows, Delete, Home pass
  const char typed = text.at(0) == QChar(8) ? 8 : platform::FromQString(text)[0];
  char key = typed;
  const char separator = platform::SystemDecimalSeparator();
  TtgKeyFilter(key, platform::FromQString(TtgEdit->text()), separator);
  if (key == 0) return true;
  if (key == typed) return false;
  TtgEdit->insert(QString(QChar(key)));
  return true;
}

QWidget* CreateCalcOptionsForm(TIniFile& ini, std::vector<TScriptRoadnorm> roadnorms) {
  return new TCalcOptionsForm(ini, std::move(roadnorms));
}
