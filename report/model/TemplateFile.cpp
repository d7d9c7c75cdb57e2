// Template file reading and writing. Every attribute of an element kind is one row of a
// field table that both the reader and the writer use, so the two cannot drift apart; the
// writer leaves out values equal to the kind's defaults and writes rows in table order.
#include "report/model/TemplateFile.h"

#include "platform/FileIO.h"

#include <charconv>
#include <cmath>
#include <functional>

namespace Report {
namespace {

using TSetter = std::function<bool(const std::string&)>;  // false: the value is not valid

// Writes the shortest decimal text that std::from_chars reads back to the same double, so a saved
// number loads unchanged: 10 is written as "10" and 0.1 as "0.1".
std::string FormatNumber(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The whole text must be one number: "12px" fails because the parse stops before the end, and
// infinities and NaN are refused. On any failure out keeps its old value. With the default limit
// of 100000, "1e6" is refused.
bool ParseNumber(const std::string& text, double& out, double limit) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) return false;
  if (std::fabs(value) > limit) return false;
  out = value;
  return true;
}

// Writes the 0x00BBGGRR value as web order "#RRGGBB". For example, 0x0000FF (red) becomes
// "#FF0000". Only the low 24 bits are written, apart from the ColorNone word.
std::string FormatColor(TColor color) {
  if (color == ColorNone) return "none";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return buffer;
}

// Needs exactly '#' and six hex digits, then swaps the bytes back to 0x00BBGGRR. For example,
// "#FF0000" gives rgb 0xFF0000, which becomes 0x0000FF.
bool ParseColor(const std::string& text, TColor& out) {
  if (text == "none") return out = ColorNone, true;
  if (text.size() != 7 || text[0] != '#') return false;
  unsigned rgb = 0;
  auto result = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
  if (result.ec != std::errc() || result.ptr != text.data() + 7) return false;
  out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

// A set of bits written as words ("bold italic"); a word list of names by bit.
std::string FormatBits(int bits, const std::vector<std::pair<int, const char*>>& names) {
  // Names are tried in table order, and each named bit group is cleared once it is written, so a
  // wider entry listed first takes the place of its parts. Frame 15 writes "all", not four words,
  // while frame 5 writes "left right". Bits with no entry in the table are not written.
  std::string out;
  for (auto& [bit, name] : names)
    if ((bits & bit) == bit && bit) {
      if (!out.empty()) out += ' ';
      out += name;
      bits &= ~bit;
    }
  return out;
}

// Words are split on single spaces and any empty words are skipped, so empty text gives 0. Each
// known word ORs its bits in, which makes "all left" the same as "all". An unknown word fails and
// leaves out unchanged.
bool ParseBits(const std::string& text, int& out, const std::vector<std::pair<int, const char*>>& names) {
  int bits = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    bool known = false;
    for (auto& [bit, name] : names)
      if (word == name) bits |= bit, known = true;
    if (!known) return false;
  }
  out = bits;
  return true;
}

// Table order matters to FormatBits. In FrameNames, "all" comes first so that a full frame is
// written as one word.
const std::vector<std::pair<int, const char*>> StyleNames = {
    {FontBold, "bold"}, {FontItalic, "italic"}, {FontUnderline, "underline"}, {FontStrikeOut, "strike"}};
const std::vector<std::pair<int, const char*>> FrameNames = {
    {FrameAll, "all"}, {FrameLeft, "left"}, {FrameTop, "top"}, {FrameRight, "right"}, {FrameBottom, "bottom"}};

// Maps an enumeration to words by its integer value. This depends on the enumeration's values
// running 0 to N-1 in the same order as Names, as the ones below are declared.
template <class TEnum, std::size_t N>
struct TEnumNames {
  std::array<const char*, N> Names;
  std::string Format(TEnum value) const { return Names[static_cast<int>(value)]; }
  bool Parse(const std::string& text, TEnum& out) const {
    for (std::size_t i = 0; i < N; ++i)
      if (text == Names[i]) return out = static_cast<TEnum>(i), true;
    return false;
  }
};
const TEnumNames<THAlign, 4> HAlignNames{{"left", "center", "right", "justify"}};
const TEnumNames<TVAlign, 3> VAlignNames{{"top", "center", "bottom"}};
const TEnumNames<TShapeKind, 3> ShapeNames{{"rectangle", "roundrect", "ellipse"}};
const TEnumNames<TBarCodeKind, 3> BarCodeNames{{"code128", "ean13", "qr"}};
const TEnumNames<TChartKind, 2> ChartNames{{"bars", "lines"}};

// One attribute: its name, how to write the value and how to read it back.
struct TField {
  const char* Name;
  std::function<std::string()> Get;
  TSetter Set;
};

// Builds the field list of one element. FLimit bounds every number that is read, and it is copied
// into each number setter.
class TFieldBinder {
 public:
  explicit TFieldBinder(double limit) : FLimit(limit) {}
  std::vector<TField> Fields;

