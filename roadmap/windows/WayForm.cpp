/*
 * Binds one road way to the panel. SetWay first writes the previously shown way back to its file
 * element, then loads the new way's fields into the widgets without marking it changed. Later
 * edits go straight into the way's fields and through Changing, which sets FChanged and calls
 * OnChange. The norm lists are refilled from the active road norms on each SetWay, each item
 * carrying its norm code as data, and road objects are added through the one shared
 * TRoadObjectForm.
 */
#include "roadmap/windows/WayForm.h"

#include "platform/QtText.h"
#include "roadmap/windows/MapViewControls.h"
#include "roadmap/RoadObject.h"
#include "roadmap/RoadObjectForm.h"
#include "roadmap/windows/Roadnorms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <charconv>
#include <optional>

using platform::ToQString;

namespace {

// Item i of each list stands for the value i + 1 in the way's Significance or Pavement field, as
// SetWay and the click handlers convert.
constexpr const char* Significances[] = {"федерального значения", "регионального значения", "межмуниципального значения",
                                         "местного значения", "частная дорога"};
constexpr const char* Pavements[] = {"капитального и облегченного типа", "переходного типа"};
constexpr int MaxKmChars = 12;

// The whole text as a whole number; nullopt when it is not one or does not fit.
std::optional<int32_t> WholeNumber(const QString& text) {
  const std::string digits = text.toStdString();
  int32_t value = 0;
  // "12" gives 12, while "" gives nullopt and "99999999999" overflows int32_t and gives nullopt;
  // the end check refuses text with anything after the digits.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

QComboBox* List(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  return list;
}

}  // namespace

TWayForm::TWayForm(QWidget* parent) : QWidget(parent) {
  setObjectName("WayForm");
  QLabel* title = RoadMap::BoldCaption("Участок дороги", this);
  KmEdit = new QLineEdit(this);
  KmEdit->setObjectName("KmEdit");
  KmEdit->setMaxLength(MaxKmChars);
  // Only digits can be typed, so a length is never negative, though the field can still be empty.
  KmEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), KmEdit));
  SignificanceCmbBox = List(this, "SignificanceCmbBox");
  for (const char* text : Significances) SignificanceCmbBox->addItem(ToQString(text));
  PavementComboBox = List(this, "PavementComboBox");
  for (const char* text : Pavements) PavementComboBox->addItem(ToQString(text));
  NormCmbBox = List(this, "NormCmbBox");
  SeasonNormComboBox = List(this, "SeasonNormComboBox");
  RoadObjectListBox = new QListWidget(this);
  RoadObjectListBox->setObjectName("RoadObjectListBox");
  AddObjectBtn = new QPushButton(ToQString("добавить"), this);
  AddObjectBtn->setObjectName("AddObjectBtn");
  DelObjectBtn = new QPushButton(ToQString("удалить"), this);
  DelObjectBtn->setObjectName("DelObjectBtn");
  RoadObjectForm = new TRoadObjectForm(this);

  auto* fields = new QFormLayout;
  fields->setRowWrapPolicy(QFormLayout::WrapAllRows);
  fields->addRow(ToQString("протяженность, км"), KmEdit);
  fields->addRow(ToQString("значение автодороги"), SignificanceCmbBox);
  fields->addRow(ToQString("тип дорожной одежды"), PavementComboBox);
  fields->addRow(ToQString("нормативная нагрузка"), NormCmbBox);
  fields->addRow(ToQString("сезонная нормативная нагрузка"), SeasonNormComboBox);
  fields->addRow(ToQString("сооружения и ограничения"), RoadObjectListBox);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddObjectBtn);
  buttons->addWidget(DelObjectBtn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(title);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(KmEdit, &QLineEdit::textChanged, this, &TWayForm::KmEditChange);
  connect(SignificanceCmbBox, &QComboBox::activated, this, &TWayForm::SignificanceCmbBoxClick);
  connect(PavementComboBox, &QComboBox::activated, this, &TWayForm::PavementComboBoxClick);
  connect(NormCmbBox, &QComboBox::activated, this, [this] { NormCmbBoxClick(NormCmbBox); });
  connect(SeasonNormComboBox, &QComboBox::activated, this, [this] { NormCmbBoxClick(SeasonNormComboBox); });
  connect(AddObjectBtn, &QPushButton::clicked, this, &TWayForm::AddObjectBtnClick);
  connect(DelObjectBtn, &QPushButton::clicked, this, &TWayForm::DelObjectBtnClick);
  // The panel stays hidden until SetWay receives a way.
  hide();
}

