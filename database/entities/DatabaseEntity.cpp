// The entity base and the load, hide, version and reuse rules that the dictionaries share.
// Table and column names enter SQL only as checked identifiers; every value is a named bind.
//
// A record goes: null [constructor, Clear, failed Load] -> holds a record [Load, Save]
// -> null [Clear]. Records in use by others are never changed in place: SaveVersioned hides
// the old row and inserts a new one, DeleteOrHide hides instead of deleting.
#include "database/entities/DatabaseEntity.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <cstdio>

#include "core/Options.h"
#include "database/DBCursor.h"
#include "platform/QtText.h"

namespace {

std::string Quoted(const std::string& name) { return TSqlFragment::Identifier(name).Text(); }

// "a = :a, b = :b" or "a, b" or ":a, :b"
std::string ColumnList(const TEntityTable& table, const char* form) {
  std::string out;
  for (const TEntityColumn& c : table.Columns) {
    if (!out.empty()) out += ", ";
    const std::string name = Quoted(c.Name);
    if (form[0] == '=') out += name + " = :" + c.Name;
    else if (form[0] == ':') out += ":" + c.Name;
    else out += name;
  }
  return out;
}

void BindColumns(TDBCursor& cursor, const TEntityTable& table) {
  for (const TEntityColumn& c : table.Columns) cursor.BindParam(c.Name, *c.Row);
}

}  // namespace

TDatabaseEntity::TDatabaseEntity() { TDatabaseEntity::Clear(); }

TDatabaseEntity::~TDatabaseEntity() = default;

void TDatabaseEntity::Clear() {
  Id = 0;
  Saved = 0;
  TEditParam::Clear();
}

void TDatabaseEntity::SetDatabase(CppSQLite3DB* database) { Database = database; }

void TDatabaseEntity::SetSearchText(const std::string&) {}

bool TDatabaseEntity::Delete(int) { return false; }

bool TDatabaseEntity::RemoveAll() { return false; }

void TDatabaseEntity::OpenList(TDBCursor&) {}

void TDatabaseEntity::Paint(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setPen(QColor(0xC0, 0xC0, 0xC0));  // silver
  painter.setBrush(QColor(239, 239, 232));
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  // The title in 24 points, smaller where the picture is narrower than it ("Изменение учётной
  // записи пользователя" in a work area beside the scales), down to 12 points and then on two lines.
  const QString title = platform::ToQString(EditConfig.Title);
  const QRect text(rect.left() + 10, rect.top() + 10, std::max(0, rect.width() - 20), std::max(0, rect.height() - 20));
  QFont font = painter.font();
  font.setPointSize(24);
  while (font.pointSize() > 12 && QFontMetrics(font).horizontalAdvance(title) > text.width())
    font.setPointSize(font.pointSize() - 1);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
  painter.restore();
}

std::string TDatabaseEntity::GetText() { return {}; }

CppSQLite3DB* TDatabaseEntity::GetDatabase() const {
  return Database ? Database : TDBCursor::DefaultDatabase;
}

std::uint8_t TDatabaseEntity::LinkModeFromConfig(std::string_view section) {
  if (!ConfigIni) return 0;
  return ConfigIni->ReadString(section, "EditLinkType", "") == "OutlineDictEdit" ? 1 : 0;
}

std::string TDatabaseEntity::ShortNumberText(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s(buf);
  for (char& ch : s)
    if (ch == '.') ch = TEditParamNum::DecimalSeparator;
  return s;
}

bool TDatabaseEntity::Refuse(std::string text) {
  LastError = std::move(text);
  return false;
}

bool TDatabaseEntity::LoadRecord(const TEntityTable& table, int id) {
  Clear();
  Id = id;
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM " + Quoted(table.Name) + " WHERE id = :id");
  cursor.BindId("id", id);
  if (!cursor.Select()) return false;
  for (const TEntityColumn& c : table.Columns) cursor.GetParam(c.Name, *c.Row);
  IsNull = false;
  return true;
}

int TDatabaseEntity::CountById(std::string_view countSql, int id) const {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(std::string(countSql));
  cursor.BindId("id", id);
  return cursor.Select() ? cursor.FieldInt("cnt") : 0;
}

