// The main program's journal host opens the two export windows on the core's reporter.
#include "journal/window/CoreJournalHost.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/shell/EmbeddedForm.h"
#include "journal/record/Journal.h"
#include "journal/reportvars/tests/RecordingReporter.h"
#include "journal/window/tests/JournalWindowFixture.h"
#include "platform/QtText.h"

namespace {

class CoreJournalHostTest : public TJournalWindowFixture {
 protected:
  void SetUp() override {
    TJournalWindowFixture::SetUp();
    Options.ConfigDir = FFolder.File("");
    FContext.Reporter = &FReporter;
    FOldFiles = platform::SetFileDialogHandler([this](const platform::TFileDialogRequest& r) {
      FFileCaptions.push_back(r.Caption);
      return std::optional<std::string>();
    });
  }
  void TearDown() override {
    platform::SetFileDialogHandler(std::move(FOldFiles));
    TJournalWindowFixture::TearDown();
  }
  TRecordingReporter FReporter;
  std::vector<std::string> FFileCaptions;
  platform::TFileDialogHandler FOldFiles;
};

TEST_F(CoreJournalHostTest, ExportsOpenTheirWindows) {
  TCoreJournalHost host;
  TEmbeddedForm page;
  host.ExportToCsv(page);
  EXPECT_EQ(FFileCaptions, std::vector<std::string>{"Укажите имя файла"});

  std::string label;
  bool startEnabled = true;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "AdoExportForm") {
        label = platform::FromQString(w->findChild<QLabel*>("ProgressLabel")->text());
        startEnabled = w->findChild<QPushButton*>("StartButton")->isEnabled();
        w->findChild<QPushButton*>("CancelButton")->click();
      }
  });
  host.ExportToOutsideDatabase(page);
  EXPECT_EQ(label, "Конфигурационные файлы экспорта не заданы");
  EXPECT_FALSE(startEnabled);
}

}  // namespace
