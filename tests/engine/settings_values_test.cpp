/*
 * Checks the text forms used to read and write settings values: integers in decimal or hex,
 * booleans as numbers, times and floats in a locale's format, memos as hex of UTF-8 with a
 * byte-order mark, and Base64 text. ReadInteger, ReadBoolean, ReadTime and ReadFloat return an
 * empty optional for text they cannot take, so the caller's default applies. ReadMemo and
 * DecodeBase64 instead raise an OravineError carrying NoMappingMessage for bytes that are not
 * UTF-8. Most tests are case tables walked in a loop that names the failing input.
 */
#include "OravineError.h"
#include "SettingsValues.h"

#include <gtest/gtest.h>

using namespace settingsvalue;

namespace {

// The expected message for undecodable bytes, built from the same UTF-16 constant the tests
// compare every caught error against.
const QString NoMapping = QString::fromUtf16(NoMappingMessage);

// Builds a QString from UTF-8 literals; fromLatin1 would turn each byte of a character such as é
// into a character of its own.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

TEST(SettingsValues, IntegersReadDecimalAndBothHexPrefixes) {
    struct Case {
        const char *text;
        std::optional<int> expected;
    };
    // -$10 is hex 10 negated, -16. $FFFFFFFF fills 32 bits and comes back as -1, while $100000000
    // needs a 33rd bit and 2147483648 is one past INT_MAX, so both read as nothing. Surrounding
    // spaces are trimmed, but an inner space, a trailing letter or a prefix with no digits rejects
    // the whole text.
    const Case cases[] = {
        {"12", 12},
        {" -7 ", -7},
        {"+5", 5},
        {"0x1F", 31},
        {"0XfF", 255},
        {"$ff", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},
        {"2147483648", {}},
        {"$100000000", {}},
        {"", {}},
        {"abc", {}},
        {"12a", {}},
        {"0x", {}},
        {"$", {}},
        {"1 2", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadInteger(QString::fromLatin1(c.text)), c.expected) << c.text;
    // Writing uses plain decimal with a minus sign, never a hex prefix.
    EXPECT_EQ(WriteInteger(-42), u"-42");
}

TEST(SettingsValues, BooleansAreAnyNumber) {
    EXPECT_EQ(WriteBoolean(true), u"1");
    EXPECT_EQ(WriteBoolean(false), u"0");
    EXPECT_EQ(ReadBoolean(u"0"_qs), false);
    EXPECT_EQ(ReadBoolean(u"1"_qs), true);
    // Any integer other than zero is true, and $0 is zero in hex, so false; a word such as true is
    // no integer and reads as nothing.
    EXPECT_EQ(ReadBoolean(u"-3"_qs), true);
    EXPECT_EQ(ReadBoolean(u"$0"_qs), false);
    EXPECT_EQ(ReadBoolean(u"true"_qs), std::nullopt);
}

TEST(SettingsValues, TimesFollowTheLocaleLongFormatWithoutZone) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale spain(QLocale::Spanish, QLocale::Spain); // "H:mm:ss (t)"
    const QLocale germany(QLocale::German, QLocale::Germany);

    // The US long format writes midnight as 12 with AM and no leading zero on the hour. WriteTime
    // leaves out the zone that Spain's format carries, and Germany pads the hour to two digits.
    EXPECT_EQ(WriteTime(QTime(0, 2), us), u"12:02:00 AM");
    EXPECT_EQ(WriteTime(QTime(14, 5, 9), us), u"2:05:09 PM");
    EXPECT_EQ(WriteTime(QTime(0, 2), spain), u"0:02:00");
    EXPECT_EQ(WriteTime(QTime(0, 2), germany), u"00:02:00");

    // Reading trims surrounding spaces; empty text and words give nothing.
    EXPECT_EQ(ReadTime(u"12:01:00 AM"_qs, us), QTime(0, 1));
    EXPECT_EQ(ReadTime(u" 2:30:00 PM "_qs, us), QTime(14, 30));
    EXPECT_EQ(ReadTime(u"0:02:00"_qs, spain), QTime(0, 2));
    EXPECT_EQ(ReadTime(u"00:02:30"_qs, germany), QTime(0, 2, 30));
    EXPECT_EQ(ReadTime(u"two minutes"_qs, germany), std::nullopt);
    EXPECT_EQ(ReadTime(QString(), us), std::nullopt);

    for (const QLocale &locale : {us, spain, germany, QLocale(QLocale::Finnish),
                                  QLocale(QLocale::Korean), QLocale(QLocale::Chinese)}) {
        // 23:59:58 uses the largest hour, minute and second, so a round trip through each of the
        // six locales catches a field that is lost or shifted.
        const QTime time(23, 59, 58);
        EXPECT_EQ(ReadTime(WriteTime(time, locale), locale), time) << locale.name().toStdString();
    }
}

// A file written under another locale's time format still gives the times it
// holds, instead of the defaults.
TEST(SettingsValues, TimesOfOtherLocalesReadLeniently) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale germany(QLocale::German, QLocale::Germany);
    const QLocale korea(QLocale::Korean, QLocale::SouthKorea);
    struct Case {
        const char *text;
        QLocale locale;
        std::optional<QTime> expected;
    };
    // Without a marker, hours 0 to 23 are taken. With AM or PM, in any case and before or after
    // the time, hours 0 to 12 are taken. A dot may stand for the colon, and seconds are optional.
    // Minutes and seconds need two digits, a text may use only one separator, and it may have at
    // most three fields within their ranges.
    const Case cases[] = {
        {"0:02:00", us, QTime(0, 2)},  // Spanish form read in the US
        {"00:02:00", us, QTime(0, 2)}, // German form read in the US
        {"00:02:00 AM", germany, QTime(0, 2)},
        {"12:02:00 AM", germany, QTime(0, 2)},
        {"12:02:00 PM", germany, QTime(12, 2)},
        {"2:05:09 pm", germany, QTime(14, 5, 9)},
        {"2:05:09 P.M.", germany, QTime(14, 5, 9)},
        {"AM 1:00:00", germany, QTime(1, 0)},
        {"0:02", germany, QTime(0, 2)}, // no seconds
        {"23:59", us, QTime(23, 59)},
        {"0.02.00", us, QTime(0, 2)},                                // Finnish form
        {"1:00:00 AM", korea, QTime(1, 0)},                          // English words in any locale
        {"\xec\x98\xa4\xed\x9b\x84 2:05:09", germany, std::nullopt}, // Korean words only in Korea
        {"24:00:00", us, std::nullopt},
        {"13:00:00 PM", germany, std::nullopt},
        {"12:60:00", us, std::nullopt},
        {"12:00:60", us, std::nullopt},
        {"1:2", us, std::nullopt},
        {"1:02:3", us, std::nullopt},
        {"1:02.03", us, std::nullopt},
        {"123:00", us, std::nullopt},
        {"1:02:03:04", us, std::nullopt},
        {"PM", us, std::nullopt},
        {":02", us, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadTime(U(c.text), c.locale), c.expected)
            << c.text << " in " << c.locale.name().toStdString();
    // The locale's own words.
    EXPECT_EQ(ReadTime(U("\xec\x98\xa4\xed\x9b\x84 2:05:09"), korea), QTime(14, 5, 9));
    // Writing is unchanged.
    EXPECT_EQ(WriteTime(QTime(0, 2), germany), u"00:02:00");
}

TEST(SettingsValues, FloatsUseTheDecimalSeparatorAndNoGrouping) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale germany(QLocale::German, QLocale::Germany);