  // Text takes any value, with no check, and writes it as it stands.
  void Text(const char* name, std::string& value) {
    Fields.push_back({name, [&value] { return value; }, [&value](const std::string& t) { return value = t, true; }});
  }
  void Number(const char* name, double& value) {
    Fields.push_back({name, [&value] { return FormatNumber(value); },
                      [&value, limit = FLimit](const std::string& t) { return ParseNumber(t, value, limit); }});
  }
  // Only "0" and "1" are valid. Any other text, such as "true", is a bad value.
  void Flag(const char* name, bool& value) {
    Fields.push_back({name, [&value] { return std::string(value ? "1" : "0"); }, [&value](const std::string& t) {
                        if (t != "0" && t != "1") return false;
                        return value = t == "1", true;
                      }});
  }
  void Color(const char* name, TColor& value) {
    Fields.push_back({name, [&value] { return FormatColor(value); },
                      [&value](const std::string& t) { return ParseColor(t, value); }});
  }
  // The names table is captured by reference, so it must outlive the field. The tables here live
  // at namespace scope.
  void Bits(const char* name, int& value, const std::vector<std::pair<int, const char*>>& names) {
    Fields.push_back({name, [&value, &names] { return FormatBits(value, names); },
                      [&value, &names](const std::string& t) { return ParseBits(t, value, names); }});
  }
  template <class TEnum, std::size_t N>
  void Enum(const char* name, TEnum& value, const TEnumNames<TEnum, N>& names) {
    Fields.push_back({name, [&value, &names] { return names.Format(value); },
                      [&value, &names](const std::string& t) { return names.Parse(t, value); }});
  }

