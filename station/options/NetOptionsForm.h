// The options page "Передача данных": sending measurements into an outside folder or receiving
// them from one (a post does one or the other). Changed values are written when the page
// closes, and then the program asks for a restart.
#pragma once

#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TNetOptionsForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TNetOptionsForm(QWidget* parent = nullptr);

  QCheckBox* TransmitCheckBox;
  QLineEdit* TransmitDirEdit;
  QLabel* TransmitDirLbl;
  QToolButton* TransmitDirBrouseBtn;
  QCheckBox* ReceiveCheckBox;
  QLineEdit* ReceiveDirEdit;
  QLabel* ReceiveDirLbl;
  QToolButton* ReceiveDirBrouseBtn;
  int Tag = 0;

  void TransmitCheckBoxClick();
  void ReceiveCheckBoxClick();
  void TransmitDirBrouseBtnClick();
  void ReceiveDirBrouseBtnClick();

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  void FormCreate();
  void BrowseFolder(QLineEdit* edit, const char* caption);
};

constexpr const char* NetOptionsCaption = "Передача данных";
