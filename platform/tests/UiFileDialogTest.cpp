// The file dialogs: a request without a folder starts in the documents folder, then where the
// last file or folder was chosen; Qt's dialog lists files with Russian kinds and dates.
#include "platform/UiFileDialogTexts.h"
#include "platform/UiPrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"

namespace {

// The arguments are static because QApplication keeps references to argc and argv for its whole
// life. An application is made only when none exists yet, since each test of the program may call
// this.
void EnsureGuiApp() {  // a QApplication, as the other tests of this program make
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// The folder a request without a folder is expected to start in: Qt's documents location, or the
// home folder when Qt gives none or it does not exist. It is cleaned so it compares equal with the
// request's folder string.
std::string Documents() {
  QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (path.isEmpty() || !QDir(path).exists()) path = QDir::homePath();
  return platform::FromQString(QDir::cleanPath(path));
}

TEST(UiFileDialog, ADialogWithoutAFolderStartsInTheDocumentsThenWhereTheLastChoiceWas) {
  EnsureGuiApp();
  TTestFolder folder;
  const std::string reports = folder.Dir() + "отчёты";
  std::filesystem::create_directories(platform::OsPath(reports));
  std::vector<platform::TFileDialogRequest> seen;
  std::optional<std::string> answer;
  // Every request is recorded and answered with whatever `answer` holds at that moment. The
  // earlier handler is kept so it can be put back at the end.
  const platform::TFileDialogHandler previous = platform::SetFileDialogHandler([&](const platform::TFileDialogRequest& r) {
    seen.push_back(r);
    return answer;
  });
  // Forgets any earlier choice so the first request starts in the documents. The same call at the
  // end keeps this test's choices from reaching other tests.
  platform::RememberFileDialogChoice("", false);
  // No answer yet, so the dialog reports a cancel; this request is seen[0], in the documents.
  EXPECT_EQ(platform::ChooseFile({.Kind = platform::TFileDialogKind::Save, .Caption = "Отчёт"}), std::nullopt);
  answer = reports + "/акт.pdf";
  platform::ChooseFile({.Kind = platform::TFileDialogKind::Save, .Caption = "Отчёт"});   // a report saved there
  answer = std::nullopt;
  platform::ChooseFile({.Kind = platform::TFileDialogKind::Folder, .Caption = "Фото"});  // cancelled: changes nothing
  answer = folder.Dir() + "фото";
  platform::ChooseFile({.Kind = platform::TFileDialogKind::Folder, .Caption = "Фото"});  // a folder chosen: that one
  answer = std::nullopt;
  // Positional fields are Kind, Caption, then Folder.
  platform::ChooseFile({platform::TFileDialogKind::Open, "Карта", "/карты"});
  platform::ChooseFile({.Kind = platform::TFileDialogKind::Save, .Caption = "Отчёт"});
  // Each of the six requests reaches the handler, cancelled or not. A request's folder comes from
  // choices made before it: seen[2] is the saved file's folder, seen[3] is unchanged by the
  // cancel, and seen[5] is the chosen folder itself, not its parent.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].Folder, Documents());
  EXPECT_EQ(seen[1].Folder, Documents());
  EXPECT_EQ(seen[2].Folder, reports);
  EXPECT_EQ(seen[3].Folder, reports);
  EXPECT_EQ(seen[4].Folder, "/карты") << "a folder given by the caller stays";
  EXPECT_EQ(seen[5].Folder, folder.Dir() + "фото");
  platform::SetFileDialogHandler(previous);
  platform::RememberFileDialogChoice("", false);
}

TEST(UiFileDialog, TheDialogsFileListShowsRussianKindsAndDates) {
  EnsureGuiApp();
  TTestFolder folder;
  std::filesystem::create_directories(platform::OsPath(folder.Dir() + "папка"));
  TTestFolder::Write(platform::OsPath(folder.Dir() + "акт.pdf"), "%PDF-1.4\n");
  QFileSystemModel files;
  // The model gathers the folder's entries in the background, and they appear only as events are
  // processed. Hence the loop that pumps events for up to 30 s.
  const QModelIndex root = files.setRootPath(QString::fromStdString(folder.Path().string()));
  QElapsedTimer waited;
  waited.start();
  while (files.rowCount(root) < 2 && waited.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(files.rowCount(root), 2);
  platform::TFileDialogTexts texts;
  texts.setSourceModel(&files);
  for (int row = 0; row < 2; ++row) {
    // Rows are mapped through the proxy, which may order them its own way. Columns 2 and 3 of the
    // proxy are read as the kind and the date.
    const QModelIndex name = texts.mapFromSource(files.index(row, 0, root));
    const QString kind = texts.index(name.row(), 2, name.parent()).data().toString();
    const QString date = texts.index(name.row(), 3, name.parent()).data().toString();
    if (name.data().toString() == QStringLiteral("папка")) EXPECT_EQ(kind, QStringLiteral("Папка"));
    else EXPECT_EQ(kind, QStringLiteral("Файл PDF"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).match(date).hasMatch())
        << date.toStdString();
  }
  // The program's dialog uses it, and starts where it was asked to.
  bool checked = false;
  // ChooseFile blocks in the modal dialog's own loop, and this zero timer fires inside it. A
  // failed ASSERT only leaves the lambda, so `checked` stays false and the check after ChooseFile
  // fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dynamic_cast<platform::TFileDialogTexts*>(dialog->proxyModel()), nullptr);
    auto* list = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->header()->sectionSize(platform::TFileDialogTexts::DateColumn),
              list->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00"))) << "dates shown whole";
    // Canonical paths, so that a temporary folder reached through a symlink still compares equal.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(QString::fromStdString(folder.Path().string())).canonicalPath());
    checked = true;
    // Rejecting the dialog makes ChooseFile return no file.
    dialog->reject();
  });
  EXPECT_EQ(platform::ChooseFile({platform::TFileDialogKind::Open, "", folder.Path().string()}),
            std::nullopt);
  EXPECT_TRUE(checked);
}

}  // namespace