 private:
  double FLimit;
};

// Every object kind starts with these attributes, so "name" and the place always come first in the
// file and in the property panel.
void BindPlace(TFieldBinder& b, TReportObject& o) {
  b.Text("name", o.Name);
  b.Number("left", o.Left);
  b.Number("top", o.Top);
  b.Number("width", o.Width);
  b.Number("height", o.Height);
  b.Flag("visible", o.Visible);
}

void BindFont(TFieldBinder& b, TReportObject& o) {
  b.Text("font", o.Font.Name);
  b.Number("size", o.Font.SizePt);
  b.Bits("style", o.Font.Style, StyleNames);
  b.Color("color", o.Font.Color);
}

void BindFrame(TFieldBinder& b, TReportObject& o) {
  b.Bits("frame", o.Frame, FrameNames);
  b.Color("frame-color", o.FrameColor);
  b.Number("frame-width", o.FrameWidth);
  b.Color("fill", o.Fill);
}

// The attributes of an object of its kind, in the order they are written.
std::vector<TField> ObjectFields(TReportObject& o, double limit) {
  TFieldBinder b(limit);
  BindPlace(b, o);
  switch (o.Kind) {
    case TObjectKind::Memo:
    case TObjectKind::RichText:
      BindFont(b, o);
      b.Enum("halign", o.HAlign, HAlignNames);
      b.Enum("valign", o.VAlign, VAlignNames);
      b.Flag("wrap", o.WordWrap);
      b.Flag("autoheight", o.AutoHeight);
      b.Text("format", o.Format);
      BindFrame(b, o);
      break;
    case TObjectKind::Picture:
      b.Text("file", o.File);
      b.Flag("stretch", o.Stretch);
      b.Flag("keep-aspect", o.KeepAspect);
      BindFrame(b, o);
      break;
    case TObjectKind::Line:
      // A line has no fill or frame sides, so only its stroke colour and width are bound.
      b.Color("frame-color", o.FrameColor);
      b.Number("frame-width", o.FrameWidth);
      break;
    case TObjectKind::Shape:
      b.Enum("shape", o.Shape, ShapeNames);
      b.Number("radius", o.Radius);
      BindFrame(b, o);
      break;
    case TObjectKind::CheckBox:
      // A check box stores its mark colour in Font.Color, under the attribute name "color".
      b.Color("color", o.Font.Color);
      BindFrame(b, o);
      break;
    case TObjectKind::BarCode:
      b.Enum("type", o.BarCode, BarCodeNames);
      b.Flag("show-text", o.ShowText);
      BindFont(b, o);
      // A bar code binds fill alone, without the frame sides or frame colour.
      b.Color("fill", o.Fill);
      break;
    case TObjectKind::Chart:
      b.Enum("chart", o.Chart, ChartNames);
      b.Text("value", o.ValueExpr);
      b.Text("label", o.LabelExpr);
      BindFont(b, o);
      BindFrame(b, o);
      break;
  }
  return std::move(b.Fields);
}

// Bands share one attribute list whatever their kind. The kind itself is written and read outside
// this table.
std::vector<TField> BandFields(TBand& band, double limit) {
  TFieldBinder b(limit);
  b.Text("name", band.Name);
  b.Number("top", band.Top);
  b.Number("height", band.Height);
  b.Text("dataset", band.DataSet);
  b.Text("condition", band.Condition);
  b.Text("group", band.Group);
  b.Flag("stretch", band.Stretch);
  b.Flag("keep-together", band.KeepTogether);
  b.Flag("new-page", band.NewPage);
  b.Flag("repeat", band.Repeat);
  return std::move(b.Fields);
}

std::vector<TField> PageFields(TPage& page, double limit) {
  TFieldBinder b(limit);
  b.Text("name", page.Name);
  b.Number("width", page.Width);
  b.Number("height", page.Height);
  b.Flag("landscape", page.Landscape);
  b.Number("margin-left", page.MarginLeft);
  b.Number("margin-top", page.MarginTop);
  b.Number("margin-right", page.MarginRight);
  b.Number("margin-bottom", page.MarginBottom);
  return std::move(b.Fields);
}

// ---------------------------------------------------------------------------------------------
// Reading

class TReader {
 public:
  TReader(const std::string& file, const TTemplateLimits& limits) : FFile(file), FLimits(limits) {}

  // The root is checked in this order: its name, then whether version is present, then unknown
  // attributes, and only then the version value. The page limit is tested after each child, so the
  // page past MaxPages fails at its own line.
  TTemplate Read(const TXmlElement& root) {
    if (root.Name != "report") Fail(root, "the root element is <" + root.Name + ">, not <report>");
    const TXmlAttribute* version = root.Find("version");
    if (!version) Fail(root, "<report> has no version attribute");
    for (auto& attribute : root.Attributes)
      if (attribute.Name != "version") Fail(attribute.Line, "unknown attribute " + attribute.Name + " of <report>");
    if (version->Value != std::to_string(TTemplate::FormatVersion))
      Fail(version->Line, "template version " + version->Value + " is not supported (this program reads version " +
                              std::to_string(TTemplate::FormatVersion) + ")");
    TTemplate report;
    for (auto& child : root.Children) {
      if (child->Name == "variables") report.Variables = LeafText(*child);
      else if (child->Name == "value") report.Values.push_back(Value(*child));
      else if (child->Name == "page") report.Pages.push_back(Page(*child));
      else Fail(*child, "unknown element <" + child->Name + "> in <report>");
      if (report.Pages.size() > FLimits.MaxPages) Fail(*child, "more than " + std::to_string(FLimits.MaxPages) + " pages");
    }
    return report;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& what) { throw TTemplateError(FFile, line, what); }
  [[noreturn]] void Fail(const TXmlElement& e, const std::string& what) { Fail(e.Line, what); }

