// Measurement packet writer, reader and hash.
// Root "measurement": datetime, speed, regime, regnum, vtype, type, direction, axle_count,
// total_weight, total_error, hash (last). Children "axle": n, datetime, weight, spacing, error,
// platform_time, spacing_time. Numbers are formatted and parsed here in the C locale, whatever
// the process locale: the speed text is hashed.
// The hash joins the values without separators, so digits moved from one value into its
// neighbour keep it valid. The reader therefore takes only what a sending post writes: every
// number in the one text the writer gives it (no leading zeros or signs), the time in its one
// form, each value within what the scales and their messages can give, the spacings those of the
// axles' times, the total the sum of the axles, and the first axle at the record's time.
#include "station/packets/PacketFormat.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "core/DateTime.h"
#include "core/Logger.h"
#include "core/MD5.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "core/XmlDepth.h"
#include "journal/record/Journal.h"
#include "platform/FileIO.h"
#include "platform/PrivateFiles.h"

namespace {

constexpr const char* PacketTimeFormat = "yyyy-mm-dd hh:nn:ss";
constexpr const char* PacketTimeReadFormat = "YYYY-MM-DD HH:NN:SS";
constexpr const char* PrefixSection = "Security";
constexpr const char* PrefixKey = "PacketHashPrefix";
constexpr const char* FallbackPrefix = "rlkpkt";
// A packet is its declaration and its root (eleven attributes) with nine "axle" elements
// (seven attributes) at most inside it, and nothing else.
constexpr TXmlLimits PacketXmlLimits = {2, 16, 11};
constexpr const char* HashFault = "некорректный хэш xml-пакета";

// What a sending post can write. Dynamic axles come from the scales' axle message, whose weight,
// time on the platform and time since the axle before are 16-bit fields; a static axle is the
// weight fixed from the scales with every other field 0. The largest tolerance of an axle is
// 2600 kg, of a total 13 % of the total or of 70 000 kg; record types are 1 to 6.
constexpr int MaxMessageField = 0xFFFF;
constexpr int MaxAxleError = 2600;
constexpr int TotalErrorPercent = 13, TotalErrorFloorKg = 70000;
constexpr int MaxRecordType = 6;

constexpr const char* RootHashed[] = {"datetime", "speed", "regime", "regnum", "vtype",
                                      "type", "axle_count", "total_weight", "total_error"};
constexpr const char* AxleHashed[] = {"n", "datetime", "weight", "spacing", "error", "platform_time", "spacing_time"};

const TDEMeasurement& MeasurementOf(const TDEJournal& record) {
  return record.CurrentMeasurement ? *record.CurrentMeasurement : record.FirstMeasurement;
}

std::string FixedSix(double value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, r.ptr);
}

// The whole text as a decimal integer written as the writer writes it ("12abc", "", " 12", "+1",
// "012" and "-0" are refused).
std::optional<int> StrictInt(const char* text) {
  if (!text || !*text) return std::nullopt;
  const char* end = text + std::char_traits<char>::length(text);
  int value = 0;
  const auto r = std::from_chars(text, end, value);
  if (r.ec != std::errc() || r.ptr != end || std::to_string(value) != text) return std::nullopt;
  return value;
}

// The whole text as the writer's "%f" of a number.
std::optional<double> StrictReal(const char* text) {
  if (!text || !*text) return std::nullopt;
  const char* end = text + std::char_traits<char>::length(text);
  double value = 0;
  const auto r = std::from_chars(text, end, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end || FixedSix(value) != text) return std::nullopt;
  return value;
}

// A time in the writer's one form, or 0.
TDateTime StrictTime(const char* text) {
  const TDateTime time = text ? StringTools::ToDateTime(PacketTimeReadFormat, text) : 0;
  return time != 0 && FormatDateTime(PacketTimeFormat, time) == text ? time : 0;
}

const char* RegimeText(int type) { return type == 0 ? "static" : type == 1 ? "dynamic" : "?"; }

