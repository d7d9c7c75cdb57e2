// The report window: macro expansion, CURRENCYSTR, pictures, the zoom box and printing from
// the preview; template properties JSON and the properties dialog.
#include "journal/reports/tests/ReporterFixture.h"

#include "core/Logger.h"
#include "core/StringTools.h"
#include "journal/reports/FreeReportProgressForm.h"
#include "journal/reports/ReportTemplatePropertiesForm.h"
#include "journal/reports/TemplateTools.h"
#include "platform/QtText.h"
#include "report/ui/PreviewWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include <sys/stat.h>

namespace {

using Report::TValue;

std::string ScriptOf(const Report::TTemplate& t, const std::string& name) { return t.FindObject(name)->Script; }

// Builds one page with one band and an object per (name, script) pair. The objects keep their
// default visibility, so the test hides one explicitly.
Report::TTemplate MacroTemplate(const std::vector<std::pair<std::string, std::string>>& scripts) {
  Report::TTemplate t;
  Report::TBand& band = t.Pages.emplace_back().Bands.emplace_back();
  for (const auto& [name, script] : scripts) {
    Report::TReportObject& o = band.Objects.emplace_back();
    o.Name = name;
    o.Script = script;
  }
  return t;
}

TEST(TemplateToolsTest, MacroExpansion) {
  // The last macro has "{9}" on its header line and no line end at its end.
  const std::string macros =
      "//MACRO RedWhen\r\nif [{0}] > {1} then Font.Color := clRed;\r\n"
      "//MACRO RedWhenAbove\r\nColor := clRed;\r\n"
      "//MACRO Tail {9}\r\nVisible := False;";
  Report::TTemplate t = MacroTemplate({{"M", "//MACRO RedWhen 5 7\r\nold line"},
                                       {"Alone", "//MACRO\r\nTop := 1"},
                                       {"Unknown", "//MACRO Nothing 1"},
                                       {"Prefix", "//MACRO RedWhenA"},
                                       {"Last", "//MACRO Tail"},
                                       {"Plain", "Top := 5"},
                                       {"Spaces", "//MACRO  RedWhen   x"}});
  Report::TReportObject hidden;
  hidden.Name = "Hidden";
  hidden.Visible = false;
  hidden.Script = "//MACRO RedWhen 1";
  t.Pages[0].Bands[0].Objects.push_back(hidden);
  TemplateTools::ExpandMacros(t, macros);
  // The whole block, its "//MACRO RedWhen" line included, replaces the script, and "old line" is
  // lost. {0} becomes 5 and {1} becomes 7.
  EXPECT_EQ(ScriptOf(t, "M"), "//MACRO RedWhen\r\nif [5] > 7 then Font.Color := clRed;\r\n");
  // A bare "//MACRO" and an unknown name both leave the script empty.
  EXPECT_EQ(ScriptOf(t, "Alone"), "");
  EXPECT_EQ(ScriptOf(t, "Unknown"), "");
  // "RedWhenA" is not a macro of its own but is found inside the "//MACRO RedWhenAbove" line, so
  // that block is used.
  EXPECT_EQ(ScriptOf(t, "Prefix"), "//MACRO RedWhenAbove\r\nColor := clRed;\r\n");
  // The last block runs to the end of the text. With no arguments given, the {9} in its header
  // stays as written.
  EXPECT_EQ(ScriptOf(t, "Last"), "//MACRO Tail {9}\r\nVisible := False;");
  EXPECT_EQ(ScriptOf(t, "Plain"), "Top := 5");
  // Extra blanks between the words are skipped. Only x is given, so {1} is left unreplaced.
  EXPECT_EQ(ScriptOf(t, "Spaces"), "//MACRO RedWhen\r\nif [x] > {1} then Font.Color := clRed;\r\n");
  // An invisible object keeps its script untouched.
  EXPECT_EQ(ScriptOf(t, "Hidden"), "//MACRO RedWhen 1");
}

TEST(TemplateToolsTest, ReplaceAndVariableList) {
  Report::TTemplate t = MacroTemplate({{"A", ""}, {"B", ""}});
  t.Pages[0].Bands[0].Objects[0].Memo = "[ВЕС] и [ВЕС]";
  t.Pages[0].Bands[0].Objects[1].Memo = "без";
  // The replacement contains the search text. Scanning resumes after each inserted text, so each
  // original occurrence is replaced once. Only A changed, so the result is 1.
  EXPECT_EQ(TemplateTools::ReplaceInObjects(t, "ВЕС", "ВЕСП ВЕС"), 1);
  EXPECT_EQ(t.FindObject("A")->Memo, "[ВЕСП ВЕС] и [ВЕСП ВЕС]");
  // Line ends may be "\n" or "\r\n". The stored list uses "\r\n" throughout and has no trailing
  // line end. The three space-led lines become values, with the leading space removed from the
  // name.
  TemplateTools::LoadVariableList(t, "Машина\n ТС\n НОМЕР\nПост\r\n ТМВ\r\n");
  EXPECT_EQ(t.Variables, "Машина\r\n ТС\r\n НОМЕР\r\nПост\r\n ТМВ");
  ASSERT_EQ(t.Values.size(), 3u);
  EXPECT_EQ(t.Values[2].Name, "ТМВ");
  EXPECT_EQ(t.Values[2].Expression, "");
}

TEST(TemplatePropertiesTest, LenientReadingAndCompactWriting) {
  // Anything that is not a JSON object leaves the defaults (DataSource 1, OutputFormat 1).
  // DataSource accepts a whole number such as 3.0 but not the string "2" or 2.5, and a non-string
  // Caption is ignored.
  struct TCase { const char* Json; int DataSource; int OutputFormat; const char* Caption; } cases[] = {
      {"", 1, 1, ""},
      {"not json", 1, 1, ""},
      {"[1,2]", 1, 1, ""},
      {"{\"DataSource\":\"2\",\"OutputFormat\":2,\"Caption\":\"Отчёт\"}", 1, 2, "Отчёт"},
      {"{\"DataSource\":3.0,\"Caption\":5}", 3, 1, ""},
      {"{\"DataSource\":2.5}", 1, 1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Json);
    TReportTemplateProperties p;
    // Sql is set first to show that every LoadJson clears fields the JSON does not give.
    p.Sql = "stale";
    p.LoadJson(c.Json);
    EXPECT_EQ(p.DataSource, c.DataSource);
    EXPECT_EQ(p.OutputFormat, c.OutputFormat);
    EXPECT_EQ(p.Caption, c.Caption);
    EXPECT_EQ(p.Sql, "");
  }
  TReportTemplateProperties p;
  p.LoadJson("{ \"Caption\" : \"Журнал\",\n \"Sql\": \"SELECT 1\\r\\nFROM t\", \"DataSource\": 2 }");
  // SaveJson writes every key in alphabetical order with no blanks, and escapes the CRLF. Loading
  // that output back gives an equal value.
  EXPECT_EQ(p.SaveJson(),
            "{\"Caption\":\"Журнал\",\"CsvColumns\":\"\",\"DataSource\":2,\"Macros\":\"\",\"OutputFormat\":1,"
            "\"Sql\":\"SELECT 1\\r\\nFROM t\"}");
  TReportTemplateProperties back;
  back.LoadJson(p.SaveJson());
  EXPECT_EQ(back, p);
}

TEST(TemplatePropertiesTest, DialogShowsPagesByChoiceAndWritesBack) {
  EnsureQtApp();
  TReportTemplatePropertiesForm form;
  TReportTemplateProperties p;
  p.LoadJson("{\"Caption\":\"Смены\",\"DataSource\":2,\"Sql\":\"SELECT 1\\r\\nFROM t\",\"Macros\":\"//MACRO A\"}");
  form.SetProperties(p);
  auto* pages = form.findChild<QTabWidget*>("PageControl");
  ASSERT_TRUE(pages);
  auto tabs = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < pages->count(); ++i) names.push_back(platform::FromQString(pages->tabText(i)));
    return names;
  };
  // DataSource 2 with output format 1 shows the SQL page. After the combo changes below, the CSV
  // page replaces it.
  EXPECT_EQ(tabs(), (std::vector<std::string>{"SQL-запрос", "Macros"}));
  form.findChild<QComboBox*>("OutputFormatComboBox")->setCurrentIndex(1);
  // Combo index 2 comes back as DataSource 3 and index 1 as OutputFormat 2 (index plus one). The
  // Sql text survives although its page is hidden.
  form.findChild<QComboBox*>("DataSourceComboBox")->setCurrentIndex(2);
  EXPECT_EQ(tabs(), (std::vector<std::string>{"CSV", "Macros"}));
  TReportTemplateProperties out = form.Properties();
  EXPECT_EQ(out.Caption, "Смены");
  EXPECT_EQ(out.Sql, "SELECT 1\r\nFROM t");
  EXPECT_EQ(out.DataSource, 3);
  EXPECT_EQ(out.OutputFormat, 2);
  EXPECT_EQ(out.Macros, "//MACRO A");
}

