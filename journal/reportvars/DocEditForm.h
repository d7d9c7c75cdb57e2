// "Свойства документа": the code, name, copies and flags of one document template, kept in
// "config.ini" as the section "DocTemplate." + code and written to the file on saving.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TDocEditForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDocEditForm(QWidget* parent = nullptr);

  QSpinBox* IDUpDown;
  QLineEdit* CaptionEdit;
  QSpinBox* CopiesUpDown;
  QCheckBox *SNCheckBox, *DateCheckBox, *PaymentCheckBox, *PrintCheckBox, *PreviewCheckBox, *ExpandedCheckBox,
      *EditCheckBox;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  // Fills the dialog for an existing code, or for a new document with code 0.
  void Open(int code);
  // Shows the dialog; true when saved.
  bool Execute(int code);
  // Saves into the section of the code shown; false (nothing changed) when the operator
  // refuses to replace another document of that code.
  bool OkBtnClick();
  // The code proposed for a new document.
  static int ProposeCode();

 private:
  int FOpenedCode = 0;
};

// The code of a "DocTemplate." section: its name from the 13th character on as a whole
// number, 0 when that is not a number.
int DocTemplateCode(const std::string& section);
