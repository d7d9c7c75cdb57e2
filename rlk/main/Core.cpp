// The core object and its start-up sequence.
//
// Init: options -> log -> Temp emptied -> version gates -> calculation script -> journal file
// (created from the initial one when missing: copied under a temporary name, checked, synced,
// renamed) -> schema upgrade -> unload / compaction -> open -> option pages -> shift entities
// -> road norms and the stored script in one transaction (rolled back when a step throws).
// Any step's exception goes to the caller (the program ends with its message).
#include "rlk/main/Core.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "core/SystemTools.h"
#include "database/CppSQLite3Exception.h"
#include "database/DBCursor.h"
#include "database/DatabaseUpdate.h"
#include "database/DbSupport.h"
#include "database/Transaction.h"
#include "database/MainDatabase.h"
#include "database/StoredProcedures.h"
#include "database/entities/DECondition.h"
#include "database/entities/DESession.h"
#include "database/entities/DEModel.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "database/entities/dictionaries/DERoute.h"
#include "journal/calc/Calculator.h"
#include "journal/calc/ScriptStartup.h"
#include "journal/record/Journal.h"
#include "journal/reports/IReporter.h"
#include "journal/reports/Reporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "platform/PrivateFiles.h"
#include "platform/FileIO.h"
#include "platform/Files.h"
#include "platform/UiPrompt.h"
#include "roadmap/windows/Roadnorms.h"
#include "roadmap/windows/RouteSelection.h"

// Starts null; the norm-code and author hooks set in Init test it, so they return empty text when
// no core exists.
TCore* Core = nullptr;

// Worked cases: role 0 gets rights 0, 2, 3, 4, 6 and 7; role 2 gets 2, 6 and 7; role 1 gets only 6
// and 7; role 3 or -1 gets none. Rights 1, 5 and 8 to 11 are never set here.
void SetRoleRights(TRights& rights, int role) {
  rights.fill(false);
  const bool admin = role == 0, expert = role == 2, known = role >= 0 && role <= 2;
  rights[0] = admin;
  rights[2] = admin || expert;
  rights[3] = admin;
  rights[4] = admin;
  rights[6] = known;
  rights[7] = known;
}

namespace {

// The one OK-only warning box for start-up troubles, captioned with ApplicationTitle; callers also
// log the text and usually call Refuse.
void Warn(const std::string& text) {
  platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, ApplicationTitle, text});
}


}  // namespace

// The clock is copied into the context at once, so Context.Time() works before Init runs.
TCore::TCore(TCoreServices services) : FServices(std::move(services)) { Context.Clock = FServices.Clock; }

// The context is emptied first, so nothing reached through it points at members while they are
// deleted. Settings are saved and the database closed only when Init got past loading the options.
TCore::~TCore() {
  Context = {};
  Reporter.reset();
  Assistant.reset();
  Condition.reset();
  Session.reset();
  Calculator.reset();
  if (FInitialised) {
    SaveIni();
    FreeOptions();
    MainDatabase.CloseFile();
    FreeStoredProcedures();
  }
}