class TReportWindowTest : public TReporterTest {
 protected:
  // Runs the template in preview; the hook sees the window while it is up, then it is closed.
  TReportResult Preview(const std::string& path, const std::function<void(TFreeReportForm&)>& look,
                        TReportData data = {}) {
    // The hook stays installed until TearDown clears it. It rejects the window if the look left it
    // open, so Make returns.
    TFreeReportForm::SetPreviewShownHook([look](TFreeReportForm& form) {
      look(form);
      if (form.isVisible()) form.reject();
    });
    data.TemplateUrl = "file://" + path;
    // Mode 0 opens the preview window. The fixture's Run defaults to mode 1, after which the tests
    // read the PDF file.
    data.Mode = 0;
    TReportResult result;
    FReporter->Make(data, result);
    return result;
  }
  // Returns the texts of page 1's text draw items in drawing order.
  static std::vector<std::string> Texts(const TFreeReportForm& form) {
    std::vector<std::string> out;
    for (const Report::TDrawItem& item : form.Prepared()->Pages.at(0).Items)
      if (item.Kind == Report::TDrawKind::Text) out.push_back(item.Text);
    return out;
  }
};

TEST_F(TReportWindowTest, CurrencyStrSpellsPositiveSumsOnly) {
  // НЕТ is never given, and НОЛЬ and МИНУС are not positive; all three print nothing. '%n.%m'
  // prints the digits with two-place kopecks, as in "1234.50".
  const std::string path = WriteTemplate(ConfigFile("Reports/sum.frf"),
                                         {"<[CURRENCYSTR(СУММА, '%r %s')]>", "<[CURRENCYSTR( НОЛЬ , '%r')]>",
                                          "<[CURRENCYSTR(МИНУС, '%r')]>", "<[CURRENCYSTR(НЕТ, '%r')]>",
                                          "<[CURRENCYSTR(СУММА, '%n.%m')]>", "<[CURRENCYSTR(ЦЕЛАЯ, '%r %s %k %c')]>"});
  FReporter->AddParam("СУММА", 1234.5);
  FReporter->AddParam("ЦЕЛАЯ", 625.0);
  FReporter->AddParam("НОЛЬ", 0);
  FReporter->AddParam("МИНУС", -5.0);
  std::vector<std::string> texts;
  TReportResult result = Preview(path, [&](TFreeReportForm& form) { texts = Texts(form); });
  EXPECT_TRUE(result.Ok);
  // The window was closed by reject, so nothing counts as printed.
  EXPECT_FALSE(result.Printed);
  // The words with single blanks, as a printed document reads them.
  EXPECT_EQ(texts, (std::vector<std::string>{"<одна тысяча двести тридцать четыре рубля>", "<>", "<>", "<>",
                                             "<1234.50>", "<шестьсот двадцать пять рублей ноль копеек>"}));
}

