// The statistics window offscreen: creation, plotting each diagram, printing to a PDF checked
// with poppler, the saved BMP, EMF and WMF pictures, the save dialog and the clipboard.
#include "journal/statistics/AnalysisForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "core/shell/QtDates.h"
#include "journal/statistics/tests/StatisticsFixture.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

// Converts 1251 text to UTF-8, because the outputs of pdftotext, the metafile reader and the
// clipboard's SVG are searched for the UTF-8 form of the window's texts.
std::string Utf8(const std::string& text1251) { return platform::Cp1251ToUtf8(text1251); }

}  // namespace

// Builds on TStatisticsFixture, which supplies the journal database FDb, the scratch folder
// FFolder, AddRow, Shell and ReadFileBytes. Each test gets its own shown 900 x 600 form. No prompt
// is ever shown: each prompt is only recorded.
class AnalysisFormTest : public TStatisticsFixture {
 protected:
  void SetUp() override {
    TStatisticsFixture::SetUp();
    // Each prompt is recorded as "Caption|Text" and answered true, so a test can check exactly
    // which warnings came up. The previous handler is kept so that TearDown can put it back.
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FPrompts.push_back(r.Caption + "|" + r.Text);
      return true;
    });
    FForm = std::make_unique<TAnalysisForm>(FDb);
    FForm->resize(900, 600);
    // The form is shown and its events are processed, so the chart view has its laid-out size
    // before the tests compare pictures with Chart->size().
    FForm->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: the form goes first, then the previous prompt handler
    // returns.
    FForm.reset();
    platform::SetPromptHandler(FOldPrompt);
  }

  // The item is the 0-based index into the diagram list, so item 0 is HourlyTraffic, whose
  // TDiagramKind value is 1. After the click, the events are processed so the chart lays out the
  // new series and axes.
  void Plot(int item) {
    FForm->ChartTypeCmbBox->setCurrentIndex(item);
    FForm->PlotBtn->click();
    QApplication::processEvents();
  }
  // December 1 to 10 includes both ends, so a row stamped 2026-12-11 falls outside the period.
  void PlotOverDecember(int item) {
    FForm->SetPeriod(EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 10));
    Plot(item);
  }
  std::string Title() const { return FForm->Title(); }
  // Qt::AlignLeft stands for the vertical axes and any other side for the horizontal ones. The
  // result is the first axis's title in 1251, or empty when the chart has no axis on that side.
  std::string AxisTitle(Qt::Alignment side) const {
    const QList<QAbstractAxis*> axes = FForm->Chart->chart()->axes(side == Qt::AlignLeft ? Qt::Vertical : Qt::Horizontal);
    return axes.isEmpty() ? "" : platform::FromQString(axes.front()->titleText());
  }
  // Fails the test, but still returns the path, when the save reports failure.
  std::string SavedPicture(const std::string& name) {
    const std::string file = FFolder.File(name);
    EXPECT_TRUE(FForm->SavePicture(file));
    return file;
  }

  std::unique_ptr<TAnalysisForm> FForm;
  std::vector<std::string> FPrompts;
  platform::TPromptHandler FOldPrompt;
};

// The default period runs from seven days before today to today, both inclusive, so it covers
// eight calendar days. No diagram is selected and both series are hidden.
TEST_F(AnalysisFormTest, OpensOnTheLastWeekWithNoDiagramChosen) {
  const QDate today = ToQDate(Date());
  EXPECT_EQ(FForm->DateTimePicker2->date(), today);
  EXPECT_EQ(FForm->DateTimePicker1->date(), today.addDays(-7));
  ASSERT_EQ(FForm->ChartTypeCmbBox->count(), 6);
  EXPECT_EQ(FForm->ChartTypeCmbBox->currentIndex(), -1);
  EXPECT_EQ(platform::FromQString(FForm->ChartTypeCmbBox->itemText(0)),
            "Интенсивность потока в зависимости от времени суток");
  EXPECT_EQ(platform::FromQString(FForm->ChartTypeCmbBox->itemText(5)), "Распределение по размеру вреда");
  EXPECT_FALSE(FForm->Series1->isVisible());
  EXPECT_FALSE(FForm->Series2->isVisible());
  for (const char* name : {"PrintMI", "CopyBitmapMI", "CopyVectorMI", "SaveMI"})
    EXPECT_TRUE(FForm->findChild<QAction*>(name)) << name;
}

