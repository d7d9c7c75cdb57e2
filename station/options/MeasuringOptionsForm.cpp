// The options page "Измерения".
#include "station/options/MeasuringOptionsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <random>

#include "core/Options.h"
#include "core/shell/options/RadioGroup.h"
#include "platform/QtText.h"

using platform::FromQString;
using platform::ToQString;

namespace {

// Used when the ini file lacks MinAxisWeight.
constexpr int DefaultMinAxisWeightKg = 4000;
constexpr int DefaultMaxAxisWeightKg = 10000;  // only this page shows 10000 for a missing key
// A score of 100 makes the label read "100%" with no "и более".
constexpr int DefaultViolationScore = 100;

// Sets the object name and returns the same pointer, so a widget is made and named in one
// expression. The name lets findChild locate it.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Copies the current palette so that only Base, the field background, and Text, the typed text,
// change.
void SetColors(QWidget* w, const QColor& background, const QColor& text) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, background);
  p.setColor(QPalette::Text, text);
  w->setPalette(p);
}

}  // namespace

// playSound may be empty. BuildControls must run before FormCreate, because FormCreate writes into
// the widgets.
TMeasuringOptionsForm::TMeasuringOptionsForm(std::function<void(int, int)> playSound, QWidget* parent)
    : QWidget(parent), FPlaySound(std::move(playSound)) {
  setObjectName("MeasuringOptionsForm");
  BuildControls();
  FormCreate();
}

// The settings are saved here, while the child widgets still exist. QWidget deletes its children
// only after this body has run.
TMeasuringOptionsForm::~TMeasuringOptionsForm() { FormDestroy(); }

void TMeasuringOptionsForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  PlatformWidthEdit = Named(new QLineEdit(this), "PlatformWidthEdit");
  VehicleDistanceEdit = Named(new QLineEdit(this), "VehicleDistanceEdit");
  top->addRow(ToQString("Ширина платформы весов, мм"), PlatformWidthEdit);
  top->addRow(ToQString("Минимальная дистанция между ТС, м"), VehicleDistanceEdit);
  layout->addLayout(top);

  auto* row = new QHBoxLayout;
  // Item 0 is "справа" and item 1 is "слева". The index is saved as VoiceSide.
  DirectionRadioGroup = Named(new TRadioGroup(" Направление движения ", {"справа", "слева"}, this), "DirectionRadioGroup");
  row->addWidget(DirectionRadioGroup);
  auto* speedBox = new QGroupBox(ToQString("Скорость движения"), this);
  auto* speedLayout = new QGridLayout(speedBox);
  SpeedTrackBar = Named(new QSlider(Qt::Horizontal, speedBox), "SpeedTrackBar");
  // QSlider clamps any stored MonitoringSpeed outside 1..10 into this range.
  SpeedTrackBar->setRange(1, 10);
  SpeedTrackBar->setTickPosition(QSlider::TicksBelow);
  speedLayout->addWidget(SpeedTrackBar, 0, 0, 1, 2);
  speedLayout->addWidget(new QLabel(ToQString("низкая"), speedBox), 1, 0, Qt::AlignLeft);
  speedLayout->addWidget(new QLabel(ToQString("высокая"), speedBox), 1, 1, Qt::AlignRight);
  row->addWidget(speedBox, 1);
  layout->addLayout(row);

  auto* overload = new QGroupBox(ToQString(" Оценка наличия перегруза "), this);
  auto* overloadLayout = new QVBoxLayout(overload);
  overloadLayout->addWidget(new QLabel(ToQString("Осевая нагрузка"), overload));
  auto* thresholds = new QFormLayout;
  MinAxleWeightEdit = Named(new QLineEdit(overload), "MinAxleWeightEdit");
  MaxAxleWeightEdit = Named(new QLineEdit(overload), "MaxAxleWeightEdit");
  SetColors(MinAxleWeightEdit, Qt::yellow, Qt::black);
  SetColors(MaxAxleWeightEdit, Qt::red, Qt::white);
  thresholds->addRow(ToQString("Нижний порог (вероятность перегруза 0%), кг"), MinAxleWeightEdit);
  thresholds->addRow(ToQString("Верхний порог (вероятность перегруза 100%), кг"), MaxAxleWeightEdit);
  overloadLayout->addLayout(thresholds);
  ScriptViolationScoreCheckBox =
      Named(new QCheckBox(ToQString("Расчет вероятности в скрипте"), overload), "ScriptViolationScoreCheckBox");
  overloadLayout->addWidget(ScriptViolationScoreCheckBox);
  layout->addWidget(overload);

  ViolationScoreTrackBar = Named(new QSlider(Qt::Horizontal, this), "ViolationScoreTrackBar");
  // Percent of overload probability, with a tick every 5.
  ViolationScoreTrackBar->setRange(0, 100);
  ViolationScoreTrackBar->setTickInterval(5);
  ViolationScoreTrackBar->setTickPosition(QSlider::TicksBelow);
  VoiceViolationScoreLabel = Named(new QLabel(this), "VoiceViolationScoreLabel");
  layout->addWidget(VoiceViolationScoreLabel);
  layout->addWidget(ViolationScoreTrackBar);
  // Keeps the label text in step with the slider position.
  connect(ViolationScoreTrackBar, &QSlider::valueChanged, this, [this] { ViolationScoreTrackBarChange(); });

  auto* voice = new QGroupBox(ToQString(" Голосовое оповещение о проезде ТС "), this);
  auto* voiceLayout = new QHBoxLayout(voice);
  VoiceOffRadioButton = Named(new QRadioButton(ToQString("Отключено"), voice), "VoiceOffRadioButton");
  VoiceViolationRadioButton = Named(new QRadioButton(ToQString("ТС с перегрузом"), voice), "VoiceViolationRadioButton");
  VoiceAllRadioButton = Named(new QRadioButton(ToQString("Все ТС"), voice), "VoiceAllRadioButton");
  auto* voiceButtons = new QButtonGroup(voice);  // none checked is possible at creation
  for (QRadioButton* b : {VoiceOffRadioButton, VoiceViolationRadioButton, VoiceAllRadioButton}) {
    voiceButtons->addButton(b);
    voiceLayout->addWidget(b);
  }
  voiceLayout->addStretch();
  SoundTestBtn = Named(new QPushButton(ToQString("Тест"), voice), "SoundTestBtn");
  SoundTestBtn->setToolTip(ToQString("Тест воспроизведения"));
  voiceLayout->addWidget(SoundTestBtn);
  connect(SoundTestBtn, &QPushButton::clicked, this, [this] { SoundTestBtnClick(); });
  layout->addWidget(voice);

  AxleHistoryCheckBox = Named(new QCheckBox(ToQString("Сохранять отладочную информацию"), this), "AxleHistoryCheckBox");
  layout->addWidget(AxleHistoryCheckBox);
  WarningLabel = Named(new QLabel(ToQString("Изменения вступят в силу после перезагрузки программы"), this), "WarningLabel");
  layout->addWidget(WarningLabel);
  layout->addStretch();
}

