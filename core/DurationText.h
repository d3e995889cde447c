#pragma once

#include <QStringView>
#include <QtGlobal>

// Reads a song's duration text (minutes[:seconds[.fraction]], trailing blanks
// allowed) as a count of 100-ns ticks. Minutes and seconds may not exceed 59.
// Throws OravineError "Invalid Timespan format" for any other form (an empty
// text included) and "Timespan element too long" for a value out of range.
qint64 DurationTicks(QStringView text);