void AppendAttributes(TMD5Calculator& md5, const TiXmlElement& element, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (const char* value = element.Attribute(names[i])) md5.Update(value, std::char_traits<char>::length(value));
}

TiXmlElement* NewAxleElement(int n, const TAxle& axle) {
  auto* e = new TiXmlElement("axle");
  e->SetAttribute("n", n);
  e->SetAttribute("datetime", FormatDateTime(PacketTimeFormat, axle.Time));
  e->SetAttribute("weight", axle.Weight);
  e->SetAttribute("spacing", axle.Spacing);
  e->SetAttribute("error", axle.Error);
  e->SetAttribute("platform_time", axle.PlatformTime);
  e->SetAttribute("spacing_time", axle.SpacingTime);
  return e;
}

// Reads a packet document into a record as far as the document allows; every check that fails
// makes the packet invalid, and the first one names its fault.
class TPacketReading {
 public:
  TPacketReading(TDEJournal& record, std::string* direction) : FRecord(record), FDirection(direction) {}
  void Read(const std::string& text);
  std::string Fault;  // empty: valid
  std::string Hash;   // the hash attribute

 private:
  void Fail(std::string fault) {
    if (Fault.empty()) Fault = std::move(fault);
  }
  void ReadRoot(const TiXmlElement& root);
  void ReadAxle(const TiXmlElement& e, int position, TAxle& axle);
  void CheckRanges(const TiXmlElement& root);
  void CheckAxleRanges(int position, const TAxle& axle, bool dynamic);
  void CheckSpacings();
  void CheckRange(const char* name, long long value, long long low, long long high, int position = 0);

  TDEJournal& FRecord;
  std::string* FDirection;
  std::optional<int> FAxleCount;
};

void TPacketReading::Read(const std::string& text) {
  // TinyXML reads nested elements recursively, compares each attribute with every earlier one of
  // its element and makes an object of every node: a forged packet nested very deep would
  // overflow the stack, and one of many attributes or tiny elements would hold the window for
  // seconds, so all three are checked before the parser sees it.
  if (std::string problem = XmlShapeProblem(text, PacketXmlLimits); !problem.empty()) return Fail(problem);
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root) return Fail(doc.Error() ? std::string("не XML: ") + doc.ErrorDesc() : "нет корневого элемента");
  ReadRoot(*root);
  TDEMeasurement& m = FRecord.FirstMeasurement;
  int position = 0;
  for (const TiXmlElement* e = root->FirstChildElement("axle"); e; e = e->NextSiblingElement("axle")) {
    TAxle axle;
    ReadAxle(*e, ++position, axle);
    m.Axles.push_back(axle);
  }
  const char* hash = root->Attribute("hash");
  if (!hash || CalcPacketHash(*root) != hash) Fail(HashFault);
  else Hash = hash;
  if (FAxleCount && position != *FAxleCount)
    Fail("элементов axle " + std::to_string(position) + ", а axle_count " + std::to_string(*FAxleCount));
  if (Fault.empty()) CheckRanges(*root);
}

// Values no sending post writes (digits moved between neighbouring values keep the hash): the
// first one found names the fault.
void TPacketReading::CheckRanges(const TiXmlElement& root) {
  const TDEMeasurement& m = FRecord.FirstMeasurement;
  const bool dynamic = m.Type == 1;
  CheckRange("type", StrictInt(root.Attribute("type")).value_or(0), 1, MaxRecordType);
  if (!(m.Speed >= 0 && std::isfinite(m.Speed))) Fail("speed " + FixedSix(m.Speed) + " не скорость");
  long long sum = 0;
  for (size_t i = 0; i < m.Axles.size(); ++i) {
    CheckAxleRanges(static_cast<int>(i) + 1, m.Axles[i], dynamic);
    sum += m.Axles[i].Weight;
  }
  if (m.TotalWeight != sum)
    Fail("total_weight " + std::to_string(m.TotalWeight) + " не равен сумме весов осей " + std::to_string(sum));
  if (dynamic && Fault.empty()) CheckSpacings();
  const long long errorBase = std::max<long long>(m.TotalWeight, TotalErrorFloorKg);
  CheckRange("total_error", m.TotalError, 0, dynamic ? errorBase * TotalErrorPercent / 100 : 0);
  if (!m.Axles.empty() && FormatDateTime(PacketTimeFormat, m.Axles[0].Time) != FormatDateTime(PacketTimeFormat, FRecord.TimeStamp))
    Fail("datetime первой оси не совпадает с datetime записи");
}