TEST_F(TReportWindowTest, PicturesByFileAndByCallback) {
  QImage jpeg(40, 30, QImage::Format_RGB32);
  jpeg.fill(Qt::blue);
  ASSERT_TRUE(jpeg.save(QString::fromStdString(FFolder.File("photo.jpg")), "JPEG"));
  ASSERT_TRUE(jpeg.save(QString::fromStdString(FFolder.File("photo.png")), "PNG"));
  ASSERT_TRUE(jpeg.save(QString::fromStdString(FFolder.File("photo.bmp")), "BMP"));
  std::ofstream(FFolder.File("scan.emf")) << "EMF bytes";
  std::ofstream(FFolder.File("bad.jpg")) << "no jpeg";
  ASSERT_EQ(::mkfifo(FFolder.File("pipe.jpg").c_str(), 0600), 0);  // read at once, never waited on
  ASSERT_TRUE(std::filesystem::create_directory(FFolder.File("folder.bmp")));
  Logger.SetFileName(FFolder.File("rlk"));

  struct TCase { std::string Name; bool Loaded; bool Logged; } cases[] = {
      {"file://" + FFolder.File("photo.jpg"), true, false},
      {"file://" + FFolder.File("photo.bmp"), true, false},
      {"file://" + FFolder.File("photo.png"), false, false},
      {"file://" + FFolder.File("missing.jpg"), false, false},
      {"file://" + FFolder.File("scan.emf"), false, true},
      {"file://" + FFolder.File("bad.jpg"), false, true},
      {"file://" + FFolder.File("pipe.jpg"), false, true},
      {"file://" + FFolder.File("folder.bmp"), false, true},
      {"ФОТО_А", true, false},
      {"ФОТО_Б", false, false},
  };
  TFreeReportForm& form = *FReporter->ReportForm();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The template is rewritten to the same path for each case, and the picture object is added
    // after loading it back.
    const std::string path = WriteTemplate(ConfigFile("Reports/pic.frf"), {});
    Report::TTemplate t = Report::LoadTemplateFile(path);
    Report::TReportObject& picture = t.Pages[0].Bands[0].Objects.emplace_back();
    picture.Kind = Report::TObjectKind::Picture;
    picture.Name = "Pic";
    picture.Width = 100;
    picture.Height = 80;
    picture.Memo = c.Name;
    Report::SaveTemplateFile(t, path);
    TReportData data;
    data.OnGetPicture = [](const std::string& name, QImage& image) {
      if (name != "ФОТО_А") return;
      image = QImage(10, 10, QImage::Format_RGB32);
      image.fill(Qt::green);
    };
    // Starting at -1 makes the check fail if the preview hook never ran.
    int images = -1;
    Preview(path, [&](TFreeReportForm& f) {
      images = 0;
      for (const Report::TDrawItem& item : f.Prepared()->Pages.at(0).Items)
        images += item.Kind == Report::TDrawKind::Image && item.Image && !item.Image->isNull();
    }, data);
    EXPECT_EQ(images, c.Loaded ? 1 : 0);
    // The log is UTF-8; it is converted to 1251 so it can be compared with the 1251 file names.
    const std::string log = platform::Utf8ToCp1251(ReadFileBytes(FFolder.Path() / "rlk.log"));
    const std::string file = c.Name.substr(c.Name.find("//") == std::string::npos ? 0 : 7);
    EXPECT_EQ(log.find("Load picture error " + file) != std::string::npos, c.Logged) << log;
  }
  (void)form;
  Logger.SetFileName("");
}

