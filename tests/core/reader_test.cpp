/*
 * Tests a playout log reader that turns each log line into a playlist entry with a role, duration
 * text, artist and title, along with the duration parser, the replacement rules and the UTF-8
 * check it relies on. ReadFile and ReadBytes drive one pass: Load, then Next until it returns
 * false, with each entry turned into one line of text and any OravineError kept as the pass's
 * error. Both helpers also check that Next stays false once the pass has ended or failed.
 * Parameterized suites feed byte logs, fixture files and rule sets through this path and compare
 * the texts. A SizeLimits value passed to the reader sets the file and field limits.
 */
#include "DurationText.h"
#include "LogText.h"
#include "OravineError.h"
#include "PlayoutLogReader.h"
#include "QtPrinters.h"
#include "ReplaceList.h"
#include "TestFiles.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>

namespace {

// Durations in these cases are written as a count of seconds times this, so 03:25 is 205 * Second
// (3 * 60 + 25).
constexpr qint64 Second = TicksPerSecond;

// Expected texts are written as UTF-8 literals, so letters outside ASCII compare equal to the
// decoded entries.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// One entry as "C [03:25] Artist / Title" (C, P or U for the role).
QString Describe(const PlaylistEntry &e) {
    // Current gives C, Played gives P, and any other role gives U.
    const char role = e.Role == EntryRole::Current ? 'C' : e.Role == EntryRole::Played ? 'P' : 'U';
    // DurationText is the text from the log after the rules ran, not a normalized time. In
    // RulesOnAllThreeFields the rule "0||" turns "03:05" into "3:5".
    return QStringLiteral("%1 [%2] %3 / %4")
        .arg(QLatin1Char(role))
        .arg(e.DurationText, e.Artist, e.Title);
}

// Everything one pass gives: the entries in order, then the error that ended it.
struct Pass {
    // One described entry per kept line, in the order Next returned them.
    QStringList entries;
    // Stays empty when the pass ends without an exception.
    QString error;
};

// minimum is in ticks, and lines shorter than it are dropped. onlyFirst stops the pass after the
// first kept entry. The defaults mean no rules and no minimum.
Pass ReadFile(const QString &path, const QString &rules = {}, qint64 minimum = 0,
              bool onlyFirst = false) {
    Pass pass;
    PlayoutLogReader reader(rules, minimum, onlyFirst);
    try {
        reader.Load(path);
        PlaylistEntry entry;
        while (reader.Next(entry))
            pass.entries << Describe(entry);
        // Calling Next again after it returned false must not start over or read further.
        EXPECT_FALSE(reader.Next(entry)) << "a finished pass stays finished";
    } catch (const OravineError &error) {
        // Entries collected before the throw stay in the pass, so FailureStopsThePass sees its
        // first entry and the error together.
        pass.error = error.Message();
        PlaylistEntry entry;
        // After a failure the reader must not go on with the lines after the bad one.
        EXPECT_FALSE(reader.Next(entry)) << "a failed pass reads no further line";
    }
    return pass;
}

// The temporary directory lives until this function returns, so the file still exists while
// ReadFile reads it.
Pass ReadBytes(const QByteArray &bytes, const QString &rules = {}, qint64 minimum = 0,
               bool onlyFirst = false) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("playout.log"));
    WriteAll(path, bytes);
    return ReadFile(path, rules, minimum, onlyFirst);
}

// Builds the expected entry list from UTF-8 literals.
QStringList Lines(std::initializer_list<const char *> lines) {
    QStringList out;
    for (const char *line : lines)
        out << U(line);
    return out;
}

// ---------------------------------------------------------------------------
// Walking and cutting song lines, from logs written as ANSI bytes.

struct WalkCase {
    const char *name;
    QByteArray log;
    const char *rules;
    // In ticks: a line shorter than this is dropped but still takes up its place in the file.
    qint64 minimum;
    // True to stop after the first kept entry.
    bool onlyFirst;
    QStringList entries;
    // The expected error message, or "" when the pass should end cleanly.
    const char *error;
};

// Empty fixture: every case comes from INSTANTIATE_TEST_SUITE_P below.
class WalkTest : public ::testing::TestWithParam<WalkCase> {};

