// Message boxes through the prompt handler: a test's handler answers them, and without one
// a real QMessageBox appears (offscreen) and reports the button pressed.
#include "platform/UiPrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <filesystem>

#include "platform/QtText.h"
#include "platform/QtTranslations.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                 ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

TEST(UiPromptTest, AnInstalledHandlerAnswersEveryKind) {
  std::vector<platform::TPromptRequest> seen;
  auto previous = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    seen.push_back(r);
    return r.Kind == platform::TPromptKind::Question;
  });
  EXPECT_TRUE(platform::Question("Подтверждение", "Отменить?"));
  EXPECT_FALSE(platform::Information("Внимание", "Текст"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Buttons, platform::TPromptButtons::YesNo);
  EXPECT_EQ(seen[0].Caption, "Подтверждение");
  EXPECT_EQ(seen[1].Buttons, platform::TPromptButtons::Ok);
  EXPECT_EQ(seen[1].Text, "Текст");
  auto mine = platform::SetPromptHandler(previous);
  EXPECT_TRUE(static_cast<bool>(mine));
}

// Without a handler the real box is shown; a timer presses one of its buttons.
TEST(UiPromptTest, WithoutAHandlerARealBoxAsks) {
  App();
  struct Case { QMessageBox::StandardButton Press; bool Expected; } cases[] = {
      {QMessageBox::Yes, true}, {QMessageBox::No, false}};
  for (const auto& c : cases) {
    QString shownText;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownText = box->text();
      box->button(c.Press)->click();
    });
    EXPECT_EQ(platform::Question("Подтверждение", "Отменить выполнение операции?"), c.Expected);
    EXPECT_EQ(platform::FromQString(shownText), "Отменить выполнение операции?");
  }
}

// A box over a short text is still wide enough for its whole caption beside a window manager's
// icon and buttons ("Экспорт фотографий" read "Экспо… рафий").
TEST(UiPromptTest, ABoxIsWideEnoughForItsCaption) {
  App();
  int width = 0, captionWidth = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    width = box->width();
    captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
    box->button(QMessageBox::Ok)->click();
  });
  platform::Information("Экспорт фотографий", "Сохранено файлов: 0");
  EXPECT_GE(width, captionWidth + 3 * 24 + 24);
}

// Standard buttons speak Russian once Qt's own translations are installed, as every program with
// windows does at start.
TEST(UiPromptTest, QtsRussianTranslationsNameTheStandardButtons) {
  App();
  QTranslator* translator = platform::InstallQtRussianTranslations();
  ASSERT_NE(translator, nullptr) << "Qt's Russian translations (qt6-translations-l10n) are missing";
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf16(u"Отмена"));
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QString::fromUtf16(u"Нет"));
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace

namespace {

// Three answers: a real box reports the button pressed; a two-answer handler's false never
// counts as "No", so nothing is discarded on its say.
TEST(UiPromptTest, AskGivesYesNoOrCancel) {
  App();
  struct Case { QMessageBox::StandardButton Press; platform::TPromptAnswer Expected; } cases[] = {
      {QMessageBox::Yes, platform::TPromptAnswer::Yes},
      {QMessageBox::No, platform::TPromptAnswer::No},
      {QMessageBox::Cancel, platform::TPromptAnswer::Cancel}};
  for (const auto& c : cases) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      box->button(c.Press)->click();
    });
    EXPECT_EQ(platform::Ask("Карта", "Сохранить?"), c.Expected);
  }
  for (bool answer : {true, false}) {
    auto previous = platform::SetPromptHandler([answer](const platform::TPromptRequest& r) {
      EXPECT_EQ(r.Buttons, platform::TPromptButtons::YesNoCancel);
      return answer;
    });
    EXPECT_EQ(platform::Ask("Карта", "Сохранить?"), answer ? platform::TPromptAnswer::Yes : platform::TPromptAnswer::Cancel);
    auto answers = platform::SetAnswerHandler([](const platform::TPromptRequest&) { return platform::TPromptAnswer::No; });
    EXPECT_EQ(platform::Ask("Карта", "Сохранить?"), platform::TPromptAnswer::No);
    platform::SetAnswerHandler(answers);
    platform::SetPromptHandler(previous);
  }
}

TEST(UiPromptTest, AnInstalledFileDialogHandlerChoosesTheFile) {
  std::vector<platform::TFileDialogRequest> seen;
  auto previous = platform::SetFileDialogHandler([&](const platform::TFileDialogRequest& r) -> std::optional<std::string> {
    seen.push_back(r);
    if (r.Kind == platform::TFileDialogKind::Save) return std::nullopt;
    return "/карты/область.rlkmap";
  });
  EXPECT_EQ(platform::ChooseFile({platform::TFileDialogKind::Open, "", "/карты", "карты (*.rlkmap)", "rlkmap"}),
            "/карты/область.rlkmap");
  EXPECT_EQ(platform::ChooseFile({.Kind = platform::TFileDialogKind::Save}), std::nullopt);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Filter, "карты (*.rlkmap)");
  platform::SetFileDialogHandler(previous);
}

// The real save dialog: a name typed without an extension takes the one of the filter the
// operator chose, or the default suffix while the first filter stands.
TEST(UiPromptTest, ASavedNameTakesTheExtensionOfTheChosenFilter) {
  App();
  const std::string folder = std::filesystem::temp_directory_path().string();
  struct Case { int Filter; const char* Expected; } cases[] = {{-1, "/chart.bmp"}, {1, "/chart.emf"}, {2, "/chart.wmf"}};
  for (const Case& c : cases) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (c.Filter >= 0) {
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setCurrentIndex(c.Filter);
        emit types->activated(c.Filter);
        emit types->textActivated(types->currentText());
      }
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText("chart");
      QMetaObject::invokeMethod(dialog, "accept");
    });
    platform::TFileDialogRequest request{platform::TFileDialogKind::Save, "", folder,
                                         "*.bmp (*.bmp);;*.emf (*.emf);;*.wmf (*.wmf)", "bmp"};
    EXPECT_EQ(platform::ChooseFile(request), folder + c.Expected) << c.Filter;
  }
}

}  // namespace
