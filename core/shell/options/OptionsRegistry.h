// The registry of the options dialog's pages: each part of the program that has settings
// registers a caption and a factory; the dialog lists the captions and makes a page only
// while it is selected. Entries are kept in registration order for the whole run.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// Makes a page without owner; the caller owns it. May return null (no page).
using TOptionsPageFactory = std::function<QWidget*()>;

struct TOptionsWindow {
  std::string Name;  // the caption in the dialog's list, 1251
  TOptionsPageFactory Factory;
};

// The registered pages in registration order.
extern std::vector<TOptionsWindow> OptionsWindows;

// Appends a page; duplicates are not checked.
void RegisterOptionsWindow(const std::string& caption, TOptionsPageFactory factory);

// The value a page keeps in its "Tag" property: non-zero when a change it holds needs a
// restart of the program.
int OptionsPageTag(const QWidget* page);
