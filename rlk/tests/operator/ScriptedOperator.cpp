// The scripted operator (see the header).
// LOGGING IN (login window, new password) -> WORKING: idle -> COMMAND RUNNING [RunCommand] ->
// idle [the command's action returned: every window it opened was answered] ... -> QUITTING
// ["quit": "Выход" from the menu, the logout window answered]. Every pass first answers the
// modal window on top; a window is answered once (its "operatorStep" property counts the steps
// of windows answered in several).
#include "rlk/tests/operator/ScriptedOperator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/QtText.h"

namespace {

constexpr int TickMs = 50;
constexpr int IdleTicksBeforeCommands = 4;
constexpr const char* StepProperty = "operatorStep";

// The CSV columns the operator chooses when the program remembers none: when, what, how heavy.
const char* const CsvColumns[] = {"ДАТА_ВРЕМЯ",    "ТЯГАЧ_НОМЕР",   "КОЛИЧЕСТВО_ОСЕЙ", "ДИНАМИКА_ВЕС1",
                                  "ДИНАМИКА_ВЕС2", "ДИНАМИКА_ВЕС3", "ДИНАМИКА_ВЕС4",   "ДИНАМИКА_ВЕС5",
                                  "ДИНАМИКА_ВЕСП", "СКОРОСТЬ",      "ВЕСП",            "ХАРАКТЕР_НАРУШЕНИЯ"};

// Texts of this file are 1251 bytes (the build's execution character set).
QString Text(const char* text1251) { return platform::ToQString(text1251); }

int Step(QWidget* w) { return w->property(StepProperty).toInt(); }
void SetStep(QWidget* w, int step) { w->setProperty(StepProperty, step); }

// A window by its class or, for windows without their own meta-object, by its name ("TXxxForm"
// is named "XxxForm").
bool Is(QWidget* w, const char* className) {
  return w->inherits(className) || (className[0] == 'T' && w->objectName() == QLatin1String(className + 1));
}

template <class T>
T* Child(QWidget* parent, const char* name) {
  return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// A widget of the running program by its name, the visible one first.
template <class T>
T* ProgramWidget(const char* name) {
  T* found = nullptr;
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() != QLatin1String(name)) continue;
    if (T* typed = qobject_cast<T*>(w)) {
      if (typed->isVisible()) return typed;
      if (!found) found = typed;
    }
  }
  return found;
}

QString WithoutAccelerator(QString caption) { return caption.remove('&'); }

QAction* MenuItem(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions()) {
    if (WithoutAccelerator(a->text()) == caption) return a;
    if (a->menu())
      if (QAction* inner = MenuItem(a->menu(), caption)) return inner;
  }
  return nullptr;
}

QMainWindow* MainWindow();

// An item of the main window's menu by its caption, at any depth.
QAction* MainMenuItem(const QString& caption) {
  QMainWindow* main = MainWindow();
  for (QAction* top : main ? main->menuBar()->actions() : QList<QAction*>())
    if (top->menu())
      if (QAction* item = MenuItem(top->menu(), caption)) return item;
  return nullptr;
}

QMainWindow* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isVisible()) return main;
  return nullptr;
}

QString OneLine(QString text) {
  text.replace("\r\n", " | ");
  text.replace('\n', " | ");
  text.replace('\r', " | ");
  return text;
}

void AppendUtf8(const QString& file, const QString& line) {
  QFile f(file);
  if (!f.open(QIODevice::Append | QIODevice::Text)) return;
  f.write((line + "\n").toUtf8());
}

}  // namespace

TScriptedOperator::TScriptedOperator(TOperatorSettings settings) : FSettings(std::move(settings)) {
  // A program started again (after a crash, or quit and started by the trainer) goes on after
  // the commands that already have their results.
  QFile done(FSettings.CommandFile + ".done");
  if (done.open(QIODevice::ReadOnly | QIODevice::Text))
    while (!done.atEnd())
      if (!done.readLine().trimmed().isEmpty()) ++FAnswered;
  FTimer.setInterval(TickMs);
  connect(&FTimer, &QTimer::timeout, this, &TScriptedOperator::Tick);
  FTimer.start();
}

