// Text, CSV, HTML and RTF exports.
#include "report/output/Exports.h"

#include "core/CsvFieldWriter.h"
#include "core/StringTools.h"
#include "platform/FileIO.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "report/output/PdfExport.h"

#include <QBuffer>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Report {
namespace {

// Width of one character column in ExportText: a cell at X = 70 px starts at column 10, and one at
// X = 73 px rounds to column 10 as well.
constexpr double CharWidthPx = 7;

// One line of a text item, at its item's X and at the top of that line.
struct TCell {
  double X = 0, Y = 0;
  std::string Text;
};
using TLine = std::vector<TCell>;

// The page's texts as lines: every line of a multi-line text is a cell of its own, lines
// whose tops lie within 4 pixels form one printed line.
std::vector<TLine> PageLines(const TPreparedReport& report, const TPreparedPage& page) {
  std::vector<TCell> cells;
  for (const TDrawItem& item : page.Items) {
    if (item.Kind != TDrawKind::Text || item.Text.empty()) continue;
    // A negative font index means 10 pt. Pixels per line are points times 96/72 times 1.15: 10 pt
    // gives about 15.33 px, so the third line of a text at Y = 100 lies at about Y = 130.7.
    const double sizePt = item.FontIndex >= 0 ? report.Fonts[std::size_t(item.FontIndex)].SizePt : 10;
    const double lineHeight = sizePt * 96 / 72 * 1.15;
    std::vector<std::string> lines = SplitLines(item.Text);
    // i counts every line, so a line that is blank after trimming is dropped but still moves the
    // lines after it down.
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!StringTools::Trim(lines[i]).empty()) cells.push_back({item.X, item.Y + double(i) * lineHeight, lines[i]});
  }
  // Stable, so cells with equal tops keep the order of their items.
  std::stable_sort(cells.begin(), cells.end(), [](const TCell& a, const TCell& b) { return a.Y < b.Y; });
  std::vector<TLine> out;
  for (TCell& cell : cells) {
    // A cell opens a new printed line when it lies more than 4 px below the first (topmost) cell
    // of the current one, so lines cannot drift downwards: tops 100, 103 and 105 give the lines
    // {100, 103} and {105}.
    if (out.empty() || cell.Y > out.back().front().Y + 4) out.emplace_back();
    out.back().push_back(std::move(cell));
  }
  // Left to right within a printed line; equal X keeps the top-down order.
  for (TLine& line : out)
    std::stable_sort(line.begin(), line.end(), [](const TCell& a, const TCell& b) { return a.X < b.X; });
  return out;
}

