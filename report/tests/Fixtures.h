// Shared test fixtures: a template with every band and object kind, and a variable map
// context for expressions.
#pragma once

#include "report/model/ReportModel.h"
#include "report/script/Expression.h"

#include <map>
#include <string>

namespace Report {

// Only kind, name, geometry and memo are set; every other field keeps the TReportObject default.
inline TReportObject MakeObject(TObjectKind kind, const std::string& name, double left, double top, double width,
                                double height, const std::string& memo = {}) {
  TReportObject o;
  o.Kind = kind;
  o.Name = name;
  o.Left = left;
  o.Top = top;
  o.Width = width;
  o.Height = height;
  o.Memo = memo;
  return o;
}

// Only kind, name, top and height are set; the other band fields keep their defaults.
inline TBand MakeBand(TBandKind kind, const std::string& name, double top, double height) {
  TBand band;
  band.Kind = kind;
  band.Name = name;
  band.Top = top;
  band.Height = height;
  return band;
}

// An event-log-like report: a group per shift, a red-marked row script, page numbers, and a
// summary with every object kind. Data set "rows" gives id, session_id, event_name, damage.
inline TTemplate FullTemplate() {
  TTemplate t;
  // Values gives the filter variable an empty default and ДВАЖДЫ the expression [id] * 2.
  t.Variables = "Все\r\n УСЛОВИЯ_ОТБОРА";
  t.Values.push_back({"УСЛОВИЯ_ОТБОРА", ""});
  t.Values.push_back({"ДВАЖДЫ", "[id] * 2"});
  TPage& page = t.Pages.emplace_back();
  page.Name = "Page1";
  using K = TObjectKind;

  // Band Tops rise in the order the bands are pushed: 0, 70, 100, 130, 160, 190, 220, 250, 600.
  TBand title = MakeBand(TBandKind::ReportTitle, "Title", 0, 60);
  TReportObject head = MakeObject(K::Memo, "TitleMemo", 0, 0, 718, 30, "Журнал событий поста весового контроля");
  head.Font.SizePt = 14;
  head.Font.Style = FontBold;
  head.HAlign = THAlign::Center;
  title.Objects.push_back(head);
  title.Objects.push_back(MakeObject(K::Memo, "Filter", 0, 32, 718, 20, "Отбор: [УСЛОВИЯ_ОТБОРА]"));
  page.Bands.push_back(title);

  TBand pageHeader = MakeBand(TBandKind::PageHeader, "PageHeader", 70, 20);
  TReportObject ph = MakeObject(K::Memo, "PageHeaderMemo", 418, 0, 300, 18, "Весовой контроль");
  ph.HAlign = THAlign::Right;
  ph.Font.SizePt = 8;
  pageHeader.Objects.push_back(ph);
  page.Bands.push_back(pageHeader);

  TBand columns = MakeBand(TBandKind::ColumnHeader, "Columns", 100, 24);
  const char* captions[] = {"№", "событие", "( ! )", "масса"};
  // The columns chain end to end: 0+60 = 60, 60+400 = 460, 460+100 = 560 and 560+158 = 718, the
  // width of the full-line memos.
  double lefts[] = {0, 60, 460, 560}, widths[] = {60, 400, 100, 158};
  for (int i = 0; i < 4; ++i) {
    TReportObject c = MakeObject(K::Memo, "Caption" + std::to_string(i + 1), lefts[i], 0, widths[i], 24, captions[i]);
    c.Frame = FrameAll;
    // 0xC0C0C0 is the value clSilver has in the expression tests.
    c.Fill = 0xC0C0C0;
    c.HAlign = THAlign::Center;
    c.VAlign = TVAlign::Center;
    columns.Objects.push_back(c);
  }
  page.Bands.push_back(columns);

  // The group breaks when [session_id] changes; it is kept together and repeated.
  TBand group = MakeBand(TBandKind::GroupHeader, "Group1", 130, 24);
  group.Condition = "[session_id]";
  group.KeepTogether = true;
  group.Repeat = true;
  TReportObject g = MakeObject(K::Memo, "GroupMemo", 0, 2, 718, 20, "Смена № [session_id]");
  g.Font.Style = FontBold | FontItalic;
  group.Objects.push_back(g);
  page.Bands.push_back(group);

  TBand data = MakeBand(TBandKind::MasterData, "Data", 160, 20);
  data.DataSet = "rows";
  // The data band iterates data set "rows"; its memos sit under the column captions at the same
  // lefts.
  data.Objects.push_back(MakeObject(K::Memo, "IdMemo", 0, 0, 60, 20, "[id]"));
  TReportObject name = MakeObject(K::Memo, "EventMemo", 60, 0, 400, 20, " [event_name]");
  name.AutoHeight = true;
  // EventRows gives event_id 5 on every seventh row, so those rows print red.
  name.Script = "if ([event_id] = 5) or ([event_id] = 15) then Font.Color := clRed else Font.Color := clBlack";
  data.Objects.push_back(name);
  // Damage rows print '!' on a red fill, which the HTML export test looks for; other rows print
  // '+' on white.
  TReportObject mark = MakeObject(K::Memo, "DamageMemo", 460, 0, 100, 20, "[if([damage]=1,'!','+')]");
  mark.HAlign = THAlign::Center;
  mark.Frame = FrameAll;
  mark.Script = "begin\r\n  if [damage] = 1 then Color := clRed else Color := clWhite;\r\nend";
  data.Objects.push_back(mark);
  TReportObject mass = MakeObject(K::Memo, "MassMemo", 560, 0, 130, 20, "[mass]");
  mass.Format = "#,##0.00";
  mass.HAlign = THAlign::Right;
  data.Objects.push_back(mass);
  // The check box's memo is a condition evaluated per row.
  data.Objects.push_back(MakeObject(K::CheckBox, "Checked", 698, 2, 16, 16, "[damage] = 1"));
  page.Bands.push_back(data);

  TBand groupFooter = MakeBand(TBandKind::GroupFooter, "GroupFooter1", 190, 20);
  // The footer is tied to its header by the name Group1.
  groupFooter.Group = "Group1";
  groupFooter.Objects.push_back(MakeObject(K::Memo, "GroupEnd", 0, 0, 718, 20, "Конец смены [session_id]"));
  // A height-0 line is a horizontal rule at Top 19, drawn 2 wide.
  TReportObject rule = MakeObject(K::Line, "GroupLine", 0, 19, 718, 0);
  rule.FrameWidth = 2;
  groupFooter.Objects.push_back(rule);
  page.Bands.push_back(groupFooter);

  TBand masterFooter = MakeBand(TBandKind::MasterFooter, "DataEnd", 220, 20);
  masterFooter.Objects.push_back(MakeObject(K::Memo, "DataEndMemo", 0, 0, 718, 20, "Конец списка"));
  page.Bands.push_back(masterFooter);

  // Height 330 holds the lowest object, the chart, which ends at 210 + 110 = 320.
  TBand summary = MakeBand(TBandKind::ReportSummary, "Summary", 250, 330);
  TReportObject legend = MakeObject(K::Memo, "Legend", 0, 0, 718, 40,
                                    "( ! ) - целостность данных записи\r\n     ! на красном фоне обозначает поврежденную запись");
  summary.Objects.push_back(legend);
  TReportObject code = MakeObject(K::BarCode, "Barcode1", 0, 50, 240, 80, "'RLK-' + Str([LINE#])");
  summary.Objects.push_back(code);
  TReportObject qr = MakeObject(K::BarCode, "QrCode1", 260, 50, 100, 100, "'Смена ' + '42'");
  qr.BarCode = TBarCodeKind::QrCode;
  qr.ShowText = false;
  summary.Objects.push_back(qr);
  TReportObject ean = MakeObject(K::BarCode, "Ean1", 380, 50, 160, 80, "'460123456789'");
  ean.BarCode = TBarCodeKind::Ean13;
  summary.Objects.push_back(ean);
  // The picture's memo is the name asked of GetPicture, which TRowSource answers only for this
  // name.
  TReportObject photo = MakeObject(K::Picture, "Photo", 560, 50, 120, 90, "ФОТО_А");
  photo.Frame = FrameAll;
  summary.Objects.push_back(photo);
  TReportObject rect = MakeObject(K::Shape, "Rect1", 0, 160, 80, 40);
  rect.Fill = 0xFF0000;
  summary.Objects.push_back(rect);
  TReportObject round = MakeObject(K::Shape, "Round1", 100, 160, 80, 40);
  round.Shape = TShapeKind::RoundRect;
  round.Fill = 0x00FF00;
  summary.Objects.push_back(round);
  TReportObject ellipse = MakeObject(K::Shape, "Ellipse1", 200, 160, 80, 40);
  ellipse.Shape = TShapeKind::Ellipse;
  ellipse.Fill = 0x00FFFF;
  summary.Objects.push_back(ellipse);
  // The rich text holds a variable inside markup, so the markup given as data must come out
  // escaped.
  summary.Objects.push_back(MakeObject(K::RichText, "Rich1", 300, 160, 400, 40, "<b>Жирный</b> и <i>[УСЛОВИЯ_ОТБОРА]</i>"));
  TReportObject chart = MakeObject(K::Chart, "Chart1", 0, 210, 400, 110);
  chart.ValueExpr = "[mass]";
  chart.LabelExpr = "[id]";
  chart.Frame = FrameAll;
  summary.Objects.push_back(chart);
  page.Bands.push_back(summary);

  TBand footer = MakeBand(TBandKind::PageFooter, "Footer", 600, 24);
  TReportObject pages = MakeObject(K::Memo, "PageNumber", 0, 2, 718, 20, "Страница [PAGE#] из [TOTALPAGES]");
  pages.HAlign = THAlign::Center;
  footer.Objects.push_back(pages);
  page.Bands.push_back(footer);

  // A hidden object placed on the page, not in a band, at -1000; its memo holds a JSON text of
  // template properties.
  TReportObject properties = MakeObject(K::Memo, "$TEMPLATE_PROPERTIES", -1000, -1000, 10, 10,
                                        "{\"Caption\":\"Журнал событий\",\"DataSource\":2}");
  properties.Visible = false;
  properties.Fill = 0xFF00FF;
  page.Objects.push_back(properties);
  return t;
}

// Variables from a map; functions answered: DOUBLE(x) and CURRENCYSTR(name, 'format').
class TMapContext : public IExprContext {
 public:
  std::map<std::string, TValue> Variables;
  std::map<std::string, TValue> Properties;

