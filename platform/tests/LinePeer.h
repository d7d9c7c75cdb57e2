// A helper program a test starts as a child: its standard input a pipe (closed to ask it to end),
// its standard output read line by line with a time-out, and killed and reaped at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

class TLinePeer {
 public:
  explicit TLinePeer(const std::string& path, std::vector<std::string> args = {}) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]), close(out[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(in[0]);
    FOut = out[0];
    FIn = in[1];
  }
  ~TLinePeer() {
    CloseInput();
    if (FPid > 0 && !FReaped) {
      kill(FPid, SIGCONT);
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0) close(FOut);
  }
  TLinePeer(const TLinePeer&) = delete;
  TLinePeer& operator=(const TLinePeer&) = delete;

  pid_t Pid() const { return FPid; }
  void Signal(int signal) const {
    if (FPid > 0 && !FReaped) kill(FPid, signal);
  }
  // The next line without its end, or nullopt when none came within timeoutMs or the output ended.
  std::optional<std::string> ReadLine(int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (const size_t end = FBuffer.find('\n'); end != std::string::npos) {
        std::string line = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || FOut < 0) return std::nullopt;
      pollfd p{FOut, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(FOut, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      FBuffer.append(chunk, static_cast<size_t>(n));
    }
  }
  void CloseInput() {
    if (FIn >= 0) close(FIn);
    FIn = -1;
  }
  // The exit code within timeoutMs (128 + signal), or nullopt.
  std::optional<int> WaitExit(int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FPid > 0 && !FReaped) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FReaped = true;
        FCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      usleep(10000);
    }
    return FCode;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1, FIn = -1;
  bool FReaped = false;
  std::optional<int> FCode;
  std::string FBuffer;
};
