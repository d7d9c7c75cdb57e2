// Reader of the older software's Paradox users table "users.db": 2048-byte data blocks after
// a 2048-byte header, each unscrambled by the legacy rule, holding 78-byte user records.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ParadoxUsersReader {
 public:
  struct Record {
    int id = 0;
    int right = 0;
    int key = 0;
    std::string name;      // at most 50 bytes
    std::string password;  // at most 20 bytes, still scrambled
  };

  static constexpr int BlockSize = 2048;
  static constexpr int RecordSize = 78;

  // The records of the file, or nullopt with the reason in `problem` (no unscrambling rule
  // installed, the file unreadable). An incomplete last block is ignored and reported.
  static std::optional<std::vector<Record>> Read(const std::string& path1251, std::string& problem);
  // The records of the file's bytes (the same rules).
  static std::optional<std::vector<Record>> ReadBytes(std::string bytes, std::string& problem);
  // A Paradox integer: big-endian with the top bit flipped.
  static int ShortValue(const unsigned char* p);
  static int LongValue(const unsigned char* p);
};
