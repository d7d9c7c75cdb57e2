// The event loop for the station's window tests: the application made once, the loop run until a
// condition holds or a time is up, and a window that records the measuring window's notices.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "journal/record/MeasuringNotice.h"

inline void EnsureApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "station_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Runs the event loop until `done` holds (true) or `ms` passed (false).
inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Records the notices of the measuring window (code, journal id).
class TSubscriber : public QWidget {
 public:
  std::vector<std::pair<int, int>> Got;
  bool event(QEvent* e) override {
    if (e->type() == TMeasuringNotifyEvent::EventType) {
      auto* n = static_cast<TMeasuringNotifyEvent*>(e);
      Got.emplace_back(n->Code, n->JournalId);
      return true;
    }
    return QWidget::event(e);
  }
  bool Has(int code) const { return Count(code) > 0; }
  // The journal ids of the "vehicle saved" notices (0 for a vehicle not stored).
  std::vector<int> Saved() const {
    std::vector<int> ids;
    for (auto [code, id] : Got)
      if (code == 1) ids.push_back(id);
    return ids;
  }
  int Count(int code) const {
    int n = 0;
    for (auto& g : Got) n += g.first == code;
    return n;
  }
};