// With no list item selected, the first line of the title is empty, and only the period line "с …
// по …" follows, with two spaces before "по".
TEST_F(AnalysisFormTest, PlottingWithoutAChoiceOnlySetsTheTitle) {
  AddRow({});
  FForm->SetPeriod(EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 10));
  FForm->PlotBtn->click();
  EXPECT_EQ(Title(), "\nс 2026.12.01  по 2026.12.10");
  EXPECT_FALSE(FForm->Series1->isVisible());
  EXPECT_FALSE(FForm->Series2->isVisible());
  EXPECT_EQ(FForm->Series1->count(), 0);
  EXPECT_TRUE(FForm->Bars().empty());
}

TEST_F(AnalysisFormTest, EachDiagramPlotsItsCountedBarsWithItsTitles) {
  // Traced through BinValue. The hour is 7. "T2P3" loses its digits and becomes "TP", which is
  // class 4. The heaviest axle is 11500, giving 11.5, which truncates to bin 11, labelled "12".
  // The total weight is 41600/1000+0.5 = 42.1, which is bin 42. The speed is 59.5+0.5 = 60, past
  // the last shown bar 59. The damage is 4500/1000 = 4.5, which is bin 4, labelled "5".
  AddRow({.Stamp = "2026-12-02 07:30:00", .VehicleType = "T2P3", .Compensation = 4500, .TotalWeight = 41600,
          .Speed = 59.5, .AxleWeights = "[7000,11500]"});
  // With no measurement, the LEFT OUTER JOIN gives NULL, which reads as 0. That puts the row in
  // bin 0, which the total weight and the speed never show, since their FirstBar is 1. The empty
  // type gives class 0. The axle and damage diagrams label bin 0 as "1".
  AddRow({.Stamp = "2026-12-03 07:10:00", .VehicleType = "", .Measured = false});
  AddRow({.Stamp = "2026-12-11 07:10:00"});  // past the period
  struct Case {
    int Item;
    bool Horizontal;
    std::size_t Bars;
    const char* Left;
    const char* Bottom;
    std::vector<std::pair<std::string, int>> NonZero;  // label and count of every bar above zero
  } cases[] = {
      {0, false, 24, "количество ТС", "часы", {{"7", 2}}},
      {1, true, 6, "Тип ТС", "количество ТС", {{"не определён", 1}, {"прицепные автопоезда", 1}}},
      {2, false, 20, "количество ТС", "максимальная нагрузка на ось, т", {{"1", 1}, {"12", 1}}},
      {3, false, 69, "количество ТС", "полная масса ТС, т", {{"42", 1}}},
      {4, false, 59, "количество ТС", "скорость, км/ч", {}},
      {5, false, 30, "количество ТС", "размер вреда, тыс. руб.", {{"1", 1}, {"5", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item);
    PlotOverDecember(c.Item);
    EXPECT_EQ(Title(), platform::FromQString(FForm->ChartTypeCmbBox->itemText(c.Item)) + "\nс 2026.12.01  по 2026.12.10");
    // Only the vehicle class diagram is horizontal and goes to Series2. Every other diagram goes
    // to Series1.
    QAbstractBarSeries* shown = c.Horizontal ? static_cast<QAbstractBarSeries*>(FForm->Series2) : FForm->Series1;
    QAbstractBarSeries* hidden = c.Horizontal ? static_cast<QAbstractBarSeries*>(FForm->Series1) : FForm->Series2;
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    // The hidden series must also be emptied, not only hidden, so no bars are left over from an
    // earlier plot.
    EXPECT_EQ(hidden->count(), 0);
    ASSERT_EQ(shown->count(), 1);
    QBarSet* set = shown->barSets().front();
    ASSERT_EQ(std::size_t(set->count()), c.Bars);
    EXPECT_EQ(AxisTitle(Qt::AlignLeft), c.Left);
    EXPECT_EQ(AxisTitle(Qt::AlignBottom), c.Bottom);
    ASSERT_EQ(FForm->Bars().size(), c.Bars);
    std::vector<std::pair<std::string, int>> nonZero;
    for (int i = 0; i < set->count(); ++i)
      if (set->at(i) > 0) nonZero.emplace_back(FForm->Bars()[std::size_t(i)].Label, int(set->at(i)));
    EXPECT_EQ(nonZero, c.NonZero);
  }
}

// "X" reduces to "X", which matches no class and falls into bin 0, the undetermined class.
// BarYellow is 0x00FFFF in 0x00BBGGRR order, which is QColor(255, 255, 0). The yellow bar is
// carried as the selected bar of the single green set, not as a set of its own.
TEST_F(AnalysisFormTest, TheUndeterminedClassIsTheOneYellowBar) {
  AddRow({.VehicleType = "X"});
  PlotOverDecember(1);
  QBarSet* set = FForm->Series2->barSets().front();
  EXPECT_EQ(set->selectedBars(), QList<int>{0});
  EXPECT_EQ(set->selectedColor(), QColor(255, 255, 0));
  EXPECT_EQ(set->color(), QColor(0, 255, 0));
  // The bar is yellow on the picture too: a yellow pixel run left of the green bars.
  const QImage image = FForm->ChartImage();
  int yellow = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == QColor(255, 255, 0)) ++yellow;
  EXPECT_GT(yellow, 50);
}

TEST_F(AnalysisFormTest, PrintingRendersTheChartIntoAPdf) {
  AddRow({.Stamp = "2026-12-02 07:30:00"});
  PlotOverDecember(0);
  const std::string pdf = FFolder.File("chart.pdf");
  // The static setup hook sends the printer's output to a PDF file instead of a real printer. It
  // is restored right after, because it outlives the form.
  TAnalysisForm::TPrinterSetup old = TAnalysisForm::SetPrinterSetup([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
  });
  FForm->PrintMI->trigger();
  TAnalysisForm::SetPrinterSetup(old);
  EXPECT_TRUE(FPrompts.empty());
  // The printed page must carry the title, the axis title and the period as text, not only as a
  // picture.
  const std::string text = Shell("pdftotext '" + pdf + "' - 2>&1");
  EXPECT_NE(text.find(Utf8("Интенсивность потока")), std::string::npos) << text;
  EXPECT_NE(text.find(Utf8("часы")), std::string::npos) << text;
  EXPECT_NE(text.find(Utf8("2026.12.01")), std::string::npos) << text;
  double width = 0, height = 0;  // a 900 x 600 window prints on a landscape page
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  const std::size_t size = info.find("Page size:");
  ASSERT_NE(size, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &width, &height), 2) << info;
  EXPECT_GT(width, height);
  // The page has the green bar on it.
  Shell("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + FFolder.File("page") + "'");
  QImage page(QString::fromStdString(FFolder.File("page.png")));
  ASSERT_FALSE(page.isNull());
  int green = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.green() > 200 && c.red() < 60 && c.blue() < 60) ++green;
    }
  EXPECT_GT(green, 5);
}

