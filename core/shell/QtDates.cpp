// Conversions between TDateTime and Qt's dates.
#include "core/shell/QtDates.h"

#include <cmath>

namespace {

const QDate Epoch(1899, 12, 30);

}  // namespace

// std::floor keeps a time before the epoch on its own day: -0.25, six in the evening of
// 1899-12-29, gives day -1, where truncation would give day 0.
QDate ToQDate(TDateTime value) { return Epoch.addDays(static_cast<qint64>(std::floor(value))); }

QTime ToQTime(TDateTime value) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(value, h, m, s, ms);
  return QTime(h, m, s);
}

TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(Epoch.daysTo(date)); }

TDateTime FromQTime(const QTime& time) { return time.msecsSinceStartOfDay() / MsPerDay; }