void TScriptedOperator::WriteResult(const QString& line) {
  AppendUtf8(FSettings.CommandFile + ".done", line);
  std::fprintf(stderr, "rlk_operator: %s\n", line.toUtf8().constData());
}

void TScriptedOperator::LogDialog(const QString& kind, const QString& text) {
  AppendUtf8(FSettings.CommandFile + ".dialogs", kind + ": " + OneLine(text));
}

void TScriptedOperator::ClickLater(QWidget* button) {
  QPointer<QAbstractButton> target = qobject_cast<QAbstractButton*>(button);
  QTimer::singleShot(0, [target] {
    if (target) target->click();
  });
}

void TScriptedOperator::Tick() {
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    AnswerDialog(dialog);
    return;
  }
  // Commands wait for the program's own message loop. The start-up runs nested loops too: a
  // message box's loop lives on for a moment after its box was answered and hidden, so only a
  // quiet outermost loop for a few passes in a row counts.
  const bool idle = QThread::currentThread()->loopLevel() == 1 && MainWindow();
  FIdleTicks = idle ? FIdleTicks + 1 : 0;
  if (FIdleTicks >= IdleTicksBeforeCommands && FCommand.isEmpty() && FBusy == 0 && !FQuitting) TakeNextCommand();
}

bool TScriptedOperator::AnswerDialog(QWidget* dialog) {
  if (Is(dialog, "QMessageBox")) AnswerMessageBox(dialog);
  else if (Is(dialog, "TLoginForm")) AnswerLogin(dialog);
  else if (Is(dialog, "TNewPasswordForm")) AnswerNewPassword(dialog);
  else if (Is(dialog, "TLogoutForm")) AnswerLogout(dialog);
  else if (Is(dialog, "QFileDialog")) AnswerFileDialog(dialog);
  else if (Is(dialog, "QPrintDialog")) AnswerPrintDialog(dialog);
  else if (Is(dialog, "TExportCSVForm")) AnswerCsvExport(dialog);
  else if (Is(dialog, "TAdoExportForm")) AnswerOutsideExport(dialog);
  else if (Is(dialog, "TFreeReportForm")) AnswerReportPreview(dialog);
  else if (Is(dialog, "TOptionsForm") && FCommand.startsWith("options ")) AnswerOptions(dialog);
  else if (Step(dialog) == 0) {
    // A window the operator does not know: said and closed, so that the run never hangs.
    SetStep(dialog, 1);
    LogDialog("window", dialog->metaObject()->className() + QString(" \"") + dialog->windowTitle() + "\" closed");
    FWarnings += "unexpected window " + dialog->windowTitle() + "; ";
    if (auto* d = qobject_cast<QDialog*>(dialog)) QTimer::singleShot(0, d, &QDialog::reject);
    else QTimer::singleShot(0, dialog, &QWidget::close);
  }
  return true;
}

void TScriptedOperator::AnswerMessageBox(QWidget* widget) {
  auto* box = static_cast<QMessageBox*>(widget);
  if (Step(box)) return;
  SetStep(box, 1);
  const bool warning = box->icon() == QMessageBox::Warning || box->icon() == QMessageBox::Critical;
  LogDialog(warning ? "warning" : "message", box->windowTitle() + ": " + box->text());
  if (warning && !FCommand.isEmpty()) FWarnings += OneLine(box->text()) + "; ";
  // Yes to every question: go on with the program, continue the shift, write over the file.
  for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Save}) {
    if (QAbstractButton* button = box->button(b)) {
      ClickLater(button);
      return;
    }
  }
  if (!box->buttons().isEmpty()) ClickLater(box->buttons().front());
}

