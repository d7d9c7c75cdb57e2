// The journal window's host inside the main program: the open work shift and the reporter that
// the core hands to the journal record, the dictionary pages, the exports, the static-weighing
// import pages, and the user's rights, all from the program's work context.
#pragma once

#include <functional>
#include <string>

#include "journal/window/JournalHost.h"

class TCoreJournalHost : public TJournalHost {
 public:
  // Ends the measuring window's notices to a journal window that goes; set by the main window,
  // which subscribed it.
  static std::function<void(QWidget& window)> MeasuringUnsubscribe;
  // The measuring window's static weighing, set by the main window that created it; unset, the
  // journal window offers no static weighing.
  static std::function<bool()> MeasuringCanSetStatic;
  static std::function<void(TEmbeddedForm& parent, int id, int axles, const std::string& regNumber1251,
                            const std::string& typeCode1251)>
      MeasuringStartControl;

  bool HasRight(int right) const override;
  TDESession* Session() const override;
  int ConditionId() const override;
  int AssistantId() const override;
  IReporter* Reporter() const override;
  void JournalWindowClosing(QWidget& window) override {
    if (MeasuringUnsubscribe) MeasuringUnsubscribe(window);
  }
  void ShowSelectDictionary(TEmbeddedForm& parent, TDESession& session) override;
  void ShowEditForm(TEmbeddedForm& parent, TDEJournal& journal) override;
  void ExportToOutsideDatabase(TEmbeddedForm& parent) override;
  void ExportToCsv(TEmbeddedForm& parent) override;
  void ShowStaticImport(TEmbeddedForm& parent, int id, int axles) override;
  void FreeStaticImportConnection() override;
  // The measuring window's CanSetRegime for the static regime; false without one.
  bool CanSetStaticRegime() const override;
  // Starts the guided weighing on the measuring window and opens its page; without a measuring
  // window the page gets 0 at once.
  void StartControlWeighing(TEmbeddedForm& parent, int id, int axles, const char* regNumber1251,
                            const char* typeCode) override;
};
