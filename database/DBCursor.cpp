#include "database/DBCursor.h"

#include <climits>
#include <cmath>

#include "core/StringTools.h"
#include "database/DbSupport.h"

CppSQLite3DB* TDBCursor::DefaultDatabase = nullptr;

namespace {

bool IsQualifiedIdentifier(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsSqlIdentifier(name);
  return IsSqlIdentifier(name.substr(0, dot)) && IsSqlIdentifier(name.substr(dot + 1));
}

}  // namespace

TSqlFragment TSqlFragment::Identifier(std::string_view name) {
  if (!IsQualifiedIdentifier(name))
    throw CppSQLite3Exception(CPPSQLITE_ERROR, std::string(name), "Invalid SQL identifier");
  return TSqlFragment(std::string(name));
}

std::string TSqlFragment::Text() const {
  if (const auto* i = std::get_if<long long>(&FValue)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&FValue)) return StringTools::Format("%.17g", *d);
  return std::get<std::string>(FValue);
}

void TDBCursor::LogAndRethrow(const CppSQLite3Exception& e) const {
  dbsupport::Log(dbsupport::TLogLevel::Error, "SQLite %s, %s", FSql.c_str(), e.what());
  throw e;
}

void TDBCursor::Compile(std::string sql) {
  FQuery = CppSQLite3Query();
  FStatement = CppSQLite3Statement();  // a failed compile must not leave the old statement to run
  FStepped = false;
  FSql = std::move(sql);
  try {
    if (!FDb) throw CppSQLite3Exception(CPPSQLITE_ERROR, FSql, "Database not open");
    FStatement = FDb->PrepareStatement(FSql);
  } catch (const CppSQLite3Exception& e) {
    LogAndRethrow(e);
  }
}

void TDBCursor::Prepare(const std::string& sql) { Compile(sql); }

void TDBCursor::PrepareFormatted(std::string_view format, std::initializer_list<TSqlFragment> args) {
  std::string sql;
  auto arg = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      sql += c;
      continue;
    }
    const char kind = i + 1 < format.size() ? format[i + 1] : '\0';
    ++i;
    if (kind == '%') {
      sql += '%';
      continue;
    }
    const bool wantNumber = kind == 'd';
    if ((kind != 'd' && kind != 's') || arg == args.end() || arg->IsNumber() != wantNumber)
      throw CppSQLite3Exception(CPPSQLITE_ERROR, std::string(format), "Invalid SQL format arguments");
    sql += arg->Text();
    ++arg;
  }
  if (arg != args.end())
    throw CppSQLite3Exception(CPPSQLITE_ERROR, std::string(format), "Invalid SQL format arguments");
  Compile(std::move(sql));
}

int TDBCursor::Run(bool dml) {
  try {
    FQuery = CppSQLite3Query();
    if (FStepped) FStatement.Reset();
    FStepped = !dml;
    if (dml) return FStatement.Execute();
    FQuery = FStatement.ExecuteQuery();
    return FQuery.AtEnd() ? 0 : 1;
  } catch (const CppSQLite3Exception& e) {
    LogAndRethrow(e);
  }
}

int TDBCursor::Open() { return Run(FStatement.ColumnCount() == 0); }

void TDBCursor::PrepareForBind() {
  if (!FStepped) return;
  FQuery = CppSQLite3Query();
  FStatement.Reset();
  FStepped = false;
}

void TDBCursor::BindText(std::string_view name, const std::string& value) {
  PrepareForBind();
  FStatement.Bind(name, value);
}

void TDBCursor::BindInt(std::string_view name, int value) {
  PrepareForBind();
  FStatement.Bind(name, value);
}

void TDBCursor::BindFloat(std::string_view name, double value) {
  PrepareForBind();
  FStatement.Bind(name, value);
}

void TDBCursor::BindBool(std::string_view name, bool value) {
  PrepareForBind();
  FStatement.Bind(name, value);
}

void TDBCursor::BindJson(std::string_view name, const Json::Value& value) {
  PrepareForBind();
  FStatement.BindJson(name, value);
}

void TDBCursor::BindDate(std::string_view name, TDateTime value, std::string_view format) {
  PrepareForBind();
  FStatement.BindDateTime(name, value, format);
}

void TDBCursor::BindNull(std::string_view name) {
  PrepareForBind();
  FStatement.BindNull(name);
}

void TDBCursor::BindIntOrNull(std::string_view name, int value, bool isNull) {
  PrepareForBind();
  if (isNull)
    FStatement.BindNull(name);
  else
    FStatement.Bind(name, value);
}

void TDBCursor::BindBlob(std::string_view name, const void* data, int length) {
  PrepareForBind();
  FStatement.Bind(name, data, length);
}

void TDBCursor::BindParam(std::string_view name, const TEditParam& row) {
  PrepareForBind();
  if (row.IsNull) {
    FStatement.BindNull(name);
    return;
  }
  switch (row.Kind()) {
    case TEditParamType::Number: {
      const auto& num = static_cast<const TEditParamNum&>(row);
      const double whole = std::trunc(num.Value);
      if (num.Digits != 0)
        FStatement.Bind(name, num.Value);
      else if (whole >= INT_MIN && whole <= INT_MAX)
        FStatement.Bind(name, static_cast<int>(whole));
      else if (whole >= -0x1p63 && whole < 0x1p63)  // a typed number beyond 32 bits must not wrap
        FStatement.BindInt64(name, static_cast<long long>(whole));
      else
        FStatement.Bind(name, whole);
      break;
    }
    case TEditParamType::Text: FStatement.Bind(name, static_cast<const TEditParamText&>(row).Value); break;
    case TEditParamType::Boolean: FStatement.Bind(name, static_cast<const TEditParamBool&>(row).Value); break;
    case TEditParamType::Date:
      FStatement.BindDateTime(name, static_cast<const TEditParamDate&>(row).Value, "YYYY-MM-DD");
      break;
    case TEditParamType::List: FStatement.Bind(name, static_cast<const TEditParamList&>(row).Value); break;
    case TEditParamType::Link: FStatement.Bind(name, static_cast<const TEditParamLink&>(row).Id); break;
    case TEditParamType::None:
    case TEditParamType::Info:
    case TEditParamType::Group:
    case TEditParamType::Command: break;
  }
}

void TDBCursor::GetParam(std::string_view name, TEditParam& row) const {
  const int index = FQuery.ColumnIndex(name);
  if (FQuery.ColumnIsNull(index)) {
    row.Clear();
    return;
  }
  switch (row.Kind()) {
    case TEditParamType::Number: static_cast<TEditParamNum&>(row).SetValue(FQuery.FloatColumn(index, 0)); break;
    case TEditParamType::Text: static_cast<TEditParamText&>(row).SetValue(FQuery.TextColumn(index)); break;
    case TEditParamType::Boolean: static_cast<TEditParamBool&>(row).SetValue(FQuery.IntColumn(index, 0) != 0); break;
    case TEditParamType::Date:
      static_cast<TEditParamDate&>(row).SetValue(FQuery.DateTimeColumn(index, "YYYY-MM-DD"));
      break;
    case TEditParamType::List: static_cast<TEditParamList&>(row).SetValue(FQuery.IntColumn(index, 0)); break;
    case TEditParamType::Link: static_cast<TEditParamLink&>(row).Load(FQuery.IntColumn(index, 0)); break;
    case TEditParamType::None:
    case TEditParamType::Info:
    case TEditParamType::Group:
    case TEditParamType::Command: break;
  }
}
