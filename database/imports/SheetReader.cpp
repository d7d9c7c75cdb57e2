// First-sheet readers: ".xlsx" through libzip and TinyXML, ".xls" through libfreexl.
#include "database/imports/SheetReader.h"

#include <freexl.h>
#include <tinyxml.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/XmlDepth.h"
#include "database/imports/XlsCheck.h"
#include "platform/FileIO.h"
#include "platform/Text1251.h"

// A cell that is absent reads as empty text, so callers cannot tell an empty cell from a missing
// one.
std::string TSheet::Cell(int row, int column) const {
  auto it = FCells.find({row, column});
  return it == FCells.end() ? std::string() : it->second;
}

// Every cell that the readers and the decoder store passes through here, so the range and count
// bounds hold for each source. The count is checked before the insert even when the key already
// exists, so at MaxCells entries overwriting a cell throws too.
void TSheet::Set(int row, int column, std::string text) {
  if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns) throw TSheetError("cell out of range");
  if (FCells.size() >= MaxCells) throw TSheetError("too many cells");
  FCells[{row, column}] = std::move(text);
}

namespace {

// Tries precisions 1 to 17 with %g and keeps the first text that strtod reads back as the same
// value; 17 digits always suffice for a finite double. For 250, precision 1 gives 2e+02 (200), and
// precision 2 gives 2.5e+02, which reads back, so the text is "2.5e+02". NaN and infinities give
// empty text.
std::string NumberText(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  return buf;
}

// ---- .xlsx ----

struct ZipCloser {
  // zip_discard closes the archive without writing anything back to the file.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// One part of the package, unpacked with a bound on its real (not declared) size.
bool ReadPart(zip_t* zip, const std::string& name, std::string& out) {
  // A missing part returns false so that callers can fall back to a default. A part that is
  // present but cannot be opened or inflated throws.
  zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
  if (index < 0) return false;
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, index, 0));
  if (!file) throw TSheetError("unreadable part " + name);
  out.clear();
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) throw TSheetError("damaged part " + name);
    if (n == 0) break;
    // Checked before appending, so out never grows past MaxPartBytes.
    if (out.size() + size_t(n) > TSheet::MaxPartBytes) throw TSheetError("part too large: " + name);
    out.append(buf, size_t(n));
  }
  return true;
}

// A part of a workbook nests about ten levels, and its elements carry up to about twenty
// attributes. TinyXML reads nested elements recursively, so a forged part nested far deeper would
// overflow the stack, and compares each attribute with every earlier one of its element, so an
// element of 150,000 attributes would hold the reader for minutes.
constexpr TXmlLimits PartXmlLimits = {64, 64};

// Parses a part; `text` gets a few zero bytes more, since in UTF-8 a lead byte at its very end
// makes the parser step past the first one.
void Parse(TiXmlDocument& doc, std::string& text, const std::string& name) {
  // The shape check runs on the raw text before TinyXML sees it, so the depth and attribute limits
  // hold before any recursive parsing starts.
  if (std::string problem = XmlShapeProblem(text, PartXmlLimits, TXmlBytes::Utf8); !problem.empty())
    throw TSheetError(name + ": " + problem);
  text.append(4, '\0');
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error() || !doc.RootElement()) throw TSheetError("broken XML in " + name);
}

// Drops a namespace prefix, so "x:row" and "row" match alike. A null name gives empty text.
std::string LocalName(const char* name) {
  std::string s = name ? name : "";
  size_t colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

// Only direct children are searched, and the first match wins.
const TiXmlElement* Child(const TiXmlNode* parent, const char* local) {
  for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
    if (LocalName(e->Value()) == local) return e;
  return nullptr;
}

// Text of a string item: its <t> elements, rich-text runs included, phonetic runs left out.
void CollectText(const TiXmlElement* e, std::string& out) {
  // Only <t> and <r> children count; everything else is skipped. The recursion into runs is
  // bounded by the nesting limit already checked in Parse.
  for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
    std::string name = LocalName(c->Value());
    if (name == "t") {
      if (const char* t = c->GetText()) out += t;
    } else if (name == "r") {
      CollectText(c, out);
    }
  }
}

