// A protocol-like document template of ours printed through the real reporter into a PDF for
// a fixture record: the vehicle's figures, the axle table, one band row per road part, the
// requisites and the sum in words, read back with pdftotext; and the reporter's journal-row
// loader.
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>
#include <filesystem>

#include "core/MD5.h"
#include "journal/reports/FreeReportForm.h"
#include "journal/reports/Reporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "journal/reportvars/tests/VariablesFixture.h"
#include "platform/QtText.h"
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

  // The white pixels between the first word of that text on the PDF's first page and the frame
  // lines left and right of it (the cell's), at 144 dpi along the word's middle rows; -1 for a
  // side whose frame (or the word) is not found.
  std::pair<int, int> GapsToFrames(const std::string& wordUtf8) {
    QProcess words;
    words.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(FFolder.File("out.pdf")), "-"});
    words.waitForFinished(60000);
    const QString xhtml = QString::fromUtf8(words.readAllStandardOutput());
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
                                  QRegularExpression::escape(QString::fromStdString(wordUtf8)) + "</word>");
    const QRegularExpressionMatch m = word.match(xhtml);
    if (!m.hasMatch()) return {-1, -1};
    constexpr double Scale = 144.0 / 72;
    const int top = int(m.captured(2).toDouble() * Scale) + 2, bottom = int(m.captured(4).toDouble() * Scale) - 2;
    const int left = int(m.captured(1).toDouble() * Scale), right = int(m.captured(3).toDouble() * Scale);
    const int middle = (top + bottom) / 2;
    QProcess raster;
    raster.start("pdftoppm", {"-r", "144", "-gray", "-png", "-singlefile", "-f", "1", "-l", "1",
                              QString::fromStdString(FFolder.File("out.pdf")), QString::fromStdString(FFolder.File("page"))});
    raster.waitForFinished(60000);
    const QImage page(QString::fromStdString(FFolder.File("page.png")));
    if (page.isNull()) return {-1, -1};
    const auto dark = [&page](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    const auto frame = [&](int x) {
      for (int y = top; y <= bottom; ++y)
        if (!dark(x, y)) return false;
      return true;
    };
    const auto ink = [&](int x) {
      for (int y = middle - 3; y <= middle + 3; ++y)
        if (dark(x, y)) return true;
      return false;
    };
    // From a frame line towards the word: white columns until the first ink.
    const auto gapFrom = [&](int x, int step) {
      int gap = 0;
      for (x += step; x > 0 && x < page.width() && !ink(x); x += step) ++gap;
      return gap;
    };
    int leftGap = -1, rightGap = -1;
    for (int x = std::min(left + 4, page.width() - 1); x >= 0 && leftGap < 0; --x)
      if (frame(x)) leftGap = gapFrom(x, 1);
    for (int x = std::max(0, right - 4); x < page.width() && rightGap < 0; ++x)
      if (frame(x)) rightGap = gapFrom(x, -1);
    return {leftGap, rightGap};
  }

  // The reporter over the report templates a fresh post ships (from the post folder the build lays
  // out), listed in ShippedMenu as the menus list them.
  TReporter& ShippedReporter() {
    if (!FShipped) {
      Options.ConfigDir = std::string(RLK_POST_DIR) + "/Config/";
      FShipped = std::make_unique<TReporter>(FDb);
      FShipped->SetJournalVariablesLoader(LoadJournalReportVariables);
      ShippedMenu = std::make_unique<QMenu>();
      FShipped->FillReportsMenu(ShippedMenu.get(), [](const std::string&, int) {});
    }
    return *FShipped;
  }
  // Prints the shipped report of the menu's index over the selected records, as the journal window
  // does; the PDF's text with its runs of blanks made one (columns come apart by them).
  std::string PrintShipped(int index, const std::string& selection) {
    TReporter& reporter = ShippedReporter();
    std::filesystem::remove(FFolder.File("out.pdf"));
    reporter.Clear();
    reporter.AddParam("УСЛОВИЯ_ОТБОРА", selection);
    reporter.AddParam("ТМВ", Options.TMVName);
    TReportData data;
    data.Mode = 1;
    TReportResult result;
    reporter.MakeReport(index, data, result);
    EXPECT_TRUE(result.Ok) << (Prompts.empty() ? std::string() : platform::Cp1251ToUtf8(Prompts.back()));
    std::string squeezed;
    for (char c : PdfText())
      if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
    return squeezed;
  }

  std::unique_ptr<QMenu> ShippedMenu;
  std::unique_ptr<TReporter> FShipped;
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
        "Р-22, 60 км, (код 7): вред 0 руб.", "Итого к оплате: 12345.67 руб. (двенадцать тысяч триста сорок пять рублей шестьдесят семь копеек)", "Реквизиты для оплаты: УФК по г. Москве, р/с 40101810"})
    EXPECT_NE(pdf.find(text), std::string::npos) << platform::Cp1251ToUtf8(text) << "\n" << platform::Cp1251ToUtf8(pdf);
}

