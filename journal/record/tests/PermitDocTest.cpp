// Permits (JSON round trips, sum flag, validity, protection code against python3's zlib.crc32,
// picture and text) and documents (templates, stored form, printing through the reporter
// stand-in with counters, numbering and locking).
#include <QImage>
#include <QPainter>

#include "core/Crc32.h"
#include "core/StringTools.h"
#include "journal/reports/IReporter.h"
#include "journal/record/tests/JournalFixture.h"

namespace {

// A parse failure fails the test but still returns the value, which may be empty.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << text;
  return v;
}

// The writer emits one line and leaves non-ASCII text unescaped. jsoncpp writes object members in
// key order, which is why the expected strings are sorted.
std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

using TPermitTest = TJournalFixture;

// An axle array longer than the axle count is cut to the rows, and a shorter one is padded with
// 0.0. A zero trip number or curb weight is not written, a curb weight of 12.5 is written as 12,
// and Issuer is dropped. Kind is written as 0 when absent, except for an empty input, which stays
// empty.
TEST_F(TPermitTest, JsonRoundTrips) {
  struct Case {
    const char* name;
    int axles;
    const char* in;
    const char* out;
  } cases[] = {
      {"longer axle array fills only the rows", 2, R"({"AxleWeight":[6,7,8],"TotalWeight":13,"Kind":1})",
       R"({"AxleWeight":[6.0,7.0],"Kind":1,"TotalWeight":13.0})"},
      {"shorter axle array leaves zeros", 3, R"({"AxleWeight":[6],"TotalWeight":20,"Kind":2})",
       R"({"AxleWeight":[6.0,0.0,0.0],"Kind":2,"TotalWeight":20.0})"},
      {"trips and curb weights drop their fraction, zero is not written", 1,
       R"({"AxleWeight":[5],"TotalWeight":5,"TripNumber":0,"AutomobileCurbWeight":12.5,"TrailerCurbWeight":0,"Issuer":"x"})",
       R"({"AutomobileCurbWeight":12,"AxleWeight":[5.0],"Kind":0,"TotalWeight":5.0})"},
      {"dates, number and code", 1,
       R"({"AxleWeight":[5],"TotalWeight":5,"Sn":"17","Code":"99","BeginDate":"2015-03-05","EndDate":"2015-04-05","TripNumber":3})",
       R"({"AxleWeight":[5.0],"BeginDate":"2015-03-05","Code":"99","EndDate":"2015-04-05","Kind":0,"Sn":"17","TotalWeight":5.0,"TripNumber":3})"},
      {"empty object is a permit without data", 2, R"({})", R"({})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEPermit p;
    // The axle count is set before LoadJson, so it fixes the number of rows the JSON fills.
    p.SetAxleCount(c.axles);
    p.LoadJson(Parse(c.in));
    Json::Value out;
    ASSERT_TRUE(p.SaveJson(out));
    EXPECT_EQ(Compact(out), c.out);
  }
}

// A string where a number belongs must throw rather than load.
TEST_F(TPermitTest, WrongMemberTypeRaisesTheRowReadersError) {
  TDEPermit p;
  p.SetAxleCount(1);
  EXPECT_THROW(p.LoadJson(Parse(R"({"TotalWeight":"heavy"})")), std::exception);
}

// 6 + 7 = 13 matches the total, so the sum flag goes on. Then setting axle 0 to 9 recomputes the
// total as 9 + 7 = 16, and a stored total of 20 turns the flag off.
TEST_F(TPermitTest, SumFlagFollowsTheAxlesAndDrivesTheGrossWeight) {
  TDEPermit p;
  p.SetAxleCount(2);
  p.LoadJson(Parse(R"({"AxleWeight":[6,7],"TotalWeight":13})"));
  EXPECT_TRUE(p.SumFlag.Value);
  p.AxleWeights[0]->SetValue(9);
  EXPECT_DOUBLE_EQ(p.TotalWeight.Value, 16);
  p.LoadJson(Parse(R"({"AxleWeight":[6,7],"TotalWeight":20})"));
  EXPECT_FALSE(p.SumFlag.Value);
  EXPECT_EQ(p.AxleWeights[1]->Caption, "2-я ось, т");
}

// Equal begin and end dates mark both fields invalid; an end date one day later clears the mark on
// the begin date.
TEST_F(TPermitTest, ValidityStartMustComeBeforeTheEnd) {
  TDEPermit p;
  p.BeginDate.SetValue(EncodeDate(2015, 3, 5));
  p.EndDate.SetValue(EncodeDate(2015, 3, 5));
  EXPECT_TRUE(p.BeginDate.Invalid);
  EXPECT_TRUE(p.EndDate.Invalid);
  p.EndDate.SetValue(EncodeDate(2015, 3, 6));
  EXPECT_FALSE(p.BeginDate.Invalid);
}

// The expected text joins 5, 3 (3.7 without its fraction), the number AB-17, the begin, end and
// issue dates as yyyymmdd, and the rlk.ini key k3y. ExpectedCode must equal python3's decimal
// zlib.crc32 of the same bytes.
TEST_F(TPermitTest, ProtectionCodeIsZlibCrc32OfTheDataAndTheKey) {
  TDEPermit p;
  p.SetAxleCount(5);
  p.TripNumber.SetValue(3.7);
  p.Sn.SetValue("AB-17");
  p.BeginDate.SetValue(EncodeDate(2015, 3, 5));
  p.EndDate.SetValue(EncodeDate(2015, 4, 5));
  p.IssueDate.SetValue(EncodeDate(2015, 3, 1));
  EXPECT_EQ(p.CodeText("k3y"), "53AB-17201503052015040520150301k3y");
  const std::string python =
      RunTool("python3 -c \"import zlib; print(zlib.crc32(b'53AB-17201503052015040520150301k3y'))\"");
  EXPECT_EQ(p.ExpectedCode, python);
  // For role 2, each change of Sn recomputes the code, and the issued permit fills Code itself. A
  // key in config.ini takes precedence over rlk.ini, and with both keys empty no code is expected.
  p.SetRole(2);
  p.Sn.SetValue("AB-18");
  EXPECT_EQ(p.Code.Value, p.ExpectedCode) << "the permit to be issued carries its code";
  ConfigIni->WriteString("config", "CodeKey", "inst4ll");
  p.Sn.SetValue("AB-20");
  EXPECT_EQ(p.ExpectedCode, std::to_string(Crc32(p.CodeText("inst4ll").data(), p.CodeText("inst4ll").size())))
      << "the installed key in config.ini comes first";
  ConfigIni->WriteString("config", "CodeKey", "");
  IniFile->WriteString("config", "CodeKey", "");
  p.Sn.SetValue("AB-19");
  EXPECT_TRUE(p.ExpectedCode.empty()) << "no key configured, no code";
}

// The Permit/Code switch in config.ini makes the Code field visible. The band from y 60 to 79 and
// x 10 to 299 is scanned for strong red or strong green pixels: a wrong code must paint red only,
// a right one green only. Pixel (5,5) checks the background.
TEST_F(TPermitTest, PictureTellsWhetherTheTypedCodeIsCorrect) {
  ConfigIni->WriteBool("Permit/Code", "Enabled", true);
  struct Case {
    const char* name;
    bool correct;
  } cases[] = {{"wrong code", false}, {"right code", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEPermit p;
    EXPECT_TRUE(p.Code.Visible);
    p.Sn.SetValue("17");
    p.Code.SetValue(c.correct ? p.ExpectedCode : "12345");
    QImage image(400, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    p.Paint(painter, QRect(0, 0, 400, 100));
    painter.end();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(239, 239, 232));
    int red = 0, green = 0;
    for (int y = 60; y < 80; ++y)
      for (int x = 10; x < 300; ++x) {
        const QColor px = image.pixelColor(x, y);
        red += px.red() > 200 && px.green() < 80;
        green += px.green() > 100 && px.red() < 80;
      }
    EXPECT_EQ(red > 0, !c.correct);
    EXPECT_EQ(green > 0, c.correct);
  }
  TDEPermit issued;
  issued.SetRole(2);
  EXPECT_FALSE(issued.Code.Visible);
  EXPECT_TRUE(issued.AutomobileCurbWeight.Visible);
}

// An empty permit has empty text; with a number and an issue date, the text gives the date as
// dd.mm.yyyy.
TEST_F(TPermitTest, Text) {
  TDEPermit p;
  EXPECT_EQ(p.GetText(), "");
  p.Sn.SetValue("17");
  p.IssueDate.SetValue(EncodeDate(2015, 3, 5));
  EXPECT_EQ(p.GetText(), "№ 17 от 05.03.2015");
}

// A reporter for the tests: answers every document with the configured outcome and remembers
// the requests; the record needs nothing else of it.
class TFakeReporter : public IReporter {
 public:
  // Setting Print to false makes a print request come back unprinted, as when printing is
  // cancelled.
  bool Print = true;
  std::vector<std::pair<int, int>> Calls;  // code, mode
  // Mode 1 is printing; the preview test expects mode 0. Only a printing request with Print on
  // reports Printed.
  void MakeDocument(int code, TReportData& data, TReportResult& result) override {
    Calls.push_back({code, data.Mode});
    result.Ok = true;
    result.Printed = Print && data.Mode == 1;
  }
  // The record uses none of these members, so they do nothing.
  void Clear() override {}
  void AddParam(const std::string&, const Report::TValue&) override {}
  void SetParam(const std::string&, const Report::TValue&) override {}
  bool GetParam(const std::string&, Report::TValue&) override { return false; }
  void DeleteParam(const std::string&) override {}
  void Make(TReportData&, TReportResult&) override {}
  void MakeReport(int, TReportData&, TReportResult&) override {}
  void FillReportsMenu(QMenu*, TReportMenuHandler) override {}
  void GetTemplateCaption(const std::string&, std::string&) override {}
};

class TDocTest : public TJournalFixture {
 protected:
  // The base SetUp runs first because it creates ConfigIni and FContext. Templates 8 (report=1)
  // and 9 (empty file) are not expected among the document groups.
  void SetUp() override {
    TJournalFixture::SetUp();
    ConfigIni->SetText(
        "[DocTemplate.5]\nfile=p.frf\nsn=1\ndate=1\nprint=1\npreview=1\n"
        "[DocTemplate.7]\nfile=a.frf\ncaption=Акт\nexpanded=1\n"
        "[DocTemplate.8]\nfile=r.frf\nreport=1\n[DocTemplate.9]\nfile=\n");
    FContext.Reporter = &FReporter;
  }
  TFakeReporter FReporter;
};

// Only templates 5 and 7 become documents. Template 5 has no caption, so it gets a default one; it
// shows the number field but hides payment. Template 7 takes its caption and starts expanded.
TEST_F(TDocTest, TemplatesBecomeDocumentGroups) {
  TDEJournal j;
  ASSERT_EQ(j.Docs.size(), 2u);
  EXPECT_EQ(j.Docs[0]->Group.Caption, "документ 5");
  EXPECT_TRUE(j.Docs[0]->Sn.Visible);
  EXPECT_FALSE(j.Docs[0]->Payment.Visible);
  EXPECT_EQ(j.Docs[1]->Group.Caption, "Акт");
  EXPECT_TRUE(j.Docs[1]->Group.Expanded);
  ASSERT_EQ(j.PrintNode.Children.size(), 2u);
}

// IssueDate is absent from the JSON and stays null, and a printed document's number is disabled. A
// second ToJson into the same value must drop Printed once it is false.
TEST_F(TDocTest, StoredForm) {
  TDEDoc d;
  d.SetTemplate(5);
  d.FromJson(Parse(R"({"Type":5,"Sn":"A-12","Payment":300.5,"Printed":true})"));
  EXPECT_TRUE(d.IssueDate.IsNull);
  EXPECT_FALSE(d.Sn.Enabled);
  Json::Value out;
  d.ToJson(out);
  EXPECT_EQ(Compact(out), R"({"Payment":300.5,"Printed":true,"Sn":"A-12","Type":5})");
  d.Printed = false;
  d.ToJson(out);
  EXPECT_FALSE(out.isMember("Printed"));
}

// The doc.5 counter starts at 41. A preview uses mode 0 and must change neither the row nor slog.
// A print with an empty number takes 41 and sets a date. It writes 42 to rlk.ini at once, logs one
// event, and locks the record as type 4, while the print action and the route parts stay enabled.
TEST_F(TDocTest, PrintingNumbersCountsLocksAndStoresTheDocuments) {
  const int id = InsertWeighed();
  IniFile->WriteInteger("DocCounters", "doc.5", 41);
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  TDEDoc& protocol = *j.Docs[0];
  const int events = Count("slog");
  protocol.Preview.Execute();
  ASSERT_EQ(FReporter.Calls.size(), 1u);
  EXPECT_EQ(FReporter.Calls[0], std::make_pair(5, 0)) << "the template code, in preview mode";
  EXPECT_EQ(Sql("SELECT type, docs IS NULL FROM journal"), "3|1") << "a preview changes nothing";
  EXPECT_EQ(Count("slog"), events);
  protocol.Sn.SetValue("");
  protocol.IssueDate.Clear();
  protocol.Print.Execute();
  EXPECT_EQ(protocol.Sn.Value, "41");
  EXPECT_FALSE(protocol.IssueDate.IsNull);
  EXPECT_EQ(Count("slog"), events + 1) << "the print is in the event log";
  EXPECT_EQ(IniFile->ReadInteger("DocCounters", "doc.5", 0), 42);
  EXPECT_EQ(TIniFile(Options.IniFile).ReadInteger("DocCounters", "doc.5", 0), 42) << "saved at once";
  EXPECT_EQ(j.Type, 4);
  EXPECT_FALSE(j.Editable);
  EXPECT_FALSE(j.Comments.Enabled);
  EXPECT_TRUE(protocol.Print.Enabled);
  EXPECT_TRUE(j.RoutePartList.Enabled);
  EXPECT_EQ(Sql("SELECT type, json_extract(docs, '$[0].Sn'), json_extract(docs, '$[0].Printed') FROM journal"),
            "4|41|1");

  // The document already has its number, so the counter is left alone.
  protocol.Print.Execute();
  EXPECT_EQ(IniFile->ReadInteger("DocCounters", "doc.5", 0), 42) << "a second print keeps the counter";

  // A further document of a documented, locked record still reaches the table at once.
  TDEDoc& act = *j.Docs[1];
  // The typed number N 125 b moves the doc.7 counter to 126, one past the 125 it contains.
  act.Sn.SetValue("N 125 b");
  act.Print.Execute();
  EXPECT_EQ(IniFile->ReadInteger("DocCounters", "doc.7", 0), 126);
  EXPECT_EQ(Sql("SELECT json_extract(docs, '$[1].Sn'), json_extract(docs, '$[1].Printed') FROM journal"),
            "N 125 b|1");

  // BlockPrinted was left at its default here; the reload is expected to come back locked, with
  // the act still marked printed.
  TDEJournal back;
  ASSERT_TRUE(back.Load(id));
  EXPECT_FALSE(back.Editable) << "documented with BlockPrinted on";
  EXPECT_TRUE(back.Docs[1]->Printed);
}

// With BlockPrinted off, an unprinted answer leaves type 3. A twenty-digit number caps the counter
// at 2147483647, and the printed record turns to type 4 yet stays editable.
TEST_F(TDocTest, CountersSaturateAndUnprintedRecordsStayEditableWithoutBlockPrinted) {
  IniFile->WriteBool("config", "BlockPrinted", false);
  const int id = InsertWeighed();
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  j.Docs[0]->Sn.SetValue("99999999999999999999");
  FReporter.Print = false;
  j.Docs[0]->Print.Execute();
  EXPECT_EQ(j.Type, 3) << "a cancelled print changes nothing";
  FReporter.Print = true;
  j.Docs[0]->Print.Execute();
  EXPECT_EQ(IniFile->ReadInteger("DocCounters", "doc.5", 0), 2147483647);
  EXPECT_EQ(j.Type, 4);
  EXPECT_TRUE(j.Editable);
}

}  // namespace
