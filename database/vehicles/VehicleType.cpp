// Reading and composing vehicle type codes. Groups are counted across all parts of a code,
// so in "T2P11" axles 0 and 1 form one group and axles 2 and 3 are single.
#include "database/vehicles/VehicleType.h"

namespace {

// Maps a part letter to its road-train kind; every other character, digits included, gives
// NoTrain, which SetCode ignores.
std::uint8_t TrainTypeOfLetter(char c) {
  switch (c) {
    case 'A': case 'C': case 'G': case 'M': case 'S': case 'T': return TVehicleType::SingleVehicle;
    case 'H': return TVehicleType::SemitrailerTrain;
    case 'P': case 'R': return TVehicleType::DrawbarTrain;
    default: return TVehicleType::NoTrain;
  }
}

}  // namespace

TVehicleType::TVehicleType(const std::string& code) { SetCode(code); }

// Resets both derived fields before the scan, so a code with no digits or letters yields 0 axles
// and NoTrain.
void TVehicleType::SetCode(const std::string& code) {
  Code = code;
  AxleCount = 0;
  TrainType = NoTrain;
  for (char c : Code) {
    AxleCount += GroupDigit(c);
    // A later letter overrides an earlier one, so the last part letter decides: "S2H3" gives
    // AxleCount 5 and SemitrailerTrain.
    if (const std::uint8_t kind = TrainTypeOfLetter(c); kind != NoTrain) TrainType = kind;
  }
}

// Walks the groups in code order with first at each group's first axle: for "T2P11" and axle 3,
// group 2 covers 0-1 (first becomes 2), group 1 covers 2 (first 3), and 3 < 4 returns {3, 1}. An
// axle at or past AxleCount falls through to {0, 0}.
std::pair<int, int> TVehicleType::FindGroup(int axle) const {
  if (axle < 0) return {0, 0};
  int first = 0;
  for (char c : Code) {
    const int d = GroupDigit(c);
    if (d == 0) continue;
    if (axle < first + d) return {first, d};
    first += d;
  }
  return {0, 0};
}

int TVehicleType::GetAxleGroupSize(int axle) const { return FindGroup(axle).second; }

bool TVehicleType::IsJoinedToPrevious(int axle) const {
  const auto [first, size] = FindGroup(axle);
  return size > 0 && axle > first;
}

// Once Rest is reached the state never changes, so later digits go to rest too: "S2H3" gives first
// "S2", rest "H3".
void TVehicleType::SplitCode(const std::string& code, std::string& first, std::string& rest) {
  enum class TState { Lead, Digits, Rest } state = TState::Lead;
  first.clear();
  rest.clear();
  for (char c : code) {
    const bool isDigit = GroupDigit(c) != 0;
    if (state == TState::Lead && isDigit) state = TState::Digits;
    else if (state == TState::Digits && !isDigit) state = TState::Rest;
    (state == TState::Rest ? rest : first) += c;
  }
}

std::string TVehicleType::LetterOfClass(int vehicleClass) {
  switch (vehicleClass) {
    case ClassAutomobileOld: case ClassAutomobile: return "T";
    case ClassSemiTractor: return "S";
    case ClassDrawbarTrailer: return "P";
    case ClassPoleTrailer: return "R";
    case ClassSemitrailer: return "H";
    default: return "?";
  }
}

std::string TVehicleType::BuildCode(int vehicleClass, const std::vector<bool>& joined) {
  std::string code = LetterOfClass(vehicleClass);
  const size_t n = joined.size();
  int run = 0;
  // Runs n + 1 times because n joints separate n + 1 axles; the last pass closes the final run.
  // Joints {true, false} give runs 2 and 1: "T21".
  for (size_t i = 0; i <= n; ++i) {
    ++run;
    if (i < n && joined[i]) continue;
    code += static_cast<char>('0' + run);  // callers keep a part at nine axles or fewer
    run = 0;
  }
  return code;
}