// "B12" -> row 12, column 2.
bool CellRef(const char* ref, int& row, int& column) {
  // Letters build a base-26 column and digits build the row, each checked against its bound inside
  // the loop so that neither can overflow. For "AB7", A gives 1 and B gives 1*26+2 = 28, so column
  // 28, row 7. "B0", "12" and "B12x" all fail the final test.
  if (!ref) return false;
  column = 0;
  const char* p = ref;
  while (std::isalpha(static_cast<unsigned char>(*p))) {
    column = column * 26 + (std::toupper(static_cast<unsigned char>(*p)) - 'A' + 1);
    if (column > TSheet::MaxColumns) return false;
    ++p;
  }
  row = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    row = row * 10 + (*p - '0');
    if (row > TSheet::MaxRows) return false;
    ++p;
  }
  return *p == 0 && row > 0 && column > 0;
}

// Follows the first <sheet> through its r:id to a Target in the relationships part. A leading
// slash makes the target package-absolute; otherwise it is relative to "xl/". Any ".." is refused.
// With no id, no relationships part or no matching Id, the sheet1 path is assumed.
std::string FirstSheetPart(zip_t* zip) {
  std::string workbook, rels;
  if (!ReadPart(zip, "xl/workbook.xml", workbook)) throw TSheetError("no workbook");
  TiXmlDocument wb;
  Parse(wb, workbook, "workbook");
  const TiXmlElement* sheets = Child(wb.RootElement(), "sheets");
  const TiXmlElement* sheet = sheets ? Child(sheets, "sheet") : nullptr;
  if (!sheet) throw TSheetError("no sheet");
  const char* id = sheet->Attribute("r:id");
  if (id && ReadPart(zip, "xl/_rels/workbook.xml.rels", rels)) {
    TiXmlDocument rd;
    Parse(rd, rels, "relationships");
    for (const TiXmlElement* r = rd.RootElement()->FirstChildElement(); r; r = r->NextSiblingElement()) {
      const char* rid = r->Attribute("Id");
      const char* target = r->Attribute("Target");
      if (!rid || !target || std::string(rid) != id) continue;
      std::string t = target;
      if (t.find("..") != std::string::npos) throw TSheetError("bad sheet target");
      return t.starts_with("/") ? t.substr(1) : "xl/" + t;
    }
  }
  return "xl/worksheets/sheet1.xml";
}

}  // namespace

