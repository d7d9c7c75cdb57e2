// What a failed write to a database says to the operator, and whether it may pass: a full
// disk, an I/O error, a busy or locked file, short memory clear up without anyone changing the
// data, so what could not be written is worth keeping and writing again.
#pragma once

#include <exception>
#include <string>

class CppSQLite3DB;

// Whether the failure is of the storage rather than of the data (SQLite's full disk, I/O
// error, busy, locked, no memory, cannot open, read-only file system, interrupt).
bool IsPassingWriteFailure(const std::exception& e);

// One line for the operator: for a full disk "диск заполнен: папка <folder>, свободно N КБ"
// (the folder of db's file), for others the kind and SQLite's message.
std::string DescribeWriteFailure(const std::exception& e, const CppSQLite3DB& db);
// The same for a database file that is not open (a start-up that failed).
std::string DescribeWriteFailure(const std::exception& e, const std::string& databaseFile);
