// Where the widget windows go at the first start, before the operator placed them: the clock,
// the scales and the video in a column at the right edge, the photo, schema and traffic-light
// windows side by side along the bottom, the monitoring strip above them and the work area
// filling the rest at the top left. Later starts use the places the operator left them in.
#pragma once

#include <QRect>
#include <QSize>

#include <string>
#include <utility>
#include <vector>

// sizes: each new container's key and outer size, in registration order. Returns the same keys
// with their rectangles; only a screen too small for the whole arrangement makes them overlap.
std::vector<std::pair<std::string, QRect>> DefaultWidgetPlaces(const QRect& area,
                                                               const std::vector<std::pair<std::string, QSize>>& sizes);
