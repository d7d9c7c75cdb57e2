// The option pages of the video window: "Видео" (camera switch and its delays, the capture
// server's settings) and "Распознавание номеров" (plate reading: the unit, the camera, the
// reading time and the windows around the first axle in which a plate is taken). Each page
// shows the stored settings when it is made and writes them when it closes; its Tag becomes 1
// when a change needs a restart of the program.
#pragma once

#include <QSlider>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

class TVideoOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)
 public:
  explicit TVideoOptionsForm(QWidget* parent = nullptr);

  QGroupBox* OptionsGroupBox;
  QCheckBox* CamRouterCheckBox;
  QLabel* SwitchDelayLabel;
  QLineEdit* SwitchDelayEdit;
  QLabel* CameraDelayLabel;
  QLineEdit* CameraDelayEdit;
  QGroupBox* FrameHostGroupBox;
  QPushButton* VideoServerOptionsBtn;
  int Tag = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void VideoServerOptionsBtnClick();
};

// A track bar that shows a selected range on its groove, as the plate window's two bars do.
class TTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent) {}
  void SetSelection(int start, int end);
  int SelStart() const { return FSelStart; }
  int SelEnd() const { return FSelEnd; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FSelStart = 0, FSelEnd = 0;
};

class TOcrOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)
 public:
  explicit TOcrOptionsForm(QWidget* parent = nullptr);

  QCheckBox* EnabledCheckBox;
  QLabel* UnitLabel;
  QComboBox* UnitComboBox;
  QLabel* CameraLabel;
  QComboBox* CameraComboBox;
  QLabel* OcrTimeLabel;
  QLineEdit* OcrTimeEdit;
  QTabBar* OcrTimespanTabControl;
  TTrackBar* BeginTimeShiftTrackBar;
  TTrackBar* EndTimeShiftTrackBar;
  QLabel* TimeRangeLabel;
  QFrame* ZeroShape;
  QLabel* ZeroLabel;
  int Tag = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void BeginTimeShiftTrackBarChange();
  void EndTimeShiftTrackBarChange();
  void EnabledCheckBoxClick();
  void UnitComboBoxChange();
  void OcrTimespanTabControlChanging();
  void OcrTimespanTabControlChange();
  void LoadTabWindow();
  void SaveTabWindow();
  void ShowRange();
  void UpdateControls();
  // "Static" or "Dynamic": the key stem of the selected tab.
  std::string TabKey() const;

  std::vector<std::pair<std::string, std::string>> FInitialValues;  // [Ocr] as it was at creation
  int FShownTab = 0;         // the tab whose window the bars show
  bool FSwitching = false;   // tabs changed by the page itself: no save, no load
};

QWidget* CreateVideoOptionsForm();
QWidget* CreateOcrOptionsForm();
constexpr const char* VideoOptionsCaption = "Видео";
constexpr const char* OcrOptionsCaption = "Распознавание номеров";
// Registers both pages with the options dialog; the video window calls it when it is made.
void RegisterVideoOptionsPages();
