// Binding of "RossiPotok6.dll": loading, the channel calls and the reading of its messages.
#include "station/ocr/RossiPotok6.h"

#include <array>
#include <cstdio>

#include "core/DateTime.h"
#include "platform/Text1251.h"
#include "station/ocr/ReaderLibrary.h"

namespace {

constexpr char CarIdType[] = "CarID";
constexpr char WarningType[] = "Warning";

// UTF-16 units up to the terminator, as 1251 text; characters the code page lacks become '?'.
std::string Utf16To1251(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    char32_t cp = *p;
    // A high surrogate followed by a low one becomes one code point, with the low unit skipped:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    const int byte = platform::UnicodeToCp1251(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

bool ParseCarTime(const std::string& text, TDateTime& time) {
  unsigned short hour, minute, second, ms, day, month, year;
  // Width limits make a field with extra digits stop the scan at its separator, so fewer than
  // seven fields convert and the text is rejected.
  if (std::sscanf(text.c_str(), "%2hu:%2hu:%2hu:%3hu %2hu.%2hu.%4hu", &hour, &minute, &second, &ms, &day,
                  &month, &year) < 7)
    return false;  // "Bad date format"
  TDateTime date, clock;
  // Ranges of day, month, hour and the rest are left to the encode functions; on any failure
  // `time` is left untouched.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, ms, clock)) return false;
  time = date + clock;
  return true;
}

int ParseInt(const std::string& text, bool& ok) {
  int value = 0, used = 0;
  // %n marks where the number ended: one integer with only spaces after it passes, so "85 " is
  // accepted and "85%" or "" are not.
  ok = std::sscanf(text.c_str(), " %d%n", &value, &used) == 1 && text.find_first_not_of(" ", used) == std::string::npos;
  return value;
}

}  // namespace

std::string Rp6WarningText(std::string_view code) {
  static const std::array<std::pair<const char*, const char*>, 8> Table{{
      {"ContrastTooLow", "Слишком низкая контрастность"},
      {"ContrastTooHigh", "Слишком высокая контрастность"},
      {"BrightnessTooLow", "Слишком низкая яркость"},
      {"BrightnessTooHigh", "Слишком высокая яркость"},
      {"DirtyCamera", "Камера загрязнена"},
      {"lowRecogReliability", "Низкая надежность распознавания"},
      {"plateTooSmall", "Размеры пластины слишком маленькие"},
      {"plateTooBig", "Размеры пластины слишком большие"},
  }};
  for (const auto& [key, text] : Table)
    if (code == key) return text;
  return {};
}

bool TRossiPotok6Helper::Load(const std::string& folder, std::string* problem) {
  Unload();
  std::string error;
  FModule = platform::TModule::Open(folder, RossiPotok6LibraryName, &error);
  if (!FModule) {
    if (problem) *problem = ReaderLibraryLoadProblem(folder, RossiPotok6LibraryName, error);
    return false;
  }
  FOpenChannel = FModule->Function<int(int)>("rp6_OpenChannel");
  FAddFrame = FModule->Function<int(int, int, int, const void*)>("rp6_AddFrame");
  FCloseChannel = FModule->Function<int(int)>("rp6_CloseChannel");
  FGetMessage = FModule->Function<bool(char16_t*)>("rp6_GetMessage");
  // The channel calls and Poll test only FLoaded, so it must not be set while any export is
  // missing.
  FLoaded = FOpenChannel && FAddFrame && FCloseChannel && FGetMessage;
  if (!FLoaded && problem) {
    const char* missing = !FOpenChannel ? "rp6_OpenChannel" : !FAddFrame ? "rp6_AddFrame"
                          : !FCloseChannel ? "rp6_CloseChannel" : "rp6_GetMessage";
    *problem = ReaderLibraryExportProblem(RossiPotok6LibraryName, missing);
  }
  // Unload frees the half-bound library; the problem text, written before, stays.
  if (!FLoaded) Unload();
  return FLoaded;
}

void TRossiPotok6Helper::Unload() {
  FLoaded = false;
  FOpenChannel = nullptr;
  FAddFrame = nullptr;
  FCloseChannel = nullptr;
  FGetMessage = nullptr;
  FModule.reset();
  FRawMessage.clear();
  FValues.clear();
  FMessageType.clear();
  FResult = TOcrResult{};
  FWarningText.clear();
}

void TRossiPotok6Helper::OpenChannel() {
  if (FLoaded) FOpenChannel(0);
}

void TRossiPotok6Helper::AddFrame(int width, int height, const void* pixels) {
  if (FLoaded) FAddFrame(0, width, height, pixels);
}

void TRossiPotok6Helper::CloseChannel() {
  if (FLoaded) FCloseChannel(0);
}

bool TRossiPotok6Helper::Poll() {
  if (!FLoaded) return false;
  // A library may write more than the documented 256 units: it gets a larger zeroed buffer,
  // and only the documented part is read.
  std::vector<char16_t> buffer(Rp6BufferUnits, u'\0');
  // When no message waits, the state parsed from the last one stays as it was.
  if (!FGetMessage(buffer.data())) return false;
  // A terminator at the last documented unit caps the text read at 255 units, even if the library
  // wrote none within them.
  buffer[Rp6MessageUnits - 1] = u'\0';
  Parse(Utf16To1251(buffer.data()));
  return true;
}

std::string TRossiPotok6Helper::Value(std::string_view name) const {
  for (const std::string& line : FValues) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first matching piece wins, and its value is everything after the first '=', later ones
    // included.
    if (platform::CompareNoCase1251(std::string_view(line).substr(0, eq), name) == 0) return line.substr(eq + 1);
  }
  return {};
}

void TRossiPotok6Helper::Parse(const std::string& message) {
  FRawMessage = message;
  FValues.clear();
  size_t start = 0;
  // Empty pieces are dropped: "a=1;;b=2;" gives two pieces, and the trailing ';' ends the loop at
  // the size.
  while (start < message.size()) {
    size_t end = message.find(';', start);
    if (end == std::string::npos) end = message.size();
    if (end > start) FValues.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  FMessageType = Value("msgType");
  // Only a final CarID touches the result; a non-final one leaves the previous reading in place.
  if (FMessageType == CarIdType && Value("Final") == "true") {
    TOcrResult result;
    bool ok = ParseCarTime(Value("time"), result.Time);
    if (ok) {
      result.Text = Value("id");
      result.Confidence = ParseInt(Value("confidence"), ok);
    }
    // A bad time or confidence clears the result instead of keeping a partial reading.
    FResult = ok ? result : TOcrResult{};
  } else if (FMessageType == WarningType) {
    const std::string code = Value("warning");
    FWarningText = Rp6WarningText(code);
    // A code outside the table falls back to the message's own "desc" value, which may be empty.
    if (FWarningText.empty()) FWarningText = Value("desc");
  }
}
