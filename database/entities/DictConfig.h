// How the dictionary browser lists, searches and maintains an entity: its grid columns, its
// titles, the query columns that give the key and the searched text, and which commands it
// offers. Every entity fills one in its constructor; the browser only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One grid column of the browser.
struct TDictColumn {
  TDictColumn(std::string field, std::string caption, int width, int fill)
      : Field(std::move(field)), Caption(std::move(caption)), Width(width), Fill(fill) {}

  std::string Field;    // column of the list query
  std::string Caption;  // header text
  int Width = 0;        // fixed width in pixels
  int Fill = 0;         // share of the free grid width; 0 = fixed width only
};

class TDictConfig {
 public:
  // Appends a grid column; columns show in the order they were added.
  TDictColumn& AddColumn(std::string field, std::string caption, int width, int fill);

  std::vector<TDictColumn> Columns;
  std::string BrowseTitle;          // caption of the browser opened from a menu
  std::string SelectTitle;          // caption of the browser opened to pick a record
  std::string SearchHint = "поиск";  // caption of the search frame
  std::string SearchText;           // initial text of the search box
  std::string SearchField;          // list-query column the search words are matched against
  std::string KeyField;             // list-query column that gives the record id
  bool CanAdd = false;
  bool CanEdit = false;
  bool CanDelete = false;
  bool CanRemoveAll = false;
  // Enter in the search box with no record listed: true opens the add editor, false takes
  // the typed text as the picked value.
  bool AddOnEnter = true;
  // 2: the first search word must begin the searched text; any other value: every word may
  // stand anywhere.
  std::uint8_t SearchMode = 1;
};
