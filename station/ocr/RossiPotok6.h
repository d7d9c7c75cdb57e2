// Binding of the plate software "RossiPotok6.dll" (libRossiPotok6.so of the program folder) of
// another vendor: frames of the plate camera go in on channel 0, readings and warnings come back
// as "name=value;..." messages that Poll reads one at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Module.h"
#include "station/ocr/OcrResult.h"

// The library's exports, all plain C calls.
using TRp6OpenChannelFunc = int (*)(int channel);
using TRp6AddFrameFunc = int (*)(int channel, int width, int height, const void* pixels);
using TRp6CloseChannelFunc = int (*)(int channel);
// Writes a waiting message as zero-terminated UTF-16 and answers true; false when none waits.
using TRp6GetMessageFunc = bool (*)(char16_t* buffer);

constexpr char RossiPotok6LibraryName[] = "RossiPotok6.dll";
// A conforming library writes at most this many UTF-16 units, terminator included.
constexpr int Rp6MessageUnits = 256;
// The buffer actually handed over: larger and zeroed, so that a library writing past the
// documented size does not overrun the program's memory.
constexpr int Rp6BufferUnits = 4096;

class TRossiPotok6Helper {
 public:
  TRossiPotok6Helper() = default;
  ~TRossiPotok6Helper() { Unload(); }
  TRossiPotok6Helper(const TRossiPotok6Helper&) = delete;
  TRossiPotok6Helper& operator=(const TRossiPotok6Helper&) = delete;

  // Loads "RossiPotok6.dll" from `folder` with its four exports; true only when all are there
  // (otherwise nothing stays loaded, and *problem, when given, says why in the operator's words).
  bool Load(const std::string& folder, std::string* problem = nullptr);
  // Frees the library and clears everything.
  void Unload();
  bool Loaded() const { return FLoaded; }

  // The library's calls on channel 0; nothing when not loaded.
  void OpenChannel();
  // Pixels: bottom-up rows of 3 or 4 bytes per pixel as the capture server publishes them.
  void AddFrame(int width, int height, const void* pixels);
  void CloseChannel();

  // Reads one message; false when none waits (or the library is not loaded).
  bool Poll();

  // The last message as received, in 1251.
  const std::string& RawMessage() const { return FRawMessage; }
  // Its pieces "name=value", in order.
  const std::vector<std::string>& Values() const { return FValues; }
  // Value of the first piece whose name (before the first "=") matches, case-insensitively; "".
  std::string Value(std::string_view name) const;
  const std::string& MessageType() const { return FMessageType; }
  // The reading of the last final "CarID" message.
  const TOcrResult& Result() const { return FResult; }
  // The text of the last "Warning" message.
  const std::string& WarningText() const { return FWarningText; }

 private:
  void Parse(const std::string& message);

  std::unique_ptr<platform::TModule> FModule;
  TRp6OpenChannelFunc FOpenChannel = nullptr;
  TRp6AddFrameFunc FAddFrame = nullptr;
  TRp6CloseChannelFunc FCloseChannel = nullptr;
  TRp6GetMessageFunc FGetMessage = nullptr;
  bool FLoaded = false;
  std::string FRawMessage;
  std::vector<std::string> FValues;
  std::string FMessageType;
  TOcrResult FResult;
  std::string FWarningText;
};

// The Russian text shown for a warning code; empty for a code not in the table.
std::string Rp6WarningText(std::string_view code);