// The report templates a fresh post ships, listed from the post folder the build lays out and
// printed over saved records as the journal window prints them: the weighing act shows each
// record's plates, measured and considered weights and its calculation; the list of records
// shows one line per record.
TEST_F(TDocumentPrintTest, TheShippedActAndListPrintSavedRecords) {
  const int first = Insert(5, 1,
                           "automobile_id = 1, trailer_id = 2, condition_id = 10, route_id = 1, cargo_id = 1, "
                           "driver_id = 1, compensation = 12345.67, vtype = 'S11H111'");
  StoreCalculation(first, TwoPartCalculation(5));
  const int second = Insert(2, 0, "automobile_id = 3, condition_id = 10, compensation = 0, vtype = 'A11'");
  TCalculation light;
  light.AxleWeight = {6.0, 10.5};
  light.TotalWeight = 16.5;
  StoreCalculation(second, light);
  const int third = Insert(2, 0, "condition_id = 0, compensation = 0, vtype = ''");
  // An overloaded semitrailer train without a route: no permissible values, no trailer's model,
  // a post without scales.
  FDb.Execute("INSERT INTO condition (id) VALUES (78)");
  const int fourth = Insert(5, 1, "automobile_id = 1, condition_id = 78, compensation = 0, vtype = 'S2H3', violation_id = 3");
  TCalculation unrouted;
  unrouted.AxleWeight = {7.0, 11.5, 11.5, 10.0, 10.0};
  unrouted.TotalWeight = 50.0;
  StoreCalculation(fourth, unrouted);
  FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES (" + std::to_string(first) + "), (" + std::to_string(second) +
              "), (" + std::to_string(third) + "), (" + std::to_string(fourth) + ")");

  ShippedReporter();
  std::vector<std::string> captions;
  for (QAction* item : ShippedMenu->actions()) captions.push_back(platform::FromQString(item->text()));
  ASSERT_EQ(captions, (std::vector<std::string>{"Список записей за период", "Акт взвешивания"}));
  auto print = [&](int index) { return PrintShipped(index, "с 01.12.2025 по 31.12.2025"); };
  auto expectTexts = [](const std::string& pdf, const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
      EXPECT_NE(pdf.find(t), std::string::npos) << platform::Cp1251ToUtf8(t) << "\n" << platform::Cp1251ToUtf8(pdf);
  };

  const std::string act = print(1);
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"))  // the acts to look at
    std::filesystem::copy_file(FFolder.File("out.pdf"), std::string(dir) + "/weighing-acts.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  const std::string firstPage = act.substr(0, act.find('\f'));
  expectTexts(firstPage,
              {"АКТ № " + std::to_string(first), "результатов взвешивания транспортного средства", "ППВК \"Южный\"",
               "а/д М-4 «Дон», 45 км", "А123ВС77", "SCANIA R 420 LA", "ТОНАР SPR-24 АВ1234 77", "S11H111, 5",
               "динамический", "щебень", "Иванов Иван Иванович", "М-4 до Каширы, 11,5 тс", "№ 1234",
               // axle 2: measured, error, considered, limit, over in tonnes and per cent
               "2 8.100 0.060 8.250 8.000 0.500 6.25",
               // axle 3: no overload
               "3 8.200 0.070 8.500 8.000 — —",
               // the last axle, and right below it the total mass's own figures (the measured
               // total, its tolerance, the counted mass), which are no sums of the columns
               "5 8.400 0.090 9.000 8.000 — —\nполная\n 41.000 0.150 99.000 40.000 2.500 6.25\n масса",
               "Результат расчёта", "превышение 2.500 т (6.25 %)", "Размер вреда на участке «М-4 до Каширы»: 3456.78 руб.",
               "Сумма к возмещению: 12345.67 руб.", "двенадцать тысяч триста сорок пять рублей"});
  EXPECT_EQ(firstPage.find("Axle"), std::string::npos);
  EXPECT_EQ(firstPage.find("\n6 "), std::string::npos) << "no row past the record's five axles";
  const std::string secondPage = act.substr(act.find('\f') + 1);
  expectTexts(secondPage, {"АКТ № " + std::to_string(second), "Е555КХ50", "6.000", "10.500", "16.500"});
  EXPECT_EQ(secondPage.find("ТОНАР"), std::string::npos) << "the second record's act shows nothing of the first";
  // A record without post, route, trailer or sum: its empty requisites leave no stray
  // separators behind ("Весы: № , свидетельство о поверке  от", "Участок дороги: ,"); with no
  // permissible loads its harm and sum were never calculated, and the act says so instead of
  // printing 0.00.
  std::vector<std::string> pages;
  for (std::size_t at = 0; at < act.size();) {
    const std::size_t end = std::min(act.find('\f', at), act.size());
    pages.push_back(act.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(pages.size(), 4u);
  const std::string lastPage = pages[2];
  expectTexts(lastPage, {"АКТ № " + std::to_string(third), "Весы:", "Участок дороги:",
                         "Размер вреда: не определён (допустимые нагрузки не заданы)",
                         "Сумма к возмещению: не определена", "одиночное ТС", "Прицеп: нет",
                         "Расчёт не выполнен: не выбрана модель автомобиля, не задано расстояние между осями 1 и 2, "
                         "не выбран маршрут\n",
                         "Характер нарушения: не указан"});
  for (const char* stray : {"№ ,", " от\n", "«»", ", одиночное", "копеек", ": ,", "поверке \n", ", \n", "()", "0.00 руб."})
    EXPECT_EQ(lastPage.find(stray), std::string::npos) << platform::Cp1251ToUtf8(stray) << "\n" << platform::Cp1251ToUtf8(lastPage);

  // Without permissible values the excess, the harm and the sum are not known either; the type
  // code makes it a road train, whose trailer is not in the record.
  const std::string unroutedPage = pages[3];
  expectTexts(unroutedPage, {"АКТ № " + std::to_string(fourth), "S2H3, 5", "тягач", "допустимая не задана",
                             "превышение не определено", "Размер вреда: не определён", "Сумма к возмещению: не определена",
                             "Прицеп: не определён", "Характер нарушения: Превышение общей массы и осевой нагрузки"});
  for (const char* wrong : {"превышение нет", "одиночное", "поверке", "№ ,", "0.00 руб.", "Характер нарушения: \n"})
    EXPECT_EQ(unroutedPage.find(wrong), std::string::npos) << platform::Cp1251ToUtf8(wrong) << "\n"
                                                           << platform::Cp1251ToUtf8(unroutedPage);
  EXPECT_EQ(lastPage.find("поверке"), std::string::npos) << "a record without a post has no scales' certificate";

  // The post's name as a fresh post has it, brackets and all.
  const std::string name = Options.TMVName;
  Options.TMVName = "<Наименование ППВК>";
  const std::string unnamed = print(1);
  Options.TMVName = name;
  EXPECT_NE(unnamed.find("\n <Наименование ППВК>\n"), std::string::npos) << platform::Cp1251ToUtf8(unnamed.substr(0, 300));

  // The list: one line per record. Its mass is the counted one, and says so; where no permissible
  // loads are known the excess and the harm were never calculated, and the list says so, as the
  // act does, instead of printing "-" and 0.00.
  const std::string list = print(0);
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"))  // the list to look at
    std::filesystem::copy_file(FFolder.File("out.pdf"), std::string(dir) + "/records-list.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  expectTexts(list, {"Список записей журнала", "с 01.12.2025 по 31.12.2025", "гос. номер", "вред, руб.", "учтённая",
                     "масса, т", "страница 1"});
  const auto row = [&list](const std::string& start) {
    const std::size_t at = list.find(start);
    return at == std::string::npos ? std::string() : list.substr(at, list.find('\n', at) - at);
  };
  const struct {
    std::string Start, End;   // a line's text from its plate, and how it ends
  } rows[] = {{"А123ВС77, прицеп АВ1234 77", "99.000 6.25 12345.67"},
              {"Е555КХ50", "16.500 не определено не определён"},
              {"A123BC77 2 ", "40.000 не определено не определён"},
              {"А123ВС77 SCANIA R 420 LA 5 ", "50.000 не определено не определён"}};
  for (const auto& r : rows) {
    const std::string line = row(r.Start);
    EXPECT_TRUE(line.ends_with(r.End)) << platform::Cp1251ToUtf8(line) << "\n" << platform::Cp1251ToUtf8(list);
  }
  EXPECT_EQ(list.find("0.00\n"), std::string::npos) << platform::Cp1251ToUtf8(list);
  // The longest texts of their columns keep clear of the frames of their cells on both sides, and
  // so do the longest words of the narrow columns' headers.
  for (const char* word : {"определено", "определён", "КамАЗ-65115", "12:00:00", "прицеп", "12345.67", "учтённая",
                           "осей", "запись"}) {
    const auto [leftGap, rightGap] = GapsToFrames(platform::Cp1251ToUtf8(word));
    EXPECT_GE(leftGap, 6) << platform::Cp1251ToUtf8(word);
    EXPECT_GE(rightGap, 6) << platform::Cp1251ToUtf8(word);
  }
}

// An axle-overloaded vehicle of a live post: its total mass within the limit, axle 2 over it by
// 33.57 %, a harm of 5125 roubles; the post's condition binds the connected scales as its first
// platform's, as the weighing window does. The list shows the excess that made the harm; the act
// names the scales and their verification and reads the sum as a legal document does.
TEST_F(TDocumentPrintTest, TheShippedActAndListOfAnAxleOverloadedVehicle) {
  FDb.Execute("INSERT INTO condition (id, scales, scales1, scales2, location) VALUES (79, NULL, 1, NULL, 1)");
  const int id = Insert(3, 1, "automobile_id = 3, condition_id = 79, route_id = 1, compensation = 5125, vtype = 'A12', "
                              "violation_id = 2");
  TCalculation calc;
  calc.Spacing = {0, 3.4, 1.3};
  calc.AxleWeight = {5.0, 10.6856, 6.0};
  calc.TotalWeight = 21.6856;
  TCalculation::TRoutePart part;
  for (int i = 0; i < 3; ++i) {
    TCalculation::TItem item;
    item.Norm = 10;
    item.Limit = 8;
    if (i == 1) {
      item.Over = 2.6856;
      item.Tariff = 5125;
    }
    part.Axles.push_back(item);
  }
  part.TotalWeight.Norm = 40;
  part.TotalWeight.Limit = 40;
  part.Cost = 5125;
  calc.RouteParts.push_back(part);
  StoreCalculation(id, calc);
  FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES (" + std::to_string(id) + ")");

  auto print = [&](int index) { return PrintShipped(index, "за текущую смену"); };
  const std::string list = print(0);
  const std::size_t at = list.find("Е555КХ50");
  ASSERT_NE(at, std::string::npos) << platform::Cp1251ToUtf8(list);
  const std::string line = list.substr(at, list.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with("21.686 33.57 5125.00")) << platform::Cp1251ToUtf8(line);
  EXPECT_NE(list.find("наибольшее"), std::string::npos) << platform::Cp1251ToUtf8(list);

  const std::string act = print(1);
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"))
    std::filesystem::copy_file(FFolder.File("out.pdf"), std::string(dir) + "/axle-overload-act.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  for (const char* text : {"(пять тысяч сто двадцать пять рублей ноль копеек)",
                           "Весы: № 1234, свидетельство о поверке С-77/2024 от 15.03.2024",
                           "Участок дороги: М-4 до Каширы", "а/д М-4 «Дон», 45 км", "2 ", "33.57"})
    EXPECT_NE(act.find(text), std::string::npos) << platform::Cp1251ToUtf8(text) << "\n" << platform::Cp1251ToUtf8(act);
}

// A truck without a vehicle model on a chosen route and road part: the script only estimates, so
// the record has no limits, excess or harm. The act said «Участок дороги: не выбран» and gave the
// harm no reason; it names the part chosen and says what the calculation lacks.
TEST_F(TDocumentPrintTest, TheActOfATruckWithoutAModelNamesItsRoadPartAndWhatItsCalculationLacks) {
  FDb.Execute("INSERT INTO vehicle (id, model_id, reg_number) VALUES (4, NULL, 'К001КК77');"
              "INSERT INTO route (id, km, name, parts) VALUES (2, 10, 'Трасса 1', "
              "'[{\"Name\":\"km0-10\",\"Km\":10,\"Significance\":1,\"Pavement\":1,\"Roadnorm\":1}]')");
  const int id = Insert(2, 1, "automobile_id = 4, condition_id = 10, route_id = 2, compensation = 0, vtype = 'A11'");
  TCalculation estimate;  // what the script returns without the model: weights, no route parts
  estimate.Spacing = {3.3};
  estimate.AxleWeight = {22.95, 22.95};
  estimate.TotalWeight = 45.9;
  StoreCalculation(id, estimate);
  FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES (" + std::to_string(id) + ")");
  const std::string act = PrintShipped(1, "за текущую смену");
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"))
    std::filesystem::copy_file(FFolder.File("out.pdf"), std::string(dir) + "/act-without-model.pdf",
                               std::filesystem::copy_options::overwrite_existing);
  for (const char* text : {"Маршрут: Трасса 1", "Участок дороги: km0-10",
                           "Размер вреда на участке «km0-10»: не определён", "Расчёт не выполнен: не выбрана модель автомобиля\n"})
    EXPECT_NE(act.find(text), std::string::npos) << platform::Cp1251ToUtf8(text) << "\n" << platform::Cp1251ToUtf8(act);
  EXPECT_EQ(act.find("не выбран\n"), std::string::npos) << platform::Cp1251ToUtf8(act);
  // A post that calculates with a script of its own: what that script lacks is its own rule, so
  // the act says only what is known.
  FCalculator.ScriptMD5 = TMD5Calculator::Hex("the post's own script");
  const std::string ownAct = PrintShipped(1, "за текущую смену");
  EXPECT_NE(ownAct.find("Расчёт не выполнен: скрипт расчёта не дал результата\n"), std::string::npos)
      << platform::Cp1251ToUtf8(ownAct);
  EXPECT_EQ(ownAct.find("не выбрана модель"), std::string::npos) << platform::Cp1251ToUtf8(ownAct);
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