  // Unknown names return false; the expression tests expect such variables to evaluate as unset.
  bool GetVariable(const std::string& name, TValue& out) override {
    auto it = Variables.find(name);
    if (it == Variables.end()) return false;
    out = it->second;
    return true;
  }
  bool GetProperty(const std::string& name, TValue& out) override {
    auto it = Properties.find(name);
    if (it == Properties.end()) return false;
    out = it->second;
    return true;
  }
  bool SetProperty(const std::string& name, const TValue& value) override {
    // Only names already present can be set; this refusal is where scripts' "cannot assign" errors
    // come from.
    if (!Properties.count(name)) return false;
    Properties[name] = value;
    return true;
  }
  bool CallFunction(const std::string& name, const std::vector<std::string>& texts, const std::vector<TValue>& args,
                    TValue& out) override {
    // DOUBLE returns its first argument's number times 2. ARGTEXT returns its first argument's
    // source text, so argtext( [a] + 1 ) gives "[a] + 1". at() throws when the argument is
    // missing, and any other name returns false.
    if (name == "DOUBLE") return out = args.at(0).ToNumber() * 2, true;
    if (name == "ARGTEXT") return out = texts.at(0), true;
    return false;
  }
};

}  // namespace Report

#include "report/layout/ReportBuilder.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>