// Shared strings are loaded first, because cells of type "s" hold only an index into them; their
// count is bounded like the cells. ZIP_CHECKCONS asks libzip to check the archive's consistency
// when opening it.
TSheet ReadXlsxFirstSheet(const std::string& fileName) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(platform::OsPath(fileName).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) throw TSheetError("not a workbook");
  std::vector<std::string> shared;
  std::string text;
  if (ReadPart(zip.get(), "xl/sharedStrings.xml", text)) {
    TiXmlDocument doc;
    Parse(doc, text, "shared strings");
    for (const TiXmlElement* si = doc.RootElement()->FirstChildElement(); si; si = si->NextSiblingElement()) {
      if (LocalName(si->Value()) != "si") continue;
      if (shared.size() >= TSheet::MaxCells) throw TSheetError("too many strings");
      std::string s;
      CollectText(si, s);
      shared.push_back(std::move(s));
    }
  }
  std::string part = FirstSheetPart(zip.get());
  if (!ReadPart(zip.get(), part, text)) throw TSheetError("no sheet part");
  TiXmlDocument doc;
  Parse(doc, text, "sheet");
  text.clear();
  TSheet sheet;
  const TiXmlElement* data = Child(doc.RootElement(), "sheetData");
  // A sheet part with no sheetData gives an empty sheet, not an error.
  if (!data) return sheet;
  for (const TiXmlElement* r = data->FirstChildElement(); r; r = r->NextSiblingElement()) {
    if (LocalName(r->Value()) != "row") continue;
    for (const TiXmlElement* c = r->FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (LocalName(c->Value()) != "c") continue;
      int row, column;
      if (!CellRef(c->Attribute("r"), row, column)) throw TSheetError("bad cell reference");
      // A cell without a t attribute is treated as numeric.
      std::string type = c->Attribute("t") ? c->Attribute("t") : "n";
      std::string value;
      if (type == "inlineStr") {
        if (const TiXmlElement* is = Child(c, "is")) CollectText(is, value);
      } else if (const TiXmlElement* v = Child(c, "v")) {
        const char* t = v->GetText();
        value = t ? t : "";
        if (type == "s") {
          char* end = nullptr;
          long index = std::strtol(value.c_str(), &end, 10);
          // The whole text must be a non-negative decimal below the number of shared strings, so
          // "3x", "-1" or an index equal to the count throws.
          if (value.empty() || *end || index < 0 || size_t(index) >= shared.size())
            throw TSheetError("bad string index");
          value = shared[size_t(index)];
        } else if (type == "n") {
          char* end = nullptr;
          double d = std::strtod(value.c_str(), &end);
          // Numeric text is rewritten to its shortest round-tripping form only when strtod
          // consumes all of it; other text is kept unchanged.
          if (!value.empty() && !*end) value = NumberText(d);
        } else if (type == "e") {
          value.clear();
        }
      }
      // Converted from UTF-8 here, so every cell of the sheet is in Windows-1251.
      sheet.Set(row, column, platform::Utf8ToCp1251(value));
    }
  }
  return sheet;
}

TSheet ReadXlsFirstSheet(const std::string& fileName) {
  // The reader loads the whole file; a workbook past the bound is refused before that.
  std::string error;
  // The whole file is read up to MaxXlsBytes only so its structure can be checked; freexl then
  // opens it again by path.
  const std::optional<std::string> bytes = platform::ReadFileUpTo(fileName, TSheet::MaxXlsBytes, error);
  if (!bytes) throw TSheetError("not a workbook or too large");
  CheckXlsStructure(*bytes);
  const void* handle = nullptr;
  if (freexl_open(platform::OsPath(fileName).c_str(), &handle) != FREEXL_OK) {
    // Closes a handle the library may have left even though opening failed.
    if (handle) freexl_close(handle);
    throw TSheetError("not a workbook");
  }
  // Closes the handle when the function returns and on every later throw.
  struct Closer {
    const void* h;
    ~Closer() { freexl_close(h); }
  } closer{handle};
  unsigned int sheets = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
    throw TSheetError("no sheet");
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK) throw TSheetError("no sheet");
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) throw TSheetError("damaged sheet");
  // freexl gives 0-based counts. They are checked before the loops, so no cell can go past
  // TSheet's bounds.
  if (rows > unsigned(TSheet::MaxRows) || columns > TSheet::MaxColumns) throw TSheetError("sheet too large");
  TSheet sheet;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) continue;  // unreadable = empty
      std::string value;
      switch (cell.type) {
        case FREEXL_CELL_INT: value = std::to_string(cell.value.int_value); break;
        case FREEXL_CELL_DOUBLE: value = NumberText(cell.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          value = cell.value.text_value ? platform::Utf8ToCp1251(cell.value.text_value) : "";
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        // Dates and times keep the text the library supplies, with no encoding conversion.
        case FREEXL_CELL_TIME: value = cell.value.text_value ? cell.value.text_value : ""; break;
        // Other cell types, empty cells among them, are skipped.
        default: continue;
      }
      // Only non-empty values are stored, unlike the .xlsx path. Indices are shifted to 1-based.
      if (!value.empty()) sheet.Set(int(r) + 1, int(c) + 1, std::move(value));
    }
  }
  return sheet;
}

