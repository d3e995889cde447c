/*
 * Converts setting values to and from their text in the file. Integers take decimal or hexadecimal
 * with a 0x or $ prefix, and booleans are integers. Times and floats go through a QLocale, memos
 * are UTF-8 written as hex, and DecodeBase64 reads base64 into UTF-8. The Read functions return
 * nothing for text they cannot parse, while ReadMemo and DecodeBase64 throw OravineError when the
 * bytes are not valid UTF-8.
 */
#include "SettingsValues.h"

#include "LocalTime.h"
#include "OravineError.h"

#include <QStringDecoder>
#include <limits>

namespace settingsvalue {

namespace {

QLocale StrictNumbers(QLocale locale) {
    // Writing omits group separators and reading refuses them, so "1,234.5" under an English
    // locale fails to read instead of becoming 1234.5.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// The value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Strict UTF-8; overlong forms, surrogates and stray bytes are errors.
QString DecodeUtf8(const QByteArray &bytes) {
    // Stateless: the decoder holds no cut-off sequence over for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw OravineError(QString::fromUtf16(NoMappingMessage));
    return text;
}

// Length of a multi-byte sequence that was cut off at the end of bytes, else 0.
qsizetype CutTailLength(const QByteArray &bytes) {
    const qsizetype size = bytes.size();
    // A sequence is at most four bytes long, so only the last three bytes can belong to an
    // unfinished one.
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte: keep looking for the lead byte
        const int needed = (byte & 0xE0) == 0xC0   ? 2
                           : (byte & 0xF0) == 0xE0 ? 3
                           : (byte & 0xF8) == 0xF0 ? 4
                                                   : 0;
        // Ending E2 82 stops at E2 (back 2), which needs 3 bytes, so 2 bytes are cut. Ending E2 82
        // AC finds E2 at back 3, needing 3, so nothing is cut.
        return needed > back ? back : 0;
    }
    return 0;
}

bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Cuts a day-period word off either end of text: 1 for before noon, 2 for
// after, 0 for none.
int CutDayPeriod(QString &text, const QLocale &locale) {
    // The plain English words are tried before the locale's own, so they are read under any
    // locale; an empty locale word is skipped.
    const QString words[][2] = {{QStringLiteral("AM"), QStringLiteral("PM")},
                                {QStringLiteral("A.M."), QStringLiteral("P.M.")},
                                {locale.amText(), locale.pmText()}};
    for (const auto &pair : words) {
        for (int period = 0; period < 2; ++period) {
            const QString &word = pair[period];
            if (word.isEmpty())
                continue;
            if (text.endsWith(word, Qt::CaseInsensitive)) {
                // The word goes with the blanks beside it, so "7:05 PM" leaves "7:05".
                text = text.chopped(word.size()).trimmed();
                return period + 1;
            }
            if (text.startsWith(word, Qt::CaseInsensitive)) {
                text = text.sliced(word.size()).trimmed();
                return period + 1;
            }
        }
    }
    return 0;
}

// H or HH, separator, MM, optionally separator and SS; the separator is ':' or
// '.', the same one both times.
std::optional<QTime> ReadClock(const QString &text, int period) {
    qsizetype pos = 0;
    // Reads up to maxDigits ASCII digits from pos and moves pos past them; fewer than minDigits
    // gives -1.
    const auto number = [&](qsizetype minDigits, qsizetype maxDigits) -> int {
        const qsizetype start = pos;
        int value = 0;
        while (pos < text.size() && pos - start < maxDigits && IsAsciiDigit(text[pos]))
            value = value * 10 + (text[pos++].unicode() - u'0');
        return pos - start >= minDigits ? value : -1;
    };
    const int hours = number(1, 2);
    if (hours < 0 || pos >= text.size() || (text[pos] != u':' && text[pos] != u'.'))
        return std::nullopt;
    const QChar separator = text[pos++];
    const int minutes = number(2, 2);
    int seconds = 0;
    if (minutes < 0)
        return std::nullopt;
    // Seconds are optional but must use the same separator: "0.02.00" reads, while "0.02:00" fails
    // at the end check.
    if (pos < text.size() && text[pos] == separator) {
        ++pos;
        seconds = number(2, 2);
    }
    if (seconds < 0 || pos != text.size() || minutes > 59 || seconds > 59)
        return std::nullopt;
    if (period == 0 && hours > 23)
        return std::nullopt;
    if (period != 0 && hours > 12)
        return std::nullopt;
    // With a period, 12 maps to 0 or 12: "12:30 AM" gives 00:30:00, and "7.05 PM" gives 19:05:00.
    const int hour24 = period == 0 ? hours : hours % 12 + (period == 2 ? 12 : 0);
    return QTime(hour24, minutes, seconds);
}

} // namespace

QString WriteInteger(int value) {
    return QString::number(value);
}

std::optional<int> ReadInteger(const QString &text) {
    // The sign comes first, then the base prefix: "-$10" reads -16.
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    } else if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // The value is checked after each digit, so a long digit string fails before it can
        // overflow qint64.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    if (base == 16 && value > std::numeric_limits<int>::max())
        value -= 0x100000000LL; // hexadecimal spells the 32-bit pattern
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

QString WriteBoolean(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

std::optional<bool> ReadBoolean(const QString &text) {
    const auto number = ReadInteger(text);
    if (!number)
        return std::nullopt;
    // Any nonzero number is true, so "2" and "-1" read as true; text that is not a number gives
    // nothing.
    return *number != 0;
}

QString WriteTime(const QTime &time, const QLocale &locale) {
    return LongTimeText(time, locale);
}

std::optional<QTime> ReadTime(const QString &text, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    // The locale's long time format is tried first; only when it fails does the tolerant clock
    // reading below run.
    const QTime time = locale.toTime(trimmed, LongTimeFormat(locale));
    if (time.isValid())
        return time;
    // Written under another locale ("0:02:00", "00:02:00 AM", "0.02.00"): the
    // user's Duration and RefreshInterval must not fall back to the defaults
    // because the desktop's language changed.
    QString clock = trimmed;
    const int period = CutDayPeriod(clock, locale);
    return ReadClock(clock, period);
}

QString WriteFloat(double value, const QLocale &locale) {
    // Up to 15 significant digits; the decimal separator follows the locale, so the text reads
    // back under that same locale.
    return StrictNumbers(locale).toString(value, 'g', 15);
}

std::optional<double> ReadFloat(const QString &text, const QLocale &locale) {
    bool ok = false;
    const double value = StrictNumbers(locale).toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString WithCrLf(const QString &text) {
    QString result;
    result.reserve(text.size() + text.size() / 16);
    // Each CR LF, lone CR and lone LF becomes one CR LF: "a\rb\nc" becomes "a\r\nb\r\nc", and an
    // existing CR LF is not doubled.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            result += QLatin1String("\r\n");
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            result += QLatin1String("\r\n");
        } else {
            result += c;
        }
    }
    return result;
}

QString WriteMemo(const QString &text) {
    // The stored value is one line of 0-9 and A-F: after the three-byte prefix, "a\nb" is written
    // as 610D0A62.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + WithCrLf(text).toUtf8();
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString ReadMemo(const QString &text) {
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // Pairs are read until the first one that is not hex; an odd last character is dropped.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.append(static_cast<char>(high * 16 + low));
    }
    // The prefix is optional on reading, so hex without it decodes too.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A value cut by a length limit may end inside a character; that tail is lost
    // anyway, and must not cost the user the rest of the memo.
    bytes.chop(CutTailLength(bytes));
    return WithCrLf(DecodeUtf8(bytes));
}

QString DecodeBase64(const QString &text) {
    QByteArray bytes;
    quint32 bits = 0;
    int count = 0;
    // Characters outside the base64 alphabet, the padding '=' and line breaks included, are
    // skipped; every four sextets give three bytes.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int sextet;
        if (u >= u'A' && u <= u'Z')
            sextet = u - u'A';
        else if (u >= u'a' && u <= u'z')
            sextet = u - u'a' + 26;
        else if (u >= u'0' && u <= u'9')
            sextet = u - u'0' + 52;
        else if (u == u'+')
            sextet = 62;
        else if (u == u'/')
            sextet = 63;
        else
            continue;
        bits = (bits << 6) | static_cast<quint32>(sextet);
        if (++count == 4) {
            bytes.append(static_cast<char>(bits >> 16));
            bytes.append(static_cast<char>(bits >> 8));
            bytes.append(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // An incomplete last group: 2 characters carry one whole byte, 3 carry two.
    if (count == 2) {
        // "QQ" gives 16 and 16, so bits is 1040, and 1040 >> 4 is 65, "A". A single leftover
        // character adds nothing.
        bytes.append(static_cast<char>(bits >> 4));
    } else if (count == 3) {
        bytes.append(static_cast<char>(bits >> 10));
        bytes.append(static_cast<char>(bits >> 2));
    }
    // Bytes that are not valid UTF-8 throw OravineError.
    return DecodeUtf8(bytes);
}

} // namespace settingsvalue
