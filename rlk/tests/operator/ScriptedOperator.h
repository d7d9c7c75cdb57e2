// A scripted operator at the running rlk: it answers the program's windows through Qt as a
// person would (typing into fields, pressing buttons, choosing menu items by caption) and runs
// the commands appended to a command file, writing each result and every dialog it met.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class QWidget;

struct TOperatorSettings {
  QString User;            // as the login window lists it
  QString Password;        // also the new password when the user must choose one
  QString CommandFile;     // commands, one a line; "ok ..."/"error ..." go to CommandFile + ".done"
  bool BreakOnQuit = false;  // "quit" ends the shift with a break instead of closing it
};

class TScriptedOperator : public QObject {
  Q_OBJECT

 public:
  explicit TScriptedOperator(TOperatorSettings settings);

  // Appends a result line to the done file (UTF-8).
  void WriteResult(const QString& line);
  // True once the command "quit" has been taken.
  bool Quitting() const { return FQuitting; }

 private:
  // One pass: answers the dialog on top, else takes the next command.
  void Tick();
  bool AnswerDialog(QWidget* dialog);
  void AnswerMessageBox(QWidget* box);
  void AnswerLogin(QWidget* form);
  void AnswerNewPassword(QWidget* form);
  void AnswerLogout(QWidget* form);
  void AnswerFileDialog(QWidget* dialog);
  void AnswerPrintDialog(QWidget* dialog);
  void AnswerCsvExport(QWidget* form);
  void AnswerOutsideExport(QWidget* form);
  void AnswerReportPreview(QWidget* form);
  void AnswerOptions(QWidget* dialog);

  void TakeNextCommand();
  void RunCommand(const QString& line);
  // Runs action after this pass returns (it may open modal windows), then finish with the text
  // of the failure (empty for success).
  void RunLater(std::function<void()> action, std::function<QString()> finish);
  void LogDialog(const QString& kind, const QString& text);
  // Clicks a button after this pass returns: a click may open a modal window.
  static void ClickLater(QWidget* button);

  TOperatorSettings FSettings;
  QTimer FTimer;
  qint64 FCommandOffset = 0;      // bytes of the command file already read
  QString FCommand;               // the command running; empty when idle
  QString FTargetPath;            // the file the running command asks dialogs to use
  QString FWarnings;              // warning boxes met during the running command
  bool FQuitting = false;
  int FBusy = 0;                  // actions posted and not yet returned
  int FAnswered = 0;              // commands answered by an earlier run of the program, still to skip
  int FIdleTicks = 0;             // passes in a row on the quiet outermost message loop
};