  // Leaf elements carry only text. The size limit is checked on the raw text, before line ends are
  // normalised.
  std::string LeafText(const TXmlElement& e) {
    if (!e.Children.empty()) Fail(*e.Children.front(), "<" + e.Name + "> holds text only");
    if (!e.Attributes.empty()) Fail(e.Attributes.front().Line, "<" + e.Name + "> has no attributes");
    if (e.Text.size() > FLimits.MaxTextBytes) Fail(e, "<" + e.Name + "> is longer than " + std::to_string(FLimits.MaxTextBytes) + " bytes");
    std::string text;  // any line end reads as CR LF
    for (std::size_t i = 0; i < e.Text.size(); ++i) {
      // A bare LF gets a CR put before it, and an existing CR LF stays as it is. For example,
      // "a\nb" becomes "a\r\nb", which gives the model its "\r\n" line ends.
      if (e.Text[i] == '\n' && (i == 0 || e.Text[i - 1] != '\r')) text += '\r';
      text += e.Text[i];
    }
    return text;
  }

  // Attributes are applied in file order, directly into the item the fields were bound to. The
  // first bad attribute throws and leaves that item half set, but the item is never returned. If
  // two fields share a name, the last one in the list wins.
  void Apply(const TXmlElement& e, std::vector<TField> fields) {
    for (const TXmlAttribute& attribute : e.Attributes) {
      const TField* field = nullptr;
      for (const TField& f : fields)
        if (attribute.Name == f.Name) field = &f;
      if (!field) Fail(attribute.Line, "unknown attribute " + attribute.Name + " of <" + e.Name + ">");
      if (attribute.Value.size() > FLimits.MaxTextBytes) Fail(attribute.Line, "attribute " + attribute.Name + " is too long");
      if (!field->Set(attribute.Value))
        Fail(attribute.Line, "attribute " + attribute.Name + " of <" + e.Name + "> has a bad value '" + attribute.Value + "'");
    }
  }

  // The values limit is passed to the binder only because the binder needs one. Both fields here
  // are text and are not range checked.
  TNamedValue Value(const TXmlElement& e) {
    TNamedValue value;
    TFieldBinder b(FLimits.MaxCoordinate);
    b.Text("name", value.Name);
    b.Text("expr", value.Expression);
    Apply(e, std::move(b.Fields));
    if (!e.Children.empty()) Fail(*e.Children.front(), "<value> holds no elements");
    // Only the name is required. An absent or empty expr leaves Expression empty, which is the
    // "not assigned" case.
    if (value.Name.empty()) Fail(e, "<value> has no name");
    return value;
  }

  TPage Page(const TXmlElement& e) {
    TPage page;
    Apply(e, PageFields(page, FLimits.MaxCoordinate));
    // The size is checked after all attributes are applied, so the order of width and height in
    // the file does not matter.
    if (page.Width <= 0 || page.Height <= 0) Fail(e, "the page has no size");
    for (auto& child : e.Children) {
      if (child->Name == "band") {
        page.Bands.push_back(Band(*child));
        if (page.Bands.size() > FLimits.MaxBands) Fail(*child, "more than " + std::to_string(FLimits.MaxBands) + " bands on a page");
      } else {
        // Any child that is not a band must be an object element. Object throws for any other
        // element name.
        page.Objects.push_back(Object(*child));
      }
    }
    return page;
  }

  TBand Band(const TXmlElement& e) {
    TBand band;
    // The kind is read before Apply and stored directly. A dummy "kind" field is then added so
    // that Apply accepts the attribute without failing as unknown. Its null Get is never called,
    // because the reader only sets fields.
    const TXmlAttribute* kind = e.Find("kind");
    if (!kind) Fail(e, "<band> has no kind");
    if (!BandKindFromName(kind->Value, band.Kind)) Fail(kind->Line, "unknown band kind '" + kind->Value + "'");
    auto fields = BandFields(band, FLimits.MaxCoordinate);
    fields.push_back({"kind", nullptr, [](const std::string&) { return true; }});
    Apply(e, std::move(fields));
    if (band.Height < 0) Fail(e, "band " + band.Name + " has a negative height");
    for (auto& child : e.Children) band.Objects.push_back(Object(*child));
    return band;
  }

