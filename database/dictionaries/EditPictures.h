// The twelve small pictures that the record editor draws in its cells, in this order:
// 0 left arrow, 1 right arrow, 2 list item, 3 chosen list item, 4 empty check box,
// 5 ticked check box, 6 dimmed left arrow, 7 dimmed right arrow, 8 collapsed group,
// 9 expanded group, 10 calendar, 11 box of a null value. Each is 16 by 16 pixels.
#pragma once

#include <QPixmap>

enum class TEditPicture : int {
  LeftArrow = 0, RightArrow, ListItem, ChosenItem, CheckBox, TickedBox, DimLeft, DimRight, Collapsed, Expanded,
  Calendar, NullBox
};

const QPixmap& EditPicture(TEditPicture picture);