void TPacketReading::CheckAxleRanges(int position, const TAxle& axle, bool dynamic) {
  const int wire = dynamic ? MaxMessageField : 0;  // static axles carry no times or spacing
  CheckRange("weight", axle.Weight, 0, dynamic ? MaxMessageField : std::numeric_limits<int>::max(), position);
  CheckRange("error", axle.Error, 0, MaxAxleError, position);
  CheckRange("platform_time", axle.PlatformTime, 0, wire, position);
  CheckRange("spacing_time", axle.SpacingTime, 0, wire, position);
  CheckRange("spacing", axle.Spacing, 0, dynamic ? std::numeric_limits<int>::max() : 0, position);
}

// The spacings the scales' times give, as the measuring window makes them: an axle's speed is
// the platform's width over its time on the platform (none without that time), the record's
// speed the mean of its axles' speeds in km/h rounded, and a spacing the time since the axle
// before times the mean speed of the two axles; the first axle's, with the axle before it (of
// the vehicle before, at most the width over 1 ms) or alone. The width is the sending post's
// setting and not carried, so the record's speed bounds it; a spacing outside what any width
// within that bound gives (digits moved in from the tolerance: 3767 mm became 37671 mm) is
// refused.
void TPacketReading::CheckSpacings() {
  const std::vector<TAxle>& axles = FRecord.FirstMeasurement.Axles;
  if (axles.empty()) return;
  std::vector<double> inverse;  // 1 / time on the platform, 0 without it
  double inverseSum = 0;
  for (const TAxle& a : axles) {
    inverse.push_back(a.PlatformTime > 0 ? 1.0 / a.PlatformTime : 0.0);
    inverseSum += inverse.back();
  }
  const double meanInverse = inverseSum / static_cast<double>(axles.size());
  const double speed = FRecord.FirstMeasurement.Speed;
  // No axle had a speed: the width is unknown, and the axles of the vehicle are no distance apart.
  const double widthLow = meanInverse > 0 ? std::max(0.0, speed - 0.5) / 3.6 / meanInverse : 0;
  const double widthHigh = meanInverse > 0 ? (speed + 0.5) / 3.6 / meanInverse : 0;
  for (size_t i = 0; i < axles.size(); ++i) {
    const double t = axles[i].SpacingTime;
    double low = 0, high = 0;
    if (i == 0) {
      low = t * widthLow * inverse[0] / 2;
      high = meanInverse > 0 ? t * widthHigh * (1 + inverse[0]) / 2 : std::numeric_limits<double>::max();
    } else {
      low = t * widthLow * (inverse[i - 1] + inverse[i]) / 2;
      high = t * widthHigh * (inverse[i - 1] + inverse[i]) / 2;
    }
    const long long lowMm = static_cast<long long>(std::floor(low)) - 1;
    const long long highMm = high >= 1e15 ? std::numeric_limits<int>::max() : static_cast<long long>(std::floor(high)) + 1;
    if (axles[i].Spacing < lowMm || axles[i].Spacing > highMm)
      Fail("spacing " + std::to_string(axles[i].Spacing) + " оси " + std::to_string(i + 1) + " не по времени spacing_time " +
           std::to_string(axles[i].SpacingTime) + " и скорости " + FixedSix(speed) + ": " + std::to_string(std::max(0LL, lowMm)) +
           ".." + std::to_string(highMm));
  }
}

void TPacketReading::CheckRange(const char* name, long long value, long long low, long long high, int position) {
  if (value >= low && value <= high) return;
  Fail(std::string(name) + " " + std::to_string(value) + (position ? " оси " + std::to_string(position) : std::string()) +
       " вне " + std::to_string(low) + ".." + std::to_string(high));
}