  TReportObject Object(const TXmlElement& e) {
    TReportObject object;
    if (!ObjectKindFromName(e.Name, object.Kind)) Fail(e, "unknown element <" + e.Name + ">");
    // FObjects counts objects across the whole template, both on bands and off them, so MaxObjects
    // is a limit for the whole file.
    if (++FObjects > FLimits.MaxObjects) Fail(e, "more than " + std::to_string(FLimits.MaxObjects) + " objects");
    Apply(e, ObjectFields(object, FLimits.MaxCoordinate));
    if (object.Width < 0 || object.Height < 0) Fail(e, "object " + object.Name + " has a negative size");
    for (auto& child : e.Children) {
      // A repeated text or script child replaces the earlier one.
      if (child->Name == "text") object.Memo = LeafText(*child);
      else if (child->Name == "script") object.Script = LeafText(*child);
      else Fail(*child, "unknown element <" + child->Name + "> in <" + e.Name + ">");
    }
    return object;
  }

  // Both references are bound to the caller's arguments. The reader must not outlive the call to
  // LoadTemplateText that creates it.
  const std::string& FFile;
  const TTemplateLimits& FLimits;
  std::size_t FObjects = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing

void WriteAttributes(std::string& out, const std::vector<TField>& fields, const std::vector<TField>& defaults) {
  // The fields and defaults lists must be parallel, with the same count and order. This holds
  // because both are built by the same binder function for the same kind. A value equal to its
  // default is skipped, except "name", which is always written, even when it is empty.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string value = fields[i].Get();
    if (value == defaults[i].Get() && std::string(fields[i].Name) != "name") continue;
    out += ' ';
    out += fields[i].Name;
    out += "=\"" + XmlEscapeAttribute(value) + '"';
  }
}

void WriteTextElement(std::string& out, const std::string& indent, const char* name, const std::string& text) {
  // Empty text writes no element. Reading back, a missing element leaves the member empty, so the
  // round trip is exact.
  if (text.empty()) return;
  out += indent + "<" + name + ">" + XmlEscapeText(text) + "</" + name + ">\n";
}

void WriteObject(std::string& out, const std::string& indent, const TReportObject& source) {
  // ObjectFields needs a mutable item, so it binds to a copy. The defaults object gets the same
  // kind so that its field list lines up with the object's.
  TReportObject object = source;
  TReportObject defaults;
  defaults.Kind = object.Kind;
  out += indent + "<" + ObjectKindName(object.Kind);
  WriteAttributes(out, ObjectFields(object, 0), ObjectFields(defaults, 0));
  // With no text and no script, the object closes itself and has no children.
  if (object.Memo.empty() && object.Script.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  WriteTextElement(out, indent + "  ", "text", object.Memo);
  WriteTextElement(out, indent + "  ", "script", object.Script);
  out += indent + "</" + ObjectKindName(object.Kind) + ">\n";
}

}  // namespace

TTemplate LoadTemplateText(const std::string& text, const std::string& fileName, const TTemplateLimits& limits) {
  TXmlLimits xmlLimits;
  // Each object may bring up to two child elements, plus some slack for pages, bands and values.
  // With the default 100000 objects, this allows 301000 XML elements, and going past that fails in
  // the parser.
  xmlLimits.MaxElements = limits.MaxObjects * 3 + 1000;
  auto root = ParseXml(text, fileName, xmlLimits);
  return TReader(fileName, limits).Read(*root);
}

TTemplate LoadTemplateFile(const std::string& fileName, const TTemplateLimits& limits) {
  std::string error;
  auto text = platform::ReadFileUpTo(fileName, TXmlLimits().MaxBytes, error);
  if (!text) throw TTemplateError(fileName, 0, error);
  return LoadTemplateText(*text, fileName, limits);
}

std::string SaveTemplateText(const TTemplate& report) {
  std::string out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
  out += "<report version=\"" + std::to_string(TTemplate::FormatVersion) + "\">\n";
  WriteTextElement(out, "  ", "variables", report.Variables);
  // Values are written directly rather than through a field table. The name is always written, and
  // expr is written only when it is not empty.
  for (const TNamedValue& value : report.Values) {
    out += "  <value name=\"" + XmlEscapeAttribute(value.Name) + '"';
    if (!value.Expression.empty()) out += " expr=\"" + XmlEscapeAttribute(value.Expression) + '"';
    out += "/>\n";
  }
  for (const TPage& source : report.Pages) {
    TPage page = source, defaults;
    out += "  <page";
    WriteAttributes(out, PageFields(page, 0), PageFields(defaults, 0));
    out += ">\n";
    for (const TBand& sourceBand : page.Bands) {
      TBand band = sourceBand, bandDefaults;
      // The kind is always written first, ahead of the table attributes, because BandFields does
      // not include it.
      out += std::string("    <band kind=\"") + BandKindName(band.Kind) + '"';
      WriteAttributes(out, BandFields(band, 0), BandFields(bandDefaults, 0));
      if (band.Objects.empty()) {
        out += "/>\n";
        continue;
      }
      out += ">\n";
      for (const TReportObject& object : band.Objects) WriteObject(out, "      ", object);
      out += "    </band>\n";
    }
    // Objects that sit on no band follow the page's bands. The reader accepts bands and objects in
    // any order, so this order is only the writer's choice.
    for (const TReportObject& object : page.Objects) WriteObject(out, "    ", object);
    out += "  </page>\n";
  }
  out += "</report>\n";
  return out;
}

// Attributes of one element through its field table, for the designer's property panel.
template <class TItem, class TFields>
std::vector<std::pair<std::string, std::string>> AttributesOf(const TItem& source, TFields fields) {
  // Binds to a copy, because the field functions need a mutable item. Every attribute is listed,
  // including those equal to their defaults.
  TItem item = source;
  std::vector<std::pair<std::string, std::string>> out;
  for (const TField& field : fields(item, 0)) out.emplace_back(field.Name, field.Get());
  return out;
}

template <class TItem, class TFields, class TValid>
bool SetAttributeOf(TItem& item, const std::string& name, const std::string& value, TFields fields, TValid valid) {
  // The change is applied to a copy, and the whole copy is validated. It is committed to item only
  // when both the parse and the check pass. Numbers are bounded by the default MaxCoordinate.
  TItem changed = item;
  for (const TField& field : fields(changed, TTemplateLimits().MaxCoordinate)) {
    if (name != field.Name) continue;
    if (!field.Set(value) || !valid(changed)) return false;
    item = changed;
    return true;
  }
  // No field has that name. For a band this includes "kind", which BandFields does not bind.
  return false;
}

std::vector<std::pair<std::string, std::string>> ObjectAttributes(const TReportObject& object) {
  return AttributesOf(object, ObjectFields);
}

bool SetObjectAttribute(TReportObject& object, const std::string& name, const std::string& value) {
  return SetAttributeOf(object, name, value, ObjectFields,
                        [](const TReportObject& o) { return o.Width >= 0 && o.Height >= 0; });
}

std::vector<std::pair<std::string, std::string>> BandAttributes(const TBand& band) { return AttributesOf(band, BandFields); }

bool SetBandAttribute(TBand& band, const std::string& name, const std::string& value) {
  // A band's height may be zero, but it may not be negative, which matches the reader's check.
  return SetAttributeOf(band, name, value, BandFields, [](const TBand& b) { return b.Height >= 0; });
}

std::vector<std::pair<std::string, std::string>> PageAttributes(const TPage& page) { return AttributesOf(page, PageFields); }

bool SetPageAttribute(TPage& page, const std::string& name, const std::string& value) {
  // Width and height must stay positive, which matches the reader's "the page has no size" check.
  return SetAttributeOf(page, name, value, PageFields, [](const TPage& p) { return p.Width > 0 && p.Height > 0; });
}

void SaveTemplateFile(const TTemplate& report, const std::string& fileName) {
  std::string error;
  if (!platform::SaveDocumentFile(fileName, SaveTemplateText(report), error)) throw TTemplateError(fileName, 0, error);
}

}  // namespace Report
