// The first-start arrangement of the widget windows (see the header).
#include "rlk/main/WidgetLayout.h"

#include <algorithm>

namespace {

bool InColumn(const std::string& key) {
  return key == "DateTimeForm" || key == "MeasuringForm" || key == "VideoForm" || key == "SvetoforForm";
}

}  // namespace

std::vector<std::pair<std::string, QRect>> DefaultWidgetPlaces(
    const QRect& area, const std::vector<std::pair<std::string, QSize>>& sizes) {
  int columnWidth = 0, bandHeight = 0, stripHeight = 0, bandWidth = 0, bandCount = 0;
  for (const auto& [key, size] : sizes) {
    if (InColumn(key)) {
      columnWidth = std::max(columnWidth, size.width());
    } else if (key == "MonitoringForm") {
      stripHeight = size.height();
    } else if (key != "WorkForm") {
      bandHeight = std::max(bandHeight, size.height());
      bandWidth += size.width();
      ++bandCount;
    }
  }
  // The bottom windows share the width the area has beyond their own.
  const int bandExtra = bandCount ? std::max(0, area.width() - bandWidth) / bandCount : 0;
  const int columnLeft = area.right() + 1 - columnWidth;
  const int bandTop = area.bottom() + 1 - bandHeight;
  std::vector<std::pair<std::string, QRect>> places;
  int columnY = area.top(), bandX = area.left();
  for (const auto& [key, size] : sizes) {
    QRect r;
    if (InColumn(key)) {
      r = QRect(columnLeft, columnY, columnWidth, size.height());
      columnY += size.height();
    } else if (key == "MonitoringForm") {
      r = QRect(area.left(), bandTop - stripHeight, std::max(size.width(), columnLeft - area.left()), stripHeight);
    } else if (key == "WorkForm") {
      r = QRect(area.left(), area.top(), std::max(size.width(), columnLeft - area.left()),
                std::max(size.height(), bandTop - stripHeight - area.top()));
    } else {
      r = QRect(bandX, bandTop, size.width() + bandExtra, bandHeight);
      bandX += r.width();
    }
    places.emplace_back(key, r);
  }
  return places;
}