TEST_F(TReportWindowTest, ZoomBoxItemsAndTypedZoom) {
  const std::string path = WriteTemplate(ConfigFile("Reports/zoom.frf"), {"x"});
  std::vector<std::pair<double, std::string>> seen;
  Preview(path, [&](TFreeReportForm& form) {
    auto* box = form.findChild<QComboBox*>("ScaleComboBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), "100%");
    // Combo items 0 to 2 give zooms of 200, 100 and 50, and item 5 switches to the two-page mode.
    for (int i = 0; i < 3; ++i) {
      form.ScaleComboBoxSelect(i);
      seen.emplace_back(form.Preview()->Zoom(), "");
    }
    form.ScaleComboBoxSelect(5);
    EXPECT_EQ(form.Preview()->ZoomMode(), Report::TZoomMode::TwoPages);
    // The digits of the typed text are read, so "1x5%" gives 15 and "  250 %" gives 250. Text with
    // no digits leaves the zoom and the typed text as they were. "5" is raised to 10 and the box
    // is rewritten as "10%".
    for (const char* typed : {"1x5%", "abc", "  250 %", "5"}) {
      box->setEditText(typed);
      form.ScaleComboBoxApply();
      seen.emplace_back(form.Preview()->Zoom(), box->currentText().toStdString());
    }
  });
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].first, 200);
  EXPECT_EQ(seen[1].first, 100);
  EXPECT_EQ(seen[2].first, 50);
  EXPECT_EQ(seen[3], std::make_pair(15.0, std::string("15%")));
  EXPECT_EQ(seen[4], std::make_pair(15.0, std::string("abc")));  // nothing to read: unchanged
  EXPECT_EQ(seen[5], std::make_pair(250.0, std::string("250%")));
  EXPECT_EQ(seen[6], std::make_pair(10.0, std::string("10%")));  // the preview's least zoom
}

