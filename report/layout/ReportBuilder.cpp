// The band layout. For each design page:
//   first page: ReportTitle, PageHeader, ColumnHeader; then every MasterData band over its
//   data set (GroupHeader/GroupFooter around the first one's rows), MasterFooter,
//   ReportSummary; PageFooter at the foot of every page.
// A band is rendered into an instance (its items and its stretched height) before it is
// placed; an instance that does not fit below the current position starts a new page,
// unless the page holds no data yet (a band taller than a page is printed and clipped).
// Page states: CLOSED -> OPEN [StartPage] -> CLOSED [EndPage: footer, sink, progress].
// Group footers print with the values of their group's last row: they are rendered before
// the data set moves on and placed only when the next row starts another group (or at eof).
#include "report/layout/ReportBuilder.h"

#include "core/DateTime.h"
#include "platform/Text1251.h"
#include "report/layout/ObjectRenderer.h"
#include "report/script/Expression.h"

#include <algorithm>
#include <map>
#include <optional>

namespace Report {
namespace {

// A band rendered but not yet placed; Height is the band's design height or, for a stretching
// band, its lowest visible object bottom when that is lower.
struct TBandInstance {
  double Height = 0;
  std::vector<TDrawItem> Items;  // y relative to the band's top
};

class TBuilder : public IExprContext {
 public:
  // FRenderer receives references to FOutput and to this builder as its expression context;
  // FOutput is declared before FRenderer, so it is built first.
  TBuilder(const TTemplate& report, const TReportCallbacks& callbacks, TPageSink sink, const TPrepareLimits& limits,
           int totalPages)
      : FReport(report),
        FCallbacks(callbacks),
        FSink(std::move(sink)),
        FLimits(limits),
        FTotalPages(totalPages),
        FRenderer(FOutput, *this, callbacks.GetPicture) {}

  TPreparedReport Run() {
    for (const TPage& page : FReport.Pages) RunPage(page);
    return std::move(FOutput);
  }
  // The number of the last page started, which after Run is the number of pages laid out; the
  // counting pass of PrepareReport reads it.
  int PageCount() const { return FPageNumber; }

  bool GetVariable(const std::string& name, TValue& out) override;
  bool CallFunction(const std::string& upperName, const std::vector<std::string>& argTexts,
                    const std::vector<TValue>& args, TValue& out) override {
    // Unanswered, so false, when the caller gave no UserFunction.
    return FCallbacks.UserFunction && FCallbacks.UserFunction(upperName, argTexts, args, out);
  }

 private:
  // Returns the first band of that kind on the current design page; any later band of the same
  // kind is not used here.
  const TBand* FindBand(TBandKind kind) const {
    for (const TBand& band : FDesign->Bands)
      if (band.Kind == kind) return &band;
    return nullptr;
  }

  void RunPage(const TPage& page);
  std::size_t RunData(const TBand& data, bool withGroups);  // returns its rows
  bool PlaceGroupHeaders(std::size_t changed, std::size_t nGroups, const TBand& data);
  std::vector<TValue> GroupKeys();
  TBandInstance RenderBand(const TBand& band);
  void Place(TBandInstance instance, const TBand& band, bool isContent = true);
  void PlaceTogether(TBandInstance first, const TBand& firstBand, TBandInstance second, const TBand& secondBand);
  void StartPage();
  void EndPage();

  const TTemplate& FReport;
  const TReportCallbacks& FCallbacks;
  TPageSink FSink;
  const TPrepareLimits& FLimits;
  const int FTotalPages;
  TPreparedReport FOutput;
  TObjectRenderer FRenderer;
  // Parsed template values by name, filled on first use so each expression is parsed once per
  // builder.
  std::map<std::string, std::optional<TExpression>> FValueExpressions;
  std::map<const TBand*, TExpression> FConditions;
  // Nesting depth of template values being evaluated; a chain deeper than 16 is reported as a
  // value that refers to itself.
  int FValueDepth = 0;

