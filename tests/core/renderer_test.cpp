/*
 * Checks how PlaylistRenderer turns playlist entries into output lines and how OutputText encodes
 * them, using GoogleTest value-parameterised suites. Each case goes through the Render helper,
 * which runs one BeginOutput, one AddEntry per entry and then FinishOutput on a fresh renderer.
 * Format 0 gives text mode, where only OutputMask is filled for each entry. FormatHtml wraps the
 * role-specific bodies in Header and Bottom. The suites cover placeholder substitution, where
 * entries land by role, the per-entry and whole-output size limits that throw OravineError, and
 * Windows-1252 encoding with CRLF line ends.
 */
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using namespace Qt::Literals::StringLiterals;

// The default duration "03:25" lets most cases name only artist, title and role, and the expected
// strings in the fill and default-template tests rely on it.
PlaylistEntry Song(const QString &artist, const QString &title, EntryRole role,
                   const QString &duration = u"03:25"_s) {
    return PlaylistEntry{artist, title, duration, role};
}

// Limits default to SizeLimits(), so only LimitTest exercises other bounds; any OravineError from
// the renderer propagates to the caller.
QStringList Render(int format, const RenderTemplates &templates,
                   const QList<PlaylistEntry> &entries, const SizeLimits &limits = SizeLimits()) {
    PlaylistRenderer renderer(limits);
    renderer.BeginOutput(format, templates);
    for (const PlaylistEntry &entry : entries)
        renderer.AddEntry(entry);
    return renderer.FinishOutput();
}

// Templates whose output names the role, so placement is visible.
RenderTemplates RoleTemplates() {
    // Text-mode lines show the bare artist, since only OutputMask is used there, while the p:, c:
    // and u: prefixes appear only in HTML output.
    RenderTemplates t;
    t.OutputMask = u"%artist"_s;
    t.Header = u"head"_s;
    t.PlayedBody = u"p:%artist"_s;
    t.CurrentBody = u"c:%artist"_s;
    t.UpcomingBody = u"u:%artist"_s;
    t.Bottom = u"bottom"_s;
    return t;
}

// The name labels a failure and becomes the test name, outputString replaces OutputMask, and
// expected is the single line that text mode must produce.
struct FillCase {
    const char *name;
    QString outputString;
    PlaylistEntry entry;
    QString expected;
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, FillsPlaceholdersInOrder) {
    const FillCase &c = GetParam();
    RenderTemplates t = DefaultTemplates();
    // Only the mask changes because text mode ignores the other templates, and format 0 yields
    // exactly one line for one entry.
    t.OutputMask = c.outputString;
    EXPECT_EQ(Render(0, t, {c.entry}), QStringList{c.expected}) << c.name;
}

