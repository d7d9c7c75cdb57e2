// Vehicle models from a spreadsheet: the row rules and the duplicate-safe insert.
#include "database/imports/ExcelImport.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/DateTime.h"
#include "core/Logger.h"
#include "core/MathTools.h"
#include "database/DBCursor.h"
#include "database/imports/SheetReaderProcess.h"

namespace {

// Data rows start at sheet row 4; the rows above are not read.
constexpr int FirstRow = 4;
// Upper bound of the axle scheme. It is also the size of the tyre carry-over array and the reason
// for the clamp after a bad scheme.
constexpr int MaxAxles = 6;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Lower case of Windows-1251 text.
std::string Lower1251(std::string s) {
  // Maps the uppercase ranges of code page 1251 (Latin A–Z, Cyrillic 0xC0–0xDF and 0xA8) to their
  // lowercase codes; other bytes pass unchanged.
  for (char& ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    else if (c >= 0xC0 && c <= 0xDF) c = static_cast<unsigned char>(c + 32);
    else if (c == 0xA8) c = 0xB8;
    ch = static_cast<char>(c);
  }
  return s;
}

// Metres (or tonnes) in a cell as millimetres (kilograms); text that is no number gives 0.
int CellThousandths(const std::string& text) {
  // A decimal comma is accepted, so "1,35" is read as 1.35. strtod must consume the whole trimmed
  // text, so "1.35 m" gives 0. Values beyond a million give 0 before Thousandths is asked, and
  // Thousandths giving no value also yields 0.
  std::string t = Trim(text);
  for (char& ch : t)
    if (ch == ',') ch = '.';
  if (t.empty()) return 0;
  char* end = nullptr;
  double value = std::strtod(t.c_str(), &end);
  if (*end || !std::isfinite(value) || std::fabs(value) > 1e6) return 0;
  return Thousandths(value).value_or(0);
}

struct TKind {
  const char* Name;
  char Letter;
  int ClassId;
};
// The kind cell is compared with these names without regard to case. The letter starts the model's
// type code, and classes below 200 are the motor kinds that need at least two axles.
const TKind Kinds[] = {{"грузовой автомобиль", 'T', 101},
                       {"седельный тягач", 'S', 102},
                       {"прицеп", 'P', 201},
                       {"полуприцеп", 'H', 300}};

// The cell text is cut to 200 bytes so the message fits the 512-byte buffer; formats with only a
// %d ignore the text.
std::string Format(const char* format, int row, const std::string& text) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, row, text.substr(0, 200).c_str());
  return buf;
}
std::string FormatLetter(const char* format, char letter, int row, const std::string& text) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, letter, row, text.substr(0, 200).c_str());
  return buf;
}

// IS treats NULL as equal to NULL, and only visible models count as duplicates.
const char* const DuplicateSql =
    "SELECT count(*) AS cnt FROM vehicle_model WHERE hidden = 0 AND brand IS :brand AND name IS :name "
    "AND class_id IS :class_id AND vtype IS :vtype AND axle_count IS :axle_count AND spacing IS :spacing "
    "AND axles IS :axles AND special_length IS :special_length AND before1995 IS :before1995 "
    "AND container IS :container";
const char* const InsertSql =
    "INSERT INTO vehicle_model (vin, modify_date, name, brand, class_id, axle_count, vtype, before1995, container, "
    "spacing, axles, special_length, curb_weight, print_label, author, hidden) VALUES ('', :modify_date, :name, "
    ":brand, :class_id, :axle_count, :vtype, :before1995, :container, :spacing, :axles, :special_length, 0, '', "
    ":author, 0)";
// Adds the brand only when no row has that name, so many models of one brand leave a single brand
// row.
const char* const BrandSql =
    "INSERT INTO brand (name) SELECT :brand WHERE NOT EXISTS (SELECT 1 FROM brand WHERE name = :brand)";

struct TRowModel {
  std::string Brand, Name, TypeCode;
  int ClassId = 0, AxleCount = 0, SpecialLength = 0;
  bool Before1995 = false, Container = false;
  Json::Value Axles{Json::arrayValue}, Spacing{Json::arrayValue};
};

