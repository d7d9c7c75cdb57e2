// pelosim: the weighing-hardware stand-in as a program.
//   pelosim --link PATH [--script FILE | --traffic FILE [--crossing DIR]] [--throttle] [--seconds N]
//   pelosim --expand FILE
// makes a pseudo-terminal, links PATH to its slave (put PATH in [ports] of pelosrv.ini),
// prints "ready" and plays the script until killed or N seconds passed. --traffic plays a truck
// script (TrafficScript.h; the README gives its format) from the first dynamic regime on and
// publishes each truck in DIR (CrossingBoard.h); --expand prints the low-level lines a truck
// script becomes. Low-level script lines:
//   regime R                       reported regime at once
//   switch-delay MS                delay of regime commands (-1: never)
//   at MS axle KG T1 T2 FLAGS      an axle event (dynamic regime)
//   at MS end                      end of a vehicle
//   at MS static TOTAL P1A P1B P2A P2B
//   at MS fix TOTAL                a fixed static weight event
//   at MS silence DURATION
//   at MS fault NAME [PARAM]       badcrc crchigh wrongaddr oversize badescape noise short lateack noreply
#include "platform/Files.h"
#include "tools/scales_sim/ScalesSim.h"
#include "tools/scales_sim/TrafficPlayer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

using namespace pelosim;

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

bool PlayLine(TScalesSimulator& sim, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word[0] == '#') return true;
  if (word == "regime") {
    int r;
    if (!(in >> r)) return false;
    sim.SetRegime(static_cast<uint8_t>(r));
    return true;
  }
  if (word == "switch-delay") {
    int ms;
    if (!(in >> ms)) return false;
    sim.SetRegimeSwitchDelay(ms);
    return true;
  }
  int at;
  std::string what;
  if (word != "at" || !(in >> at >> what)) return false;
  if (what == "axle") {
    TAxleEvent a;
    int flags;
    if (!(in >> a.Weight >> a.T1 >> a.T2 >> flags)) return false;
    a.Flags = static_cast<uint8_t>(flags);
    sim.At(at, [a](TScalesSimulator& s) { s.PushAxle(a); });
  } else if (what == "end") {
    sim.At(at, [](TScalesSimulator& s) { s.PushVehicleEnd(); });
  } else if (what == "static") {
    TStaticWeights w;
    if (!(in >> w.Total >> w.P1A >> w.P1B >> w.P2A >> w.P2B)) return false;
    sim.At(at, [w](TScalesSimulator& s) { s.SetStatic(w); });
  } else if (what == "fix") {
    double total;
    if (!(in >> total)) return false;
    sim.At(at, [total](TScalesSimulator& s) { s.PushStaticFix(total); });
  } else if (what == "silence") {
    int ms;
    if (!(in >> ms)) return false;
    sim.At(at, [ms](TScalesSimulator& s) { s.Silence(ms); });
  } else if (what == "fault") {
    static const std::map<std::string, TFault> names = {
        {"badcrc", TFault::BadCrc},       {"crchigh", TFault::CrcHighFirst}, {"wrongaddr", TFault::WrongAddress},
        {"oversize", TFault::Oversize},   {"badescape", TFault::BadEscape},  {"noise", TFault::Noise},
        {"short", TFault::ShortReply},    {"lateack", TFault::LateAck},      {"noreply", TFault::NoReply}};
    std::string name;
    int param = 0;
    if (!(in >> name) || !names.count(name)) return false;
    in >> param;
    TFault f = names.at(name);
    sim.At(at, [f, param](TScalesSimulator& s) { s.InjectFault(f, param); });
  } else {
    return false;
  }
  return true;
}

// The truck script of a file; nullopt after saying why on standard error.
std::optional<TTrafficScript> ReadTraffic(const std::string& file) {
  const auto text = platform::ReadWholeFile(file);
  if (!text) {
    std::cerr << "pelosim: cannot read " << file << "\n";
    return std::nullopt;
  }
  try {
    return ParseTrafficScript(*text);
  } catch (const TTrafficError& e) {
    std::cerr << "pelosim: " << file << ": " << e.what() << "\n";
    return std::nullopt;
  }
}

int Expand(const std::string& file) {
  const auto script = ReadTraffic(file);
  if (!script) return 2;
  std::cout << "regime 2\n";
  TTrafficState state;
  const int rounds = script->Options.Repeat == 0 ? 1 : script->Options.Repeat;
  for (int r = 0; r < rounds; ++r) std::cout << FormatLowLevel(RollRound(*script, state));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string link, script, traffic, crossing;
  bool throttle = false;
  int seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--link" && i + 1 < argc) link = argv[++i];
    else if (a == "--script" && i + 1 < argc) script = argv[++i];
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--traffic" && i + 1 < argc) traffic = argv[++i];
    else if (a == "--crossing" && i + 1 < argc) crossing = argv[++i];
    else if (a == "--expand" && i + 1 < argc) return Expand(argv[++i]);
    else if (a == "--throttle") throttle = true;
    else {
      std::cerr << "usage: pelosim --link PATH [--script FILE | --traffic FILE [--crossing DIR]] [--throttle] "
                   "[--seconds N]\n       pelosim --expand FILE\n";
      return 2;
    }
  }
  if (!script.empty() && !traffic.empty()) {
    std::cerr << "pelosim: --script and --traffic exclude each other\n";
    return 2;
  }
  std::optional<TTrafficScript> trafficScript;
  if (!traffic.empty() && !(trafficScript = ReadTraffic(traffic))) return 2;
  if (link.empty()) {
    std::cerr << "pelosim: --link is required\n";
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  TPtyPair pty;
  try {
    pty.LinkAs(link);
  } catch (const std::exception& e) {
    std::cerr << "pelosim: --link: " << e.what() << "\n";
    return 2;
  }
  TScalesSimulator sim(pty.MasterFd());
  sim.SetThrottle(throttle);
  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "pelosim: cannot read " << script << "\n";
      return 2;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!PlayLine(sim, line)) {
        std::cerr << "pelosim: " << script << ":" << number << ": cannot read \"" << line << "\"\n";
        return 2;
      }
    }
  }
  std::unique_ptr<TTrafficPlayer> player;
  if (trafficScript) {
    std::unique_ptr<TCrossingBoard> board;
    try {
      if (!crossing.empty()) board = std::make_unique<TCrossingBoard>(crossing);
    } catch (const std::exception& e) {
      std::cerr << "pelosim: " << e.what() << "\n";
      return 2;
    }
    player = std::make_unique<TTrafficPlayer>(sim, std::move(*trafficScript), std::move(board),
                                              [](const std::string& line) { std::cout << line << std::endl; });
  }
  std::cout << "ready" << std::endl;
  for (int tenths = 0; !gStop && (seconds == 0 || tenths < seconds * 10); ++tenths)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
