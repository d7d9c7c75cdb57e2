// Controls that the dictionary pages share: the page's top panel with its bold caption and
// the flat tool buttons.
#pragma once

#include <string>

class QLabel;
class QToolButton;
class QWidget;

// A flat button with the object name, text and hint (1251 texts).
QToolButton* MakeToolButton(QWidget* parent, const char* name, const std::string& text, const std::string& hint);

// The top panel "TopPanel" of a page: the bold 13 pt caption "CaptionLbl" on the left and
// the two buttons on the right.
QWidget* MakeTopPanel(QWidget* page, QLabel*& caption, QToolButton* first, QToolButton* second);