TEST_F(AnalysisFormTest, APrinterThatCannotStartIsReported) {
  PlotOverDecember(0);
  // The folder does not exist, so the printer cannot open its output file.
  const std::string pdf = FFolder.File("missing/chart.pdf");
  TAnalysisForm::TPrinterSetup old = TAnalysisForm::SetPrinterSetup([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
  });
  FForm->PrintMI->trigger();
  TAnalysisForm::SetPrinterSetup(old);
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0], "Внимание|Не удалось начать печать диаграммы.");
  // A failed start must leave no partial PDF behind.
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(AnalysisFormTest, PicturesSaveByTheirExtension) {
  AddRow({.Stamp = "2026-12-02 07:30:00", .VehicleType = "X"});
  AddRow({.Stamp = "2026-12-02 08:30:00", .VehicleType = "T2P3"});
  PlotOverDecember(1);
  // The extension is matched in any case: ".BMP" and ".Wmf" both save. A pixel near the
  // bottom-left corner shows that the bitmap is drawn on white.
  const QImage bmp(QString::fromStdString(SavedPicture("chart.BMP")), "BMP");
  ASSERT_FALSE(bmp.isNull());
  EXPECT_EQ(bmp.size(), FForm->Chart->size());
  EXPECT_EQ(bmp.pixelColor(2, bmp.height() - 3), QColor(Qt::white));

  // METAFILE_READER is a path supplied at build time. Its listing has a "format" line and one
  // "text" line per string drawn, which lets the test check the labels inside the EMF.
  const std::string emf = Shell("/usr/bin/python3 " METAFILE_READER " '" + SavedPicture("chart.emf") + "'");
  EXPECT_EQ(emf.find("error"), std::string::npos) << emf;
  EXPECT_NE(emf.find("format emf"), std::string::npos) << emf;
  EXPECT_NE(emf.find(Utf8("text не определён\n")), std::string::npos) << emf;
  EXPECT_NE(emf.find(Utf8("text Тип ТС\n")), std::string::npos) << emf;

  const std::string wmfFile = SavedPicture("chart.Wmf");
  const std::string wmf = Shell("/usr/bin/python3 " METAFILE_READER " '" + wmfFile + "'");
  EXPECT_EQ(wmf.find("error"), std::string::npos) << wmf;
  EXPECT_NE(wmf.find(Utf8("text прицепные автопоезда\n")), std::string::npos) << wmf;
  const std::string svg = FFolder.File("chart.svg");
  // Converting the WMF to SVG shows the fill colours: yellow for the undetermined class and lime
  // for the green bars.
  EXPECT_NE(Shell("wmf2svg -o '" + svg + "' '" + wmfFile + "' 2>&1; echo exit=$?").find("exit=0"), std::string::npos);
  const std::string picture = ReadFileBytes(svg);
  EXPECT_NE(picture.find("fill:yellow"), std::string::npos);
  EXPECT_NE(picture.find("fill:lime"), std::string::npos);

  const std::string jpg = FFolder.File("chart.jpg");
  // An unknown extension counts as success: nothing is written and the operator is not warned.
  EXPECT_TRUE(FForm->SavePicture(jpg));
  EXPECT_FALSE(std::filesystem::exists(jpg));
  EXPECT_TRUE(FPrompts.empty());
}

