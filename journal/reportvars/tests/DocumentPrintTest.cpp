// A protocol-like document template of ours printed through the real reporter into a PDF for
// a fixture record: the vehicle's figures, the axle table, one band row per road part, the
// requisites and the sum in words, read back with pdftotext; and the reporter's journal-row
// loader.
#include <QPrinter>
#include <QProcess>

#include <filesystem>

#include "journal/reports/FreeReportForm.h"
#include "journal/reports/Reporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "journal/reportvars/tests/VariablesFixture.h"
#include "platform/UiPrompt.h"

namespace {

class TDocumentPrintTest : public TReportVariablesTest {
 protected:
  void SetUp() override {
    TReportVariablesTest::SetUp();
    Options.ConfigDir = FFolder.File("Config/");
    std::filesystem::create_directories(FFolder.Path() / "Config" / "Docs");
    std::filesystem::copy_file(std::string(TEST_DATA_DIR) + "/protocol.frf", Options.ConfigDir + "Docs/protocol.frf");
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      Prompts.push_back(r.Text);
      return true;
    });
    FOldPrinter = TFreeReportForm::SetDirectPrinterSetup([this](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(FFolder.File("out.pdf")));
    });
  }
  void TearDown() override {
    TFreeReportForm::SetDirectPrinterSetup(std::move(FOldPrinter));
    platform::SetPromptHandler(std::move(FOldPrompt));
    TReportVariablesTest::TearDown();
  }
  std::string PdfText() {
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(FFolder.File("out.pdf")), "-"});
    p.waitForFinished(60000);
    return platform::Utf8ToCp1251(p.readAllStandardOutput().toStdString());
  }

  std::vector<std::string> Prompts;
  platform::TPromptHandler FOldPrompt;
  TFreeReportForm::TPrinterSetup FOldPrinter;
};

TEST_F(TDocumentPrintTest, ProtocolShowsFiguresAxlesPartsRequisitesAndSumInWords) {
  const int id = Insert(5, 1,
                        "automobile_id = 1, trailer_id = 2, condition_id = 10, route_id = 1, compensation = 12345.67, "
                        "vtype = 'S11H111', docs = '[{\"Type\":1,\"Sn\":\"0042\",\"IssueDate\":\"2024-05-02\"}]'");
  StoreCalculation(id, TwoPartCalculation(5));
  TDEJournal j;
  j.ForReport = true;  // keeps the stored calculation of the fixture
  ASSERT_TRUE(j.Load(id));
  TReporter reporter(FDb);
  TReportVariables vars(j, reporter);
  vars.BuildReportVariables();
  TReportData data;
  data.Mode = 1;
  data.OnFirst = [&] { vars.RoutePartsFirst(); };
  data.OnNext = [&] { vars.RoutePartsNext(); };
  data.OnEof = [&] { return vars.RoutePartsEof(); };
  data.OnGetPicture = [&](const std::string& name, QImage& picture) { vars.GetReportPicture(name, picture); };
  TReportResult result;
  reporter.MakeDocument(1, data, result);
  ASSERT_TRUE(result.Ok) << (Prompts.empty() ? std::string() : Prompts.back());
  EXPECT_TRUE(result.Printed);
  const std::string pdf = PdfText();
  for (const char* text :
       {"ПРОТОКОЛ № 0042 от 02.05.2024", "ППВК \"Южный\", код поста 77-001", "а/д М-4 «Дон», 45 км",
        "SCANIA R 420 LA гос. номер", "ТОНАР SPR-24 гос. номер АВ1234 77",
        "Фактическая масса 41 т, учтённая 99 т, допустимая 40 т",  // the script's ВЕСП shadows the fixed one
        "ось 2 8.1 8.25 8 0.5", "ось 5 8.4 9 8 -", "М-4 до Каширы, 95.5 км, 11,5 тс: вред 3456.78 руб.",
        "Р-22, 60 км, (код 7): вред 0 руб.", "Итого к оплате: 12345.67 руб. ( двенадцать тысяч триста сорок пять рублей шестьдесят семь копеек)", "Реквизиты для оплаты: УФК по г. Москве, р/с 40101810"})
    EXPECT_NE(pdf.find(text), std::string::npos) << platform::Cp1251ToUtf8(text) << "\n" << platform::Cp1251ToUtf8(pdf);
}

TEST_F(TDocumentPrintTest, JournalRowLoaderSetsVariablesOfEachRecord) {
  const int id = Insert(2, 0, "automobile_id = 3, compensation = 5");
  TRecordingReporter reporter;
  reporter.AddParam("ЛИШНЕЕ", 1);
  LoadJournalReportVariables(reporter, id);
  EXPECT_FALSE(reporter.Has("ЛИШНЕЕ"));
  EXPECT_EQ(reporter.Get("ТЯГАЧ_НОМЕР").ToText(), "Е555КХ50");
  EXPECT_EQ(reporter.Get("СУММА"), Report::TValue(5.0)) << "a record loaded for a report is not recalculated";
  LoadJournalReportVariables(reporter, 999);
  EXPECT_TRUE(reporter.Params.empty());
}

}  // namespace