    EXPECT_EQ(WriteFloat(44197.5, us), u"44197.5");
    EXPECT_EQ(WriteFloat(44197.5, germany), u"44197,5");
    EXPECT_EQ(WriteFloat(1234567.125, us), u"1234567.125");
    // 0.1 + 0.2 is 0.30000000000000004, which rounds to 0.300000000000000 at 15 digits, and the
    // trailing zeros are dropped.
    EXPECT_EQ(WriteFloat(0.1 + 0.2, us), u"0.3"); // 15 significant digits
    EXPECT_EQ(WriteFloat(0, us), u"0");

    EXPECT_EQ(ReadFloat(u"44197.5"_qs, us), 44197.5);
    EXPECT_EQ(ReadFloat(u"44197,5"_qs, germany), 44197.5);
    // A comma written elsewhere is no number here: the default applies.
    EXPECT_EQ(ReadFloat(u"44197,5"_qs, us), std::nullopt);
    // The German grouping dot is refused on reading, so a grouped number also falls back to the
    // default.
    EXPECT_EQ(ReadFloat(u"44.197,5"_qs, germany), std::nullopt);
    EXPECT_EQ(ReadFloat(u"never"_qs, us), std::nullopt);

    // A serial date-time with 15 significant digits survives a round trip in a comma locale;
    // EXPECT_DOUBLE_EQ allows the last few bits to differ.
    const double now = 46008.6180555555;
    EXPECT_DOUBLE_EQ(*ReadFloat(WriteFloat(now, germany), germany), now);
}

