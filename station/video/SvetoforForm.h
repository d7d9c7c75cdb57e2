// The traffic-light window: shows the post's light as two lamps, switches it by a click (left or
// upper half red, the other half green, right button dark) through libsvetofor.so, and turns it
// red by itself some seconds after an overloaded vehicle, then green again after a set time.
//
// Automatic sequence:  idle --AutoTurnOn(vehicle time)--> waiting for red (AutoTurnOnTimer)
//   --timer--> red [--AutoTurnOffTimer when configured--> green]; a later AutoTurnOn restarts
//   the wait. Both waits run on the monotonic clock.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "core/DateTime.h"
#include "devices/Svetofor.h"
#include "platform/Module.h"

class QTimer;

class TSvetoforForm : public QWidget {
  Q_OBJECT
 public:
  // Loads the library from the program folder and registers the option page "Светофор".
  explicit TSvetoforForm(QWidget* parent = nullptr);
  // Sends the dark state when the library is there.
  ~TSvetoforForm() override;

  // Starts the wait for red of an overloaded vehicle weighed at `vehicleTime` (local time).
  void AutoTurnOn(TDateTime vehicleTime);

  // The last state the library answered: 0 off, 1 red, 3 green.
  int State() const { return FState; }
  bool HasLibrary() const { return FSetState != nullptr; }

  QTimer* AutoTurnOnTimer;
  QTimer* AutoTurnOffTimer;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void FormMouseDown(Qt::MouseButton button, int x, int y);
  void FormPaint();
  void AutoTurnOnTimerTimer();
  void AutoTurnOffTimerTimer();
  void SetState(int state);

  int FState = 0;
  std::unique_ptr<platform::TModule> FLibrary;
  TSvetoforSetStateFunc FSetState = nullptr;  // lives in FLibrary
  QImage FBackBuffer;
};

// The page "Светофор" of the options dialog: the four [svetofor] settings of the automatic
// sequence, written when the page closes; they act from the next vehicle on.
class QCheckBox;
class QLabel;
class QSpinBox;

class TSvetoforOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)
 public:
  explicit TSvetoforOptionsForm(QWidget* parent = nullptr);

  QCheckBox* AutoTurnOnCheckBox;
  QSpinBox* AutoTurnOnIntervalUpDown;  // the edit and its up-down in one
  QLabel* AutoTurnOnLabel;
  QCheckBox* AutoTurnOffCheckBox;
  QSpinBox* AutoTurnOffIntervalUpDown;
  QLabel* AutoTurnOffLabel;
  int Tag = 0;  // never set: nothing here needs a restart

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void AutoTurnOnCheckBoxClick();
};

QWidget* CreateSvetoforOptionsForm();
constexpr const char* SvetoforOptionsCaption = "Светофор";