TWayForm::~TWayForm() = default;

// A length that is not a whole number above 0 is written as 1, so the file always loads.
void TWayForm::SetWay(RoadMap::TWay* way) {
  if (FWay) {
    // Empty or unparsable text gives 1, and "0" gives max(0, 1) = 1.
    const int32_t km = std::max<int32_t>(WholeNumber(KmEdit->text()).value_or(1), 1);
    // KmEditChange may already have stored 0 in Km for bad text, so a mismatch with the clamped
    // value also forces a save.
    if (FChanged || km != FWay->Km) {
      FWay->Km = km;
      FWay->SaveToXml();
    }
  }
  FWay = way;
  FChanged = false;
  setVisible(way != nullptr);
  if (!way) return;
  // Filled before ShowNorm so that the way's codes are looked up in the current list.
  FillNorms();
  // Without the blocker, setText would emit textChanged and, since FWay already points at the new
  // way, KmEditChange would mark it changed; setCurrentIndex does not emit activated, so the combo
  // boxes need none.
  const QSignalBlocker blockKm(KmEdit);
  KmEdit->setText(QString::number(way->Km));
  // Significance 1 selects index 0, and a stored 0 passes -1, which leaves no item selected.
  SignificanceCmbBox->setCurrentIndex(way->Significance - 1);
  PavementComboBox->setCurrentIndex(way->Pavement - 1);
  ShowNorm(NormCmbBox, way->Norm);
  ShowNorm(SeasonNormComboBox, way->NormSeason);
  FillObjects();
}

void TWayForm::FillNorms() {
  // Inactive norms are left out, so a way whose code is inactive or unknown shows an empty norm
  // field, as ShowNorm finds no item.
  for (QComboBox* list : {NormCmbBox, SeasonNormComboBox}) {
    list->clear();
    for (const RoadMap::TRoadnormEntry& norm : RoadMap::RoadnormEntries())
      if (norm.Active) list->addItem(ToQString(norm.Name), norm.Code);
  }
}

// findData gives -1 for a code with no item, which clears the selection.
void TWayForm::ShowNorm(QComboBox* list, int32_t code) { list->setCurrentIndex(list->findData(code)); }

void TWayForm::FillObjects() {
  RoadObjectListBox->clear();
  for (const RoadMap::TRoadObject& object : FWay->Objects)
    RoadObjectListBox->addItem(ToQString(RoadMap::GetRoadObjectText(object)));
}

void TWayForm::KmEditChange() {
  if (!FWay) return;
  // Text that is no whole number stores 0 here; SetWay turns it into 1 on write-back.
  FWay->Km = WholeNumber(KmEdit->text()).value_or(0);
  Changing();
}

void TWayForm::SignificanceCmbBoxClick(int index) {
  if (!FWay) return;
  FWay->Significance = static_cast<int8_t>(index + 1);
  Changing();
}

void TWayForm::PavementComboBoxClick(int index) {
  if (!FWay) return;
  FWay->Pavement = static_cast<int8_t>(index + 1);
  Changing();
}

void TWayForm::NormCmbBoxClick(QComboBox* list) {
  if (!FWay) return;
  const int32_t code = list->currentIndex() < 0 ? 0 : list->currentData().toInt();
  (list == NormCmbBox ? FWay->Norm : FWay->NormSeason) = code;
  Changing();
}

void TWayForm::AddObjectBtnClick() {
  if (!FWay || RoadObjectForm->exec() != QDialog::Accepted) return;
  FWay->Objects.push_back(RoadObjectForm->Object);
  FillObjects();
  Changing();
}

void TWayForm::DelObjectBtnClick() {
  const int row = RoadObjectListBox->currentRow();
  // The selected row indexes both the list widget and Objects, which FillObjects keeps in the same
  // order; no selection or an out-of-range row does nothing.
  if (!FWay || row < 0 || row >= static_cast<int>(FWay->Objects.size())) return;
  FWay->Objects.erase(FWay->Objects.begin() + row);
  // takeItem removes the row from the widget and hands its item over, so it is deleted here
  // instead of refilling the whole list.
  delete RoadObjectListBox->takeItem(row);
  Changing();
}

void TWayForm::Changing() {
  FChanged = true;
  if (OnChange) OnChange();
}