// The input is already UTF-8: bytes of 0x80 and above pass unchanged. CR is dropped, so CR LF
// gives a single <br>.
std::string HtmlEscape(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

// Red is the low byte of TColor, then green, then blue: 0x0000FF gives "#ff0000".
std::string CssColor(TColor color) {
  return StringTools::Format("#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// One decimal: 12.345 gives "12.3px".
std::string Px(double v) { return StringTools::Format("%.1fpx", v); }

// All frame sides share one width and colour; each bit set in Frame adds its own border
// declaration.
std::string BoxStyle(const TDrawItem& item) {
  std::string style = "left:" + Px(item.X) + ";top:" + Px(item.Y) + ";width:" + Px(item.W) + ";height:" + Px(item.H) + ";";
  if (item.Fill != ColorNone) style += "background:" + CssColor(item.Fill) + ";";
  const std::string border = Px(item.FrameWidth) + " solid " + CssColor(item.FrameColor) + ";";
  if (item.Frame & FrameLeft) style += "border-left:" + border;
  if (item.Frame & FrameTop) style += "border-top:" + border;
  if (item.Frame & FrameRight) style += "border-right:" + border;
  if (item.Frame & FrameBottom) style += "border-bottom:" + border;
  return style;
}

// A negative index uses a default TFont. The name is converted from 1251 and escaped because it
// sits inside the style attribute.
std::string FontStyle(const TPreparedReport& report, int index) {
  TFont font = index >= 0 ? report.Fonts[std::size_t(index)] : TFont();
  std::string style = "font-family:'" + HtmlEscape(platform::Cp1251ToUtf8(font.Name)) + "';font-size:" +
                      StringTools::Format("%.1fpt", font.SizePt) + ";";
  if (font.Style & FontBold) style += "font-weight:bold;";
  if (font.Style & FontItalic) style += "font-style:italic;";
  if (font.Style & FontUnderline) style += "text-decoration:underline;";
  return style;
}

// The rich text reduced to the markup Qt keeps (no scripts or outside references survive).
std::string SafeRichText(const std::string& markup1251) {
  // Qt parses the markup and writes it back with toHtml. Only the part between the end of the
  // <body ...> tag and </body> is kept, without Qt's head and body wrapper.
  QTextDocument document;
  document.setHtml(platform::ToQString(markup1251));
  std::string html = document.toHtml().toStdString();
  std::size_t body = html.find("<body");
  // Without <body the text is taken from its start. Without </body> it runs to the end.
  std::size_t start = body == std::string::npos ? 0 : html.find('>', body) + 1;
  std::size_t end = html.rfind("</body>");
  return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string HtmlItem(const TPreparedReport& report, const TDrawItem& item) {
  // Indexed by the int value of HAlign, in the order left, center, right, justify.
  const char* align[] = {"left", "center", "right", "justify"};
  switch (item.Kind) {
    case TDrawKind::Text:
      return "<div class=\"t\" style=\"" + BoxStyle(item) + FontStyle(report, item.FontIndex) + "color:" +
             CssColor(item.Color) + ";text-align:" + align[int(item.HAlign)] + ";" +
             (item.WordWrap ? "" : "white-space:nowrap;") + "\">" + HtmlEscape(platform::Cp1251ToUtf8(item.Text)) +
             "</div>\n";
    case TDrawKind::Shape:
      // An ellipse is a box with a 50% radius; a rounded rectangle uses the item's Radius in
      // pixels.
      return "<div style=\"" + BoxStyle(item) +
             (item.Shape == TShapeKind::Ellipse ? "border-radius:50%;"
              : item.Shape == TShapeKind::RoundRect ? "border-radius:" + Px(item.Radius) + ";" : "") +
             "\"></div>\n";
    case TDrawKind::RichText:
      return "<div style=\"" + BoxStyle(item) + FontStyle(report, item.FontIndex) + "\">" + SafeRichText(item.Text) + "</div>\n";
    case TDrawKind::Image: {
      std::string img;
      // The image is encoded as PNG into memory and inlined as a base64 data URI. Without an image
      // the box is still written, with its fill and frame.
      if (item.Image) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        item.Image->save(&buffer, "PNG");
        img = "<img src=\"data:image/png;base64," + buffer.data().toBase64().toStdString() +
              "\" style=\"width:100%;height:100%;object-fit:" + (item.KeepAspect ? "contain" : "fill") + "\">";
      }
      return "<div style=\"" + BoxStyle(item) + "\">" + img + "</div>\n";
    }
    case TDrawKind::Line:
    case TDrawKind::Polyline: {
      std::string points;
      // Points holds x0, y0, x1, y1, …; a trailing odd value is ignored. The .l SVG covers the
      // whole page, so the points stay in page pixels.
      for (std::size_t i = 0; i + 1 < item.Points.size(); i += 2)
        points += StringTools::Format("%.1f,%.1f ", item.Points[i], item.Points[i + 1]);
      return "<svg class=\"l\"><polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + CssColor(item.Color) +
             "\" stroke-width=\"" + StringTools::Format("%.1f", item.FrameWidth) + "\"/></svg>\n";
    }
  }
  // Reached only by a kind the switch does not list, which adds nothing to the page.
  return {};
}

// The backslash and braces get a backslash; bytes of 0x80 and above become \'xx in hex, read as
// 1251 by the \ansicpg1251 header. Control characters below 0x20, tabs included, are dropped.
std::string RtfEscape(const std::string& text1251) {
  std::string out;
  for (char c : text1251) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '{' || c == '}') out += std::string("\\") + c;
    else if (b >= 0x80) out += StringTools::Format("\\'%02x", b);
    else if (b >= 0x20) out += c;
  }
  return out;
}

}  // namespace

