// The journal window's host inside the main program.
#include "journal/window/CoreJournalHost.h"

#include "core/shell/EmbeddedForm.h"
#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "journal/staticimport/MeasureStaticImportForm.h"
#include "database/entities/DESession.h"
#include "journal/exports/AdoExportForm.h"
#include "journal/exports/ExportCSVForm.h"
#include "journal/record/Journal.h"
#include "journal/record/WorkContext.h"

std::function<void(QWidget& window)> TCoreJournalHost::MeasuringUnsubscribe;
std::function<bool()> TCoreJournalHost::MeasuringCanSetStatic;
std::function<void(TEmbeddedForm&, int, int, const std::string&, const std::string&)>
    TCoreJournalHost::MeasuringStartControl;

bool TCoreJournalHost::HasRight(int right) const { return WorkContext().HasRight(right); }

TDESession* TCoreJournalHost::Session() const { return WorkContext().OpenSession(); }
int TCoreJournalHost::ConditionId() const { return WorkContext().ConditionId(); }
int TCoreJournalHost::AssistantId() const { return WorkContext().AssistantId(); }
IReporter* TCoreJournalHost::Reporter() const { return WorkContext().Reporter; }

void TCoreJournalHost::ShowSelectDictionary(TEmbeddedForm& parent, TDESession& session) {
  ::ShowSelectDictionary(parent, session);
}

void TCoreJournalHost::ShowEditForm(TEmbeddedForm& parent, TDEJournal& journal) { ::ShowEditForm(parent, journal); }

void TCoreJournalHost::ExportToCsv(TEmbeddedForm& parent) {
  if (IReporter* reporter = Reporter()) TExportCSVForm::Execute(*reporter, &parent);
}

void TCoreJournalHost::ExportToOutsideDatabase(TEmbeddedForm& parent) {
  IReporter* reporter = Reporter();
  if (!reporter) return;
  TAdoExportForm form(*reporter, &parent);
  form.exec();
}

void TCoreJournalHost::ShowStaticImport(TEmbeddedForm& parent, int id, int axles) {
  ShowChildForm(parent, new TMeasureStaticImportForm(id, axles));
}

void TCoreJournalHost::FreeStaticImportConnection() { FreeMeasureStaticImportConnection(); }

bool TCoreJournalHost::CanSetStaticRegime() const { return MeasuringCanSetStatic && MeasuringCanSetStatic(); }

void TCoreJournalHost::StartControlWeighing(TEmbeddedForm& parent, int id, int axles, const char* regNumber,
                                            const char* typeCode) {
  if (MeasuringStartControl) MeasuringStartControl(parent, id, axles, regNumber ? regNumber : "", typeCode ? typeCode : "");
  else parent.ChildClosed(0);
}