void TDatabaseEntity::HideRecord(const TEntityTable& table, int id) {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("UPDATE " + Quoted(table.Name) + " SET hidden = 1 WHERE id = :id");
  cursor.BindId("id", id);
  cursor.Exec();
}

bool TDatabaseEntity::DeleteOrHide(const TEntityTable& table, std::string_view usageCountSql, int id) {
  if (table.HasHidden && CountById(usageCountSql, id) > 0) HideRecord(table, id);
  else DeleteRecord(table, id);
  return true;
}

int TDatabaseEntity::DeleteRecord(const TEntityTable& table, int id) {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("DELETE FROM " + Quoted(table.Name) + " WHERE id = :id");
  cursor.BindId("id", id);
  return cursor.Exec();
}

bool TDatabaseEntity::DeleteUnused(const TEntityTable& table, std::string_view usageCountSql, std::string refusal,
                                   int id) {
  if (CountById(usageCountSql, id) > 0) return Refuse(std::move(refusal));
  DeleteRecord(table, id);
  return true;
}

bool TDatabaseEntity::SaveUniqueName(const TEntityTable& table, std::string_view countSql, const TEditParam& name,
                                     std::string refusal) {
  TDBCursor count(GetDatabase());
  count.Prepare(std::string(countSql));
  count.BindParam("name", name);
  count.BindId("id", Id);
  if (count.Select() && count.FieldInt("cnt") > 0) return Refuse(std::move(refusal));
  if (Id != 0) UpdateRecord(table);
  else InsertRecord(table);
  IsNull = false;
  return true;
}

void TDatabaseEntity::UpdateRecord(const TEntityTable& table) {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("UPDATE " + Quoted(table.Name) + " SET " + ColumnList(table, "=") + " WHERE id = :id");
  BindColumns(cursor, table);
  cursor.BindId("id", Id);
  cursor.Exec();
}

void TDatabaseEntity::InsertRecord(const TEntityTable& table) {
  TDBCursor cursor(GetDatabase());
  std::string sql = "INSERT INTO " + Quoted(table.Name) + " (";
  if (table.HasHidden) sql += "hidden, ";
  sql += ColumnList(table, "") + ") VALUES (";
  if (table.HasHidden) sql += "0, ";
  sql += ColumnList(table, ":") + ")";
  cursor.Prepare(sql);
  BindColumns(cursor, table);
  cursor.Exec();
  Id = cursor.LastInsertId();
}

void TDatabaseEntity::SaveVersioned(const TEntityTable& table, std::string_view usageCountSql) {
  if (Id != 0 && table.HasHidden && CountById(usageCountSql, Id) > 0) {
    HideRecord(table, Id);  // records made with the old values keep pointing to it
    Id = 0;
  }
  if (Id != 0) UpdateRecord(table);
  else InsertRecord(table);
  IsNull = false;
}

bool TDatabaseEntity::ReuseEqualRecord(const TEntityTable& table) {
  // Column by column, so that a value holding a separator can never match another record.
  std::string where;
  for (const TEntityColumn& c : table.Columns) {
    if (!where.empty()) where += " AND ";
    where += Quoted(c.Name) + " = :" + c.Name;
  }
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT id" + std::string(table.HasHidden ? ", hidden" : "") + " FROM " +
                 Quoted(table.Name) + " WHERE " + where + " ORDER BY id");
  for (const TEntityColumn& c : table.Columns) {
    if (c.Row->IsNull) cursor.BindText(c.Name, "");
    else cursor.BindParam(c.Name, *c.Row);
  }
  if (!cursor.Select()) return false;
  Id = cursor.FieldInt("id");
  const bool hidden = table.HasHidden && cursor.FieldInt("hidden") != 0;
  if (hidden) {
    TDBCursor show(GetDatabase());
    show.Prepare("UPDATE " + Quoted(table.Name) + " SET hidden = 0 WHERE id = :id");
    show.BindId("id", Id);
    show.Exec();
  }
  IsNull = false;
  return true;
}
