// Stand-in for the measuring window until the weighing station is built: the interface the
// main window uses, never attached to the scales server, so the scales commands stay disabled.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

// The window message number of the measuring window's notices; kept for logs.
constexpr int WM_MEASURING_NOTIFY = 1025;

// Posted to the subscribers: Code 0 = the state of the scales changed, 1 = a vehicle was saved
// (JournalId: its journal record, 0 when none was written), 3 = the axles changed.
class TMeasuringNotifyEvent : public QEvent {
 public:
  static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 1);
  explicit TMeasuringNotifyEvent(int code, int journalId = 0) : QEvent(EventType), Code(code), JournalId(journalId) {}
  int Code;
  int JournalId;
};

class TMeasuringForm : public QWidget {
  Q_OBJECT
 public:
  TMeasuringForm();

  // Why attaching to the scales server failed at start-up; empty when it did not fail.
  std::string StartupError;

  void Subscribe(QWidget* window);
  void Unsubscribe(QWidget* window);
  // Posts a notice to every subscriber; journalId goes with code 1.
  void Notify(int code, int journalId = 0);
  void UpdateServerWindow() {}
  bool IsServerAttached() const { return false; }
  bool IsScalesConnected() const { return false; }
  bool IsConnectionLost() const { return false; }
  int GetRegime() const { return 0; }
  bool IsRegimeAvailable(int) const { return false; }
  void RequestRegime(int) {}
  void RefreshRegime() {}
  void ConnectScales() {}
  void DisconnectScales() {}
  void ShowScalesSettings() {}
  void DetachFromServer() {}
  void SaveVehicle() {}

 private:
  std::vector<QPointer<QWidget>> FSubscribers;
};

extern TMeasuringForm* MeasuringForm;
