// Objects into drawing items. A script works on a copy of the object, so the template is
// never changed by printing it; the copy's properties decide what is drawn.
#include "report/layout/ObjectRenderer.h"

#include "core/Logger.h"
#include "core/StringTools.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "report/layout/Fonts.h"
#include "report/layout/PictureFile.h"
#include "report/layout/ReportBuilder.h"

#include <algorithm>
#include <cmath>

namespace Report {
namespace {

// The running object's properties for its script; variables and functions go on to the builder.
class TObjectContext : public IExprContext {
 public:
  // Holds references only: the object must be the copy being rendered, and both must outlive the
  // script run.
  TObjectContext(TReportObject& object, IExprContext& outer) : FObject(object), FOuter(outer) {}

  bool GetVariable(const std::string& name, TValue& out) override { return FOuter.GetVariable(name, out); }
  bool CallFunction(const std::string& n, const std::vector<std::string>& t, const std::vector<TValue>& a,
                    TValue& out) override {
    return FOuter.CallFunction(n, t, a, out);
  }

  // Names are matched upper-cased, so scripts may write them in any case; Number and Color serve
  // both reading and writing, so the two always accept the same names.
  bool GetProperty(const std::string& name, TValue& out) override {
    const std::string key = platform::UpperCase1251(name);
    TReportObject& o = FObject;
    if (key == "VISIBLE") out = o.Visible;
    else if (double* number = Number(key)) out = *number;
    else if (TColor* color = Color(key)) out = std::int64_t(*color);
    else if (key == "FONT.STYLE") out = o.Font.Style;
    else if (key == "FONT.NAME") out = o.Font.Name;
    else if (key == "MEMO" || key == "TEXT") out = o.Memo;
    else return false;
    return true;
  }

  bool SetProperty(const std::string& name, const TValue& value) override {
    const std::string key = platform::UpperCase1251(name);
    TReportObject& o = FObject;
    if (key == "VISIBLE") o.Visible = value.ToBool();
    else if (double* number = Number(key)) {
      bool ok = false;
      double v = value.ToNumber(&ok);
      // Rejects values that are not numbers, infinite or NaN, or beyond 100000 in size; the
      // property then keeps its value and false goes back to the script.
      if (!ok || !std::isfinite(v) || std::fabs(v) > 100000) return false;
      *number = v;
    } else if (TColor* color = Color(key)) {
      std::int64_t v = value.ToInt();
      // Colours outside 0..0x1FFFFFFF are refused the same way.
      if (v < 0 || v > 0x1FFFFFFF) return false;
      *color = TColor(v);
    } else if (key == "FONT.STYLE") o.Font.Style = int(value.ToInt() & 15);
    else if (key == "FONT.NAME") o.Font.Name = value.ToText();
    else if (key == "MEMO" || key == "TEXT") o.Memo = value.ToText();
    else return false;
    return true;
  }

 private:
  double* Number(const std::string& key) {
    TReportObject& o = FObject;
    if (key == "LEFT") return &o.Left;
    if (key == "TOP") return &o.Top;
    if (key == "WIDTH") return &o.Width;
    if (key == "HEIGHT") return &o.Height;
    if (key == "FONT.SIZE") return &o.Font.SizePt;
    if (key == "FRAMEWIDTH") return &o.FrameWidth;
    return nullptr;
  }
  TColor* Color(const std::string& key) {
    TReportObject& o = FObject;
    if (key == "COLOR" || key == "FILLCOLOR") return &o.Fill;
    if (key == "FONT.COLOR") return &o.Font.Color;
    if (key == "FRAMECOLOR") return &o.FrameColor;
    return nullptr;
  }

