// Stand-in for the journal window until the journal is built: the first page of the work area,
// with the operations the main window calls.
#pragma once

#include "core/shell/EmbeddedForm.h"

class TJournalForm : public TEmbeddedForm {
  Q_OBJECT
 public:
  TJournalForm();
  void ApplySettings() {}
  void ApplyUserRights() {}
};

extern TJournalForm* JournalForm;
