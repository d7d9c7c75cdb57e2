// Self-pipe for the termination signals: write() is the one thing a handler may do safely.
#include "platform/QtTermination.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace platform {
namespace {

int SignalPipe[2] = {-1, -1};  // read end watched by the notifier; write end used by the handler

void OnSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  (void)!::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void(int signalNumber)> onSignal)
    : FOnSignal(std::move(onSignal)) {
  if (SignalPipe[0] >= 0) throw std::logic_error("termination signals are caught once per process");
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the termination signals");
  FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Deliver(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  FNotifier.reset();
  ::close(SignalPipe[0]);
  ::close(SignalPipe[1]);
  SignalPipe[0] = SignalPipe[1] = -1;
}

void TTerminationSignals::Deliver() {
  unsigned char byte = 0;
  while (::read(SignalPipe[0], &byte, 1) == 1) {
    if (FOnSignal) FOnSignal(byte);
  }
}

}  // namespace platform