std::string ExportText(const TPreparedReport& report) {
  std::string out;
  for (const TPreparedPage& page : report.Pages) {
    for (const TLine& line : PageLines(report, page)) {
      std::string row;
      for (const TCell& cell : line) {
        // Cells beyond the row's end are padded out to their column; otherwise one space follows
        // the previous text. "Name" at X = 0 and "Total" at X = 14 (column 2) give "Name Total".
        const std::size_t column = std::size_t(std::max(0.0, std::round(cell.X / CharWidthPx)));
        if (row.size() < column) row.append(column - row.size(), ' ');
        else if (!row.empty()) row += ' ';
        row += cell.Text;
      }
      out += row + "\r\n";
    }
    // The form feed comes after every page, the last one included.
    out += "\f";
  }
  return out;
}

std::string ExportCsv(const TPreparedReport& report) {
  std::string out;
  for (const TPreparedPage& page : report.Pages)
    for (const TLine& line : PageLines(report, page)) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (i) out += ';';
        out += QuoteCsvField(line[i].Text);
      }
      out += "\r\n";
    }
  return out;
}

std::string ExportHtml(const TPreparedReport& report) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Report</title><style>\n"
      "body{background:#888;margin:0}\n.page{position:relative;background:#fff;margin:12px auto;overflow:hidden}\n"
      ".page>div{position:absolute;box-sizing:border-box;overflow:hidden}\n.t{padding:2px}\n"
      ".l{position:absolute;left:0;top:0;width:100%;height:100%;overflow:visible}\n</style></head><body>\n";
  for (const TPreparedPage& page : report.Pages) {
    // Items are written in display-list order, so later items lie on top of earlier ones.
    out += "<div class=\"page\" style=\"width:" + Px(page.Width) + ";height:" + Px(page.Height) + "\">\n";
    for (const TDrawItem& item : page.Items) out += HtmlItem(report, item);
    out += "</div>\n";
  }
  return out + "</body></html>\n";
}

std::string ExportRtf(const TPreparedReport& report) {
  // One font, Arial with the Cyrillic character set; \fs20 is in half points, so 10 pt.
  std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0\\fs20\r\n";
  for (std::size_t p = 0; p < report.Pages.size(); ++p) {
    for (const TLine& line : PageLines(report, report.Pages[p])) {
      out += "\\pard ";
      for (std::size_t i = 0; i < line.size(); ++i) out += (i ? "\\tab " : "") + RtfEscape(line[i].Text);
      out += "\\par\r\n";
    }
    // \page goes only between pages, so the document does not end with an empty page.
    if (p + 1 < report.Pages.size()) out += "\\page\r\n";
  }
  return out + "}\r\n";
}

void ExportToFile(const TPreparedReport& report, TExportFormat format, const std::string& fileName1251) {
  std::string data;
  switch (format) {
    // PDF goes straight to the file through WritePdf, without a title. The other formats are built
    // in memory and saved in one call.
    case TExportFormat::Pdf: WritePdf(report, fileName1251); return;
    case TExportFormat::Text: data = ExportText(report); break;
    case TExportFormat::Csv: data = ExportCsv(report); break;
    case TExportFormat::Html: data = ExportHtml(report); break;
    case TExportFormat::Rtf: data = ExportRtf(report); break;
  }
  std::string error;
  if (!platform::SaveDocumentFile(fileName1251, data, error)) throw std::runtime_error(error);
}

}  // namespace Report
