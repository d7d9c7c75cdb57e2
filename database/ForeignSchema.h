// Database files handed to the program from outside (a journal copied in, an archive, an import
// source): their triggers and views are compared by name and SQL with those the program's own
// schema creates, and anything else is refused or, on a private copy, dropped. Such files also
// get a time limit on every statement.
#pragma once

#include <string>
#include <vector>

#include "core/Exception.h"
#include "database/CppSQLite3DB.h"

// A file whose schema holds triggers or views of its own; the text is for the operator.
class TForeignSchemaError : public Exception {
 public:
  using Exception::Exception;
};

struct TSchemaObject {
  std::string Type;   // "trigger" or "view"
  std::string Name;
  std::string Sql;
};

// The triggers and views of the connection's main database that the program's schema does not
// create with the same name and SQL.
std::vector<TSchemaObject> ForeignSchemaObjects(CppSQLite3DB& db);
// Throws TForeignSchemaError naming the file and the objects when there are any.
void RefuseForeignSchemaObjects(CppSQLite3DB& db, const std::string& fileName);
// Drops them (for a private copy); returns how many.
int DropForeignSchemaObjects(CppSQLite3DB& db);

// How long one statement on a file from outside may run: a minute, and more for a large file,
// whose honest statements (an upgrade copying its tables) take longer.
int OutsideStatementLimitMs(const std::string& fileName);
// Opens an existing file from outside: time limit set, then its schema checked before any
// statement of ours touches its tables. Throws TForeignSchemaError or the layer's exception.
void OpenOutsideDatabase(CppSQLite3DB& db, const std::string& fileName);