// A chart image is a document the operator saves for others: made by the umask, like any other
// program's file, in each of its formats.
TEST_F(AnalysisFormTest, ChartImagesFollowTheUmask) {
  PlotOverDecember(0);
  for (const char* name : {"chart.bmp", "chart.wmf", "chart.emf"}) {
    // The umask is narrowed only around each save. With 027, a file created as 0666 gets 0666 &
    // ~027 = 0640, which the check expects for every format.
    const mode_t old = ::umask(027);
    const std::string file = SavedPicture(name);
    ::umask(old);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640))
        << name;
  }
}

TEST_F(AnalysisFormTest, AFileThatCannotBeWrittenIsReported) {
  PlotOverDecember(0);
  // Saving into a folder that does not exist fails. The test expects one warning, checked only by
  // its prefix, since the rest of the text names the file.
  EXPECT_FALSE(FForm->SavePicture(FFolder.File("missing/chart.bmp")));
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0].rfind("Внимание|Не удалось сохранить файл", 0), 0u) << FPrompts[0];
}

TEST_F(AnalysisFormTest, SaveDialogOffersTheThreeFormatsAndSavesTheChosenFile) {
  PlotOverDecember(0);
  platform::TFileDialogRequest asked;
  const std::string file = FFolder.File("dialog.emf");
  // The dialog handler records what was asked and answers with a .emf name. The save must then
  // follow that name's extension, even though "bmp" is the default suffix.
  platform::TFileDialogHandler old = platform::SetFileDialogHandler([&](const platform::TFileDialogRequest& r) {
    asked = r;
    return std::optional<std::string>(file);
  });
  FForm->SaveMI->trigger();
  platform::SetFileDialogHandler(old);
  EXPECT_EQ(asked.Kind, platform::TFileDialogKind::Save);
  EXPECT_EQ(asked.Filter, "*.bmp (*.bmp);;*.emf (*.emf);;*.wmf (*.wmf)");
  EXPECT_EQ(asked.DefaultSuffix, "bmp");
  // An EMF header carries the signature " EMF" at byte offset 40, so this shows that an EMF was
  // written, not a bitmap.
  EXPECT_EQ(ReadFileBytes(file).substr(40, 4), " EMF");
}