void TScriptedOperator::AnswerLogin(QWidget* form) {
  const int tries = Step(form);
  if (tries > 0 && form->property("operatorTyped").toBool()) return;  // the answer is on its way
  if (tries >= 2) {
    // Refused twice: the operator gives up.
    SetStep(form, 99);
    WriteResult("error login: the password was refused");
    ClickLater(Child<QPushButton>(form, "ExitBtn"));
    return;
  }
  if (tries == 99) return;
  auto* users = Child<QComboBox>(form, "UserComboBox");
  auto* password = Child<QLineEdit>(form, "PasswordEdit");
  auto* ok = Child<QPushButton>(form, "OkBtn");
  if (!users || !password || !ok || !ok->isEnabled()) return;
  const int index = users->findText(FSettings.User);
  if (index < 0) {
    SetStep(form, 99);
    WriteResult("error login: no user " + FSettings.User + " in the list");
    ClickLater(Child<QPushButton>(form, "ExitBtn"));
    return;
  }
  SetStep(form, tries + 1);
  LogDialog("login", form->windowTitle() + ": user " + FSettings.User);
  users->setCurrentIndex(index);
  password->setFocus();
  password->clear();
  QTest::keyClicks(password, FSettings.Password);
  form->setProperty("operatorTyped", true);
  QPointer<QWidget> guard(form);
  QTimer::singleShot(0, [guard, ok] {
    if (!guard) return;
    guard->setProperty("operatorTyped", false);
    ok->click();  // may ask for a new password: a modal window inside this click
  });
}

void TScriptedOperator::AnswerNewPassword(QWidget* form) {
  if (Step(form)) return;
  SetStep(form, 1);
  LogDialog("new password", form->windowTitle());
  // as the window asks: the first entry holds what was typed at the login, the repeat is typed
  for (const char* name : {"PasswordEdit", "RepeatEdit"}) {
    if (auto* edit = Child<QLineEdit>(form, name); edit && edit->text().isEmpty()) {
      edit->setFocus();
      QTest::keyClicks(edit, FSettings.Password);
    }
  }
  ClickLater(Child<QPushButton>(form, "OkBtn"));
}

void TScriptedOperator::AnswerLogout(QWidget* form) {
  if (Step(form)) return;
  SetStep(form, 1);
  const char* button = !FQuitting ? "CancelBtn" : FSettings.BreakOnQuit ? "BreakBtn" : "CloseBtn";
  LogDialog("logout", form->windowTitle() + ": " + button);
  ClickLater(Child<QPushButton>(form, button));
}

void TScriptedOperator::AnswerFileDialog(QWidget* dialog) {
  if (Step(dialog)) return;
  SetStep(dialog, 1);
  LogDialog("file dialog", dialog->windowTitle() + ": " + FTargetPath);
  auto* name = Child<QLineEdit>(dialog, "fileNameEdit");
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  if (FTargetPath.isEmpty() || !name || !buttons) {
    FWarnings += "a file dialog nobody expected; ";
    QTimer::singleShot(0, static_cast<QDialog*>(dialog), &QDialog::reject);
    return;
  }
  name->setFocus();
  name->setText(FTargetPath);
  for (QAbstractButton* b : buttons->buttons()) {
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
      ClickLater(b);
      return;
    }
  }
}

void TScriptedOperator::AnswerPrintDialog(QWidget* dialog) {
  if (Step(dialog)) return;
  SetStep(dialog, 1);
  auto* printers = Child<QComboBox>(dialog, "printers");
  auto* file = Child<QLineEdit>(dialog, "filename");
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  int pdf = -1;
  for (int i = 0; printers && i < printers->count(); ++i)
    if (printers->itemText(i).contains("PDF")) pdf = i;
  LogDialog("print dialog", dialog->windowTitle() + ": " + FTargetPath);
  if (FTargetPath.isEmpty() || pdf < 0 || !file || !buttons) {
    FWarnings += "the print dialog offers no printing to a PDF file; ";
    QTimer::singleShot(0, static_cast<QDialog*>(dialog), &QDialog::reject);
    return;
  }
  printers->setCurrentIndex(pdf);
  file->setText(FTargetPath);
  if (QAbstractButton* ok = buttons->button(QDialogButtonBox::Ok)) ClickLater(ok);
}

