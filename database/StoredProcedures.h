// The store of named procedures cut from the schema script "SQL_SCRIPTS": a line starting
// "### PROCEDURE" opens a procedure whose name is the rest of the line, trimmed and
// upper-cased; lines before the first header are dropped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TStoredProcedure = std::pair<std::string, std::vector<std::string>>;

// The procedures of a script text, in their order, without touching the store.
std::vector<TStoredProcedure> ParseStoredProcedures(std::string_view script);
// Loads the store from the script embedded in the program.
void LoadStoredProcedures();
// Loads the store from a script text (1251, CR LF or LF line ends).
void LoadStoredProcedures(std::string_view script);
void FreeStoredProcedures();
// Body of a procedure joined with CR LF, or false when the store or the name is missing.
bool FindStoredProcedure(std::string_view name, std::string& body);
bool StoredProceduresLoaded();

// The embedded script "SQL_SCRIPTS" (1251 bytes, CR LF line ends).
std::string_view SqlScriptsResource();