// Binds every field the duplicate check compares; the insert adds modify_date and author itself.
void BindModel(TDBCursor& cursor, const TRowModel& m) {
  cursor.BindText("brand", m.Brand);
  cursor.BindText("name", m.Name);
  cursor.BindInt("class_id", m.ClassId);
  cursor.BindText("vtype", m.TypeCode);
  cursor.BindInt("axle_count", m.AxleCount);
  cursor.BindJson("spacing", m.Spacing);
  cursor.BindJson("axles", m.Axles);
  cursor.BindInt("special_length", m.SpecialLength);
  cursor.BindBool("before1995", m.Before1995);
  cursor.BindBool("container", m.Container);
}

}  // namespace

// The sheet is read in a child program under a time limit. On failure Details holds the message
// and the counters keep their previous values. A reader failure's text goes into Details, while
// any other sheet error goes only to the log.
void TExcelImport::ImportModels(const std::string& fileName) {
  TSheet sheet;
  try {
    sheet = ReadFirstSheetInChild(ReaderProgram, fileName, ReaderTimeoutMs);
  } catch (const TSheetReaderFailure& e) {
    Details = "Не удаётся открыть документ.\n" + fileName + "\n" + e.what() + "\n";
    return;
  } catch (const TSheetError& e) {
    Logger.Error("Документ %s не прочитан: %s", fileName.c_str(), e.what());
    Details = "Не удаётся открыть документ.\n" + fileName + "\n";
    return;
  }
  ImportSheet(sheet);
}