void TPacketReading::ReadRoot(const TiXmlElement& root) {
  FRecord.CurrentMeasurement = &FRecord.FirstMeasurement;
  TDEMeasurement& m = FRecord.FirstMeasurement;
  const TDateTime stamp = StrictTime(root.Attribute("datetime"));
  if (stamp == 0) Fail("неверное datetime");
  FRecord.TimeStamp = m.TimeStamp = FRecord.Photos.TimeStamp = stamp;

  const std::optional<double> speed = StrictReal(root.Attribute("speed"));
  if (speed) m.Speed = *speed; else Fail("неверное speed");

  const std::string regime = root.Attribute("regime") ? root.Attribute("regime") : "";
  if (regime == "static") m.Type = 0;
  else if (regime == "dynamic") m.Type = 1;
  else Fail("неверное regime");

  const char* vtype = root.Attribute("vtype");
  const char* regnum = root.Attribute("regnum");
  const char* dir = root.Attribute("direction");
  FRecord.VehicleTypeCode = vtype ? vtype : "";
  FRecord.Automobile.RegNumber.SetValue(regnum ? regnum : "");
  if (FDirection) *FDirection = dir ? dir : "";

  const std::optional<int> axleCount = StrictInt(root.Attribute("axle_count"));
  const std::optional<int> total = StrictInt(root.Attribute("total_weight"));
  const std::optional<int> totalError = StrictInt(root.Attribute("total_error"));
  FAxleCount = axleCount;
  if (axleCount) FRecord.AxleCount = *axleCount;
  if (total) m.TotalWeight = *total;
  if (totalError) m.TotalError = *totalError;
  if (!axleCount || !total || !totalError) Fail("нет целого axle_count, total_weight или total_error");
  else if (*axleCount < 2 || *axleCount > 9) Fail("axle_count " + std::to_string(*axleCount) + " вне 2..9");
}

// The axle of one "axle" element, filled as far as it goes; n must be `position`, the time
// readable and every integer there.
void TPacketReading::ReadAxle(const TiXmlElement& e, int position, TAxle& axle) {
  bool valid = StrictInt(e.Attribute("n")) == position;
  axle.Time = StrictTime(e.Attribute("datetime"));
  if (axle.Time == 0) valid = false;
  const std::pair<const char*, int*> fields[] = {{"weight", &axle.Weight},
                                                 {"spacing", &axle.Spacing},
                                                 {"error", &axle.Error},
                                                 {"platform_time", &axle.PlatformTime},
                                                 {"spacing_time", &axle.SpacingTime}};
  for (const auto& [name, target] : fields) {
    const std::optional<int> value = StrictInt(e.Attribute(name));
    if (value) *target = *value; else valid = false;
  }
  if (!valid) Fail("неверный элемент axle " + std::to_string(position));
}

}  // namespace

std::string PacketHashPrefix() {
  if (ConfigIni && ConfigIni->ValueExists(PrefixSection, PrefixKey))
    return ConfigIni->ReadString(PrefixSection, PrefixKey, FallbackPrefix);
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    Logger.Warning("Пакеты измерений: в config.ini нет [%s] %s; хэш пакетов считается с запасным префиксом",
                   PrefixSection, PrefixKey);
  return FallbackPrefix;
}

std::string CalcPacketHash(const TiXmlElement& root) {
  TMD5Calculator md5;
  const std::string prefix = PacketHashPrefix();
  md5.Update(prefix.data(), prefix.size());
  AppendAttributes(md5, root, RootHashed, std::size(RootHashed));
  for (const TiXmlElement* axle = root.FirstChildElement("axle"); axle; axle = axle->NextSiblingElement("axle"))
    AppendAttributes(md5, *axle, AxleHashed, std::size(AxleHashed));
  char digest[33];
  md5.Final(digest);
  return digest;
}

