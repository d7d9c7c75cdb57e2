// The legacy structure updates: brings a staging database holding the older software's
// tables, in whatever layout of versions 3019..3041 a post had, to the layout of 3041 by
// running every step the tables have not yet seen. Runs inside the caller's transaction.
#pragma once

#include <string>
#include <vector>

class CppSQLite3DB;

// The legacy version of the staging tables: the largest value in version.database (or
// version.verdb in later layouts); 0 without a version table.
int DetectDbfVersion(CppSQLite3DB& db);
// Runs the steps whose bound is above the detected version. Legacy work shifts without a hash
// get the work-shift row hash. Returns the bounds of the steps run, in order. Throws on any
// SQL error.
std::vector<int> UpdateDbfStructure(CppSQLite3DB& db);