// Replacement runs artist, title, duration, tab in that order, case-insensitively, on every
// occurrence. A later placeholder also finds text inserted by an earlier one: with the mask
// "%%artist" and the artist "title", the first step gives "%title" and the title step turns it
// into "T". A value is never searched by its own replacement or by earlier ones. Placeholders also
// match as prefixes, so "%titles" becomes "Ts".
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FillTest,
    ::testing::Values(
        FillCase{"default", u"%artist - %title - %duration"_s,
                 Song(u"A"_s, u"B"_s, EntryRole::Current), u"A - B - 03:25"_s},
        FillCase{"any case", u"%ARTIST|%Title|%DuRaTiOn|%TAB|"_s,
                 Song(u"a"_s, u"t"_s, EntryRole::Current), u"a|t|03:25|\t|"_s},
        FillCase{"every occurrence", u"%artist%artist %tab%tab"_s,
                 Song(u"x"_s, u""_s, EntryRole::Current), u"xx \t\t"_s},
        FillCase{"artist naming a later placeholder", u"[%artist]"_s,
                 Song(u"%title%tab"_s, u"T"_s, EntryRole::Current), u"[T\t]"_s},
        FillCase{"inserted value not searched by the same replacement", u"[%artist]"_s,
                 Song(u"%artist"_s, u"T"_s, EntryRole::Current), u"[%artist]"_s},
        FillCase{"earlier placeholder in a later value stays", u"%title/%duration"_s,
                 Song(u"A"_s, u"%artist"_s, EntryRole::Current, u"%TITLE"_s), u"%artist/%TITLE"_s},
        FillCase{"placeholder formed across template and value", u"%%artist"_s,
                 Song(u"title"_s, u"T"_s, EntryRole::Current), u"T"_s},
        FillCase{"percent right before a placeholder", u"%%title%"_s,
                 Song(u"A"_s, u"x"_s, EntryRole::Current), u"%x%"_s},
        FillCase{"partial names and a lone percent", u"%art %titl %dur 100% %ta"_s,
                 Song(u"A"_s, u"T"_s, EntryRole::Current), u"%art %titl %dur 100% %ta"_s},
        FillCase{"placeholder as a prefix", u"%titles %tabs"_s,
                 Song(u"A"_s, u"T"_s, EntryRole::Current), u"Ts \ts"_s},
        FillCase{"values inserted as they are", u" %artist "_s,
                 Song(u" Rock & Roll <b> "_s, u""_s, EntryRole::Current), u"  Rock & Roll <b>  "_s},
        FillCase{"empty template", u""_s, Song(u"A"_s, u"B"_s, EntryRole::Current), u""_s}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so every
        // other character becomes '_'; "any case" turns into "any_case".
        std::string name = info.param.name;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Where each song lands: the same log rendered in Text mode and, where given, in HTML mode.
struct PlacementCase {
    const char *name;
    QList<PlaylistEntry> log;
    QStringList text;
    std::optional<QStringList> html;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PlacesEachRole) {
    const PlacementCase &c = GetParam();
    // In text mode the first entry stays first whatever its role, each Played entry is inserted
    // right after it so later ones come first, and Upcoming entries are appended. With P1, P2, P3
    // and no current song, P1 is appended to the empty list, P2 goes to index 1, then P3 to index
    // 1, giving P1, P3, P2.
    EXPECT_EQ(Render(0, RoleTemplates(), c.log), c.text);
    if (c.html) {
        // In these HTML cases the order is header, played newest first, current, upcoming, bottom.
        EXPECT_EQ(Render(FormatHtml, RoleTemplates(), c.log), *c.html);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roles, PlacementTest,
    ::testing::Values(
        PlacementCase{"PlayedSongsAfterTheFirstEntryNewestFirst",
                      {Song(u"C"_s, {}, EntryRole::Current), Song(u"P1"_s, {}, EntryRole::Played),
                       Song(u"P2"_s, {}, EntryRole::Played), Song(u"U1"_s, {}, EntryRole::Upcoming),
                       Song(u"U2"_s, {}, EntryRole::Upcoming),
                       Song(u"P3"_s, {}, EntryRole::Played)},
                      {u"C"_s, u"P3"_s, u"P2"_s, u"P1"_s, u"U1"_s, u"U2"_s},
                      QStringList{u"head"_s, u"p:P3"_s, u"p:P2"_s, u"p:P1"_s, u"c:C"_s, u"u:U1"_s,
                                  u"u:U2"_s, u"bottom"_s}},
        // The log's first line was dropped as too short: no current song.
        PlacementCase{
            "FirstPlayedSongIsAppendedToAnEmptyList",
            {Song(u"P1"_s, {}, EntryRole::Played), Song(u"P2"_s, {}, EntryRole::Played),
             Song(u"P3"_s, {}, EntryRole::Played), Song(u"U1"_s, {}, EntryRole::Upcoming)},
            {u"P1"_s, u"P3"_s, u"P2"_s, u"U1"_s},
            QStringList{u"head"_s, u"p:P3"_s, u"p:P2"_s, u"p:P1"_s, u"u:U1"_s, u"bottom"_s}},
        PlacementCase{"UpcomingFirstInTextModeStaysFirst",
                      {Song(u"U1"_s, {}, EntryRole::Upcoming), Song(u"P1"_s, {}, EntryRole::Played),
                       Song(u"U2"_s, {}, EntryRole::Upcoming)},
                      {u"U1"_s, u"P1"_s, u"U2"_s},
                      std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Only FormatHtml selects HTML; 0, 2, -1 and 100 all give the single text line without header or
// bottom.
TEST(RendererTest, EveryFormatButOneIsText) {
    const QList<PlaylistEntry> log = {Song(u"C"_s, {}, EntryRole::Current)};
    for (int format : {0, 2, -1, 100})
        EXPECT_EQ(Render(format, RoleTemplates(), log), QStringList{u"C"_s}) << format;
    EXPECT_EQ(Render(FormatHtml, RoleTemplates(), log),
              (QStringList{u"head"_s, u"c:C"_s, u"bottom"_s}));
}

// With no entries, text mode gives an empty list and OutputText turns it into an empty byte array,
// whereas HTML still emits Header and Bottom.
TEST(RendererTest, NoEntries) {
    EXPECT_TRUE(Render(0, DefaultTemplates(), {}).isEmpty());
    EXPECT_TRUE(OutputText(Render(0, DefaultTemplates(), {})).isEmpty());
    EXPECT_EQ(Render(FormatHtml, DefaultTemplates(), {}),
              (QStringList{DefaultTemplates().Header, DefaultTemplates().Bottom}));
}

// Placeholders in Header and Bottom stay literal, while the same placeholders in a body are
// filled.
TEST(RendererTest, HeaderAndBottomAreNotFilledIn) {
    RenderTemplates t = RoleTemplates();
    t.Header = u"%artist %TAB"_s;
    t.Bottom = u"%title\r\n"_s;
    EXPECT_EQ(Render(FormatHtml, t, {Song(u"A"_s, u"B"_s, EntryRole::Current)}),
              (QStringList{u"%artist %TAB"_s, u"c:A"_s, u"%title\r\n"_s}));
}

// The default current-song body bolds each cell. Header, body and bottom already end in CRLF, so
// OutputText's own CRLF after each entry doubles them.
TEST(RendererTest, DefaultTemplatesRenderTheCurrentSong) {
    const PlaylistEntry song = Song(u"A"_s, u"B"_s, EntryRole::Current);
    const QStringList text = Render(0, DefaultTemplates(), {song});
    EXPECT_EQ(text, QStringList{u"A - B - 03:25"_s});
    EXPECT_EQ(OutputText(text), QByteArray("A - B - 03:25\r\n"));

    const QStringList html = Render(FormatHtml, DefaultTemplates(), {song});
    EXPECT_EQ(html.size(), 3);
    EXPECT_EQ(html.value(1), u"<tr><td><b>A </td><td><b> B </td><td><b>03:25</td>\r\n"_s);
    EXPECT_EQ(OutputText(html),
              QByteArray("<head><title>Oravine List</title></head><body>\r\n"
                         "<table cellpadding='4' cellspacing='0'>\r\n\r\n"
                         "<tr><td><b>A </td><td><b> B </td><td><b>03:25</td>\r\n\r\n"
                         "</table>\r\n</body>\r\n\r\n"));
}

// Played and upcoming entries share one body template, unlike the bolded current-song body checked
// above.
TEST(RendererTest, DefaultSongTemplates) {
    const RenderTemplates t = DefaultTemplates();
    EXPECT_EQ(t.OutputMask, u"%artist - %title - %duration"_s);
    EXPECT_EQ(t.PlayedBody, u"<tr><td>%artist </td><td> %title </td><td> %duration</td>\r\n"_s);
    EXPECT_EQ(t.UpcomingBody, t.PlayedBody);
}

// é maps to 0xE9 and € to 0x80 in Windows-1252, while the Cyrillic and CJK characters have no code
// there and become '?'. An empty entry still gets its CRLF, and CRLFs inside an entry are kept
// before the appended one.
TEST(OutputTextTest, EncodesEachEntryWithCrLfInWindows1252) {
    const QStringList output = {u"caf\u00e9 \u20ac"_s, u""_s, u"\u0416 \u4e2d."_s,
                                u"two\r\nlines\r\n"_s};
    EXPECT_EQ(OutputText(output), QByteArray("caf\xe9 \x80\r\n"
                                             "\r\n"
                                             "? ?.\r\n"
                                             "two\r\nlines\r\n\r\n"));
}

// Entries start with 0 to 12 é characters, so their lengths vary and slice boundaries fall inside
// entries; the expected bytes are built the same way, with 0xE9 for each é.
TEST(OutputTextTest, LongListsAreEncodedWhole) {
    // Longer than one encoding slice, with entries straddling the slice ends.
    QStringList output;
    QByteArray expected;
    for (int i = 0; i < 20000; ++i) {
        const QString entry = QString(i % 13, QChar(u'\u00e9')) + QString::number(i);
        output.append(entry);
        expected += QByteArray(i % 13, '\xe9') + QByteArray::number(i) + "\r\n";
    }
    EXPECT_EQ(OutputText(output), expected);
}

// Each placeholder is filled in the result of the one before, so an artist of
// n times "%title" repeats an m-character title n times: one 32 KB log line
// once gave a 40 MB page. The order stays; the size is bounded.
struct LimitCase {
    const char *name;
    int format;
    QList<PlaylistEntry> entries;
    // Both are copied into SizeLimits; Big puts a limit out of reach.
    qsizetype entryChars;
    qsizetype outputChars;
    qsizetype renderedChars; // all entries, when it passes
    // This is the exact expected OravineError message, empty when rendering must succeed.
    QString error;
};

class LimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitTest, StopsBeforeTheMemoryIsSpent) {
    const LimitCase &c = GetParam();
    SizeLimits limits;
    limits.entryChars = c.entryChars;
    limits.outputChars = c.outputChars;
    RenderTemplates t = DefaultTemplates();
    // Every body is just %artist and the mask wraps it in brackets, so entry sizes come from
    // artist and title lengths alone, while the short Header and Bottom count against outputChars
    // in HTML mode.
    t.OutputMask = u"[%artist]"_s;
    t.Header = u"<h>"_s;
    t.CurrentBody = t.PlayedBody = t.UpcomingBody = u"%artist"_s;
    t.Bottom = u"</h>"_s;
    QString error;
    qsizetype rendered = 0;
    // The catch lets a case compare the message text. rendered sums line lengths without the CRLF
    // that OutputText would add.
    try {
        for (const QString &entry : Render(c.format, t, c.entries, limits))
            rendered += entry.size();
    } catch (const OravineError &e) {
        error = e.Message();
    }
    EXPECT_EQ(error, c.error);
    // renderedChars is compared only when no error is expected.
    if (c.error.isEmpty()) {
        EXPECT_EQ(rendered, c.renderedChars);
    }
}

// Once the title step runs, an artist made of times copies of "%title" becomes times copies of the
// title, so the entry grows to times × titleChars characters plus the mask's own.
PlaylistEntry Repeating(int times, qsizetype titleChars) {
    return Song(u"%title"_s.repeated(times), QString(titleChars, u't'), EntryRole::Current);
}

// Song is the artist, " - " and the title, as the cases build it.
QString EntryTooLong(const QString &song, qsizetype limit) {
    return u"The playlist entry for the song \"%1\" would be longer than %2 characters, the "
           u"limit for one entry"_s.arg(song)
               .arg(limit);
}

// This message names no song.
QString OutputTooLong(qsizetype limit) {
    return u"The playlist would be longer than %1 characters, the limit for the whole output"_s.arg(
        limit);
}

// In the messages, an artist longer than 40 characters is cut to its first 40 and followed by an
// ellipsis (U+2026). Seven copies of "%title" are 42 characters, enough to be cut, and the 32 KB
// case shows the title cut the same way.
const QString Cut40 = u"%title"_s.repeated(7).left(40) + QChar(0x2026);
// This is 2^30 characters, so a limit set to it never triggers here.
constexpr qsizetype Big = 1 << 30;

// EntryAtTheLimit passes at 92 and EntryOneAbove fails at 91, so an entry exactly at the limit is
// allowed. For the output limit each line counts with its two CRLF characters: two six-character
// text lines total 16, so 16 passes, 15 throws, and renderedChars is 12. HtmlHeaderAlone fails
// with no entries because the header's 3 + 2 characters already exceed 4.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LimitTest,
    ::testing::Values(
        // "[" + 10 * 9 + "]"
        LimitCase{"EntryAtTheLimit", 0, {Repeating(10, 9)}, 92, Big, 92, {}},
        LimitCase{"EntryOneAbove",
                  0,
                  {Repeating(10, 9)},
                  91,
                  Big,
                  0,
                  EntryTooLong(Cut40 + u" - ttttttttt"_s, 91)},
        // The case from the field: 5,461 "%title" of a 32 KB line and a 6 KB
        // title, 35 million characters, stopped at the real limit.
        LimitCase{"ThirtyTwoKilobyteLine",
                  0,
                  {Repeating(5461, 6000)},
                  SizeLimits().entryChars,
                  Big,
                  0,
                  EntryTooLong(Cut40 + u" - "_s + QString(40, u't') + QChar(0x2026),
                               SizeLimits().entryChars)},
        // The template alone, without a value that grows it.
        LimitCase{"TemplateTooLong",
                  0,
                  {Song(u"abcdefgh"_s, u""_s, EntryRole::Current)},
                  9,
                  Big,
                  0,
                  EntryTooLong(u"abcdefgh - "_s, 9)},
        // Text: "[aaaa]" CR LF twice is 16 characters.
        LimitCase{"OutputAtTheLimit",
                  0,
                  {Song(u"aaaa"_s, {}, EntryRole::Current), Song(u"bbbb"_s, {}, EntryRole::Played)},
                  Big,
                  16,
                  12,
                  {}},
        LimitCase{"OutputOneAbove",
                  0,
                  {Song(u"aaaa"_s, {}, EntryRole::Current), Song(u"bbbb"_s, {}, EntryRole::Played)},
                  Big,
                  15,
                  0,
                  OutputTooLong(15)},
        // HTML: header and bottom count too: 3+2 + 1+2 + 4+2.
        LimitCase{"HtmlHeaderAndBottomCount",
                  FormatHtml,
                  {Song(u"a"_s, {}, EntryRole::Current)},
                  Big,
                  14,
                  8,
                  {}},
        LimitCase{"HtmlBottomOneAbove",
                  FormatHtml,
                  {Song(u"a"_s, {}, EntryRole::Current)},
                  Big,
                  13,
                  0,
                  OutputTooLong(13)},
        LimitCase{"HtmlHeaderAlone", FormatHtml, {}, Big, 4, 0, OutputTooLong(4)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RendererTest, RendererIsReusableForTheNextPass) {
    PlaylistRenderer renderer;
    renderer.BeginOutput(FormatHtml, RoleTemplates());
    renderer.AddEntry(Song(u"C"_s, {}, EntryRole::Current));
    renderer.AddEntry(Song(u"P"_s, {}, EntryRole::Played));
    renderer.FinishOutput();
    // The second pass holds only its own entry, so none of the first pass's header, current or
    // played lines remain, and the format switches from HTML to text.
    renderer.BeginOutput(0, RoleTemplates());
    renderer.AddEntry(Song(u"X"_s, {}, EntryRole::Current));
    EXPECT_EQ(renderer.FinishOutput(), QStringList{u"X"_s});
}

} // namespace
