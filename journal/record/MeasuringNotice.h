// The notice the measuring window posts to its subscribers (the main window, the journal
// window). Declared here, below both the station and the journal window, so the journal window
// takes the notices without knowing the window that sends them.
#pragma once

#include <QEvent>

// The window message number of the measuring window's notices; kept for logs.
constexpr int WM_MEASURING_NOTIFY = 1025;

// Posted to the subscribers: Code 0 = the connection state, regime or weight presence changed,
// 1 = a vehicle was processed (JournalId: its journal record, 0 when none was written; StaticSave:
// it is the static weighing's own save, not a dynamic vehicle or a received packet),
// 3 = the axle queue changed, 4 = the static weighing was cancelled, 5 = a static weight polled.
class TMeasuringNotifyEvent : public QEvent {
 public:
  static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 1);
  explicit TMeasuringNotifyEvent(int code, int journalId = 0, bool staticSave = false)
      : QEvent(EventType), Code(code), JournalId(journalId), StaticSave(staticSave) {}
  int Code;
  int JournalId;
  bool StaticSave;
};