  TReportObject& FObject;
  IExprContext& FOuter;
};

[[noreturn]] void Fail(const TReportObject& o, const std::string& what) {
  // Errors name the object, or its kind when it has no name, for example "Memo1: text at 5: ...".
  throw TReportError((o.Name.empty() ? std::string(ObjectKindName(o.Kind)) : o.Name) + ": " + what);
}

}  // namespace

TObjectRenderer::TObjectRenderer(TPreparedReport& output, IExprContext& variables, TPictureLookup pictures)
    : FOutput(output), FVariables(variables), FPictures(std::move(pictures)) {}

// Parsed pieces are cached by the template object's address, so each object is parsed once per
// renderer; a parse error throws before emplace, so nothing is cached and the next call parses
// again.
const TObjectRenderer::TCompiled& TObjectRenderer::Compiled(const TReportObject& o) {
  auto found = FCompiled.find(&o);
  if (found != FCompiled.end()) return found->second;
  TCompiled compiled;
  // part tracks which piece was being parsed, so the error names it together with the parser's
  // position.
  const char* part = "script";
  try {
    if (!o.Script.empty()) compiled.Script = TObjectScript::Parse(o.Script);
    part = "text";
    switch (o.Kind) {
      case TObjectKind::Memo:
      case TObjectKind::RichText: compiled.Memo = TMemoText::Parse(o.Memo); break;
      case TObjectKind::CheckBox:
      case TObjectKind::BarCode:
        // A blank check box or bar code text leaves Expression empty: the box stays unchecked and
        // the bar code gets no data.
        if (!StringTools::Trim(o.Memo).empty()) compiled.Expression = TExpression::Parse(o.Memo);
        break;
      case TObjectKind::Chart:
        part = "value";
        // A chart without expressions gets a value of 0 and an empty label, so both pointers are
        // always set for charts.
        compiled.ChartValue = TExpression::Parse(o.ValueExpr.empty() ? "0" : o.ValueExpr);
        part = "label";
        compiled.ChartLabel = TExpression::Parse(o.LabelExpr.empty() ? "''" : o.LabelExpr);
        break;
      case TObjectKind::Picture:
      case TObjectKind::Line:
      case TObjectKind::Shape: break;
    }
  } catch (const TExprError& e) {
    Fail(o, std::string(part) + " at " + std::to_string(e.Position) + ": " + e.what());
  }
  return FCompiled.emplace(&o, std::move(compiled)).first->second;
}

std::string TObjectRenderer::ExpandMemo(const TReportObject& original, const TReportObject& runtime) {
  try {
    const bool markup = original.Kind == TObjectKind::RichText;
    // The cached parse is used only while the script left the text alone; a replaced text is
    // parsed on each call and not cached.
    if (runtime.Memo == original.Memo) return Compiled(original).Memo->Expand(FVariables, runtime.Format, markup);
    return TMemoText::Parse(runtime.Memo).Expand(FVariables, runtime.Format, markup);  // the script replaced the text
  } catch (const TExprError& e) {
    Fail(original, std::string("text: ") + e.what());
  }
}

std::optional<double> TObjectRenderer::Render(const TReportObject& original, double x, double y,
                                               std::vector<TDrawItem>& items) {
  const TCompiled& compiled = Compiled(original);
  // Scripts change this copy only, and the rest of the method reads the copy.
  TReportObject o = original;
  if (compiled.Script) {
    TObjectContext context(o, FVariables);
    try {
      compiled.Script->Run(context);
    } catch (const TExprError& e) {
      Fail(original, std::string("script: ") + e.what());
    }
  }
  // A hidden object adds no items and returns no bottom.
  if (!o.Visible) return std::nullopt;
  TDrawItem base;
  base.X = x + o.Left;
  base.Y = y + o.Top;
  base.W = o.Width;
  base.H = o.Height;
  // Every item records the object's name through the report's name table.
  base.NameIndex = FOutput.NameIndex(o.Name);
  base.Color = o.Font.Color;
  base.Fill = o.Fill;
  base.Frame = o.Frame;
  base.FrameColor = o.FrameColor;
  base.FrameWidth = o.FrameWidth;
  // Only memos can change the height; every other kind reports its template or scripted height.
  double height = o.Height;
  switch (o.Kind) {
    case TObjectKind::Memo: height = RenderMemo(o, ExpandMemo(original, o), base, items); break;
    case TObjectKind::RichText:
      base.Kind = TDrawKind::RichText;
      base.Text = ExpandMemo(original, o);
      base.FontIndex = FOutput.FontIndex(o.Font);
      items.push_back(std::move(base));
      break;
    case TObjectKind::Picture: RenderPicture(o, base, items); break;
    case TObjectKind::Line:
      base.Kind = TDrawKind::Line;
      base.Color = o.FrameColor;
      base.Points = {base.X, base.Y, base.X + o.Width, base.Y + o.Height};
      items.push_back(std::move(base));
      break;
    case TObjectKind::Shape:
      base.Kind = TDrawKind::Shape;
      base.Shape = o.Shape;
      base.Radius = o.Radius;
      base.Frame = FrameAll;  // a shape always has its outline
      items.push_back(std::move(base));
      break;
    case TObjectKind::CheckBox: RenderCheckBox(original, o, base, items); break;
    case TObjectKind::BarCode: RenderBarCodeObject(original, o, base, items); break;
    // Gets the template object because chart points are keyed by its address.
    case TObjectKind::Chart: RenderChart(original, base, items); break;
  }
  // The object's bottom relative to the origin it was placed at (top plus drawn height), not a
  // page coordinate.
  return o.Top + height;
}

double TObjectRenderer::RenderMemo(const TReportObject& o, const std::string& text, TDrawItem base,
                                   std::vector<TDrawItem>& items) {
  base.Kind = TDrawKind::Text;
  base.Text = text;
  base.FontIndex = FOutput.FontIndex(o.Font);
  base.HAlign = o.HAlign;
  base.VAlign = o.VAlign;
  base.WordWrap = o.WordWrap;
  // Auto height only grows a memo, measured with the same device and flags the painter uses; it
  // never shrinks below the set height.
  if (o.AutoHeight) base.H = std::max(o.Height, MeasureTextHeight(o.Font, platform::ToQString(text), o.Width, o.WordWrap));
  const double height = base.H;
  items.push_back(std::move(base));
  return height;
}

std::shared_ptr<QImage> TObjectRenderer::FilePicture(const std::string& fileName) {
  // try_emplace makes the entry at once, so a file is loaded once per renderer; a failed load is
  // logged once and its empty image stays cached.
  auto [it, isNew] = FFilePictures.try_emplace(fileName);
  if (!isNew) return it->second;
  auto image = std::make_shared<QImage>();
  std::string error;
  if (!LoadPictureFile(fileName, nullptr, *image, error)) Logger.Error("Отчёт: рисунок не загружен: %s", error.c_str());
  it->second = image;
  return image;
}

void TObjectRenderer::RenderPicture(const TReportObject& o, TDrawItem base, std::vector<TDrawItem>& items) {
  auto image = std::make_shared<QImage>();
  if (!o.File.empty()) {
    image = FilePicture(o.File);
  } else if (FPictures) {
    // Without a file, the first trimmed line of the memo names the picture for the lookup
    // callback; with neither, the image stays empty.
    std::vector<std::string> lines = SplitLines(o.Memo);
    if (!lines.empty()) FPictures(std::string(StringTools::Trim(lines.front())), *image);
  }
  base.Kind = TDrawKind::Image;
  // The aspect ratio is kept unless the object stretches and does not ask to keep it.
  base.KeepAspect = o.KeepAspect || !o.Stretch;
  // A null image leaves Image unset, but the item is still added, so the frame and fill are drawn.
  if (!image->isNull()) base.Image = std::move(image);
  items.push_back(std::move(base));
}

void TObjectRenderer::RenderCheckBox(const TReportObject& original, const TReportObject& o, TDrawItem base,
                                     std::vector<TDrawItem>& items) {
  bool checked = false;
  try {
    const TCompiled& compiled = Compiled(original);
    if (compiled.Expression) checked = compiled.Expression->Evaluate(FVariables).ToBool();
  } catch (const TExprError& e) {
    Fail(original, std::string("check box: ") + e.what());
  }
  base.Kind = TDrawKind::Shape;
  base.Frame = FrameAll;
  // The box is always drawn; the cross is added only when checked.
  items.push_back(base);
  if (!checked) return;
  // The cross runs corner to corner, inset by a fifth of the smaller side. Example: 20x16 gives an
  // inset of 3.2 and a pen of max(1, 16/8) = 2.
  const double inset = std::min(base.W, base.H) * 0.2;
  TDrawItem mark = base;
  mark.Kind = TDrawKind::Line;
  mark.Color = o.Font.Color;
  mark.FrameWidth = std::max(1.0, std::min(base.W, base.H) / 8);
  mark.Points = {base.X + inset, base.Y + inset, base.X + base.W - inset, base.Y + base.H - inset};
  items.push_back(mark);
  mark.Points = {base.X + inset, base.Y + base.H - inset, base.X + base.W - inset, base.Y + inset};
  items.push_back(mark);
}

void TObjectRenderer::RenderBarCodeObject(const TReportObject& original, const TReportObject& o, TDrawItem base,
                                          std::vector<TDrawItem>& items) {
  std::string data;
  try {
    const TCompiled& compiled = Compiled(original);
    if (compiled.Expression) data = compiled.Expression->Evaluate(FVariables).ToText();
  } catch (const TExprError& e) {
    Fail(original, std::string("bar code: ") + e.what());
  }
  // The object's font goes into the box item, so the human-readable text of the bar code uses it.
  base.FontIndex = FOutput.FontIndex(o.Font);
  // A filled bar code gets an unframed background shape added before the bars.
  if (o.Fill != ColorNone) {
    TDrawItem back = base;
    back.Kind = TDrawKind::Shape;
    back.Frame = 0;
    items.push_back(back);
  }
  RenderBarCode(o.BarCode, data, o.ShowText, base, FOutput, items);
}

void TObjectRenderer::CollectChartPoints(const std::vector<const TReportObject*>& charts) {
  for (const TReportObject* chart : charts) {
    const TCompiled& compiled = Compiled(*chart);
    try {
      // Appends one point per chart per call; this must run for each data row before RenderChart,
      // which draws only what was collected.
      FChartPoints[chart].emplace_back(compiled.ChartLabel->Evaluate(FVariables).ToText(),
                                       compiled.ChartValue->Evaluate(FVariables).ToNumber());
    } catch (const TExprError& e) {
      Fail(*chart, std::string("chart: ") + e.what());
    }
  }
}

// Bars or a line over the collected points, values scaled to the largest, labels below.
void TObjectRenderer::RenderChart(const TReportObject& o, TDrawItem base, std::vector<TDrawItem>& items) {
  // operator[] makes an empty list for a chart that has no points, which then draws only its
  // frame.
  const auto& points = FChartPoints[&o];
  base.Kind = TDrawKind::Shape;
  TDrawItem frame = base;
  frame.Frame = o.Frame ? FrameAll : 0;
  items.push_back(frame);
  if (points.empty()) return;
  const double labelH = 14, pad = 4;
  // Example: a 200x100 box gives a plot 192 wide from X + 4, with its bottom at Y + 82 and a
  // height of 78; the 14 px below holds labels.
  const double plotX = base.X + pad, plotW = base.W - 2 * pad, plotBottom = base.Y + base.H - labelH - pad;
  const double plotH = std::max(1.0, plotBottom - base.Y - pad);
  double top = 0;
  for (auto& p : points) top = std::max(top, p.second);
  // Negative values count as zero, and when no value is positive the scale is 1, so every bar is
  // flat.
  if (top <= 0) top = 1;
  const double step = plotW / double(points.size());
  TDrawItem line = base;
  line.Kind = TDrawKind::Polyline;
  line.Color = o.Font.Color;
  line.FrameWidth = 2;
  TFont labelFont = o.Font;
  labelFont.SizePt = 7;
  // Labels are kept about 30 px apart: 20 points over 192 px give ceil(3.125) = 4, so every fourth
  // point is labelled, with a label four steps wide.
  const std::size_t labelEvery = std::max<std::size_t>(1, std::size_t(std::ceil(points.size() * 30.0 / plotW)));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double h = std::max(0.0, points[i].second) / top * plotH;
    if (o.Chart == TChartKind::Bars) {
      TDrawItem bar = base;
      bar.Kind = TDrawKind::Shape;
      // A bar fills the middle 70% of its step, leaving 15% on each side.
      bar.X = plotX + i * step + step * 0.15;
      bar.W = step * 0.7;
      bar.Y = plotBottom - h;
      bar.H = h;
      bar.Fill = o.Fill == ColorNone ? 0xB48246 : o.Fill;  // steel blue unless the chart says
      bar.Frame = 0;
      items.push_back(bar);
    } else {
      // Line points sit at the centre of each step; the polyline is added once, after the loop.
      line.Points.push_back(plotX + (i + 0.5) * step);
      line.Points.push_back(plotBottom - h);
    }
    if (i % labelEvery) continue;
    TDrawItem label = base;
    label.Kind = TDrawKind::Text;
    label.Text = points[i].first;
    label.FontIndex = FOutput.FontIndex(labelFont);
    label.Fill = ColorNone;
    label.Frame = 0;
    label.X = plotX + i * step;
    label.W = step * labelEvery;
    label.Y = plotBottom + 1;
    label.H = labelH;
    label.HAlign = THAlign::Center;
    label.WordWrap = false;
    items.push_back(label);
  }
  if (o.Chart == TChartKind::Lines) items.push_back(std::move(line));
}

}  // namespace Report