  const TPage* FDesign = nullptr;
  std::vector<const TBand*> FGroups, FFooters;  // footers by group, null when a group has none
  std::vector<const TReportObject*> FCharts;
  std::vector<const TBand*> FOpenGroups;  // headers printed for the current row, outer first
  TPreparedPage FPage;
  // FHasContent is set only by content bands: title, headers and repeated group headers do not
  // count, so a page holding only those never pushes a band onto a new page.
  bool FPageOpen = false, FFirstOfDesign = false, FHasContent = false;
  // FY is the top of the next band; FBottom is the lowest y content may reach, leaving room for
  // the page footer.
  double FY = 0, FBottom = 0;
  int FPageNumber = 0;
  // 1-based row number within the current data band, read as LINE#.
  std::int64_t FLine = 0;
};

// Lookup order: PAGE#, TOTALPAGES and LINE# first, then the caller, then DATE and TIME, then the
// template's own values. Built-in names match case-insensitively. In the counting pass TOTALPAGES
// reads 0.
bool TBuilder::GetVariable(const std::string& name, TValue& out) {
  const std::string upper = platform::UpperCase1251(name);
  if (upper == "PAGE#") return out = FPageNumber, true;
  if (upper == "TOTALPAGES") return out = FTotalPages, true;
  if (upper == "LINE#") return out = FLine, true;
  if (FCallbacks.GetVariable && FCallbacks.GetVariable(name, out)) return true;  // a column "date" wins
  if (upper == "DATE") return out = TDate{Date()}, true;
  if (upper == "TIME") return out = FormatDateTime("hh:nn:ss", Now()), true;
  for (const TNamedValue& value : FReport.Values) {  // the template's own values come last
    if (value.Expression.empty() || platform::CompareNoCase1251(value.Name, name) != 0) continue;
    if (FValueDepth >= 16) throw TReportError("value " + value.Name + ": refers to itself");
    auto& expression = FValueExpressions[value.Name];
    try {
      if (!expression) expression = TExpression::Parse(value.Expression);
      ++FValueDepth;
      out = expression->Evaluate(*this);
      --FValueDepth;
    } catch (const TExprError& e) {
      throw TReportError("value " + value.Name + ": " + e.what());
    }
    return true;
  }
  return false;
}

// Every object is rendered at the page's left margin and y 0, so items are relative to the band's
// top. Example: height 20, object bottoms 15 and 34 give 34 when Stretch is set, else 20;
// invisible objects never stretch the band.
TBandInstance TBuilder::RenderBand(const TBand& band) {
  TBandInstance instance;
  double bottom = band.Height;
  for (const TReportObject& object : band.Objects) {
    std::optional<double> objectBottom = FRenderer.Render(object, FDesign->MarginLeft, 0, instance.Items);
    if (objectBottom && band.Stretch) bottom = std::max(bottom, *objectBottom);
  }
  instance.Height = bottom;
  return instance;
}

// Points hold x,y pairs, so only odd indices are y: for {x0,y0,x1,y1} indices 1 and 3 move by dy.
void ShiftItems(std::vector<TDrawItem>& items, double dy) {
  for (TDrawItem& item : items) {
    item.Y += dy;
    for (std::size_t i = 1; i < item.Points.size(); i += 2) item.Points[i] += dy;
  }
}

// A band breaks to a new page only when the page already has content, so on a fresh page a band is
// placed even if taller than the space left, and NewPage is ignored there.
void TBuilder::Place(TBandInstance instance, const TBand& band, bool isContent) {
  if (FHasContent && (band.NewPage || FY + instance.Height > FBottom)) {
    EndPage();
    StartPage();
  }
  ShiftItems(instance.Items, FY);
  FPage.Items.insert(FPage.Items.end(), std::make_move_iterator(instance.Items.begin()),
                     std::make_move_iterator(instance.Items.end()));
  FY += instance.Height;
  FHasContent = FHasContent || isContent;
}

// Checks the two heights together so a header does not end a page alone. Example: FY 250, FBottom
// 280, header 20 and row 15 need 35, more than 30, so a new page starts though the header alone
// would fit.
void TBuilder::PlaceTogether(TBandInstance first, const TBand& firstBand, TBandInstance second, const TBand& secondBand) {
  if (FHasContent && FY + first.Height + second.Height > FBottom) {
    EndPage();
    StartPage();
  }
  Place(std::move(first), firstBand);
  Place(std::move(second), secondBand);
}

void TBuilder::StartPage() {
  // Checked before the increment: with MaxPages 10000, starting page 10001 throws.
  if (FPageNumber >= int(FLimits.MaxPages)) throw TReportError("the report has more than " + std::to_string(FLimits.MaxPages) + " pages");
  ++FPageNumber;
  FPage = TPreparedPage();
  FPage.Width = FDesign->PrintWidth();
  FPage.Height = FDesign->PrintHeight();
  FPageOpen = true;
  FHasContent = false;
  FY = FDesign->MarginTop;
  const TBand* footer = FindBand(TBandKind::PageFooter);
  // Example: print height 297, bottom margin 10, page footer 15 gives FBottom 272; EndPage puts
  // the footer at exactly that y.
  FBottom = FDesign->PrintHeight() - FDesign->MarginBottom - (footer ? footer->Height : 0);
  // The report title prints only on the first page of each design page, since FFirstOfDesign is
  // cleared right after.
  if (FFirstOfDesign)
    if (const TBand* title = FindBand(TBandKind::ReportTitle)) Place(RenderBand(*title), *title, false);
  FFirstOfDesign = false;
  if (const TBand* header = FindBand(TBandKind::PageHeader)) Place(RenderBand(*header), *header, false);
  if (const TBand* columns = FindBand(TBandKind::ColumnHeader)) Place(RenderBand(*columns), *columns, false);
  const std::vector<const TBand*> open = FOpenGroups;  // a page started by a repeated header keeps the list
  for (const TBand* group : open)
    if (group->Repeat) Place(RenderBand(*group), *group, false);
}

void TBuilder::EndPage() {
  // A second call for an already closed page does nothing.
  if (!FPageOpen) return;
  FPageOpen = false;
  if (const TBand* footer = FindBand(TBandKind::PageFooter)) {
    TBandInstance instance = RenderBand(*footer);
    ShiftItems(instance.Items, FDesign->PrintHeight() - FDesign->MarginBottom - footer->Height);
    FPage.Items.insert(FPage.Items.end(), std::make_move_iterator(instance.Items.begin()),
                       std::make_move_iterator(instance.Items.end()));
  }
  // With a sink the page goes there and is not kept in FOutput.Pages.
  if (FSink) FSink(FOutput, std::move(FPage));
  else FOutput.Pages.push_back(std::move(FPage));
  if (FCallbacks.Progress) FCallbacks.Progress(FPageNumber);
}

// Evaluates each group's condition for the current row, outer group first; each condition is
// parsed once per band and kept in FConditions.
std::vector<TValue> TBuilder::GroupKeys() {
  std::vector<TValue> keys;
  for (const TBand* group : FGroups) {
    try {
      auto found = FConditions.find(group);
      if (found == FConditions.end()) found = FConditions.emplace(group, TExpression::Parse(group->Condition)).first;
      keys.push_back(found->second.Evaluate(*this));
    } catch (const TExprError& e) {
      throw TReportError("band " + group->Name + ": condition: " + e.what());
    }
  }
  return keys;
}

// Index of the first differing key, or the shorter length when all shared keys match. Example:
// {A,1} then {A,2} gives 1: the outer group goes on, the inner one changes.
std::size_t FirstChange(const std::vector<TValue>& before, const std::vector<TValue>& after) {
  std::size_t i = 0;
  while (i < before.size() && i < after.size() && before[i] == after[i]) ++i;
  return i;
}

// Prints the headers of the groups from `changed` inward; the innermost one that keeps
// together is placed with the row. Returns whether the row was placed that way.
bool TBuilder::PlaceGroupHeaders(std::size_t changed, std::size_t nGroups, const TBand& data) {
  bool dataPlaced = false;
  for (std::size_t i = changed; i < nGroups; ++i) {
    const TBand& header = *FGroups[i];
    TBandInstance instance = RenderBand(header);
    // Only the innermost group's header can be kept together with the row; outer headers are
    // placed on their own.
    if (header.KeepTogether && i + 1 == nGroups) {
      PlaceTogether(std::move(instance), header, RenderBand(data), data);
      dataPlaced = true;
    } else {
      Place(std::move(instance), header);
    }
    FOpenGroups.push_back(&header);  // after placing: a page it starts repeats only the outer ones
  }
  return dataPlaced;
}

std::size_t TBuilder::RunData(const TBand& data, bool withGroups) {
  const std::size_t nGroups = withGroups ? FGroups.size() : 0;
  if (data.DataSet.empty()) {  // a data band without a data set prints once
    FLine = 1;
    FRenderer.CollectChartPoints(FCharts);
    Place(RenderBand(data), data);
    return 1;
  }
  const std::string& set = data.DataSet;
  if (FCallbacks.First) FCallbacks.First(set);
  // Without an Eof callback every data set counts as ended, so the band prints no rows.
  auto eof = [&] { return !FCallbacks.Eof || FCallbacks.Eof(set); };
  std::vector<TValue> keys;
  std::optional<std::vector<TValue>> nextKeys;
  std::size_t rows = 0;
  while (!eof()) {
    if (++rows > FLimits.MaxRows) throw TReportError("band " + data.Name + ": more than " + std::to_string(FLimits.MaxRows) + " rows");
    FLine = std::int64_t(rows);
    FRenderer.CollectChartPoints(FCharts);
    // Keys computed for the next row at the end of the previous pass are reused, so each condition
    // is evaluated once per row.
    std::vector<TValue> rowKeys = nGroups ? (nextKeys ? *nextKeys : GroupKeys()) : std::vector<TValue>();
    // The first row opens every group.
    const std::size_t changed = rows == 1 ? 0 : FirstChange(keys, rowKeys);
    keys = std::move(rowKeys);
    // Keeps only the open groups outside the first changed one; PlaceGroupHeaders appends the
    // reopened ones.
    FOpenGroups.resize(std::min(FOpenGroups.size(), changed));
    const bool dataPlaced = PlaceGroupHeaders(changed, nGroups, data);
    if (!dataPlaced) Place(RenderBand(data), data);
    // Footers are rendered now, while the data set still stands on this row, so they carry the
    // group's last values; they are placed only after Next shows whether the group ends.
    std::vector<std::optional<TBandInstance>> footers(nGroups);
    for (std::size_t i = 0; i < nGroups; ++i)
      if (FFooters[i]) footers[i] = RenderBand(*FFooters[i]);
    if (FCallbacks.Next) FCallbacks.Next(set);
    else break;  // no way to move on: one row
    const bool atEnd = eof();
    nextKeys.reset();
    if (nGroups && !atEnd) nextKeys = GroupKeys();
    // At the end every group closes; otherwise groups from the first changed key inward. Example:
    // {A,1} then {A,2} gives 1, so only the inner footer is placed.
    const std::size_t closing = atEnd || !nextKeys ? 0 : FirstChange(keys, *nextKeys);
    // Innermost footer first, so footers nest inside their outer groups.
    for (std::size_t i = nGroups; i-- > closing;)
      if (footers[i]) Place(std::move(*footers[i]), *FFooters[i]);
  }
  // Groups close with their data band, so later bands' pages repeat no group headers.
  FOpenGroups.clear();
  return rows;
}

void TBuilder::RunPage(const TPage& page) {
  FDesign = &page;
  FGroups.clear();
  FFooters.clear();
  FCharts.clear();
  FRenderer.ClearChartPoints();
  std::vector<const TBand*> datas, footers;
  for (const TBand& band : page.Bands) {
    if (band.Kind == TBandKind::GroupHeader) FGroups.push_back(&band);
    if (band.Kind == TBandKind::GroupFooter) footers.push_back(&band);
    if (band.Kind == TBandKind::MasterData) datas.push_back(&band);
    for (const TReportObject& object : band.Objects)
      if (object.Kind == TObjectKind::Chart) FCharts.push_back(&object);
  }
  for (const TBand* group : FGroups) {  // a footer names its group, else footers pair from the innermost
    const TBand* match = nullptr;
    for (const TBand* footer : footers)
      if (footer->Group == group->Name) match = footer;
    FFooters.push_back(match);
  }
  // Footers left unpaired go to groups without a footer, innermost first. Example: groups G1, G2
  // and unnamed footers Fa, Fb: G2 gets Fa, G1 gets Fb.
  std::vector<const TBand*> unnamed;
  for (const TBand* footer : footers)
    if (std::find(FFooters.begin(), FFooters.end(), footer) == FFooters.end()) unnamed.push_back(footer);
  for (std::size_t i = FGroups.size(), u = 0; i-- > 0 && u < unnamed.size();)
    if (!FFooters[i]) FFooters[i] = unnamed[u++];

  FFirstOfDesign = true;
  StartPage();
  std::size_t rows = 0;
  // Only the first data band runs with groups; rows of all data bands are summed.
  for (std::size_t i = 0; i < datas.size(); ++i) rows += RunData(*datas[i], i == 0);
  // The master footer prints only when at least one data row was printed.
  if (const TBand* footer = FindBand(TBandKind::MasterFooter); footer && rows) Place(RenderBand(*footer), *footer);
  if (const TBand* summary = FindBand(TBandKind::ReportSummary)) Place(RenderBand(*summary), *summary);
  EndPage();
}

}  // namespace

// A plain case-insensitive substring search of memos, scripts and template values.
bool UsesTotalPages(const TTemplate& report) {
  auto mentions = [](const std::string& text) {
    return platform::UpperCase1251(text).find("TOTALPAGES") != std::string::npos;
  };
  for (const TPage& page : report.Pages)
    for (const TBand& band : page.Bands)
      for (const TReportObject& object : band.Objects)
        if (mentions(object.Memo) || mentions(object.Script)) return true;
  for (const TNamedValue& value : report.Values)
    if (mentions(value.Expression)) return true;
  return false;
}

TPreparedReport PrepareReport(const TTemplate& report, const TReportCallbacks& callbacks, TPageSink sink,
                              const TPrepareLimits& limits) {
  int totalPages = 0;
  // The counting pass discards its pages through an empty sink and reports no progress.
  if (UsesTotalPages(report)) {
    TReportCallbacks quiet = callbacks;
    quiet.Progress = nullptr;
    TBuilder counter(report, quiet, [](const TPreparedReport&, TPreparedPage&&) {}, limits, 0);
    counter.Run();
    totalPages = counter.PageCount();
  }
  TBuilder builder(report, callbacks, std::move(sink), limits, totalPages);
  return builder.Run();
}

}  // namespace Report