void TScriptedOperator::AnswerCsvExport(QWidget* form) {
  const int step = Step(form);
  auto* columns = Child<QListWidget>(form, "ColumnsListBox");
  auto* variables = Child<QListWidget>(form, "VariablesListBox");
  if (!columns || !variables) return;
  if (step == 0) {
    SetStep(form, 1);
    LogDialog("window", form->windowTitle() + ": " + Child<QLabel>(form, "ProgressLbl")->text());
    if (columns->count() == 0) {
      // Nothing remembered: the operator picks the columns and adds them.
      variables->clearSelection();
      for (const char* name : CsvColumns) {
        const auto found = variables->findItems(Text(name), Qt::MatchExactly);
        if (!found.isEmpty()) found.front()->setSelected(true);
      }
      ClickLater(Child<QAbstractButton>(form, "AddButton"));
    }
    return;
  }
  if (step == 1) {
    SetStep(form, 2);
    ClickLater(Child<QAbstractButton>(form, "StartBtn"));  // the window closes when the export is done
  }
}

void TScriptedOperator::AnswerOutsideExport(QWidget* form) {
  const int step = Step(form);
  auto* progress = Child<QLabel>(form, "ProgressLabel");
  auto* start = Child<QPushButton>(form, "StartButton");
  auto* close = Child<QPushButton>(form, "CancelButton");
  if (!progress || !start || !close) return;
  if (step == 0) {
    SetStep(form, 1);
    if (!start->isEnabled()) {
      LogDialog("window", form->windowTitle() + ": " + progress->text());
      FWarnings += progress->text() + "; ";
      SetStep(form, 2);
      ClickLater(close);
      return;
    }
    ClickLater(start);
    return;
  }
  if (step == 1 && progress->text() == Text("Выполнено")) {
    SetStep(form, 2);
    LogDialog("window", form->windowTitle() + ": " + progress->text());
    ClickLater(close);
  }
}

void TScriptedOperator::AnswerReportPreview(QWidget* form) {
  if (Step(form)) return;
  SetStep(form, 1);
  LogDialog("report", form->windowTitle());
  // The preview closes itself once the pages went to the printer.
  ClickLater(Child<QAbstractButton>(form, "PrintBtn"));
}

void TScriptedOperator::AnswerOptions(QWidget* dialog) {
  if (Step(dialog)) return;
  SetStep(dialog, 1);
  const QString caption = FCommand.section(' ', 1).trimmed();
  auto* sections = Child<QListWidget>(dialog, "SectionsListBox");
  const auto items = sections ? sections->findItems(caption, Qt::MatchExactly) : QList<QListWidgetItem*>();
  if (items.isEmpty()) {
    FWarnings += "no options page " + caption + "; ";
  } else {
    sections->setCurrentItem(items.front());  // the page is made as by a click
    QStringList fields;
    if (auto* panel = Child<QWidget>(dialog, "SectionPanel"))
      for (const QLineEdit* edit : panel->findChildren<QLineEdit*>())
        if (!edit->objectName().isEmpty()) fields << edit->objectName() + "=" + edit->text();
    LogDialog("options", caption + ": " + fields.join("; "));
  }
  QTimer::singleShot(0, static_cast<QDialog*>(dialog), &QDialog::reject);
}

void TScriptedOperator::TakeNextCommand() {
  QFile file(FSettings.CommandFile);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(FCommandOffset)) return;
  const QByteArray rest = file.readAll();
  const qsizetype end = rest.indexOf('\n');
  if (end < 0) return;  // no whole line yet
  FCommandOffset += end + 1;
  const QString line = QString::fromUtf8(rest.left(end)).trimmed();
  if (line.isEmpty() || line.startsWith('#')) return;
  if (FAnswered > 0) {
    --FAnswered;
    return;
  }
  RunCommand(line);
}