TEST_F(TReportWindowTest, PrintingFromThePreview) {
  const std::string path = WriteTemplate(ConfigFile("Reports/print.frf"), {"печать"});
  // The print dialog handler returns false, as a cancelled dialog would. The window stays open and
  // nothing is printed.
  Report::SetPrintDialogHandler([](QPrinter&, int, QWidget*) { return false; });
  bool stillOpen = false;
  TReportData data;
  // AllowEdit false disables the edit button.
  data.AllowEdit = false;
  TReportResult result = Preview(path, [&](TFreeReportForm& form) {
    EXPECT_FALSE(form.findChild<QToolButton*>("EditBtn")->isEnabled());
    form.findChild<QToolButton*>("PrintBtn")->click();
    stillOpen = form.isVisible();
  }, data);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(result.Ok);
  EXPECT_FALSE(result.Printed);

  // This handler accepts the dialog and sends the output to the fixture's PDF file. After
  // printing, the window closes and Printed is set.
  Report::SetPrintDialogHandler([this](QPrinter& printer, int, QWidget*) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(PdfFile()));
    return true;
  });
  data.AllowEdit = true;
  result = Preview(path, [&](TFreeReportForm& form) {
    EXPECT_TRUE(form.findChild<QToolButton*>("EditBtn")->isEnabled());
    form.PrintBtnClick();
    stillOpen = form.isVisible();
  }, data);
  EXPECT_FALSE(stillOpen);
  EXPECT_TRUE(result.Printed);
  EXPECT_NE(PdfText().find("печать"), std::string::npos);
}

TEST_F(TReportWindowTest, MacrosOfThePropertiesRunAndThePropertiesNeverPrint) {
  TReportTemplateProperties p = Props(1, 1);
  // Properties macros are expanded before preparation. Memo2 gets the call below, and since СКРЫТЬ
  // is 1, it hides itself.
  p.Macros = "//MACRO Hide\r\nif [СКРЫТЬ] = {0} then Visible := False;\r\n";
  const std::string path = WriteTemplate(ConfigFile("Reports/macro.frf"), {"видно", "скрыто"}, p);
  Report::TTemplate t = Report::LoadTemplateFile(path);
  t.FindObject("Memo2")->Script = "//MACRO Hide 1";
  t.FindObject(TemplatePropertiesObject)->Visible = true;  // even a visible properties memo stays off the page
  Report::SaveTemplateFile(t, path);
  FReporter->AddParam("СКРЫТЬ", 1);
  std::vector<std::string> texts;
  Preview(path, [&](TFreeReportForm& form) { texts = Texts(form); });
  EXPECT_EQ(texts, (std::vector<std::string>{"видно"}));
}

TEST_F(TReportWindowTest, PreparationFailureCarriesTheEnginesMessage) {
  const std::string path = WriteTemplate(ConfigFile("Reports/fail.frf"), {"[1 +]"});
  // Mode 0 is used here. The engine's message, which names Memo1, is shown once as a prompt, and
  // the progress window is hidden again afterwards.
  TReportResult result = Run("file://" + path, 0);
  EXPECT_FALSE(result.Ok);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(LastPromptText().find("Memo1"), std::string::npos) << LastPromptText();
  EXPECT_FALSE(FReporter->ReportForm()->ProgressForm()->isVisible());
}

}  // namespace
