// What the journal window needs of the main program: the user's rights, the open work shift,
// the measuring window's regime check and the pages it opens. The main window implements it;
// the defaults answer as a program without a measuring window and without pages would.
#pragma once

class IReporter;
class QWidget;
class TDEJournal;
class TDESession;
class TEmbeddedForm;

class TJournalHost {
 public:
  virtual ~TJournalHost() = default;
  // Core.Rights[n]: 0 administration, 2 statistics and journal extras.
  virtual bool HasRight(int right) const { return right < 0; }
  // The open work shift (event log, new records), or none.
  virtual TDESession* Session() const { return nullptr; }
  virtual int ConditionId() const { return 0; }
  virtual int AssistantId() const { return 0; }
  // The measuring window would switch to the static regime now.
  virtual bool CanSetStaticRegime() const { return false; }
  // Core.Reporter, or none.
  virtual IReporter* Reporter() const { return nullptr; }
  // The journal window is going: it takes no more of the measuring window's notices.
  virtual void JournalWindowClosing(QWidget& window) { (void)window; }
  // Opens the work-shift dictionary in selection mode as a child page of the window.
  virtual void ShowSelectDictionary(TEmbeddedForm& parent, TDESession& session) { (void)parent; (void)session; }
  // Opens the record editor on the journal record as a child page of the window.
  virtual void ShowEditForm(TEmbeddedForm& parent, TDEJournal& journal) { (void)parent; (void)journal; }
  // Opens the page that adds a control weighing of the record from the outside static-weighing
  // database as a child page of the window.
  virtual void ShowStaticImport(TEmbeddedForm& parent, int id, int axles) { (void)parent; (void)id; (void)axles; }
  // Closes the outside connection those pages share; the journal window calls it when it goes.
  virtual void FreeStaticImportConnection() {}
  // The exports of the records listed in tmp_selected: to the outside database and to CSV.
  virtual void ExportToOutsideDatabase(TEmbeddedForm& parent) { (void)parent; }
  virtual void ExportToCsv(TEmbeddedForm& parent) { (void)parent; }
  // Opens the static measuring page (a control weighing of the record, or with id 0 a new
  // static measurement) as a child page of the window; its result is the saved journal id.
  virtual void StartControlWeighing(TEmbeddedForm& parent, int id, int axles, const char* regNumber1251,
                                    const char* typeCode) {
    (void)parent; (void)id; (void)axles; (void)regNumber1251; (void)typeCode;
  }
};