void TScriptedOperator::RunLater(std::function<void()> action, std::function<QString()> finish) {
  ++FBusy;
  QTimer::singleShot(0, this, [this, action = std::move(action), finish = std::move(finish)] {
    QString failure;
    try {
      action();
    } catch (const std::exception& e) {
      failure = QString::fromLocal8Bit(e.what());
    }
    --FBusy;
    if (failure.isEmpty()) failure = finish();
    if (failure.isEmpty() && !FWarnings.isEmpty()) failure = FWarnings;
    WriteResult(failure.isEmpty() ? "ok " + FCommand : "error " + FCommand + ": " + failure);
    FCommand.clear();
    FTargetPath.clear();
    FWarnings.clear();
  });
}

void TScriptedOperator::RunCommand(const QString& line) {
  FCommand = line;
  FWarnings.clear();
  const QString verb = line.section(' ', 0, 0);
  const QString argument = line.section(' ', 1).trimmed();
  const bool writesFile = verb == "report-pdf" || verb == "export-csv";
  FTargetPath = argument.isEmpty() || !writesFile ? QString() : QFileInfo(argument).absoluteFilePath();
  const QString target = FTargetPath;
  auto written = [target]() -> QString {
    return QFileInfo(target).size() > 0 ? QString() : "nothing was written to " + target;
  };
  auto clickJournal = [](const char* name) {
    auto* button = ProgramWidget<QToolButton>(name);
    if (!button) throw std::runtime_error(std::string("the journal window has no button ") + name);
    if (!button->isEnabled()) throw std::runtime_error(std::string("the journal button ") + name + " is disabled");
    button->click();
  };
  if (verb == "report-pdf" && !target.isEmpty()) {
    RunLater(
        [clickJournal] {
          clickJournal("ThisSessionTlBtn");  // the records of the shift
          auto* menu = ProgramWidget<QMenu>("ReportsPopupMenu");
          if (!menu || menu->actions().isEmpty()) throw std::runtime_error("the journal window offers no report");
          QAction* report = menu->actions().front();  // the list of records, first by name
          for (QAction* a : menu->actions())
            if (a->data().toString().endsWith("records_list.frf")) report = a;
          report->trigger();
        },
        written);
  } else if (verb == "export-csv" && !target.isEmpty()) {
    QFile::remove(target);  // a fresh file: an export appends to an existing one
    RunLater([clickJournal] {
      clickJournal("ThisSessionTlBtn");
      clickJournal("CSVExportToolBtn");
    }, written);
  } else if (verb == "export-outside" && argument.isEmpty()) {
    RunLater([clickJournal] {
      clickJournal("ThisSessionTlBtn");
      clickJournal("ExportToolBtn");
    }, [] { return QString(); });
  } else if (verb == "quit" && argument.isEmpty()) {
    QAction* exit = MainMenuItem(Text("Выход"));
    if (!exit) {
      WriteResult("error " + line + ": no menu item \"" + Text("Выход") + "\"");
      FCommand.clear();
      return;
    }
    FQuitting = true;  // "ok quit" is written when the program has ended
    QTimer::singleShot(0, exit, &QAction::trigger);
  } else if (verb == "stall" && argument.toInt() > 0) {
    // the window thread held, as a report template on a share that does not answer holds it
    const int ms = argument.toInt();
    RunLater([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }, [] { return QString(); });
  } else if (verb == "options" && !argument.isEmpty()) {
    QPointer<QAction> item = MainMenuItem(Text("Cистемные настройки"));
    if (!item || !item->isEnabled()) {
      WriteResult("error " + line + ": the system options cannot be opened");
      FCommand.clear();
      return;
    }
    RunLater([item] {
      if (item) item->trigger();
    }, [] { return QString(); });
  } else if (verb == "menu" && !argument.isEmpty()) {
    QPointer<QAction> item = MainMenuItem(argument);
    if (!item || !item->isEnabled()) {
      WriteResult("error " + line + (item ? ": the menu item is disabled" : ": no such menu item"));
      FCommand.clear();
      return;
    }
    RunLater([item] {
      if (item) item->trigger();
    }, [] { return QString(); });
  } else {
    WriteResult("error " + line + ": unknown command");
    FCommand.clear();
  }
}
