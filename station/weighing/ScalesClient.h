// The main program's one client of the scales server pelosrv: a message window of its own,
// finding the server by its caption (starting "pelosrv -start" from the program folder when it
// is absent), posting to it, and synchronous queries that wait at most QueryTimeoutMs (a server
// that answers does so within milliseconds; a stopped one never holds the window thread longer:
// the frames of the moment are kept by the capture server meanwhile), AttachTimeoutMs for the
// queries of a server just started. A query that gets no answer reads as 0, like a server that
// is gone, and is logged once per episode of silence; the first answer after it ends the episode.
//
// answering --query without an answer--> silent --Probe answered (or any query answered)--> answering
// While silent, the regular poll only probes: at most one query ProbeIntervalMs after the last
// unanswered one ended, waiting ProbeTimeoutMs, so a hung server holds the caller's thread for
// about a twentieth of the time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "platform/QtWinMsg.h"
#include "platform/WinMsg.h"

class QObject;

class TScalesClient {
 public:
  using TOnMessage = std::function<void(uint32_t msg, uint32_t wParam, uint32_t lParam)>;

  // Messages from the server are delivered to onMessage on context's thread, in order, never
  // while a query of this thread waits.
  TScalesClient(QObject* context, TOnMessage onMessage, const IClock& clock);
  ~TScalesClient();

  enum class TFind { Found, StartFailed, TimedOut, NotAnswering };
  // Looks for the server; when absent starts exeDir + "pelosrv" with "-start" and looks again
  // every 5 ms for up to StartWaitMs. commandLine receives the program and its argument. A
  // server that holds the caption and answers nothing (of another build) is NotAnswering, said
  // in the log and in NotAnswering with its process.
  TFind FindOrStart(const std::string& exeDir, std::string& commandLine);
  std::string NotAnswering;

  platform::THandle Handle() const { return FWindow->Handle(); }
  platform::THandle Server() const { return FServer; }

  bool Post(uint32_t msg, uint32_t wParam, uint32_t lParam);
  // The server's answer, or nullopt after timeoutMs (0: QueryTimeoutMs) without one (or without
  // a server).
  std::optional<uint32_t> Query(uint32_t msg, uint32_t wParam, uint32_t lParam, int timeoutMs = 0);
  // WM_PELO_GET_PARAM; 0 without an answer.
  int QueryParam(int id, int argument = 0, int timeoutMs = 0);
  // True from a query without an answer until the next answered one.
  bool Silent() const { return FSilent; }
  // Silent, and ProbeIntervalMs have passed since the last unanswered query ended.
  bool ProbeDue() const;
  // A query that waits ProbeTimeoutMs at most.
  std::optional<uint32_t> Probe(uint32_t msg, uint32_t wParam, uint32_t lParam);
  // The clock's tick when the server last answered again after a silence (0: never silent).
  uint32_t AnsweredAgainTick() const { return FAnsweredAgainTick; }

  int QueryTimeoutMs = 250;
  int AttachTimeoutMs = 2000;
  int ProbeIntervalMs = 1000;
  int ProbeTimeoutMs = 50;
  int StartWaitMs = 5000;

 private:
  const IClock& FClock;
  platform::TQtMsgDispatcher FDispatcher;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::optional<uint32_t> QueryWaiting(uint32_t msg, uint32_t wParam, uint32_t lParam, int timeoutMs);

  platform::THandle FServer = 0;
  bool FSilent = false;
  uint32_t FUnansweredTick = 0;   // the clock's tick when the last unanswered query ended
  uint32_t FAnsweredAgainTick = 0;
};