// A case fails when any entry, any role or the error text differs, since the whole list and the
// whole message are compared.
TEST_P(WalkTest, ProducesEntriesInFileOrder) {
    const WalkCase &c = GetParam();
    // The rules pass through U, so rule bytes in UTF-8 become characters. The log bytes themselves
    // are written unchanged and decoded by the reader.
    const Pass pass = ReadBytes(c.log, U(c.rules), c.minimum, c.onlyFirst);
    EXPECT_EQ(pass.entries, c.entries);
    EXPECT_EQ(pass.error, U(c.error));
}

// Blank lines split the log into blocks. In the expected roles, the first line of the first block
// is C and the rest of that block is P, the second block is U, and later blocks are P.
// LeadingBlankLineHasNoCurrent follows the same scheme with an empty first block, which is why A
// and B there are U.
const QByteArray ThreeBlocks = "|01:00| Cur, T0\r\n|01:00| Old, T1\r\n\r\n\r\n"
                               "|01:00| Next, T2\r\n\r\n|01:00| Older, T3\r\n";

// As these cases expect, the duration is the text between the first two bars. The artist and title
// come from what follows the first bar-space pair anywhere in the line, or from the whole line
// when there is none. The artist runs up to the first comma, and the title starts two characters
// after it. A dropped line keeps its position: in DroppedLineTakesNoRole the jingle held the C
// place, so A is P.
INSTANTIATE_TEST_SUITE_P(
    Log, WalkTest,
    ::testing::Values(
        WalkCase{"EmptyFile", "", "", 0, false, {}, ""},
        WalkCase{"OnlyBlankLines", "\r\n\r\n\n\r", "", 0, false, {}, ""},
        WalkCase{"ThreeBlocks", ThreeBlocks, "", 0, false,
                 Lines({"C [01:00] Cur / T0", "P [01:00] Old / T1", "U [01:00] Next / T2",
                        "P [01:00] Older / T3"}),
                 ""},
        WalkCase{"LeadingBlankLineHasNoCurrent",
                 "\r\n|01:00| A, 1\r\n|01:00| B, 2\r\n\r\n|01:00| C, 3", "", 0, false,
                 Lines({"U [01:00] A / 1", "U [01:00] B / 2", "P [01:00] C / 3"}), ""},
        WalkCase{"SongLine", "|03:25| Artist, Title", "", 0, false,
                 Lines({"C [03:25] Artist / Title"}), ""},
        WalkCase{"TitleKeepsCommas", "|03:25| A, B, C", "", 0, false, Lines({"C [03:25] A / B, C"}),
                 ""},
        WalkCase{"NoBarsPassesAtZeroMinimum", "Artist, Title", "", 0, false,
                 Lines({"C [00:00] Artist / Title"}), ""},
        WalkCase{"NoBarsDroppedAboveZero", "Artist, Title", "", 1, false, {}, ""},
        WalkCase{"NoSpaceAfterSecondBar", "|03:25|Artist, Title", "", 0, false,
                 Lines({"C [03:25] |03:25|Artist / Title"}), ""},
        WalkCase{"BarSpaceInTitleStartsRemainder", "|03:25|Artist, Ti| tle, X", "", 0, false,
                 Lines({"C [03:25] tle / X"}), ""},
        WalkCase{"CharacterAfterCommaDropped", "|03:25| Artist,Title", "", 0, false,
                 Lines({"C [03:25] Artist / itle"}), ""},
        WalkCase{"NoComma", "|03:25| Artist", "", 0, false, Lines({"C [03:25] Artist / "}), ""},
        WalkCase{"CommaLast", "|03:25| Artist,", "", 0, false, Lines({"C [03:25] Artist / "}), ""},
        WalkCase{"CommaSecondLast", "|03:25| Artist, ", "", 0, false,
                 Lines({"C [03:25] Artist / "}), ""},
        WalkCase{"EmptyArtist", "|03:25| , Title", "", 0, false, Lines({"C [03:25]  / Title"}), ""},
        WalkCase{"SpacesOnlyIsASongLine", "|01:00| A, B\r\n   \r\n|01:00| C, D", "", 0, false,
                 Lines({"C [01:00] A / B", "P [00:00]     / ", "P [01:00] C / D"}), ""},
        WalkCase{"OneBarOnly", "|03:25", "", 0, false, {}, "Invalid Timespan format"},
        WalkCase{
            "SpaceBeforeMinutes", "| 03:25| A, B", "", 0, false, {}, "Invalid Timespan format"},
        WalkCase{"MinutesAbove59", "|75:00| A, B", "", 0, false, {}, "Timespan element too long"},
        WalkCase{"FailureStopsThePass", "|01:00| A, 1\r\n|xx| B, 2\r\n|01:00| C, 3", "", 0, false,
                 Lines({"C [01:00] A / 1"}), "Invalid Timespan format"},
        // A line whose first bar is not its first character is read like one
        // that starts with the bar: the duration stands between the two bars.
        WalkCase{"IndentedBarLine", "  |03:25| A, B", "", 0, false, Lines({"C [03:25] A / B"}), ""},
        WalkCase{"BarInsideArtistWithoutDuration",
                 "AC|DC, Back",
                 "",
                 0,
                 false,
                 {},
                 "Invalid Timespan format"},
        WalkCase{"RulesOnAllThreeFields", "|03:05| Caf\xe9, \xc9t\xe9", "\xc3\xa9||e\n0||", 0,
                 false, Lines({"C [3:5] Cafe / ete"}), ""},
        WalkCase{"RuleEmptiesDuration",
                 "|03:25| A, B",
                 "03:25||",
                 0,
                 false,
                 {},
                 "Invalid Timespan format"},
        WalkCase{
            "RuleChangesBarlessDuration", "A, B", "0||", 0, false, {}, "Invalid Timespan format"},
        WalkCase{"ExactMinimumPassesOneSecondLessDropped",
                 "|03:25| Exact, 1\r\n|03:24| Short, 2\r\n|03:25.0000001| Longer, 3", "",
                 205 * Second, false,
                 Lines({"C [03:25] Exact / 1", "P [03:25.0000001] Longer / 3"}), ""},
        WalkCase{
            "FractionBelowMinimumDropped", "|03:24.9999999| A, B", "", 205 * Second, false, {}, ""},
        WalkCase{"DroppedLineTakesNoRole", "|00:10| Jingle, X\r\n|03:00| A, B", "", 60 * Second,
                 false, Lines({"P [03:00] A / B"}), ""},
        WalkCase{"OnlyFirst", ThreeBlocks, "", 0, true, Lines({"C [01:00] Cur / T0"}), ""},
        WalkCase{"OnlyFirstAfterDroppedSongs",
                 "|00:10| Jingle, X\r\n\r\n|00:05| Ad, Y\r\n|03:00| A, B\r\n|03:00| C, D", "",
                 60 * Second, true, Lines({"U [03:00] A / B"}), ""},
        WalkCase{"OneTrailingLineEndAddsNothing", "|01:00| A, B\r\n", "", 0, false,
                 Lines({"C [01:00] A / B"}), ""},
        WalkCase{"TwoTrailingLineEndsAddABlankLine", "|01:00| A, B\r\n\r\n", "", 0, false,
                 Lines({"C [01:00] A / B"}), ""},
        WalkCase{"BinaryGarbageDecodesAsAnsi",
                 QByteArray("\x01\x80|\xff\xfe", 5),
                 "",
                 0,
                 false,
                 {},
                 "Invalid Timespan format"}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Encodings and line ends, from checked-in fixtures.

struct FixtureCase {
    // A file name under the reader/ data directory.
    const char *file;
    QStringList entries;
    const char *error;
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Each fixture is read with no rules, no minimum and all entries.
TEST_P(FixtureTest, ReadsTheFixture) {
    const FixtureCase &c = GetParam();
    const Pass pass = ReadFile(testpaths::DataFile(QStringLiteral("reader/") + U(c.file)));
    EXPECT_EQ(pass.entries, c.entries);
    EXPECT_EQ(pass.error, U(c.error));
}

// The BOM-marked and ANSI fixtures hold the same two songs, so each must decode to exactly these
// texts.
const QStringList BomSongs = Lines({"C [03:25] Émile / Café €", "P [04:10] Ünal / Ça va"});
// Expected for malformed UTF-8. The error comes before any entry, so those cases expect no
// entries.
constexpr const char *NoMapping =
    "No mapping for the Unicode character exists in the target multi-byte code page";

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureTest,
    ::testing::Values(
        FixtureCase{"bom_utf8.log", BomSongs, ""}, FixtureCase{"bom_utf16le.log", BomSongs, ""},
        FixtureCase{"bom_utf16be.log", BomSongs, ""}, FixtureCase{"ansi.log", BomSongs, ""},
        // UTF-8 without the mark is read in the ANSI code page.
        FixtureCase{"utf8_without_bom.log",
                    Lines({"C [03:25] Ã‰mile / CafÃ© â‚¬", "P [04:10] Ãœnal / Ã‡a va"}), ""},
        FixtureCase{"invalid_utf8.log", {}, NoMapping},
        // The whole file is decoded before the first U+0000 ends its text.
        FixtureCase{"invalid_utf8_after_nul.log", {}, NoMapping},
        FixtureCase{"truncated_utf8.log", {}, NoMapping},
        FixtureCase{"line_ends.log",
                    Lines({"C [01:00] A / 1", "P [01:00] A / 2", "P [01:00] A / 3",
                           "U [01:00] B / 1", "P [01:00] C / 1"}),
                    ""},
        FixtureCase{"nul_middle.log", Lines({"C [01:00] A / 1", "P [01:00] A / 2"}), ""},
        FixtureCase{"nul_middle_utf16le.log", Lines({"C [01:00] A / 1", "P [01:00] A / 2"}), ""},
        FixtureCase{"odd_utf16le.log", Lines({"C [01:00] A / Z"}), ""}),
    [](const ::testing::TestParamInfo<FixtureCase> &info) {
        // Test names must be letters, digits or underscores, so "bom_utf8.log" becomes
        // "bom_utf8_log".
        std::string name = info.param.file;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// 0xD83D is a high surrogate with no low one after it. The reader keeps it in the title as read
// and does not replace or drop it.
TEST(Reader, KeepsLoneSurrogateOfUtf16) {
    PlayoutLogReader reader({}, 0, false);
    reader.Load(testpaths::DataFile(QStringLiteral("reader/lone_surrogate_utf16be.log")));
    PlaylistEntry entry;
    ASSERT_TRUE(reader.Next(entry));
    const QString expected = QString(QChar(0xD83D)) + QLatin1Char('x');
    EXPECT_EQ(entry.Title, expected);
}

// ---------------------------------------------------------------------------
// Open failures carry the full native path and the system's text.

TEST(ReaderOpen, MissingFileNamesFullPath) {
    QTemporaryDir dir;
    // The file is never created, so Load must fail to open it.
    const QString path = dir.filePath(QStringLiteral("gone.log"));
    // The message holds the path exactly as given, followed by the system's text for the failure.
    EXPECT_EQ(ReadFile(path).error,
              QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path));
}

TEST(ReaderOpen, RelativePathIsTakenFromCurrentDirectory) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // ASSERT returns before the directory changes, so a failure here leaves the current directory
    // as it was.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // "sub" does not exist. The expected message shows the path resolved against the current
    // directory with "sub/.." removed.
    const Pass pass = ReadFile(QStringLiteral("sub/../missing.log"));
    // Restored before the checks so later tests run in the previous directory.
    QDir::setCurrent(previous);
    // canonicalPath resolves symbolic links in the temporary directory's path, as the reader's
    // message is expected to.
    EXPECT_EQ(pass.error, QStringLiteral("Cannot open file \"%1/missing.log\". No such file or "
                                         "directory")
                              .arg(QDir(dir.path()).canonicalPath()));
}

TEST(ReaderOpen, DirectoryIsAnOpenError) {
    QTemporaryDir dir;
    // Opening a directory fails with the system's own text rather than reading as an empty log.
    EXPECT_EQ(ReadFile(dir.path()).error,
              QStringLiteral("Cannot open file \"%1\". Is a directory").arg(dir.path()));
}

TEST(ReaderOpen, UnreadableFile) {
    // Permission bits do not stop the superuser, so the open below would succeed and the test
    // would mean nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Owner write only: opening for read is refused with the system's permission text.
    ASSERT_TRUE(file.setPermissions(QFileDevice::WriteOwner));
    EXPECT_EQ(ReadFile(path).error,
              QStringLiteral("Cannot open file \"%1\". Permission denied").arg(path));
}

TEST(ReaderOpen, NextBeforeLoadProducesNothing) {
    PlayoutLogReader reader({}, 0, false);
    PlaylistEntry entry;
    // Before any Load there is nothing to read, and Next returns false without throwing.
    EXPECT_FALSE(reader.Next(entry));
}

// ---------------------------------------------------------------------------
// Large input: read whole, no hang.

TEST(ReaderLarge, TenMegabyteLine) {
    QByteArray log = "|03:25| ";
    // An artist of 10 MiB of one letter, far longer than any usual line buffer.
    log += QByteArray(10 * 1024 * 1024, 'a');
    log += ", Title\r\n|01:00| B, C";
    PlayoutLogReader reader({}, 0, false);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    reader.Load(file.fileName());
    PlaylistEntry entry;
    ASSERT_TRUE(reader.Next(entry));
    // The whole artist comes through, not a cut prefix.
    EXPECT_EQ(entry.Artist.size(), 10 * 1024 * 1024);
    EXPECT_EQ(entry.Title, QStringLiteral("Title"));
    // The line after the long one is still found, so the reader resynchronized on the line end.
    ASSERT_TRUE(reader.Next(entry));
    EXPECT_EQ(entry.Artist, QStringLiteral("B"));
    EXPECT_FALSE(reader.Next(entry));
}

TEST(ReaderLarge, NulPaddingWithinTheLimitEndsTheText) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("padded.log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("|03:25| A, B\r\n|01:00| C, D");
    // The file then sits exactly at the limit, so it is read rather than refused.
    ASSERT_TRUE(file.resize(SizeLimits().logBytes)); // the rest reads as zero bytes
    file.close();
    // The zero bytes end the text after the second song, so no blank or garbage entries follow.
    EXPECT_EQ(ReadFile(file.fileName()).entries, Lines({"C [03:25] A / B", "P [01:00] C / D"}));
}

// A log above the limit is refused by its size, before anything is read: a
// 524 MB log once held the window for minutes at 5.4 GB.
TEST(ReaderLarge, LogAboveTheLimitIsRefusedByItsSize) {
    // size is the file's length on disk; limit is the logBytes given to the reader.
    struct Case {
        qint64 size;
        qint64 limit;
    };
    // Each size is above its limit, either far above or by one byte. The last case uses a small
    // limit so the message with its numbers stays short.
    const Case cases[] = {
        {200LL * 1024 * 1024, SizeLimits().logBytes},
        {SizeLimits().logBytes + 1, SizeLimits().logBytes},
        {4LL << 40, SizeLimits().logBytes}, // 4 TiB, sparse
        {101, 100},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.log"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("|03:25| A, B\r\n");
        // resize extends the file without writing, so even the 4 TiB case costs no disk writes
        // where sparse files are supported.
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        SizeLimits limits;
        limits.logBytes = c.limit;
        // The fourth argument replaces the default SizeLimits for this reader only.
        PlayoutLogReader reader({}, 0, false, limits);
        try {
            reader.Load(path);
            // Reached only when Load did not throw for an oversized file.
            ADD_FAILURE() << c.size << " bytes were read";
        } catch (const OravineError &error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("The playout log \"%1\" is too large: %2 bytes, above the "
                                     "limit of %3 bytes")
                          .arg(path)
                          .arg(c.size)
                          .arg(c.limit));
        }
        PlaylistEntry entry;
        // A refused Load leaves nothing to read.
        EXPECT_FALSE(reader.Next(entry));
    }
}

TEST(ReaderLarge, LogOfExactlyTheLimitIsRead) {
    SizeLimits limits;
    limits.logBytes = 100;
    QByteArray log = "|01:00| A, B\r\n";
    // The first line is 14 bytes and the tail "\r\nX, Y" is 6, so 80 spaces bring the file to
    // exactly 100.
    log += QByteArray(100 - log.size() - 6, ' ');
    log += "\r\nX, Y";
    ASSERT_EQ(log.size(), 100);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exact.log"));
    WriteAll(path, log);
    PlayoutLogReader reader({}, 0, false, limits);
    reader.Load(path);
    QStringList entries;
    for (PlaylistEntry entry; reader.Next(entry);)
        entries << Describe(entry);
    // The line of spaces is a song line, so there are three entries: A / B, the spaces, and X / Y.
    EXPECT_EQ(entries.size(), 3);
    // X, Y has no bars, so it reads with a zero duration; it lies in the first block and is not
    // first, so it is P.
    EXPECT_EQ(entries.value(2), U("P [00:00] X / Y"));
}

// ---------------------------------------------------------------------------
// Replacement rules may not grow a field past the field limit. Each rule works
// on the output of the rules before it, so rules like «A||AA» double the text
// with every line: 24 of them made 16.8 MB of one letter.

QString DoublingRules(int count) {
    // Every rule turns each A into AA, so an artist "A" becomes 2 to the power count characters
    // after count rules.
    QStringList rules;
    for (int i = 0; i < count; ++i)
        rules << QStringLiteral("A||AA");
    return rules.join(u'\n');
}

struct GrowthCase {
    const char *name;
    QByteArray log;
    QString rules;
    // The limit on characters one field may reach through the rules, set on the reader's
    // SizeLimits.
    qsizetype fieldChars;
    QStringList entries;
    QString error;
};

class GrowthTest : public ::testing::TestWithParam<GrowthCase> {};

// The three LongField cases start from 100 b's. "x||xx" never matches, so the field stays at 100.
// "bb||b" halves it to 50. "b||bb" would double it to 200 and is refused.
TEST_P(GrowthTest, StopsAtTheFieldLimit) {
    const GrowthCase &c = GetParam();
    SizeLimits limits;
    limits.fieldChars = c.fieldChars;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("playout.log"));
    WriteAll(path, c.log);

    Pass pass;
    PlayoutLogReader reader(c.rules, 0, false, limits);
    try {
        reader.Load(path);
        // Artists longer than 20 characters are shown by their length only, so the expectations
        // stay readable.
        for (PlaylistEntry entry; reader.Next(entry);)
            pass.entries << (entry.Artist.size() > 20
                                 ? QStringLiteral("%1 characters").arg(entry.Artist.size())
                                 : Describe(entry));
    } catch (const OravineError &error) {
        pass.error = error.Message();
    }
    EXPECT_EQ(pass.entries, c.entries);
    EXPECT_EQ(pass.error, c.error);
}

