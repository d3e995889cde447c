#include "LocalTime.h"

#include <QDate>

#include <cmath>

namespace {

constexpr double MSecsPerDay = 86'400'000.0;

qint64 BaseJulianDay() {
    static const qint64 base = QDate(1899, 12, 30).toJulianDay();
    return base;
}

// What sets a zone field apart from the clock: blanks (no-break ones too) and a comma.
bool IsSeparator(QChar c) {
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == u'\t' || c == u',';
}

QChar ClosingBracket(QChar open) {
    switch (open.unicode()) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    default:
        return {};
    }
}

} // namespace

// The day number and the time of day are taken from the local date and clock
// separately, so a day with a daylight-saving change still counts as one.
double ToDayCount(const QDateTime &localTime) {
    const QDateTime local = localTime.toLocalTime();
    const double days = double(local.date().toJulianDay() - BaseJulianDay());
    const double fraction = local.time().msecsSinceStartOfDay() / MSecsPerDay;
    // Before the base day the whole part counts backwards while the fraction
    // still runs forwards from that day's midnight: -1.25 is 1899-12-29 06:00.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime FromDayCount(double days) {
    if (!std::isfinite(days))
        return {};
    const double whole = std::trunc(days);
    qint64 msecs = std::llround(std::fabs(days - whole) * MSecsPerDay);
    QDate date = QDate::fromJulianDay(BaseJulianDay() + qint64(whole));
    if (msecs >= qint64(MSecsPerDay)) {
        msecs -= qint64(MSecsPerDay);
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecs)), Qt::LocalTime);
}

QString LongTimeFormat(const QLocale &locale) {
    // The long format may name the time zone ('t', in es_ES as "(t)"); the
    // status bar and the settings file show the clock only, so each zone field goes together with
    // its brackets and the blanks or comma that set it apart.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString stripped;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            stripped.append(c);
            continue;
        }
        if (quoted || c != u't') {
            stripped.append(c);
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u't')
            ++i;
        if (!stripped.isEmpty()) {
            const QChar closing = ClosingBracket(stripped.back());
            if (!closing.isNull() && i + 1 < format.size() && format[i + 1] == closing) {
                stripped.chop(1);
                ++i;
            }
        }
        while (!stripped.isEmpty() && IsSeparator(stripped.back()))
            stripped.chop(1);
        if (stripped.isEmpty()) {
            while (i + 1 < format.size() && IsSeparator(format[i + 1]))
                ++i;
        }
    }
    return stripped;
}

QString LongTimeText(const QTime &time, const QLocale &locale) {
    return locale.toString(time, LongTimeFormat(locale));
}

QString CurrentLongTimeText() {
    return LongTimeText(QTime::currentTime());
}