TEST(SettingsValues, MemosAreHexOfBomAndUtf8WithCrLf) {
    // EFBBBF is the UTF-8 byte-order mark, then C3A9 for é, 7C twice for the bars, 65 for e and
    // 0D0A for the line end, each byte as two uppercase hex digits.
    EXPECT_EQ(WriteMemo(U("é||e\r\n")), u"EFBBBFC3A97C7C650D0A");
    // An empty memo still writes the mark.
    EXPECT_EQ(WriteMemo(QString()), u"EFBBBF");
    // A lone LF and a lone CR each become 0D0A.
    EXPECT_EQ(WriteMemo(u"a\nb\rc"_qs), u"EFBBBF610D0A620D0A63");
    const QString text = U("<b>%artist</b> – ♪ 🎵\r\nzweite Zeile\r\n");
    EXPECT_EQ(ReadMemo(WriteMemo(text)), text);
}

TEST(SettingsValues, MemoReadingRules) {
    struct Case {
        const char *stored;
        const char *expected;
    };
    // A character cut off by the very end of the text is dropped without error, unlike the same
    // cut followed by more bytes below.
    const Case cases[] = {
        {"EFBBBFC3A97C7C650D0A", "é||e\r\n"},
        {"efbbbfc3a9", "é"},           // either case
        {"EFBBBF", ""},                // an emptied memo
        {"4142", "AB"},                // no byte-order mark
        {"EFBBBF41zz42", "A"},         // up to the first pair that is not hex
        {"EFBBBF4 42", ""},            // "4 " is not a pair
        {"EFBBBF414", "A"},            // odd last digit ignored
        {"410D420A43", "A\r\nB\r\nC"}, // lone CR and LF become CR LF
        {"EFBBBF41C3", "A"},           // cut inside a two-byte character
        {"EFBBBF41E282", "A"},         // cut inside a three-byte character
        {"EFBBBF41F09F8E", "A"},       // cut inside a four-byte character
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadMemo(QString::fromLatin1(c.stored)), U(c.expected)) << c.stored;

    // Each input is malformed UTF-8 before its end: an FF byte, a lead byte followed by a
    // non-continuation byte, a surrogate, an overlong form, a lone continuation byte, and a
    // three-byte character cut short with more bytes after it.
    for (const char *invalid : {"EFBBBF41FF42", "EFBBBFC341", "EFBBBFEDA080", "EFBBBFC0AF",
                                "EFBBBF80", "EFBBBF41E282E282AC"}) {
        try {
            ReadMemo(QString::fromLatin1(invalid));
            ADD_FAILURE() << invalid << " decoded";
        } catch (const OravineError &error) {
            EXPECT_EQ(error.Message(), NoMapping) << invalid;
        }
    }
}

TEST(SettingsValues, DecodeBase64SkipsForeignCharactersAndKeepsWholeBytes) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // Characters outside the Base64 alphabet, padding included, are skipped, and only whole bytes
    // are kept. SGVsbG is 36 bits, four bytes with four bits over, so Hell. SGVsb is 30 bits,
    // three bytes. A lone S is 6 bits, no byte.
    const Case cases[] = {
        {"SGVsbG8=", "Hello"},
        {"SGVs\r\nbG8", "Hello"},
        {"S.G-V*s b G 8 = =", "Hello"},
        {"SGVsbG", "Hell"},
        {"SGVsb", "Hel"},
        {"S", ""},
        {"", ""},
        {"w6k=", "é"},
        {"cMOkc3N3w7ZydA==", "pässwört"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeBase64(QString::fromLatin1(c.text)), U(c.expected)) << c.text;
    // The decoded bytes must be UTF-8 too: /w== decodes to the single byte FF, which no UTF-8 text
    // contains.
    EXPECT_THROW(DecodeBase64(u"/w=="_qs), OravineError); // the byte FF
    try {
        DecodeBase64(u"gA"_qs); // a lone continuation byte
        ADD_FAILURE();
    } catch (const OravineError &error) {
        EXPECT_EQ(error.Message(), NoMapping);
    }
}

} // namespace
