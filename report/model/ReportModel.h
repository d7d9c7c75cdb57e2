// The template model of the report engine: a report of pages, a page of bands, a band of
// placed objects. Units are screen pixels of 1/96 inch; colours are Windows values 0x00BBGGRR.
// Texts (memo lines, scripts, names) are 1251 bytes; multi-line texts keep "\r\n" between lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Report {

using TColor = std::uint32_t;
constexpr TColor ColorNone = 0x1FFFFFFF;  // no fill / transparent, as clNone
constexpr TColor ColorBlack = 0x000000;
constexpr TColor ColorWhite = 0xFFFFFF;

enum class TObjectKind : int { Memo = 0, Picture = 1, Line = 2, Shape = 3, CheckBox = 4, BarCode = 5, RichText = 6, Chart = 7 };
enum class TBandKind : int {
  ReportTitle, PageHeader, ColumnHeader, MasterData, GroupHeader, GroupFooter, MasterFooter, ReportSummary, PageFooter
};
enum class THAlign : int { Left, Center, Right, Justify };
enum class TVAlign : int { Top, Center, Bottom };
enum class TShapeKind : int { Rectangle, RoundRect, Ellipse };
enum class TBarCodeKind : int { Code128, Ean13, QrCode };
enum class TChartKind : int { Bars, Lines };

// Font style bits, as the scripts' fsBold ... fsStrikeOut constants.
enum TFontStyle : int { FontBold = 1, FontItalic = 2, FontUnderline = 4, FontStrikeOut = 8 };
// Frame side bits.
enum TFrameSide : int { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct TFont {
  std::string Name = "Arial";
  double SizePt = 10;
  int Style = 0;  // TFontStyle bits
  TColor Color = ColorBlack;
  bool operator==(const TFont&) const = default;
};

// One placed object. Which members matter depends on Kind; the file writes only those.
struct TReportObject {
  TObjectKind Kind = TObjectKind::Memo;
  std::string Name;
  double Left = 0, Top = 0, Width = 0, Height = 0;  // on a band: relative to the band's top
  bool Visible = true;
  std::string Memo;    // memo text with [expressions]; picture: its name; bar code, check box: expression
  std::string Script;  // object script, run before the object is printed
  // memo, rich text, bar code text
  TFont Font;
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  bool WordWrap = true;
  bool AutoHeight = false;  // the object grows with its text, and the band with it
  std::string Format;       // display format of numbers and dates in the text
  // frame and fill (memo, shape, picture, check box, rich text, chart)
  int Frame = 0;  // TFrameSide bits
  TColor FrameColor = ColorBlack;
  double FrameWidth = 1;
  TColor Fill = ColorNone;
  // picture
  std::string File;
  bool Stretch = true;
  bool KeepAspect = true;
  // line and shape
  TShapeKind Shape = TShapeKind::Rectangle;
  double Radius = 8;
  // bar code
  TBarCodeKind BarCode = TBarCodeKind::Code128;
  bool ShowText = true;
  // chart: one point per data row of the data band above it
  TChartKind Chart = TChartKind::Bars;
  std::string ValueExpr, LabelExpr;

  bool operator==(const TReportObject&) const = default;
};

struct TBand {
  TBandKind Kind = TBandKind::MasterData;
  std::string Name{};
  double Top = 0;     // place on the design page (the designer draws bands top to bottom)
  double Height = 20;
  std::string DataSet{};    // master data: the data set whose rows repeat the band
  std::string Condition{};  // group header: a new group starts when this expression changes
  std::string Group{};      // group footer: the name of its group header
  bool Stretch = true;       // grows with auto-height objects
  bool KeepTogether = false; // group header: kept on one page with the group's first row
  bool NewPage = false;      // starts a new page before it is printed (not at a page's top)
  bool Repeat = false;       // group header: printed again at the top of a continued page
  std::vector<TReportObject> Objects{};
  bool operator==(const TBand&) const = default;
};

struct TPage {
  std::string Name;
  double Width = 794, Height = 1123;  // A4 portrait at 96 pixels per inch
  bool Landscape = false;             // Width and Height are swapped when printed
  double MarginLeft = 38, MarginTop = 38, MarginRight = 38, MarginBottom = 38;
  std::vector<TBand> Bands;
  std::vector<TReportObject> Objects;  // objects on no band, never printed ("$TEMPLATE_PROPERTIES")
  double PrintWidth() const { return Landscape ? Height : Width; }
  double PrintHeight() const { return Landscape ? Width : Height; }
  bool operator==(const TPage&) const = default;
};

// A named value of the template: an expression, or empty for "not assigned" (asked of the caller).
struct TNamedValue {
  std::string Name;
  std::string Expression;
  bool operator==(const TNamedValue&) const = default;
};

struct TTemplate {
  static constexpr int FormatVersion = 1;
  std::string Variables;  // the variable list: category lines, and " name" lines under them
  std::vector<TNamedValue> Values;
  std::vector<TPage> Pages;

  // The first object of that name on any page, on a band or not; null when there is none.
  TReportObject* FindObject(const std::string& name);
  const TReportObject* FindObject(const std::string& name) const;
  // Adds an invisible memo to page 1 (made when missing) and returns it.
  TReportObject& CreateMemo(const std::string& name);
  bool operator==(const TTemplate&) const = default;
};

// Names of the enumerations as the file and the scripts spell them.
const char* BandKindName(TBandKind kind);
const char* ObjectKindName(TObjectKind kind);
bool BandKindFromName(const std::string& name, TBandKind& out);
bool ObjectKindFromName(const std::string& name, TObjectKind& out);

// Lines of a "\r\n"-separated text (a bare "\n" also ends a line) and back.
std::vector<std::string> SplitLines(const std::string& text);
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace Report