void TExcelImport::ImportSheet(const TSheet& sheet) {
  // The counters and Details describe the latest sheet only.
  Added = Identical = Invalid = Processed = 0;
  std::string addedList, errorList;
  // Tyres per axle carry over from one row to the next when a cell leaves them out.
  std::array<int, MaxAxles> wheels;
  // Every axle starts with 1 tyre until a row sets it.
  wheels.fill(1);
  for (int r = FirstRow; r <= TSheet::MaxRows; ++r) {
    bool empty = true;
    // A row whose first eleven columns are all blank ends the sheet, so rows after a gap are not
    // read.
    for (int c = 1; c <= 11 && empty; ++c) empty = Trim(sheet.Cell(r, c)).empty();
    if (empty) break;
    TRowModel m;
    bool valid = true;
    auto fail = [&](const std::string& line) {
      errorList += line;
      valid = false;
    };
    m.Brand = Trim(sheet.Cell(r, 1));
    if (m.Brand.empty()) fail(Format("ячейка A%d, не задана марка\n", r, ""));
    m.Name = Trim(sheet.Cell(r, 2));
    if (m.Name.empty()) fail(Format("ячейка B%d, не задана модель\n", r, ""));
    const std::string kind = Lower1251(Trim(sheet.Cell(r, 3)));
    // The names are distinct, so at most one kind matches. No match leaves ClassId 0, which fails
    // the row.
    for (const TKind& k : Kinds)
      if (kind == Lower1251(k.Name)) {
        m.TypeCode = std::string(1, k.Letter);
        m.ClassId = k.ClassId;
      }
    if (m.ClassId == 0)
      fail(Format("ячейка C%d = '%s', ожидается тип ТС, один из следующих: "
                  "'грузовой автомобиль/седельный тягач/прицеп/полуприцеп'\n",
                  r, sheet.Cell(r, 3)));
    // The scheme counts Latin 'o' or Cyrillic 'о' as axles, and every other character closes a
    // group and appends its size to the type code. The appended blank closes the last group:
    // "oo-o" gives 3 axles and digits "21", so a truck becomes "T21". Two separators in a row
    // append a 0.
    const std::string scheme = Lower1251(Trim(sheet.Cell(r, 4))) + " ";
    int group = 0;
    std::string digits;
    for (char ch : scheme) {
      auto c = static_cast<unsigned char>(ch);
      if (c == 'o' || c == 0xEE) {
        ++group;
        ++m.AxleCount;
      } else {
        digits += std::to_string(group);
        group = 0;
      }
    }
    // A motor kind needs 2 to 6 axles, a trailer kind 1 to 6. The clamp keeps the loops below
    // within the six-entry arrays even though the row is already invalid.
    if (m.AxleCount < 1 || m.AxleCount > MaxAxles || (m.AxleCount < 2 && m.ClassId < 200)) {
      fail(Format("ячейка D%d = '%s', ожидается схема расположения осей (1..6 осей)\n", r, sheet.Cell(r, 4)));
      m.AxleCount = std::clamp(m.AxleCount, 0, MaxAxles);
    }
    m.TypeCode += digits;
    // Spacings start at column E, one per axle after the first: 3 axles read E and F.
    for (int a = 1; a < m.AxleCount; ++a) {
      const int column = 5 + a - 1;  // E = spacing before axle 2
      const int mm = CellThousandths(sheet.Cell(r, column));
      // The accepted range is 500 to 20000 thousandths; a blank or unreadable cell gives 0 and
      // fails.
      if (mm < 500 || mm > 20000)
        fail(FormatLetter("ячейка %c%d = '%s', ожидается число - м/о расстояние (0.5 .. 50), м\n",
                          static_cast<char>('A' + column - 1), r, sheet.Cell(r, column)));
      m.Spacing.append(mm);
    }
    // A blank cell gives 0 and passes, so the special length is optional.
    m.SpecialLength = CellThousandths(sheet.Cell(r, 10));
    if (m.SpecialLength < 0 || m.SpecialLength > 20000)
      fail(Format("ячейка J%d = '%s', ожидается число - специальное расстояние (0.5 .. 50), м\n", r,
                  sheet.Cell(r, 10)));
    // Any text in K or L sets the flag.
    m.Before1995 = !Trim(sheet.Cell(r, 11)).empty();
    m.Container = !Trim(sheet.Cell(r, 12)).empty();
    for (int a = 0; a < m.AxleCount; ++a) {
      const std::string tyres = Trim(sheet.Cell(r, 19 + a));  // S
      // Tyre counts start at column S for axle 1. A blank cell keeps the count from the previous
      // row for that axle. An invalid one fails the row and leaves the count unchanged.
      if (tyres == "1" || tyres == "2" || tyres == "3" || tyres == "4")
        wheels[size_t(a)] = tyres[0] - '0';
      else if (!tyres.empty())
        fail(FormatLetter("ячейка %c%d = '%s', ожидается число скатов 1, 2, 3 или 4\n",
                          static_cast<char>('S' + a), r, sheet.Cell(r, 19 + a)));
      Json::Value axle(Json::objectValue);
      axle["Wheel"] = wheels[size_t(a)];
      // The air suspension key is written only when its cell is not blank, so a missing key means
      // none.
      if (!Trim(sheet.Cell(r, 13 + a)).empty()) axle["AirSuspension"] = true;  // M
      m.Axles.append(axle);
    }
    // An invalid row is counted and skipped. A valid row is inserted only when no identical
    // visible model exists.
    if (!valid) {
      ++Invalid;
    } else {
      TDBCursor check(&FDb);
      check.Prepare(DuplicateSql);
      BindModel(check, m);
      check.Open();
      if (check.FieldInt("cnt") > 0) {
        ++Identical;
      } else {
        TDBCursor insert(&FDb);
        insert.Prepare(InsertSql);
        BindModel(insert, m);
        insert.BindDate("modify_date", Now(), "YYYY-MM-DD");
        insert.BindText("author", Author);
        insert.Exec();
        TDBCursor brand(&FDb);
        brand.Prepare(BrandSql);
        brand.BindText("brand", m.Brand);
        // The brand row is added after the model row.
        brand.Exec();
        ++Added;
        addedList += m.Brand + " " + m.Name + "\n";
      }
    }
    ++Processed;
    // OnRow receives the running count of processed rows, valid or not.
    if (OnRow) OnRow(Processed);
  }
  Details.clear();
  // The added and error lists appear only when non-empty; the three counts always follow.
  if (Added > 0) Details += "\nДобавленные модели : \n\n" + addedList + "\n";
  if (Invalid > 0) Details += "\nНайденные некорректные данные:\n\n" + errorList + "\n\n";
  Details += "Добавлено моделей в справочник : " + std::to_string(Added) + "\n";
  Details += "Количество идентичных моделей : " + std::to_string(Identical) + "\n";
  Details += "Количество некорректных строк : " + std::to_string(Invalid) + "\n";
}
