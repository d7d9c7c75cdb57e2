// Finds the texts of a shown window that do not fit their place at the window's font: labels,
// buttons, group titles, list column captions and list cells that would be cut or elided.
#pragma once

#include <string>
#include <vector>

class QWidget;

// One line per cut text: the control's class and name, the text and the widths (needed / had).
std::vector<std::string> CutTexts(QWidget* root);
