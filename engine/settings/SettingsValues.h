#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

// The text forms of the settings file's value types. Readers return nothing for a
// value they cannot read (the caller then keeps its default), except where noted.
namespace settingsvalue {

// The platform's decoding error, raised for bytes that are not valid UTF-8.
inline constexpr char16_t NoMappingMessage[] =
    u"No mapping for the Unicode character exists in the target multi-byte code page";

QString WriteInteger(int value);
// Decimal with an optional sign, or hexadecimal after "0x" or "$"; 32-bit signed
// (hexadecimal up to FFFFFFFF wraps to negative numbers).
std::optional<int> ReadInteger(const QString &text);

QString WriteBoolean(bool value);
// Any number; zero is false.
std::optional<bool> ReadBoolean(const QString &text);

// The time of day in the locale's long time format with seconds, no time zone.
QString WriteTime(const QTime &time, const QLocale &locale = QLocale());
// The locale's long time format, or failing that any common clock form, so a
// file written under another locale still reads: H or HH, a colon (or a point),
// MM, optionally the same separator and SS, and optionally AM or PM (in English
// or the locale's own words, before or after the clock; with it the hours run
// 0-12, without it 0-23).
std::optional<QTime> ReadTime(const QString &text, const QLocale &locale = QLocale());

// General format, up to 15 significant digits, the locale's decimal separator and
// no group separators.
QString WriteFloat(double value, const QLocale &locale = QLocale());
std::optional<double> ReadFloat(const QString &text, const QLocale &locale = QLocale());

// Upper-case hexadecimal of EF BB BF and the UTF-8 bytes of the text; every lone
// CR or LF is written as CR LF.
QString WriteMemo(const QString &text);
// Hex pairs up to the first pair that is not one, a leading byte-order mark skipped,
// line breaks made CR LF. A multi-byte sequence cut off at the very end is dropped.
// Throws OravineError(NoMappingMessage) for other invalid UTF-8.
QString ReadMemo(const QString &text);

// The string whose UTF-8 bytes the Base64 text encodes. Characters outside the
// RFC 4648 alphabet are skipped; of an incomplete last group only whole bytes are
// kept. Throws OravineError(NoMappingMessage) for invalid UTF-8.
QString DecodeBase64(const QString &text);

// Every lone CR or LF made CR LF.
QString WithCrLf(const QString &text);

} // namespace settingsvalue
