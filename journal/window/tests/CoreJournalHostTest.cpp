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

// Each test runs with the configuration folder in the test's own folder, the core's reporter
// replaced by a recording one, and every file dialog answered by a handler that keeps its caption
// and returns no file.
class CoreJournalHostTest : public TJournalWindowFixture {
 protected:
  void SetUp() override {
    TJournalWindowFixture::SetUp();
    Options.ConfigDir = FFolder.File("");
    FContext.Reporter = &FReporter;
    // An empty optional reads as a cancelled dialog, so no export writes a file; the handler it
    // replaces is kept for TearDown.
    FOldFiles = platform::SetFileDialogHandler([this](const platform::TFileDialogRequest& r) {
      FFileCaptions.push_back(r.Caption);
      return std::optional<std::string>();
    });
  }
  void TearDown() override {
    // Puts back the handler saved in SetUp, so later tests get their file dialogs as before.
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
  // The CSV export asks for a file name first; cancelled here, it goes no further, and only the
  // dialog's caption is checked.
  host.ExportToCsv(page);
  EXPECT_EQ(FFileCaptions, std::vector<std::string>{"Укажите имя файла"});

  std::string label;
  bool startEnabled = true;
  // The timer fires from the event loop that runs while the export window below is open. It reads
  // the window's state, then clicks Cancel so that the call returns.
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

// The journal window's static weighings reach the measuring window through the hooks the main
// window sets; without them none is offered and a started one answers 0 at once.
TEST_F(CoreJournalHostTest, StaticWeighingsGoToTheMeasuringWindowWhenThereIsOne) {
  // Keeps each result the host hands back to the page, in order.
  struct TPage : TEmbeddedForm {
    std::vector<int> Results;
    void ChildClosed(int result) override { Results.push_back(result); }
  } page;
  TCoreJournalHost host;
  // The hooks are static and shared, so they are saved here and restored at the end for the tests
  // that follow.
  const auto oldCan = TCoreJournalHost::MeasuringCanSetStatic;
  const auto oldStart = TCoreJournalHost::MeasuringStartControl;
  TCoreJournalHost::MeasuringCanSetStatic = nullptr;
  TCoreJournalHost::MeasuringStartControl = nullptr;
  EXPECT_FALSE(host.CanSetStaticRegime());
  // With no hook, the weighing answers the page with 0 at once.
  host.StartControlWeighing(page, 12, 3, "A123BC77", "1-2");
  EXPECT_EQ(page.Results, std::vector<int>{0});

  bool can = false;
  std::vector<std::string> started;
  TCoreJournalHost::MeasuringCanSetStatic = [&] { return can; };
  TCoreJournalHost::MeasuringStartControl = [&](TEmbeddedForm& parent, int id, int axles, const std::string& number,
                                                const std::string& type) {
    EXPECT_EQ(&parent, &page);
    started.push_back(std::to_string(id) + "/" + std::to_string(axles) + "/" + number + "/" + type);
  };
  EXPECT_FALSE(host.CanSetStaticRegime());
  can = true;
  EXPECT_TRUE(host.CanSetStaticRegime());
  host.StartControlWeighing(page, 12, 3, "A123BC77", "1-2");
  // A null number reaches the hook as an empty string, which gives "0/2//11".
  host.StartControlWeighing(page, 0, 2, nullptr, "11");
  EXPECT_EQ(started, (std::vector<std::string>{"12/3/A123BC77/1-2", "0/2//11"}));
  // The single 0 is from the call without hooks; once the hooks are set, the host leaves the
  // page's answer to the measuring side.
  EXPECT_EQ(page.Results.size(), 1u) << "the page itself answers once it is done";
  TCoreJournalHost::MeasuringCanSetStatic = oldCan;
  TCoreJournalHost::MeasuringStartControl = oldStart;
}

}  // namespace
