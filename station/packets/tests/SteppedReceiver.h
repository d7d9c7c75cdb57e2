// The receiving program (packet_receiver_run --step) in a child process, one tick at a time:
// each Tick() is a line on its input and comes back with what the tick did (packets read and
// stored, entries looked at, names listed and remembered, packets waiting, how far the listing
// under way has got), its processor time on the program's window thread included; Events()
// lets a program held between ticks handle its events. The program's clock moves by the ticks
// alone, so no tick runs out of time however busy the machine: what a tick does is decided by
// its bounds of work. The tests that play another account start it as that account.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TSteppedReceiver {
 public:
  // args: the program and its arguments up to the mode; become runs in the child before the
  // program starts (to take another account) and ends the child when it fails; bounds: the
  // program's arguments after the mode ("names_held=N" and the like).
  TSteppedReceiver(std::vector<std::string> args, const std::function<bool()>& become,
                   const std::vector<std::string>& bounds = {}) {
    ::signal(SIGPIPE, SIG_IGN);   // a program that ended answers the next tick with no answer, not a killed test
    args.push_back("--step");
    args.insert(args.end(), bounds.begin(), bounds.end());
    int input[2], output[2];  // closed at exec: the program alone holds its ends
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      if (become && !become()) ::_exit(120);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    FInput = input[1];
    FOutput = ::fdopen(output[0], "r");
  }
  ~TSteppedReceiver() { Stop(); }
  TSteppedReceiver(const TSteppedReceiver&) = delete;
  TSteppedReceiver& operator=(const TSteppedReceiver&) = delete;

  struct TWork {
    int Read = -1, Stored = -1;  // -1: the program gave no answer
    long Looks = -1, Reads = -1, Listed = -1, Remembered = -1, Waiting = -1, Examined = -1, Forgotten = -1, Watching = -1;
    long PassRead = -1;  // names the listing under way has read
    long long CpuUs = -1;  // the tick's processor time on the window thread
  };
  // One tick, the program's clock moved on by advanceMs (the receive timer's interval by default).
  TWork Tick(std::uint32_t advanceMs = 2000) {
    TWork work;
    char line[256];
    const std::string request = std::to_string(advanceMs) + "\n";
    if (FInput < 0 || !FOutput || ::write(FInput, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        !std::fgets(line, sizeof line, FOutput))
      return work;
    std::sscanf(line,
                "read %d stored %d looks %ld reads %ld cpu_us %lld listed %ld remembered %ld waiting %ld examined %ld "
                "forgotten %ld watching %ld pass_read %ld",
                &work.Read, &work.Stored, &work.Looks, &work.Reads, &work.CpuUs, &work.Listed, &work.Remembered, &work.Waiting,
                &work.Examined, &work.Forgotten, &work.Watching, &work.PassRead);
    return work;
  }
  // What the slices of a listing that looks for names the watch lost did since the last tick.
  struct TSlices {
    long Slices = -1, Listed = -1, Examined = -1, MostListed = -1, Finding = -1, Waiting = -1;
  };
  // Lets a program held between ticks (events_between_ticks=0) handle its events, `turns` turns
  // of its event loop at most, until its watch has no event waiting and no slice is due.
  TSlices Events(long turns = 100000) {
    TSlices slices;
    char line[256];
    const std::string request = "events " + std::to_string(turns) + "\n";
    if (FInput < 0 || !FOutput || ::write(FInput, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        !std::fgets(line, sizeof line, FOutput))
      return slices;
    std::sscanf(line, "slices %ld listed %ld examined %ld most %ld finding %ld waiting %ld", &slices.Slices, &slices.Listed,
                &slices.Examined, &slices.MostListed, &slices.Finding, &slices.Waiting);
    return slices;
  }
  // Ends the program (its input closes) and waits for it; its exit status.
  int Stop() {
    if (FInput >= 0) ::close(FInput);
    FInput = -1;
    if (FOutput) std::fclose(FOutput);
    FOutput = nullptr;
    int status = 0;
    if (FPid > 0 && ::waitpid(FPid, &status, 0) == FPid) FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FPid = -1;
    return FStatus;
  }

 private:
  pid_t FPid = -1;
  int FInput = -1;
  FILE* FOutput = nullptr;
  int FStatus = -1;
};