// Builds the expected message: the field's name, its line in the log counted from 1 with blank
// lines included, and the limit.
QString FieldTooLong(const char *field, int line, qsizetype limit) {
    return QStringLiteral("The replacement rules in \"Replace:\" make the %1 on line %2 longer "
                          "than %3 characters, the limit for one field")
        .arg(QLatin1String(field))
        .arg(line)
        .arg(limit);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GrowthTest,
    ::testing::Values(
        GrowthCase{"DoublingUpToTheLimit",
                   "|01:00| A, t",
                   DoublingRules(6),
                   64,
                   {u"64 characters"_qs},
                   {}},
        GrowthCase{"DoublingPastTheLimit",
                   "|01:00| A, t",
                   DoublingRules(7),
                   64,
                   {},
                   FieldTooLong("artist", 1, 64)},
        // What took 1.7 s and 16.8 MB before, and 27 rules 1.07 GB.
        GrowthCase{"TwentySevenRulesAtTheRealLimit",
                   "|01:00| A, t",
                   DoublingRules(27),
                   SizeLimits().fieldChars,
                   {},
                   FieldTooLong("artist", 1, SizeLimits().fieldChars)},
        GrowthCase{"LineNumbersCountBlankLines",
                   "|01:00| x, y\r\n\r\n\r\n|01:00| B, tAAt",
                   DoublingRules(5),
                   64,
                   {u"C [01:00] x / y"_qs},
                   FieldTooLong("title", 4, 64)},
        GrowthCase{
            "Duration", "|01:00| x, y", u"0||00000000"_qs, 16, {}, FieldTooLong("duration", 1, 16)},
        // The limit is on what the rules add: a field the log itself holds
        // longer passes, and may shrink, but not grow.
        GrowthCase{"LongFieldFromTheLogKept",
                   "|01:00| " + QByteArray(100, 'b') + ", t",
                   u"x||xx"_qs,
                   64,
                   {u"100 characters"_qs},
                   {}},
        GrowthCase{"LongFieldFromTheLogShrinks",
                   "|01:00| " + QByteArray(100, 'b') + ", t",
                   u"bb||b"_qs,
                   64,
                   {u"50 characters"_qs},
                   {}},
        GrowthCase{"LongFieldFromTheLogMayNotGrow",
                   "|01:00| " + QByteArray(100, 'b') + ", t",
                   u"b||bb"_qs,
                   64,
                   {},
                   FieldTooLong("artist", 1, 64)}),
    [](const ::testing::TestParamInfo<GrowthCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The duration text, read as "00:" + text.

struct DurationCase {
    const char *text;
    qint64 ticks; // when error is empty
    // The expected message, or "" when the text should parse.
    const char *error;
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, ReadsOrFails) {
    const DurationCase &c = GetParam();
    QString error;
    // Set to -1 so a parse that did not run cannot match an expected value of 0.
    qint64 ticks = -1;
    try {
        ticks = DurationTicks(U(c.text));
    } catch (const OravineError &e) {
        error = e.Message();
    }
    EXPECT_EQ(error, U(c.error)) << c.text;
    // Ticks are compared only when no error is expected. An empty C string has '\0' as its first
    // character.
    if (!*c.error) {
        EXPECT_EQ(ticks, c.ticks) << c.text;
    }
}

constexpr const char *Invalid = "Invalid Timespan format";
constexpr const char *TooLong = "Timespan element too long";

// Half a second is 5,000,000 ticks, so the fraction counts seven digits below the second, and an
// eighth digit is refused. A single number is minutes, so "3" is 180 s. ".25" with no seconds adds
// 2,500,000 ticks. Trailing spaces and tabs pass, but a leading space fails. A field above 59
// reports TooLong even when garbage follows it.
INSTANTIATE_TEST_SUITE_P(
    Texts, DurationTest,
    ::testing::Values(
        DurationCase{"03:25", 205 * Second, ""}, DurationCase{"3:25", 205 * Second, ""},
        DurationCase{"3", 180 * Second, ""}, DurationCase{"03:25.5", 205 * Second + 5'000'000, ""},
        DurationCase{"03:25 ", 205 * Second, ""}, DurationCase{"03:25 \t ", 205 * Second, ""},
        DurationCase{"0003:0025", 205 * Second, ""},
        DurationCase{"59:59.9999999", 3599 * Second + 9'999'999, ""},
        DurationCase{"03:.25", 180 * Second + 2'500'000, ""},
        DurationCase{"03:25.", 205 * Second, ""}, DurationCase{"00:00", 0, ""},
        // Five characters, as most logs write them, at the edges.
        DurationCase{"59:59", 3599 * Second, ""}, DurationCase{"03:2 ", 182 * Second, ""},
        DurationCase{"75:00", 0, TooLong}, DurationCase{"00:75", 0, TooLong},
        DurationCase{"0/:25", 0, Invalid}, DurationCase{"03;25", 0, Invalid},
        DurationCase{"03:2:", 0, Invalid},
        DurationCase{"\xd9\xa0\xd9\xa3:\xd9\xa2\xd9\xa5", 0, Invalid}, DurationCase{"", 0, Invalid},
        DurationCase{" 03:25", 0, Invalid}, DurationCase{"1:02:03", 0, Invalid},
        DurationCase{"3m", 0, Invalid}, DurationCase{"3:", 0, Invalid},
        DurationCase{"3.5", 0, Invalid}, DurationCase{"-3", 0, Invalid},
        DurationCase{"03:25.12345678", 0, Invalid}, DurationCase{"03:25x", 0, Invalid},
        DurationCase{"\xd9\xa3", 0, Invalid}, DurationCase{"60", 0, TooLong},
        DurationCase{"03:60", 0, TooLong}, DurationCase{"75:00 garbage", 0, TooLong},
        DurationCase{"99999999999999999999", 0, TooLong}));

TEST(Duration, TicksFromPickerTime) {
    // The hours, minutes and seconds of the picker's time count; 3 minutes 25 seconds gives 205 s.
    EXPECT_EQ(TicksFromTime(QTime(0, 3, 25)), 205 * Second);
    // Milliseconds are dropped: 1:02:03.999 gives 3600 + 120 + 3 = 3723 s.
    EXPECT_EQ(TicksFromTime(QTime(1, 2, 3, 999)), 3723 * Second);
    // A null QTime gives zero rather than an error.
    EXPECT_EQ(TicksFromTime(QTime()), 0);
}

// ---------------------------------------------------------------------------
// Replacement rules.

struct ReplaceCase {
    const char *name;
    const char *text;
    // Newline-separated rules; each splits at its first "||" into the text to find and its
    // replacement.
    const char *rules;
    const char *expected;
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, Applies) {
    const ReplaceCase &c = GetParam();
    // ApplyReplaceList runs on text alone, without a log or a reader.
    EXPECT_EQ(ApplyReplaceList(U(c.text), U(c.rules)), U(c.expected));
}

// Matching ignores case and runs left to right without overlap, so "aaa" with "aa||b" gives "ba".
// Replacement text is never searched again by the same rule, so "abab" gives "abbabb", but later
// rules do see it. CR, LF and CRLF each end a rule, and a line without text to find does nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReplaceTest,
    ::testing::Values(ReplaceCase{"AccentedCapital", "Émile", "é||e", "emile"},
                      ReplaceCase{"AccentedSmall", "café", "é||e", "cafe"},
                      ReplaceCase{"FromTextUpperCase", "éÉ", "É||x", "xx"},
                      ReplaceCase{"AllOccurrences", "a-A-a", "a||b", "b-b-b"},
                      ReplaceCase{"NonOverlapping", "aaa", "aa||b", "ba"},
                      ReplaceCase{"InsertedTextNotSearched", "abab", "a||ab", "abbabb"},
                      ReplaceCase{"ToTextMayHoldBars", "abc", "a||b||c", "b||cbc"},
                      ReplaceCase{"Deletion", "ABC", "b||", "AC"},
                      ReplaceCase{"RulesInOrder", "abc", "a||x\nx||y", "ybc"},
                      ReplaceCase{"PairMadeByAnEarlierRule", "a-b", "-||  \n  ||_", "a_b"},
                      ReplaceCase{"CrLfAndLoneCrSeparate", "abc", "a||1\r\nb||2\rc||3", "123"},
                      ReplaceCase{"LinesWithoutFromText", "abc", "||x\nno bars\n\n", "abc"},
                      ReplaceCase{"EmptyText", "", "a||b", ""},
                      // Simple upper-case mapping: ß is its own capital and does not become SS,
                      // so it neither matches «SS» nor shifts the positions after it.
                      ReplaceCase{"SharpSDoesNotMatchSS", "Straße SS", "ss||s", "Straße s"},
                      ReplaceCase{"SharpSItself", "STRAßE", "ß||ss", "STRAssE"},
                      ReplaceCase{"AfterSharpS", "ßé", "É||e", "ße"},
                      ReplaceCase{"SupplementaryLetters", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8||x",
                                  "x"},
                      ReplaceCase{"Emoji", "a😀b", "😀||:)", "a:)b"}),
    [](const ::testing::TestParamInfo<ReplaceCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// UTF-8 well-formedness, the check behind the mapping error.

struct Utf8Case {
    QByteArray bytes;
    // Whether IsValidUtf8 must accept the bytes.
    bool valid;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Checks) {
    // The bytes are printed as hex, since they may not be printable.
    EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid) << GetParam().bytes.toHex().data();
}

// The first six sequences are expected to be accepted and all the others refused.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    ::testing::Values(Utf8Case{"plain", true}, Utf8Case{"\xc3\xa9", true},
                      Utf8Case{"\xe2\x82\xac", true}, Utf8Case{"\xf0\x9f\x98\x80", true},
                      Utf8Case{"\xf4\x8f\xbf\xbf", true}, Utf8Case{"\xed\x9f\xbf", true},
                      Utf8Case{"\xc0\x80", false}, Utf8Case{"\xc1\xbf", false},
                      Utf8Case{"\xe0\x9f\xbf", false}, Utf8Case{"\xed\xa0\x80", false},
                      Utf8Case{"\xf0\x8f\xbf\xbf", false}, Utf8Case{"\xf4\x90\x80\x80", false},
                      Utf8Case{"\xf5\x80\x80\x80", false}, Utf8Case{"\x80", false},
                      Utf8Case{"\xe2\x82", false}, Utf8Case{"a\xc3", false},
                      Utf8Case{"\xc3\x28", false}, Utf8Case{"\xff", false}));

} // namespace