// The extension is compared in lower case, so "Book.XLSX" goes to the .xlsx reader. Every other
// name goes to the .xls reader, whose structure check refuses anything that is not a compound
// file.
TSheet ReadFirstSheet(const std::string& fileName) {
  std::string lower = fileName;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (lower.ends_with(".xlsx")) return ReadXlsxFirstSheet(fileName);
  return ReadXlsFirstSheet(fileName);
}

// answer: "RLKSHEET" | u8 'S' | u32 cells | per cell: u32 row, u32 column, u32 bytes, text
//         "RLKSHEET" | u8 'E' | u32 bytes | reason                      (all little-endian)
namespace {

constexpr std::string_view AnswerMagic = "RLKSHEET";

// Writes four bytes, least significant first: 260 becomes 04 01 00 00.
void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

class TAnswerReader {
 public:
  explicit TAnswerReader(std::string_view data) : FData(data) {}
  uint32_t U32() {
    Need(4);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<unsigned char>(FData[FPos + i])) << (8 * i);
    FPos += 4;
    return value;
  }
  std::string_view Bytes(size_t n) {
    Need(n);
    const std::string_view bytes = FData.substr(FPos, n);
    FPos += n;
    return bytes;
  }
  bool AtEnd() const { return FPos == FData.size(); }

 private:
  // Compares n with the bytes left rather than adding it to FPos, so a huge length read from the
  // answer cannot wrap. FPos never passes the size, so the subtraction cannot wrap either.
  void Need(size_t n) const {
    if (FData.size() - FPos < n) throw TSheetError("reader answer cut short");
  }
  std::string_view FData;
  size_t FPos = 0;
};

}  // namespace

// Cells come out row by row and then by column, the order in which the map keeps its pairs. A
// sheet holding only "ab" at row 4, column 1 encodes to 8 + 1 + 4 + 12 + 2 = 27 bytes.
std::string EncodeSheet(const TSheet& sheet) {
  std::string out(AnswerMagic);
  out += 'S';
  PutU32(out, static_cast<uint32_t>(sheet.Size()));
  for (const auto& [at, text] : sheet.Cells()) {
    PutU32(out, static_cast<uint32_t>(at.first));
    PutU32(out, static_cast<uint32_t>(at.second));
    PutU32(out, static_cast<uint32_t>(text.size()));
    out += text;
  }
  return out;
}

std::string EncodeSheetRefusal(const std::string& reason) {
  std::string out(AnswerMagic);
  out += 'E';
  PutU32(out, static_cast<uint32_t>(reason.size()));
  return out + reason;
}

// Every count and length is checked before use: the cell count against MaxCells before the loop,
// then each row and column against the bounds. Set refuses a zero row or column. Bytes left over
// after the last cell throw.
TSheet DecodeSheet(std::string_view answer) {
  TAnswerReader reader(answer);
  if (reader.Bytes(AnswerMagic.size()) != AnswerMagic) throw TSheetError("not a reader answer");
  const std::string_view kind = reader.Bytes(1);
  // A refusal becomes a TSheetError that carries the child's reason text.
  if (kind == "E") {
    const std::string reason(reader.Bytes(reader.U32()));
    throw TSheetError(reason);
  }
  if (kind != "S") throw TSheetError("not a reader answer");
  const uint32_t cells = reader.U32();
  if (cells > TSheet::MaxCells) throw TSheetError("too many cells");
  TSheet sheet;
  for (uint32_t i = 0; i < cells; ++i) {
    const uint32_t row = reader.U32(), column = reader.U32();
    if (row > uint32_t(TSheet::MaxRows) || column > uint32_t(TSheet::MaxColumns)) throw TSheetError("cell out of range");
    sheet.Set(int(row), int(column), std::string(reader.Bytes(reader.U32())));
  }
  if (!reader.AtEnd()) throw TSheetError("reader answer too long");
  return sheet;
}
