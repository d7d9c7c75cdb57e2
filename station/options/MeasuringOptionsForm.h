// The options page "Измерения": platform width, distance between vehicles, direction of travel,
// speed of the monitoring strip, the overload thresholds and the script switch, the violation
// score that triggers signals, the voice messages with their test, and the axle history. Reads
// its keys when made; writes them when destroyed and updates the program's Options at once.
#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class TRadioGroup;

class TMeasuringOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  // playSound(side, axleCount) plays a voice message (the test button).
  explicit TMeasuringOptionsForm(std::function<void(int, int)> playSound, QWidget* parent = nullptr);
  ~TMeasuringOptionsForm() override;

  QLineEdit* PlatformWidthEdit;
  QLineEdit* VehicleDistanceEdit;
  TRadioGroup* DirectionRadioGroup;
  QSlider* SpeedTrackBar;
  QLineEdit* MinAxleWeightEdit;
  QLineEdit* MaxAxleWeightEdit;
  QCheckBox* ScriptViolationScoreCheckBox;
  QSlider* ViolationScoreTrackBar;
  QLabel* VoiceViolationScoreLabel;
  QRadioButton* VoiceOffRadioButton;
  QRadioButton* VoiceViolationRadioButton;
  QRadioButton* VoiceAllRadioButton;
  QPushButton* SoundTestBtn;
  QCheckBox* AxleHistoryCheckBox;
  QLabel* WarningLabel;
  int Tag = 0;

  void SoundTestBtnClick();
  void ViolationScoreTrackBarChange();

 private:
  void BuildControls();
  void FormCreate();
  void FormDestroy();

  std::function<void(int, int)> FPlaySound;
};

constexpr const char* MeasuringOptionsCaption = "Измерения";
