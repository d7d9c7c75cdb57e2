// Message boxes through one replaceable handler.
#include "platform/UiPrompt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QSpacerItem>
#include <QTreeView>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiFileDialogTexts.h"

namespace platform {

int WholeTitleWidth(const QWidget& window) {
  constexpr int TitleBarButtonsWidth = 160;  // a window manager's icon and three buttons, with room to spare
  return window.fontMetrics().horizontalAdvance(window.windowTitle()) + TitleBarButtonsWidth;
}

namespace {

int ShowMessageBox(const TPromptRequest& r) {
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (r.Buttons == TPromptButtons::OkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if (r.Buttons == TPromptButtons::YesNo) buttons = QMessageBox::Yes | QMessageBox::No;
  if (r.Buttons == TPromptButtons::YesNoCancel) buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (r.Kind) {
    case TPromptKind::Information: icon = QMessageBox::Information; break;
    case TPromptKind::Warning: icon = QMessageBox::Warning; break;
    case TPromptKind::Question: icon = QMessageBox::Question; break;
  }
  QMessageBox box(icon, ToQString(r.Caption), ToQString(r.Text), buttons, r.Parent);
  // Wide enough for its caption beside a window manager's icon and buttons ("Экспорт
  // фотографий" read "Экспо… рафий" over a short text).
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(WholeTitleWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box.exec();
}

// "emf" of a filter "texts (*.emf)"; empty for a filter of several or wildcard patterns.
QString SuffixOfFilter(const QString& filter) {
  const qsizetype open = filter.lastIndexOf('(');
  if (open < 0 || !filter.endsWith(')')) return {};
  const QString pattern = filter.mid(open + 1, filter.size() - open - 2).trimmed();
  if (!pattern.startsWith("*.") || pattern.indexOf('*', 1) >= 0 || pattern.contains(' ') || pattern.size() < 3) return {};
  return pattern.mid(2);
}

// The list's date column as wide as a date and time, in a dialog that has room for it.
void ShowWholeDates(QFileDialog& dialog) {
  auto* list = dialog.findChild<QTreeView*>("treeView");
  if (!list) return;
  const int dateWidth = list->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 24;
  list->header()->resizeSection(TFileDialogTexts::DateColumn, std::max(list->header()->sectionSize(TFileDialogTexts::DateColumn), dateWidth));
  dialog.resize(std::max(dialog.width(), 760), std::max(dialog.height(), 440));
}

std::optional<std::string> ShowFileDialog(const TFileDialogRequest& r) {
  QFileDialog dialog(r.Parent, ToQString(r.Caption), QString::fromStdString(OsPath(r.Folder)),
                     ToQString(r.Filter));
  // Qt's own dialog everywhere, its file list in Russian whatever the desktop's language.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new TFileDialogTexts(&dialog));
  ShowWholeDates(dialog);
  dialog.setAcceptMode(r.Kind == TFileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(r.Kind == TFileDialogKind::Open     ? QFileDialog::ExistingFile
                     : r.Kind == TFileDialogKind::Folder ? QFileDialog::Directory
                                                         : QFileDialog::AnyFile);
  if (r.Kind == TFileDialogKind::Folder) dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setDefaultSuffix(ToQString(r.DefaultSuffix));
  // A typed name without an extension takes the one of the chosen filter ("x (*.emf)" gives
  // ".emf"), as the system dialog does; filters of several patterns keep the default.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &r](const QString& filter) {
    const QString suffix = SuffixOfFilter(filter);
    dialog.setDefaultSuffix(suffix.isEmpty() ? ToQString(r.DefaultSuffix) : suffix);
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromOsPath(dialog.selectedFiles().front().toStdString());
}

std::mutex HandlerLock;   // guards the three handlers and the last folder
TPromptHandler Handler;
TAnswerHandler AnswerHandler;
TFileDialogHandler FileDialogHandler;
std::string LastDialogFolder;  // 1251; where the last file or folder was chosen in this run

// The user's documents folder, else the home folder (1251).
std::string DocumentsFolder() {
  QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (path.isEmpty() || !QDir(path).exists()) path = QDir::homePath();
  return FromQString(QDir::cleanPath(path));
}

template <typename T>
T Installed(const T& handler) {
  std::lock_guard lock(HandlerLock);
  return handler;
}

template <typename T>
T Replace(T& handler, T replacement) {
  std::lock_guard lock(HandlerLock);
  std::swap(handler, replacement);
  return replacement;
}

}  // namespace

bool Prompt(const TPromptRequest& request) {
  TPromptHandler handler = Installed(Handler);
  if (handler) return handler(request);
  const int answer = ShowMessageBox(request);
  return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

bool Information(const std::string& caption, const std::string& text, QWidget* parent) {
  return Prompt({TPromptKind::Information, TPromptButtons::Ok, caption, text, parent});
}

bool Question(const std::string& caption, const std::string& text, QWidget* parent) {
  return Prompt({TPromptKind::Question, TPromptButtons::YesNo, caption, text, parent});
}

TPromptHandler SetPromptHandler(TPromptHandler handler) { return Replace(Handler, std::move(handler)); }

TPromptAnswer Ask(const std::string& caption, const std::string& text, QWidget* parent) {
  const TPromptRequest request{TPromptKind::Question, TPromptButtons::YesNoCancel, caption, text, parent};
  if (TAnswerHandler answer = Installed(AnswerHandler)) return answer(request);
  if (TPromptHandler handler = Installed(Handler)) return handler(request) ? TPromptAnswer::Yes : TPromptAnswer::Cancel;
  switch (ShowMessageBox(request)) {
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    default: return TPromptAnswer::Cancel;
  }
}

TAnswerHandler SetAnswerHandler(TAnswerHandler handler) { return Replace(AnswerHandler, std::move(handler)); }

std::string FileDialogStartFolder() {
  {
    std::lock_guard lock(HandlerLock);
    if (!LastDialogFolder.empty()) return LastDialogFolder;
  }
  return DocumentsFolder();
}

void RememberFileDialogChoice(const std::string& chosen, bool isFolder) {
  const QFileInfo info(QString::fromStdString(OsPath(chosen)));
  std::lock_guard lock(HandlerLock);
  if (chosen.empty()) return LastDialogFolder.clear();
  LastDialogFolder = FromOsPath(QDir::cleanPath(isFolder ? info.absoluteFilePath() : info.absolutePath()).toStdString());
}

std::optional<std::string> ChooseFile(const TFileDialogRequest& request) {
  TFileDialogRequest r = request;
  if (r.Folder.empty()) r.Folder = FileDialogStartFolder();
  TFileDialogHandler handler = Installed(FileDialogHandler);
  std::optional<std::string> chosen = handler ? handler(r) : ShowFileDialog(r);
  if (chosen && !chosen->empty()) RememberFileDialogChoice(*chosen, r.Kind == TFileDialogKind::Folder);
  return chosen;
}

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler) {
  return Replace(FileDialogHandler, std::move(handler));
}

}  // namespace platform
