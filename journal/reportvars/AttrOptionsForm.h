// The options page "Атрибуты": the name of the post and the requisites for paying the damage
// compensation, which documents print. Shows the settings when created and stores them in
// Options and "rlk.ini" [Recv] when closed; there is no cancel.
#pragma once

#include <QWidget>

#include <string>

class QPlainTextEdit;

class TAttrOptionsForm : public QWidget {
  Q_OBJECT
 public:
  explicit TAttrOptionsForm(QWidget* parent = nullptr);
  ~TAttrOptionsForm() override;

  QPlainTextEdit* TMVMemo;
  QPlainTextEdit* RecvMemo;

  // The memo's lines run together without a separator, as the operator sees a wrapped text.
  static std::string JoinedLines(const QPlainTextEdit& memo);

 private:
  void StoreTexts();
};

// The page's factory for the options dialog.
QWidget* CreateAttrOptionsPage();
