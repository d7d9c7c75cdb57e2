// The vehicle type code: text such as "S2H3" naming the parts of a vehicle or road train
// (one letter each) and their axle groups (one digit 1-9 per group). Pure text arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TVehicleType {
 public:
  // The road-train kind of a code, read from its last part letter.
  static constexpr std::uint8_t NoTrain = 0;
  static constexpr std::uint8_t SingleVehicle = 1;      // A C G M S T
  static constexpr std::uint8_t SemitrailerTrain = 2;   // H
  static constexpr std::uint8_t DrawbarTrain = 3;       // P R

  // Classes of the vehicle_class table that have a part letter.
  static constexpr int ClassAutomobileOld = 100;
  static constexpr int ClassAutomobile = 101;
  static constexpr int ClassSemiTractor = 102;
  static constexpr int ClassDrawbarTrailer = 201;
  static constexpr int ClassPoleTrailer = 202;
  static constexpr int ClassSemitrailer = 300;

  std::string Code;                  // 1251 text as stored
  int AxleCount = 0;                 // sum of the group digits 1-9 of the whole code
  std::uint8_t TrainType = NoTrain;

  TVehicleType() = default;
  explicit TVehicleType(const std::string& code);

  // Stores the code and recomputes AxleCount and TrainType.
  void SetCode(const std::string& code);

  // Axles of the group that holds the axle (0 = first axle of the whole code); 0 when the
  // index is negative or not below AxleCount.
  int GetAxleGroupSize(int axle) const;
  // True when the axle lies in its group after the group's first axle.
  bool IsJoinedToPrevious(int axle) const;

  // Cuts off the first part: the leading non-digits and the first run of digits 1-9 go to
  // first, everything after that run to rest. A code without digits goes whole into first.
  static void SplitCode(const std::string& code, std::string& first, std::string& rest);
  // "T", "S", "P", "R", "H", or "?" for a class without a letter.
  static std::string LetterOfClass(int vehicleClass);
  // One part from a class and its axle joints (entry i: axle i is joined to axle i + 1);
  // every run of joined axles becomes one digit, an empty list gives one single axle.
  static std::string BuildCode(int vehicleClass, const std::vector<bool>& joined);

  // A digit 1-9 that counts as an axle group; 0 when the character is none.
  static int GroupDigit(char c) { return c >= '1' && c <= '9' ? c - '0' : 0; }

 private:
  // The group of the axle as (first axle, size); size 0 when there is none.
  std::pair<int, int> FindGroup(int axle) const;
};