std::string MeasurementPacketText(const TDEJournal& record) {
  const TDEMeasurement& m = MeasurementOf(record);
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  auto* root = new TiXmlElement("measurement");
  doc.LinkEndChild(root);
  root->SetAttribute("datetime", FormatDateTime(PacketTimeFormat, record.TimeStamp));
  root->SetAttribute("speed", FixedSix(m.Speed));
  root->SetAttribute("regime", RegimeText(m.Type));
  root->SetAttribute("regnum", record.Automobile.RegNumber.Value);
  root->SetAttribute("vtype", record.VehicleTypeCode);
  root->SetAttribute("type", record.Type);
  root->SetAttribute("direction", Options.VoiceSide ? "1" : "0");  // as the journal row stores it
  root->SetAttribute("axle_count", record.AxleCount);
  root->SetAttribute("total_weight", m.TotalWeight);
  root->SetAttribute("total_error", m.TotalError);
  const int count = std::min<int>(record.AxleCount, static_cast<int>(m.Axles.size()));
  for (int i = 0; i < count; ++i) root->LinkEndChild(NewAxleElement(i + 1, m.Axles[i]));
  root->SetAttribute("hash", CalcPacketHash(*root));
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

bool WriteMeasurementPacket(const TDEJournal& record, const std::string& fileName1251) {
  std::string error;
  // the post's own: a packet read by someone else helps to recover the hash prefix
  return platform::ReplacePrivateFileContents(fileName1251, MeasurementPacketText(record), error);
}

bool ReadMeasurementPacket(const std::string& fileName1251, TDEJournal& record, std::string* direction) {
  std::string error;
  const std::optional<std::string> text = platform::ReadFileUpTo(fileName1251, MaxPacketBytes, error);
  if (!text) return false;
  return ReadMeasurementPacketText(*text, record, direction);
}

bool ReadMeasurementPacketText(const std::string& text, TDEJournal& record, std::string* direction, std::string* reason,
                               std::string* hash) {
  TPacketReading reading(record, direction);
  reading.Read(text);
  if (reason) *reason = reading.Fault;
  if (hash) *hash = reading.Hash;
  else if (reading.Fault == HashFault) Logger.Error("%s", HashFault);
  return reading.Fault.empty();
}

std::string PacketBaseName(const TDEJournal& record, int randomNumber) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "_%04d", randomNumber % 10000);
  return FormatDateTime("yyyy.mm.dd_hh.nn.ss.zzz", record.TimeStamp) + tail;
}

std::string PacketNameProblem(const std::string& base, const TDEJournal& record) {
  constexpr std::string_view Form = "dddd.dd.dd_dd.dd.dd.ddd_dddd";
  bool formed = base.size() == Form.size();
  for (size_t i = 0; formed && i < Form.size(); ++i)
    formed = Form[i] == 'd' ? base[i] >= '0' && base[i] <= '9' : base[i] == Form[i];
  if (!formed) return "имя пакета не вида ГГГГ.ММ.ДД_ЧЧ.ММ.СС.ззз_NNNN";
  const std::string second = FormatDateTime("yyyy.mm.dd_hh.nn.ss", record.TimeStamp);
  if (base.compare(0, second.size(), second) != 0) return "время в имени пакета не совпадает с datetime " + FormatDateTime(PacketTimeFormat, record.TimeStamp);
  return {};
}

bool PacketNameMoment(std::string_view base, double& moment) {
  constexpr std::string_view Form = "dddd.dd.dd_dd.dd.dd.ddd";
  if (base.size() < Form.size()) return false;
  int fields[7] = {}, field = 0;
  for (size_t i = 0; i < Form.size(); ++i) {
    if (Form[i] != 'd') {
      if (base[i] != Form[i]) return false;
      ++field;
      continue;
    }
    if (base[i] < '0' || base[i] > '9') return false;
    fields[field] = fields[field] * 10 + (base[i] - '0');
  }
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(fields[0], fields[1], fields[2], date) || !TryEncodeTime(fields[3], fields[4], fields[5], fields[6], time))
    return false;
  moment = date + time;
  return true;
}
