// Kill rounds for the save tests: a saver program (which prints the id of every record whose save
// returned, one a line) is started on one database file and killed with SIGKILL a few random
// milliseconds after its first report, round after round; the ids it reported are collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

class TKillRounds {
 public:
  // Works on a copy of `sourceFile` on tmpfs when there is one (a kill is no power loss, so only
  // the disk's flush time goes); `tag` names the copy.
  TKillRounds(std::string saver, const std::string& sourceFile, const std::string& tag) : FSaver(std::move(saver)) {
    FFile = sourceFile;
    if (std::filesystem::is_directory("/dev/shm")) {
      std::string name = "/dev/shm/" + tag + "-XXXXXX.db3";   // made here: removed at the end
      const int fd = ::mkstemps(name.data(), 4);
      if (fd >= 0) {
        ::close(fd);
        FFile = name;
        FOwnsCopy = true;
        std::filesystem::copy_file(sourceFile, FFile, std::filesystem::copy_options::overwrite_existing);
      }
    }
  }
  ~TKillRounds() {
    if (!FOwnsCopy) return;
    std::error_code ec;
    std::filesystem::remove(FFile, ec);
    std::filesystem::remove(FFile + "-journal", ec);
  }
  TKillRounds(const TKillRounds&) = delete;
  TKillRounds& operator=(const TKillRounds&) = delete;

  const std::string& File() const { return FFile; }
  const std::set<int>& Reported() const { return FReported; }

  // Runs the rounds; empty when every saver was killed, else what went wrong.
  std::string Run(int rounds) {
    std::mt19937 random(20251212);
    std::uniform_int_distribution<int> delayMs(0, 6);
    for (int round = 0; round < rounds; ++round) {
      auto [pid, fd] = StartSaver();
      if (pid <= 0) return "round " + std::to_string(round) + ": the saver did not start";
      std::string carry;
      // Once the saver is in its loop (its first save reported), kill it a few ms later.
      const size_t before = FReported.size();
      for (int wait = 0; wait < 200 && FReported.size() == before; ++wait) ReadIds(fd, 10, carry);
      ReadIds(fd, delayMs(random), carry);
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ReadIds(fd, 0, carry);  // lines written before the kill
      ::close(fd);
      if (!WIFSIGNALED(status)) return "round " + std::to_string(round) + ": the saver ended by itself";
    }
    return "";
  }

 private:
  // The saver's pid and the read end of its standard output.
  std::pair<pid_t, int> StartSaver() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      const char* argv[] = {FSaver.c_str(), FFile.c_str(), nullptr};
      ::execv(FSaver.c_str(), const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
  }
  // Reads whole lines (ids) from the pipe until the deadline; keeps a partial line in carry.
  void ReadIds(int fd, int waitMs, std::string& carry) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, waitMs) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      carry.append(buffer, static_cast<size_t>(n));
      waitMs = 0;
    }
    size_t end;
    while ((end = carry.find('\n')) != std::string::npos) {
      FReported.insert(std::stoi(carry.substr(0, end)));
      carry.erase(0, end + 1);
    }
  }

  std::string FSaver;
  std::string FFile;
  bool FOwnsCopy = false;
  std::set<int> FReported;
};
