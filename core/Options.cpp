// Options and the ini files. "rlk.ini" is replaced whole: the new content goes to a
// temporary file beside it, is synced to the disk and renamed over it, so "rlk.ini" is always
// the old or the new content, complete. "rlk-temp.ini", the old content kept by an
// interrupted save of the earlier protocol, is still put back at start and removed by a save.
#include "core/Options.h"

#include "core/Logger.h"
#include "platform/FileIO.h"
#include "platform/Files.h"

#include <algorithm>

TRLKOptions Options;
std::unique_ptr<TIniFile> IniFile;
std::unique_ptr<TIniFile> ConfigIni;
void (*SaveIniStepHook)(int step) = nullptr;

namespace {

constexpr int IniLayoutVersion = 4;
// The range of the measuring window's distance track bar, in metres ([param] VehicleDistance).
constexpr int MinVehicleDistanceM = 1;
constexpr int MaxVehicleDistanceM = 50;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

void AfterStep(int step) {
  if (SaveIniStepHook) SaveIniStepHook(step);
}

// A line of a settings file that sets nothing, or a number that is not one, is said once in the
// log with the file and its line number: an operator's typo must not be ignored silently.
std::unique_ptr<TIniFile> LoggedIniFile(const std::string& fileName) {
  auto ini = std::make_unique<TIniFile>(fileName);
  ini->SetProblemHandler([fileName](const std::string& text) {
    Logger.Warning("Файл настроек %s, %s", fileName.c_str(), text.c_str());
  });
  return ini;
}

void ReadOptionKeys() {
  Options.AlwaysShowIsTC = IniFile->ReadBool("config", "AlwaysShowIsTC", true);
  Options.MROT = IniFile->ReadInteger("Recv", "MROT", 100);
  Options.TMVName = IniFile->ReadString("Recv", "TMVName", "<Наименование ППВК>");
  Options.OplataRecv = IniFile->ReadString("Recv", "OplataRecv", "<Реквизиты для оплаты>");
  Options.PlatformWidth = IniFile->ReadInteger("param", "PlatformWidth", 0);
  // metres in the distance track bar's range 1..50: a value from outside that range would
  // overflow or stop the detector
  Options.VehicleDistance =
      std::clamp(IniFile->ReadInteger("param", "VehicleDistance", 10), MinVehicleDistanceM, MaxVehicleDistanceM) * 1000;
  Options.MonitoringSpeed = IniFile->ReadInteger("param", "MonitoringSpeed", 2);
  Options.WeightUnits = IniFile->ReadInteger("param", "WeightUnits", 0);
  Options.ShowTotalWeight = IniFile->ReadBool("config", "ShowTotalWeight", true);
  Options.VoiceSide = IniFile->ReadInteger("config", "VoiceSide", 0) != 0;
}

}  // namespace

bool LoadOptions() { return LoadOptions(FolderOf(platform::ProgramFilePath())); }

bool LoadOptions(const std::string& exeDir) {
  Options.ExeDir = WithSeparator(exeDir);
  Options.TempDir = Options.ExeDir + "Temp/";
  Options.IniFile = Options.ExeDir + "rlk.ini";
  Options.TempIniFile = Options.ExeDir + "rlk-temp.ini";

  if (platform::FileExists(Options.TempIniFile)) {
    platform::DeleteFile(Options.IniFile);
    if (!platform::RenameFile(Options.TempIniFile, Options.IniFile)) {
      Logger.Error("Сбой записи rlk-temp.ini -> rlk.ini");
      return false;
    }
    platform::SyncDirectory(Options.ExeDir);
  }
  platform::RemoveReplaceLeftovers(Options.IniFile);
  IniFile = LoggedIniFile(Options.IniFile);
  MigrateIni();
  // A folder given without its separator still names the folder.
  Options.ConfigDir = WithSeparator(IniFile->ReadString("config", "path", Options.ExeDir + "Config/"));
  ReadOptionKeys();
  ConfigIni = LoggedIniFile(Options.ConfigDir + "config.ini");
  return true;
}

void FreeOptions() {
  IniFile.reset();
  ConfigIni.reset();
}

bool SaveIni() {
  if (!IniFile) return false;
  // A copy left here would replace the new file at the next start.
  platform::DeleteFile(Options.TempIniFile);
  AfterStep(1);
  std::string error;
  if (!IniFile->UpdateFile(&error)) {
    Logger.Error("Сбой записи rlk.ini: %s", error.c_str());
    return false;
  }
  AfterStep(2);
  return true;
}

void CopyIniValue(const std::string& oldSection, const std::string& oldKey,
                  const std::string& newSection, const std::string& newKey) {
  if (IniFile->ValueExists(oldSection, oldKey))
    IniFile->WriteString(newSection, newKey, IniFile->ReadString(oldSection, oldKey, ""));
}

void MigrateIni() {
  const int version = IniFile->ReadInteger("$schema", "version", 0);
  if (version == IniLayoutVersion) return;
  if (version < 1) {
    CopyIniValue("video", "OCRTime", "Ocr", "OcrTime");
    CopyIniValue("video", "OCRVCD", "Ocr", "Camera");
    CopyIniValue("video", "OCR", "Ocr", "Enabled");
    if (IniFile->ReadBool("RossiPotokOcrImport", "Enabled", false)) {
      IniFile->WriteBool("Ocr", "Enabled", true);
      IniFile->WriteInteger("Ocr", "Unit", 1);
      CopyIniValue("RossiPotokOcrImport", "CameraIndex", "Ocr", "Camera");
      CopyIniValue("RossiPotokOcrImport", "BeginTimeShift", "Ocr", "DynamicTimespanBegin");
      CopyIniValue("RossiPotokOcrImport", "EndTimeShift", "Ocr", "DynamicTimespanEnd");
    }
  }
  if (version < 2) {
    CopyIniValue("shift", "MaxShiftBreak", "Session", "MaxBreak");
    CopyIniValue("shift", "LastAssistantID", "Session", "LastAssistantID");
    CopyIniValue("shift", "LastConditionID", "Session", "LastConditionID");
    CopyIniValue("shift", "LastShiftOper", "Session", "LastUserID");
  }
  if (version < 3) {
    CopyIniValue("config", "SoundAxis", "config", "Voice");
    if (IniFile->ReadBool("config", "SoundAxisAll", false))
      IniFile->WriteInteger("config", "VoiceViolationScore", 0);
  }
  if (version < 4) CopyIniValue("Config", "VoiceViolationScore", "Config", "ViolationScore");
  IniFile->WriteInteger("$schema", "version", IniLayoutVersion);
}