TEST_F(AnalysisFormTest, ClipboardGetsTheBitmapOrTheVectorPictures) {
  AddRow({.Stamp = "2026-12-02 07:30:00"});
  PlotOverDecember(0);
  // The bitmap copy has the chart view's size. The vector copy puts the same EMF under both
  // "image/x-emf" and "image/emf", next to an SVG that contains the axis title.
  FForm->CopyBitmapMI->trigger();
  const QImage copied = QApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), FForm->Chart->size());
  FForm->CopyVectorMI->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->data("image/x-emf").mid(40, 4), QByteArray(" EMF"));
  EXPECT_EQ(data->data("image/emf"), data->data("image/x-emf"));
  const QByteArray svg = data->data("image/svg+xml");
  EXPECT_TRUE(svg.contains("<svg"));
  EXPECT_TRUE(svg.contains(QByteArray::fromStdString(Utf8("часы"))));
}

TEST_F(AnalysisFormTest, TheMainWindowOpensItModallyOverAPeriod) {
  // The fixture's own form is destroyed first, so the only modal widget left is the one
  // ShowAnalysisForm opens.
  FForm.reset();
  QDate begin, end;
  bool shown = false;
  // A zero-time single shot runs once the modal event loop is running. It reads the pickers and
  // rejects the window, which lets ShowAnalysisForm return.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TAnalysisForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    shown = true;
    begin = form->DateTimePicker1->date();
    end = form->DateTimePicker2->date();
    form->reject();
  });
  ShowAnalysisForm(FDb, nullptr, EncodeDate(2026, 11, 1), EncodeDate(2026, 11, 30));
  EXPECT_TRUE(shown);
  EXPECT_EQ(begin, QDate(2026, 11, 1));
  EXPECT_EQ(end, QDate(2026, 11, 30));
}