namespace {

// The program folder ending in '/': exeDir, or the running program's own when it is empty.
std::string FolderOf(const std::string& exeDir) {
  const std::string program = platform::ProgramFilePath();
  // For "/opt/rlk/rlk" the last '/' is at index 8, so the folder is "/opt/rlk/". A path with no
  // '/' gives npos + 1 = 0, an empty folder, which is then left without a slash.
  std::string folder = exeDir.empty() ? program.substr(0, program.rfind('/') + 1) : exeDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

void SetProgramLog(const std::string& exeDir) {
  const std::string folder = FolderOf(exeDir);
  // The logs are the user's alone, whatever the umask; a group an administrator let read them
  // keeps reading.
  std::string error;
  const bool own = platform::TightenPrivateFolder(folder + "Log", error, platform::TFolderAccess::GroupMayRead);
  Logger.SetFileName(folder + "Log/rlk");
  // Logged after SetFileName, so the failure lands in the new log file.
  if (!own) Logger.Error("Папка журналов %sLog: %s", folder.c_str(), error.c_str());
}

bool TCore::Init(const std::string& exeDir) {
  // The log is set up before the settings, so a refusal to read them is logged in its place.
  SetProgramLog(exeDir);
  const std::string folder = FolderOf(exeDir);
  if (!(exeDir.empty() ? LoadOptions() : LoadOptions(exeDir)))
    return Refuse("не удалось подготовить файл настроек " + folder + "rlk.ini");
  // Set right after the options load, so the destructor saves and frees them even when a later
  // step returns false or throws.
  FInitialised = true;
  Logger.SetLevel(IniFile->ReadInteger("Debug", "LogLevel", 2));
  if (std::string error; !platform::TightenPrivateFolder(Options.TempDir, error))
    Logger.Error("Папка временных файлов %s: %s", Options.TempDir.c_str(), error.c_str());
  // Temp is emptied at every start, even when tightening its access failed.
  platform::DeleteFilesIn(Options.TempDir);
  if (!CheckVersions()) return false;  // CheckVersions says why

  Calculator = FServices.CreateCalculator();
  LoadCalculationScript(*Calculator, FServices.BuiltinScript(), Options.ConfigDir + "calc.nut", *IniFile);

  SqlTraceEnabled = IniFile->ReadBool("Debug", "GlobalSqlTrace", false);
  Options.DatabaseFile = Options.ExeDir + "database.db3";
  InitDatabase();
  // An existing journal file is never recreated; CreateDatabase records its own refusal.
  if (!platform::FileExists(Options.DatabaseFile) && !CreateDatabase()) return false;  // it says why
  PrepareDatabase();
  OpenDatabase(Options.DatabaseFile);
  Reporter = CreateReporter();
  // Only the concrete TReporter takes the journal-variables loader; any other reporter skips this
  // step.
  if (auto* reporter = dynamic_cast<TReporter*>(Reporter.get()))   // a journal record's own variables
    reporter->SetJournalVariablesLoader(LoadJournalReportVariables);

  if (FServices.RegisterOptionPages) FServices.RegisterOptionPages();
  Session = std::make_unique<TDESession>(&Context.Time());
  Assistant = std::make_unique<TDEAssistant>();
  Assistant->Load(IniFile->ReadInteger("Session", "LastAssistantID", 0));
  Condition = std::make_unique<TDECondition>();
  // a saved vehicle model names the post and the operator of the shift as its author
  TDEModel::PostCodeSource = [] { return Core && Core->Condition ? Core->Condition->PostCode.Value : std::string(); };
  TDEModel::ShiftUserSource = [] { return Core && Core->Session ? Core->Session->User.GetText() : std::string(); };
  Condition->Load(IniFile->ReadInteger("Session", "LastConditionID", 0));
  // HandOn comes after every member exists, so the context never holds a null member.
  // SyncRoadnorms comes last because it needs the calculator's norms and the open database.
  HandOn();
  SyncRoadnorms();
  return true;
}

void TCore::HandOn() {
  Context.Calculator = Calculator.get();
  Context.Reporter = Reporter.get();
  Context.Session = Session.get();
  Context.Condition = Condition.get();
  Context.Assistant = Assistant.get();
  Context.Rights = Rights;
  TDEJournal::DocumentVariables = PrepareDocumentVariables;
  // the route editor's map command shows the road maps' route view
  TDERoute::ChooseRoute = [](const RoadMap::TVehicleParams& vehicle, RoadMap::TRoute& route) {
    return RoadMap::SelectRouteOnMap(vehicle, route);
  };
}

bool TCore::CheckVersions() {
  // Both values default to empty. An empty minimum passes any version, because no string compares
  // below "".
  const std::string minimum = ConfigIni->ReadString("config", "min_rlk_version", "");
  const std::string interface = ConfigIni->ReadString("config", "interface_version", "");
  const std::string version = GetFileVersion(platform::ProgramFilePath());
  std::string refusal;
  // The versions are compared as plain strings: "2.4.1" < "2.5" because '4' < '5'.
  if (version < minimum) {
    Warn("Для работы с установленной конфигурацией\nнеобходимо обновить программу\nдо версии " + minimum +
         " или выше.");
    Logger.Warning("Для работы с установленной конфигурацией необходимо обновить программу.");
    return Refuse("для работы с установленной конфигурацией необходимо обновить программу до версии " + minimum +
                  " или выше");
  }
  // The interface version must be exactly "1". A missing one asks for an installation, any other
  // value for an update.
  if (interface.empty())
    refusal = "Необходимо установить конфигурацию программы.";
  else if (interface != "1")
    refusal = "Необходимо обновить конфигурацию программы.";
  if (refusal.empty()) return true;
  Warn(refusal);
  Logger.Warning("%s", refusal.c_str());
  return Refuse(refusal);
}

bool TCore::Refuse(std::string why) {
  FStartRefusal = std::move(why);
  return false;
}

bool TCore::CreateDatabase() {
  // A folder "Database" left by the older program is converted first. A completed conversion is
  // used even when some photos failed to load.
  bool converted = false;
  if (platform::DirectoryExists(Options.ExeDir + "Database")) {
    const TDbfConversion conversion = FServices.ConvertDbfDatabase(
        Options.ExeDir + "Database", Options.ExeDir + "Photos", Options.DatabaseFile);
    converted = conversion.Completed;
    if (!converted)
      Warn("Произошёл сбой при преобразовании БД.\nБудет создана чистая база данных.\nДля подключения базы "
           "прежней версии ПО\nобратитесь к разработчику.");
    else if (conversion.PhotosFailed > 0)
      Warn("База данных преобразована, но не удалось загрузить фотографий: " +
           std::to_string(conversion.PhotosFailed) + ".\nПричины записаны в журнал программы.");
  }
  if (converted) return true;
  Logger.Info("Создание чистой БД");
  // A copy that is cut short (a full disk, a missing initial file) must never become the
  // journal: it is written under a temporary name, checked, synced and only then renamed.
  const std::string initFile = Options.ExeDir + "database.init.db3";
  const std::string tempFile = Options.DatabaseFile + ".new";
  std::string error;
  // Reads at most 1 << 30 bytes (1 GiB). When the read or the write fails, that call fills error.
  std::optional<std::string> data = platform::ReadFileUpTo(initFile, std::size_t(1) << 30, error);
  if (data && platform::ReplacePrivateFileContents(tempFile, *data, error)) {
    try {
      // Any exception from this check, or from the rename step, becomes the error text below.
      CheckDatabaseVersion(tempFile);
      // The directory is synced after the rename so the new name itself survives a crash.
      if (platform::RenameFile(tempFile, Options.DatabaseFile) && platform::SyncDirectory(Options.ExeDir))
        return true;
      error = "the new database could not be renamed";
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // Reached on every failure path, so no half-written ".new" file is left behind.
  platform::DeleteFile(tempFile);
  Logger.Error("Создание чистой БД из %s: %s", initFile.c_str(), error.c_str());
  Warn("Не удалось создать базу данных из файла\n" + initFile + "\n(" + error + ").");
  return Refuse("не удалось создать базу данных из файла " + initFile + " (" + error + ")");
}

void TCore::PrepareDatabase() {
  // The schema is upgraded before unloading and compaction, so both work on the current schema.
  UpdateDatabaseSchema(Options.DatabaseFile);
  if (IniFile->ReadBool("Archive", "AutoUnload", false))
    FServices.UnloadDatabase(Options.DatabaseFile, Options.ExeDir + "Archive");
  if (IniFile->ReadBool("Config", "CompactDatabaseOnStartup", false)) {
    // Saved before the compaction starts, so a compaction that crashes the program is not
    // started again at every later start.
    IniFile->WriteBool("Config", "CompactDatabaseOnStartup", false);
    SaveIni();
    FServices.CompactDatabase(Options.DatabaseFile);
  }
}

void TCore::SyncRoadnorms() {
  // If any step throws, the transaction is left without Commit and its changes are rolled back.
  TTransaction transaction(MainDatabase);
  LoadRoadnorms();
  UpdateRoadnorms();
  ApplyCalcMethods();
  StoreScript();
  transaction.Commit();
  // the map windows offer and name the same norms
  RoadMap::SetRoadnormProvider([] {
    std::vector<RoadMap::TRoadnormEntry> entries;
    for (const TRoadnorm& norm : ::Roadnorms.Items) entries.push_back({norm.Code, norm.Active, norm.Name});
    return entries;
  });
}

void TCore::LoadRoadnorms() {
  Roadnorms.Items.clear();
  TDBCursor cursor(&MainDatabase);
  for (cursor.OpenSql("SELECT code, name FROM roadnorm"); !cursor.Eof(); cursor.Next())
    Roadnorms.Items.push_back({cursor.FieldInt("code"), false, false, cursor.FieldText("name")});
}

// Example: the database holds 1 "A" and 2 "B", and the script has 2 "B2" and 3 "C". Norm 1 stays
// outside the script, 2 is renamed in the table and the list, and 3 is appended and inserted.
// Database rows are never deleted here.
void TCore::UpdateRoadnorms() {
  TDBCursor cursor(&MainDatabase);
  for (const TScriptRoadnorm& scriptNorm : Calculator->Roadnorms) {
    TRoadnorm* norm = Roadnorms.Find(scriptNorm.Code);
    if (norm) {
      norm->InScript = true;
      // An unchanged name needs no write; the norm is still marked as in the script.
      if (norm->Name == scriptNorm.Name) continue;
      norm->Name = scriptNorm.Name;
      cursor.Prepare("UPDATE roadnorm SET name = :name WHERE code = :code");
    } else {
      Roadnorms.Items.push_back({scriptNorm.Code, false, true, scriptNorm.Name});
      cursor.Prepare("INSERT INTO roadnorm (code, name) VALUES (:code, :name)");
    }
    cursor.BindText(":name", scriptNorm.Name);
    cursor.BindInt(":code", scriptNorm.Code);
    cursor.Exec();
  }
}

// A norm is active only when the script has it and its code is true under "CalcMethods".
// Continuing the example with only "1=true" in the ini: norm 1 is not in the script, so no norm is
// active, and the fallback activates 2 and 3.
void TCore::ApplyCalcMethods() {
  bool anyActive = false;
  for (TRoadnorm& norm : Roadnorms.Items) {
    norm.Active = norm.InScript && IniFile->ReadBool("CalcMethods", std::to_string(norm.Code), false);
    anyActive = anyActive || norm.Active;
  }
  if (!anyActive)
    for (TRoadnorm& norm : Roadnorms.Items) norm.Active = norm.InScript;
}

// Scripts are shared by MD5 hash: a known hash reuses its row id. Otherwise the script and one
// script_method row for each of its norms are inserted. The single cursor is re-prepared for each
// statement.
void TCore::StoreScript() {
  TDBCursor cursor(&MainDatabase);
  cursor.Prepare("SELECT id FROM script WHERE hash = :hash");
  cursor.BindText(":hash", Calculator->ScriptMD5);
  cursor.Open();
  if (!cursor.Eof()) {
    Calculator->ScriptId = cursor.FieldInt("id");
    return;
  }
  cursor.Prepare(
      "INSERT INTO script (hash, date_stamp, name, script, signed) VALUES (:hash, :date_stamp, :name, :script, "
      ":signed)");
  cursor.BindText(":hash", Calculator->ScriptMD5);
  cursor.BindText(":date_stamp", Calculator->ScriptDate);
  cursor.BindText(":name", Calculator->ScriptName);
  cursor.BindText(":script", Calculator->ScriptText);
  cursor.BindBool(":signed", Calculator->ScriptSigned);
  cursor.Exec();
  // The id is taken right after the script insert, before the method inserts change the last
  // insert id.
  Calculator->ScriptId = cursor.LastInsertId();
  for (const TScriptRoadnorm& norm : Calculator->Roadnorms) {
    cursor.Prepare("INSERT INTO script_method (script_id, code, name) VALUES (:id, :code, :name)");
    cursor.BindInt(":id", Calculator->ScriptId);
    cursor.BindInt(":code", norm.Code);
    cursor.BindText(":name", norm.Name);
    cursor.Exec();
  }
}

bool TCore::Login() {
  const TLoginOutcome outcome = FServices.Login(*Session, Options.DatabaseFile);
  // A failed outcome with an empty message counts as a cancel. A message ends the start with that
  // text as the refusal.
  if (!outcome) {
    if (!outcome.Failure.empty()) FStartRefusal = outcome.Failure;   // the start cannot go on
    return false;
  }
  ApplyUserRole();
  return true;
}

bool TCore::Logout() { return FServices.Logout(*Session); }

// Operators and experts may lose rights 6 and 7 through their ini sections, which default to true.
// An administrator keeps both, and an unknown role has none.
void TCore::ApplyUserRole() {
  const int role = Session->User.Role.Value;
  SetRoleRights(Rights, role);
  const char* section = role == 1 ? "UserRole.Operator" : role == 2 ? "UserRole.Expert" : nullptr;
  if (!section) return;
  Rights[6] = IniFile->ReadBool(section, "StaticRegime", true);
  Rights[7] = IniFile->ReadBool(section, "DynamicRegime", true);
}
