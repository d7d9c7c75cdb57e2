// The dialog that asks for a registration number (or a part of one) to search the journal by.
// The journal window keeps it, so the field keeps the last searched text.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

class TJournalSearchForm : public QDialog {
  Q_OBJECT

 public:
  explicit TJournalSearchForm(QWidget* parent = nullptr);
  // "по номеру: '" + the text as typed + "'".
  std::string GetDescription() const;
  std::string SearchText() const;  // 1251, as typed

  QLineEdit* AutomobileRegNumberEdit;
  QPushButton* SearchBtn;
  QPushButton* CancelBtn;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void AutomobileRegNumberEditChange();
};
