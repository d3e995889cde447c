#include "DurationText.h"

#include "OravineError.h"
#include "PlayoutLogReader.h"

namespace {

// The duration text is read as a time span "00:" + text, that is
// hours:minutes[:seconds[.fraction]] with the hours fixed at zero. The parser
// below reads the part after "00:" with the same rules and the same two failures.
class DurationParser {
public:
    explicit DurationParser(QStringView text)
        : m_text(text) {}

    qint64 Parse() {
        qint64 ticks = ParseElement(59) * 60 * TicksPerSecond;
        if (Current() == u':') {
            ++m_pos;
            if (Current() != u'.')
                ticks += ParseElement(59) * TicksPerSecond;
            if (Current() == u'.') {
                ++m_pos;
                // Up to seven digits, the last one being 100 ns; an eighth digit
                // is left over and fails the check below.
                qint64 unit = TicksPerSecond;
                while (unit > 1 && IsDigit(Current())) {
                    unit /= 10;
                    ticks += (Current().unicode() - u'0') * unit;
                    ++m_pos;
                }
            }
        }
        while (Current() == u' ' || Current() == u'\t')
            ++m_pos;
        if (m_pos < m_text.size())
            throw OravineError(QStringLiteral("Invalid Timespan format"));
        return ticks;
    }

private:
    QChar Current() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }
    static bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // One or more digits, at most max. Leading zeros do not count against the
    // length, so «0003» reads as 3.
    qint64 ParseElement(qint64 max) {
        const qsizetype start = m_pos;
        qint64 value = 0;
        while (IsDigit(Current())) {
            value = value * 10 + (Current().unicode() - u'0');
            if (value > max)
                throw OravineError(QStringLiteral("Timespan element too long"));
            ++m_pos;
        }
        if (m_pos == start)
            throw OravineError(QStringLiteral("Invalid Timespan format"));
        return value;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

qint64 DurationTicks(QStringView text) {
    // Nearly every log writes "mm:ss": read at once when both are in range,
    // otherwise by the parser, which also gives the failures.
    if (text.size() == 5 && text[2] == u':') {
        const auto digit = [&](int i) { return int(text[i].unicode()) - int(u'0'); };
        const auto isDigit = [&](int i) { return unsigned(digit(i)) <= 9; };
        if (isDigit(0) && isDigit(1) && isDigit(3) && isDigit(4)) {
            const int minutes = digit(0) * 10 + digit(1);
            const int seconds = digit(3) * 10 + digit(4);
            if (minutes <= 59 && seconds <= 59)
                return (minutes * 60LL + seconds) * TicksPerSecond;
        }
    }
    return DurationParser(text).Parse();
}
