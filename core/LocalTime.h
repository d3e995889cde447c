#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// Date-times are kept as a day count since 1899-12-30 00:00 local time, the
// fraction being the time of day (44197.5 is 2021-01-01 12:00).
double ToDayCount(const QDateTime &localTime);
QDateTime FromDayCount(double days);

// The user's long time format without its time-zone fields, with the brackets
// and separators that set them apart.
QString LongTimeFormat(const QLocale &locale = QLocale());

// The time of day in the user's long time format, with seconds and without a
// time-zone part ("14:05:09", "2:05:09 PM").
QString LongTimeText(const QTime &time, const QLocale &locale = QLocale());

// LongTimeText of the current local time.
QString CurrentLongTimeText();
