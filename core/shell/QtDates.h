// TDateTime (days since 1899-12-30, the fraction the time of day) to and from Qt's dates.
#pragma once

#include <QDate>
#include <QTime>

#include "core/DateTime.h"

QDate ToQDate(TDateTime value);
QTime ToQTime(TDateTime value);  // whole seconds
TDateTime FromQDate(const QDate& date);
TDateTime FromQTime(const QTime& time);
