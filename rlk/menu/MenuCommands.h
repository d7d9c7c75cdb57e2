// Commands of the main window's menu that stand on their own: the export of the dictionaries,
// the compaction flag, the copy of the scales certificate, the period of a report from the
// "Отчёты" menu, the calculation method sheet and the user manual. The main window calls them with what they need; dialogs and message boxes go
// through the prompt service.
#pragma once

#include <string>

#include "core/DateTime.h"

class CppSQLite3DB;
class ICalculator;
class IReporter;

namespace menu {

// Writes the five dictionaries of the open database into a new journal database at target:
// built under a temporary name beside it and renamed over it when complete. Refuses a target
// that is the open database itself. Throws with the reason; a failure leaves db as it was (no
// open transaction, nothing attached) and no partial file.
void ExportDictionaries(CppSQLite3DB& db, const std::string& liveFile, const std::string& target);
// "Экспорт справочников": asks for the file on the desktop, exports, reports success or failure.
void ExportCommand(CppSQLite3DB& db, const std::string& liveFile);

// "Упаковать базу при запуске": the new check state of the item, written to rlk.ini; checking
// it tells the operator when it takes effect.
bool ToggleCompactDatabase(bool checked);

// "Копия свидетельства о поверке": copies the chosen JPEG file into exeDir +
// "Docs/ScalesCertificate/" as "current.jpg" and as "sc_YYYY_MM_DD.jpg" of today. Copy failures
// are not reported.
void CopyScalesCertificate(const std::string& exeDir, TDateTime today);

// A report of the "Отчёты" menu over a period: selects the journal records stamped within
// [begin, end] (for a user without the journal's extra rights, only those of the current shift
// and of the last hour, as the journal shows them), sets the report variables and makes the
// report of the menu index.
void MakePeriodReport(CppSQLite3DB& db, IReporter& reporter, int index, TDateTime begin, TDateTime end);
// The same after the period dialog (a period with times); nothing when it is not confirmed.
void ReportMenuCommand(CppSQLite3DB& db, IReporter& reporter, int index);

// "Методика расчёта": the built-in sheet of the calculation script in use, with the program's
// version, previewed.
void CalcInfoCommand(IReporter& reporter, const ICalculator& calculator, const std::string& versionText);

// "Справка": the user manual of the program folder (exeDir ends in '/') in the desktop's viewer.
// When it cannot be opened the operator is told why and the failure is logged.
void OpenHelpCommand(const std::string& exeDir);

}  // namespace menu
