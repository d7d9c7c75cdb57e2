// The client of the scales server.
#include "station/weighing/ScalesClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "core/Logger.h"
#include "platform/ProcessStart.h"
#include "scales_server/PeloMessages.h"

TScalesClient::TScalesClient(QObject* context, TOnMessage onMessage, const IClock& clock)
    : FClock(clock), FDispatcher(context) {
  // The callback is moved into the lambda. Every message gets 0 as its result, and a null callback
  // simply drops messages.
  FWindow = std::make_unique<platform::TMsgWindow>(
      FDispatcher, [onMessage = std::move(onMessage)](uint32_t msg, uint32_t wParam, uint32_t lParam) {
        if (onMessage) onMessage(msg, wParam, lParam);
        return 0u;
      });
}

TScalesClient::~TScalesClient() = default;

TScalesClient::TFind TScalesClient::FindOrStart(const std::string& exeDir, std::string& commandLine) {
  const std::string program = exeDir + "pelosrv";
  commandLine = program + " -start";
  // The first look waits up to 200 ms. A server found here returns Found at once, with commandLine
  // already filled in.
  FServer = platform::FindWindowByCaption(pelo::kServerCaption, 200);
  if (FServer) return TFind::Found;
  // A server holds the caption and answers nothing: one of another build, left running after an
  // upgrade (it drops this build's messages), or a stopped one. A new one could not take the
  // caption, so none is started.
  if (const std::optional<int> pid = platform::CaptionHolder(pelo::kServerCaption)) {
    // readlink does not add a terminator, so only its n bytes are used; on failure the path reads
    // "?".
    char exe[512] = {};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(*pid) + "/exe").c_str(), exe, sizeof exe - 1);
    const std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("?");
    NotAnswering = "Сервер весов (процесс " + std::to_string(*pid) + ", " + path +
                   ") не отвечает на сообщения этой сборки программы: это сервер другой сборки, оставшийся после "
                   "обновления, или остановленный. Завершите его (kill " + std::to_string(*pid) +
                   ") и перезапустите программу.";
    Logger.Error("%s", NotAnswering.c_str());
    return TFind::NotAnswering;
  }
  if (platform::StartDetachedProgram(exeDir, {"pelosrv", "-start"}) < 0) {
    Logger.Error("Не удаётся запустить модуль работы с весами \r\n %s { %s }", commandLine.c_str(), std::strerror(errno));
    return TFind::StartFailed;
  }
  // Waiting starts only after the program has been launched, and StartWaitMs counts from here.
  const uint32_t start = FClock.TickMs();
  for (;;) {
    // Unsigned subtraction survives the tick counter wrapping: a start of 0xFFFFFFF0 and a tick of
    // 0x10 give 32 ms. Each pass sleeps 5 ms and looks for up to 50 ms, so the deadline can be
    // overshot by one pass.
    if (static_cast<uint32_t>(FClock.TickMs() - start) > static_cast<uint32_t>(StartWaitMs)) {
      Logger.Error("Превышено время ожидания загрузки сервера PELO (%d мс)", StartWaitMs);
      return TFind::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    FServer = platform::FindWindowByCaption(pelo::kServerCaption, 50);
    if (FServer) return TFind::Found;
  }
}

bool TScalesClient::Post(uint32_t msg, uint32_t wParam, uint32_t lParam) {
  // Without a server nothing is posted and false is returned.
  return FServer && platform::PostMessage(FServer, msg, wParam, lParam);
}

std::optional<uint32_t> TScalesClient::Query(uint32_t msg, uint32_t wParam, uint32_t lParam, int timeoutMs) {
  // A timeout of 0 or below falls back to QueryTimeoutMs.
  return QueryWaiting(msg, wParam, lParam, timeoutMs > 0 ? timeoutMs : QueryTimeoutMs);
}

std::optional<uint32_t> TScalesClient::Probe(uint32_t msg, uint32_t wParam, uint32_t lParam) {
  return QueryWaiting(msg, wParam, lParam, ProbeTimeoutMs);
}

bool TScalesClient::ProbeDue() const {
  // For example, with the last unanswered query at tick 10000 and ProbeIntervalMs 1000, a probe is
  // due from tick 11000.
  return FSilent && static_cast<uint32_t>(FClock.TickMs() - FUnansweredTick) >= static_cast<uint32_t>(ProbeIntervalMs);
}

std::optional<uint32_t> TScalesClient::QueryWaiting(uint32_t msg, uint32_t wParam, uint32_t lParam, int timeoutMs) {
  std::optional<uint32_t> answer =
      FServer ? platform::SendMessageResult(FServer, msg, wParam, lParam, timeoutMs) : std::nullopt;
  // Every unanswered query restamps the tick, even while already silent, so the probe interval
  // counts from the latest failure.
  if (!answer) FUnansweredTick = FClock.TickMs();
  // Logging happens only on the switch between answering and silent, so a long silence logs one
  // error and one recovery.
  if (!answer && !FSilent) {
    FSilent = true;
    Logger.Error("Сервер весов не ответил за %d мс: весы считаются недоступными, пока он не ответит", timeoutMs);
  } else if (answer && FSilent) {
    FSilent = false;
    FAnsweredAgainTick = FClock.TickMs();
    Logger.Warning("Сервер весов снова отвечает");
  }
  return answer;
}

int TScalesClient::QueryParam(int id, int argument, int timeoutMs) {
  // Negative ids and arguments travel as their unsigned bit pattern: -1 becomes 0xFFFFFFFF.
  return static_cast<int>(
      Query(pelo::WM_PELO_GET_PARAM, static_cast<uint32_t>(id), static_cast<uint32_t>(argument), timeoutMs).value_or(0));
}