// The total weight's 69 bars and the speed's 59 in the window's size on a 1280 x 1024 screen: the
// axis labels the chart shows (read back from its scene) are whole numbers, none elided, every
// fifth bar's; the bars are several pixels wide. $RLK_SCREENSHOT_DIR gets the pictures.
TEST_F(AnalysisFormTest, ManyBarsKeepTheirLabelsWholeAndTheirBarsWide) {
  // The total weights are 41600, which lands in bin 42, and 12400, which gives 12.9 and lands in
  // bin 12. The speeds 42 and 7 give 42.5 and 7.5, which land in bins 42 and 7.
  AddRow({.Stamp = "2026-12-02 07:30:00", .TotalWeight = 41600, .Speed = 42});
  AddRow({.Stamp = "2026-12-03 07:30:00", .TotalWeight = 12400, .Speed = 7});
  struct TCase {
    int Item;
    std::vector<std::string> Labels;
  } cases[] = {{3, {"5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55", "60", "65"}},
               {4, {"5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55"}},
               {0, {}}};  // the hour's 24 bars keep a label each
  // The hourly case expects every label from "0" to "23".
  for (int i = 0; i < 24; ++i) cases[2].Labels.push_back(std::to_string(i));
  FForm->resize(900, 600);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Item);
    PlotOverDecember(c.Item);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // Deleting the previous plot's axes now removes their text items from the scene. Otherwise
    // they would be counted as labels of the current plot.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the axes of the plot before
    const QImage picture = FForm->grab().toImage();
    if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"))
      picture.save(QString::fromUtf8(dir) + "/analysis-" + QString::number(c.Item) + ".png");
    // The texts of the scene under the plot: the bottom axis's labels.
    QChart* chart = FForm->Chart->chart();
    const QRectF plot = chart->plotArea();
    const QString bottomTitle = chart->axes(Qt::Horizontal).front()->titleText();
    std::set<std::string> labels;
    for (QGraphicsItem* item : chart->scene()->items()) {
      auto* text = dynamic_cast<QGraphicsTextItem*>(item);
      if (!text || !text->isVisible()) continue;
      // A bottom-axis label is any visible, non-empty text item other than the axis title whose
      // scene top lies within 30 pixels below the plot area. Every text item in the scene is also
      // checked for an ellipsis.
      const QRectF r = text->mapToScene(text->boundingRect()).boundingRect();
      EXPECT_FALSE(text->toPlainText().contains(QChar(0x2026)) || text->toPlainText().contains("..."))
          << "elided: " << text->toPlainText().toStdString();
      if (r.top() >= plot.bottom() && r.top() < plot.bottom() + 30 && !text->toPlainText().isEmpty() &&
          text->toPlainText() != bottomTitle)
        labels.insert(text->toPlainText().toStdString());
    }
    EXPECT_EQ(labels, std::set<std::string>(c.Labels.begin(), c.Labels.end()));
    // A bar's width on the picture: the green run of the tallest bar.
    QBarSet* set = FForm->Series1->barSets().front();
    int tallest = 0;
    // The first bar with the highest count is the one named if the width check fails. Any bar has
    // green pixels just above the plot's bottom.
    for (int i = 0; i < set->count(); ++i) if (set->at(i) > set->at(tallest)) tallest = i;
    const QPoint chartAt = FForm->Chart->mapTo(FForm.get(), QPoint(0, 0));
    // The chart view's offset inside the form turns the plot's bottom into a row of the grabbed
    // picture. Three pixels up still lies inside any bar with a count.
    const int y = chartAt.y() + int(plot.bottom()) - 3;
    int widest = 0, run = 0;
    for (int x = 0; x < picture.width(); ++x) {
      const QColor p = picture.pixelColor(x, y);
      run = p.green() > 200 && p.red() < 80 && p.blue() < 80 ? run + 1 : 0;
      widest = std::max(widest, run);
    }
    EXPECT_GE(widest, 5) << "bar " << tallest;
  }
}

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window: it saves what the screen shows to $RLK_SCREENSHOT, or analysis-window.png, with the
// hourly traffic of a busy day plotted.
TEST_F(AnalysisFormTest, DISABLED_ScreenshotOfTheWindow) {
  // The 300 rows go in within one transaction.
  FDb.Execute("BEGIN");
  for (int i = 0; i < 300; ++i) {
    char stamp[32];
    // The day runs from 1 to 9, and the hour is skewed toward the morning. For example, i = 5
    // gives day 6, hour (35 % 24) % 11 = 0 and minute 5, which makes "2026-12-06 00:05:00".
    std::snprintf(stamp, sizeof stamp, "2026-12-0%d %02d:%02d:00", 1 + i % 9, (i * 7) % 24 % (6 + i % 18), i % 60);
    AddRow({.Stamp = stamp});
  }
  FDb.Execute("COMMIT");
  PlotOverDecember(0);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  // Fails unless the picture could be written to $RLK_SCREENSHOT, or to analysis-window.png in the
  // working folder.
  ASSERT_TRUE(FForm->grab().save(path ? path : "analysis-window.png"));
}
