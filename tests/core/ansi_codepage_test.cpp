/*
 * Checks the ansi Decode and Encode of a single-byte code page. Listed byte and character pairs
 * are tested both ways, all 256 bytes go through a round trip, and characters the page cannot hold
 * must be written as '?'.
 */
#include "AnsiCodePage.h"

#include <gtest/gtest.h>

namespace {

struct CodePageCase {
    const char *name;
    char16_t unit;
    unsigned char byte;
};

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

// One byte must decode to exactly one character, and that character must encode back to the same
// byte.
TEST_P(CodePageTest, MapsBothWays) {
    const CodePageCase &c = GetParam();
    const QByteArray bytes(1, static_cast<char>(c.byte));
    EXPECT_EQ(ansi::Decode(bytes), QString(QChar(c.unit)));
    EXPECT_EQ(ansi::Encode(QString(QChar(c.unit))), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, CodePageTest,
    ::testing::Values(
        CodePageCase{"Ascii", u'A', 0x41}, CodePageCase{"Nul", 0, 0x00},
        CodePageCase{"Euro", 0x20AC, 0x80}, CodePageCase{"LowQuote", 0x201A, 0x82},
        CodePageCase{"SCaron", 0x0160, 0x8A}, CodePageCase{"LeftQuote", 0x2018, 0x91},
        CodePageCase{"TradeMark", 0x2122, 0x99}, CodePageCase{"YDiaeresis", 0x0178, 0x9F},
        CodePageCase{"NoBreakSpace", 0x00A0, 0xA0}, CodePageCase{"EAcute", 0x00E9, 0xE9},
        CodePageCase{"LastByte", 0x00FF, 0xFF},
        // Undefined in the code page: the C1 control of the same value.
        CodePageCase{"Undefined81", 0x0081, 0x81}, CodePageCase{"Undefined8D", 0x008D, 0x8D},
        CodePageCase{"Undefined8F", 0x008F, 0x8F}, CodePageCase{"Undefined90", 0x0090, 0x90},
        CodePageCase{"Undefined9D", 0x009D, 0x9D}),
    [](const ::testing::TestParamInfo<CodePageCase> &info) {
        // The case name becomes the test name, so every name must be unique and made only of
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

// 256 characters from 256 bytes means no byte is dropped or widened. The exact round trip means no
// two bytes decode to the same character.
TEST(AnsiCodePage, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = ansi::Decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ansi::Encode(text), all);
}

// text is given to Encode; bytes is the exact output expected.
struct UnmappableCase {
    const char *name;
    QString text;
    QByteArray bytes;
};

class UnmappableTest : public ::testing::TestWithParam<UnmappableCase> {};

// Each character the page cannot hold becomes one '?', and the characters around it are kept.
TEST_P(UnmappableTest, BecomesDefaultChar) {
    EXPECT_EQ(ansi::Encode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnmappableTest,
    ::testing::Values(UnmappableCase{"LatinExtended", QString::fromUtf8("Ā b"), "? b"},
                      // C1 controls the code page gives another meaning to.
                      UnmappableCase{"C1Control80", QString(QChar(0x0080)), "?"},
                      UnmappableCase{"Cyrillic", QString::fromUtf8("Жx"), "?x"},
                      // One character outside the BMP is one default character, not one per half.
                      UnmappableCase{"SurrogatePair", QString::fromUtf8("a😀b"), "a?b"},
                      UnmappableCase{"TwoPairs", QString::fromUtf8("😀😀"), "??"},
                      UnmappableCase{"LoneHigh", QString(QChar(0xD83D)) + QLatin1Char('x'), "?x"},
                      UnmappableCase{"LoneLow", QString(QChar(0xDE00)), "?"},
                      UnmappableCase{"LowThenHigh", QString(QChar(0xDE00)) + QChar(0xD83D), "??"}),
    [](const ::testing::TestParamInfo<UnmappableCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
