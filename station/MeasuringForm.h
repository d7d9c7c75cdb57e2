// Stand-in for the measuring window until the weighing station is built: the interface the
// main window uses. It never attaches to the scales server by itself, so the scales commands
// stay disabled; it records the commands it gets.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "journal/record/MeasuringNotice.h"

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
  bool IsServerAttached() const { return Attached; }
  bool IsScalesConnected() const { return Connected; }
  bool IsConnectionLost() const { return ConnectionLost; }
  int GetRegime() const { return Regime; }
  bool IsRegimeAvailable(int regime) const { return regime == 1 ? DynamicAvailable : regime == 2 && StaticAvailable; }
  void RequestRegime(int regime) { Requests.push_back("RequestRegime " + std::to_string(regime)); }
  void RefreshRegime() {}
  void ConnectScales() { Requests.push_back("ConnectScales"); }
  void DisconnectScales() { Requests.push_back("DisconnectScales"); }
  void ShowScalesSettings() { Requests.push_back("ShowScalesSettings"); }
  void DetachFromServer() { Requests.push_back("DetachFromServer"); }
  void SaveVehicle() { Requests.push_back("SaveVehicle"); }

  // The stand-in's scales state, as a test sets it: detached by default.
  bool Attached = false;
  bool Connected = false;
  bool ConnectionLost = false;
  int Regime = 0;
  bool DynamicAvailable = false;
  bool StaticAvailable = false;
  // The commands the stand-in received, in order; it carries none of them out.
  std::vector<std::string> Requests;

 private:
  std::vector<QPointer<QWidget>> FSubscribers;
};

extern TMeasuringForm* MeasuringForm;
