// A program we start and watch: started by argument array from an absolute path (no shell, no
// PATH), its standard input a pipe we close to ask it to end, its standard output and error one
// pipe we drain, its end seen through a process descriptor, and always reaped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

class TChildProcess {
public:
  TChildProcess() = default;
  // A running child is killed and reaped.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts the program at `path` (absolute, 1251) with args[0] = path and the rest after it.
  // `input` (at most InputLimit bytes, as they are) waits on its standard input from its first
  // moment: the way to hand over what others must not read in its arguments (a password).
  // False with errno set when it cannot be started (a missing file among the reasons).
  static constexpr size_t InputLimit = 4096;   // fits the pipe at once: writing it never waits
  bool Start(const std::string& path, const std::vector<std::string>& arguments, const std::string& input = {});
  bool Started() const { return FPid > 0; }
  int Pid() const { return FPid; }
  // Readable when the child has ended; -1 when no descriptor could be had (then Poll).
  int ProcessFd() const { return FProcessFd; }
  // The child's exit code when it has ended (reaping it): its exit status, 128 + the signal
  // that ended it; nullopt while it runs.
  std::optional<int> Poll();
  // Waits up to timeoutMs for the end; the exit code, or nullopt when it still runs.
  std::optional<int> WaitExit(int timeoutMs);
  // SIGKILL and reap.
  void Kill();
  // Closing the child's standard input asks it to end.
  void CloseInput();
  enum class TOutputEnd { Closed, TimedOut, TooLarge };
  // Collects what the child writes until it closes its output (Closed), timeoutMs passes
  // (TimedOut) or more than maxBytes came (TooLarge); out holds what came.
  TOutputEnd ReadOutput(std::string& out, size_t maxBytes, int timeoutMs);
  // Reads and throws away what the child wrote so far; closes the pipe at its end.
  void DrainOutput();
  void CloseOutput();

private:
  int FPid = -1;
  int FProcessFd = -1;
  int FInputFd = -1;   // write end of the child's standard input
  int FOutputFd = -1;  // read end of the child's standard output and error
  std::optional<int> FExitCode;
};

}  // namespace platform
