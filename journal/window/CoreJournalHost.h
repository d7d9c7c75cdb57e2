// The journal window's host inside the main program: the open work shift and the reporter that
// the core hands to the journal record, the dictionary pages, the exports, the static-weighing
// import pages, and the user's rights as the main window reports them through RightsSource.
#pragma once

#include <functional>

#include "journal/window/JournalHost.h"

class TCoreJournalHost : public TJournalHost {
 public:
  // Core.Rights[n]; none until the main window sets it.
  static std::function<bool(int right)> RightsSource;
  // Ends the measuring window's notices to a journal window that goes; set by the main window,
  // which subscribed it.
  static std::function<void(QWidget& window)> MeasuringUnsubscribe;

  bool HasRight(int right) const override { return RightsSource && RightsSource(right); }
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
};