namespace Report {

// A data set of rows for the callbacks, plus report-wide variables.
struct TRowSource {
  // At is one cursor shared by every data set name, and FirstCalls counts rewinds.
  std::vector<std::map<std::string, TValue>> Rows;
  std::map<std::string, TValue> Globals;
  std::size_t At = 0;
  int FirstCalls = 0;

  TReportCallbacks Callbacks() {
    TReportCallbacks c;
    c.GetVariable = [this](const std::string& name, TValue& out) {
      // A row value hides a global of the same name; past the last row only globals answer.
      if (At < Rows.size()) {
        auto it = Rows[At].find(name);
        if (it != Rows[At].end()) return out = it->second, true;
      }
      auto it = Globals.find(name);
      if (it == Globals.end()) return false;
      out = it->second;
      return true;
    };
    // First resets the cursor for any data set name and counts the call.
    c.First = [this](const std::string&) { At = 0, ++FirstCalls; };
    c.Next = [this](const std::string&) { ++At; };
    c.Eof = [this](const std::string&) { return At >= Rows.size(); };
    // Only the name ФОТО_А gives a picture, a 40×30 green image; other names return false.
    c.GetPicture = [](const std::string& name, QImage& picture) {
      if (name != "ФОТО_А") return false;
      picture = QImage(40, 30, QImage::Format_RGB32);
      picture.fill(QColor(0, 128, 0));
      return true;
    };
    return c;
  }
};

// Event-log rows: sessions of `perSession` rows; event 5 on every seventh row, damage on every tenth.
inline TRowSource EventRows(int sessions, int perSession) {
  // Ids run on across sessions: with 2 sessions of 30, session 2 starts at id 31. Event 5 falls on
  // ids 7, 14, … and damage on 10, 20, …. Mass is 1000 + id × 12.5, so id 1 weighs 1012.5.
  TRowSource source;
  int id = 0;
  for (int s = 1; s <= sessions; ++s)
    for (int i = 0; i < perSession; ++i) {
      ++id;
      source.Rows.push_back({{"id", id},
                             {"session_id", s},
                             {"event_id", id % 7 == 0 ? 5 : 1},
                             {"event_name", id % 7 == 0 ? "Перегруз оси" : "Взвешивание"},
                             {"damage", id % 10 == 0 ? 1 : 0},
                             {"mass", 1000.0 + id * 12.5}});
    }
  // A default filter text that a test may overwrite.
  source.Globals["УСЛОВИЯ_ОТБОРА"] = "за март";
  return source;
}

// One offscreen application for the whole test program (widgets need a QApplication).
inline void EnsureApplication() {
  // argc and argv are static because QApplication keeps references to them for its whole life. The
  // application is never deleted and lasts the whole process.
  static int argc = 1;
  static char name[] = "report_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// The first item of that object (and text, when given) on a page.
inline const TDrawItem* FindItem(const TPreparedReport& report, std::size_t page, const std::string& name,
                                 const std::string& text) {
  // at() throws for a page index out of range; an empty text matches any item of that name.
  for (const TDrawItem& item : report.Pages.at(page).Items)
    if (report.NameOf(item) == name && (text.empty() || item.Text == text)) return &item;
  return nullptr;
}

// Runs a tool of the system (poppler, zbar) and returns its standard output; fails the test
// when it cannot be run.
inline std::string RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A timeout after 60 s or a crash returns "<program failed>", which no expected output equals. A
  // normal exit with a non-zero code still returns its output.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return "<" + program.toStdString() + " failed>";
  return process.readAllStandardOutput().toStdString();
}

}  // namespace Report