void TMeasuringOptionsForm::FormCreate() {
  // With no IniFile the controls keep their initial states, and FormDestroy writes nothing either.
  if (!IniFile) return;
  PlatformWidthEdit->setText(ToQString(IniFile->ReadString("param", "PlatformWidth", "")));
  VehicleDistanceEdit->setText(ToQString(IniFile->ReadString("param", "VehicleDistance", "")));
  DirectionRadioGroup->SetItemIndex(IniFile->ReadInteger("config", "VoiceSide", 0));
  // The speed is taken from Options, not from the ini, although FormDestroy writes it to
  // param/MonitoringSpeed.
  SpeedTrackBar->setValue(Options.MonitoringSpeed);
  MinAxleWeightEdit->setText(QString::number(IniFile->ReadInteger("config", "MinAxisWeight", DefaultMinAxisWeightKg)));
  MaxAxleWeightEdit->setText(QString::number(IniFile->ReadInteger("config", "MaxAxisWeight", DefaultMaxAxisWeightKg)));
  ScriptViolationScoreCheckBox->setChecked(IniFile->ReadBool("config", "ScriptViolationScore", false));
  ViolationScoreTrackBar->setValue(IniFile->ReadInteger("config", "ViolationScore", DefaultViolationScore));
  ViolationScoreTrackBarChange();  // also when the position did not change
  // 0 is off, 1 is overloaded vehicles only, 2 is all vehicles. Any other value leaves all three
  // buttons unchecked.
  const int voice = IniFile->ReadInteger("config", "Voice", 0);
  VoiceOffRadioButton->setChecked(voice == 0);
  VoiceViolationRadioButton->setChecked(voice == 1);
  VoiceAllRadioButton->setChecked(voice == 2);
  AxleHistoryCheckBox->setChecked(IniFile->ReadBool("config", "AxleHistoryRegime", false));
}

void TMeasuringOptionsForm::FormDestroy() {
  if (!IniFile) return;
  // The reverse of the mapping in FormCreate. With no button checked, 0 is saved.
  const int voice = VoiceViolationRadioButton->isChecked() ? 1 : VoiceAllRadioButton->isChecked() ? 2 : 0;
  IniFile->WriteBool("config", "ScriptViolationScore", ScriptViolationScoreCheckBox->isChecked());
  IniFile->WriteInteger("config", "Voice", voice);
  IniFile->WriteInteger("config", "ViolationScore", ViolationScoreTrackBar->value());
  IniFile->WriteInteger("config", "VoiceSide", DirectionRadioGroup->ItemIndex());
  IniFile->WriteString("param", "PlatformWidth", FromQString(PlatformWidthEdit->text()));
  IniFile->WriteString("param", "VehicleDistance", FromQString(VehicleDistanceEdit->text()));
  IniFile->WriteInteger("param", "MonitoringSpeed", SpeedTrackBar->value());
  // Both thresholds are saved exactly as typed, even though FormCreate reads them as integers.
  IniFile->WriteString("config", "MinAxisWeight", FromQString(MinAxleWeightEdit->text()));
  IniFile->WriteString("config", "MaxAxisWeight", FromQString(MaxAxleWeightEdit->text()));
  IniFile->WriteBool("config", "AxleHistoryRegime", AxleHistoryCheckBox->isChecked());
  // What the program reads from Options takes effect now; the measuring window's own copies
  // at its next start.
  Options.PlatformWidth = IniFile->ReadInteger("param", "PlatformWidth", 0);
  // The ini holds metres and Options holds the value times 1000. For example, 25 becomes 25000,
  // and the default 10 becomes 10000.
  Options.VehicleDistance = IniFile->ReadInteger("param", "VehicleDistance", 10) * 1000;
  Options.MonitoringSpeed = SpeedTrackBar->value();
  // True when "слева", item 1, is chosen.
  Options.VoiceSide = DirectionRadioGroup->ItemIndex() != 0;
}

// For example, position 80 reads "...80% и более", while 100 reads just "...100%".
void TMeasuringOptionsForm::ViolationScoreTrackBarChange() {
  const int position = ViolationScoreTrackBar->value();
  std::string text = "Сигнализировать при вероятности перегруза " + std::to_string(position) + "%";
  if (position < 100) text += " и более";
  VoiceViolationScoreLabel->setText(ToQString(text));
}

void TMeasuringOptionsForm::SoundTestBtnClick() {
  // Seeded once for the process. The test plays a random axle count of 1 to 9 on the chosen side.
  static std::mt19937 random(std::random_device{}());
  const int axles = std::uniform_int_distribution<int>(1, 9)(random);
  if (FPlaySound) FPlaySound(DirectionRadioGroup->ItemIndex(), axles);
}
