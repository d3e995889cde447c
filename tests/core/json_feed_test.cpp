/*
 * Checks the JSON feed against an independent parser. Each test builds a feed with JsonFeed's
 * Begin, AddEntry and Finish, encodes it with JsonCodePage, writes it to a temporary file and runs
 * the Python validator on it with python3. The validator's output comes back as the song on air,
 * the played list and the upcoming list. Song and Songs flatten these to
 * "artist|title|duration|seconds" strings for comparison. The cases cover field text a parser
 * could choke on, the order of roles, the offset in "made", the output encoding, the output limit,
 * and logs passed through PlayoutLogReader first.
 */
#include "JsonFeed.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"
#include "QtPrinters.h"
#include "RefreshCycle.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

// Python's json module reads the document strictly (UTF-8 without a mark, no
// raw control characters in strings), checks its shape and writes the songs
// back out as UTF-8 JSON: [current, played, upcoming].
const char *const Validator = R"PY(
import datetime, json, sys
raw = open(sys.argv[1], 'rb').read()
if raw.startswith(b'\xef\xbb\xbf'):
    sys.exit('byte-order mark')
doc = json.loads(raw.decode('utf-8', 'strict'))
if set(doc) != {'made', 'current', 'played', 'upcoming'}:
    sys.exit('keys %r' % sorted(doc))
made = datetime.datetime.fromisoformat(doc['made'].replace('Z', '+00:00'))
if made.tzinfo is None:
    sys.exit('made without offset: %r' % doc['made'])
def song(s):
    if set(s) != {'artist', 'title', 'duration', 'seconds'}:
        sys.exit('song keys %r' % sorted(s))
    for k in ('artist', 'title', 'duration'):
        if not isinstance(s[k], str):
            sys.exit('%s is not a string' % k)
    if s['seconds'] is not None and type(s['seconds']) is not int:
        sys.exit('seconds is %r' % s['seconds'])
if doc['current'] is not None:
    song(doc['current'])
for k in ('played', 'upcoming'):
    if not isinstance(doc[k], list):
        sys.exit('%s is not a list' % k)
    for s in doc[k]:
        song(s)
sys.stdout.buffer.write(json.dumps([doc['current'], doc['played'], doc['upcoming']],
                                   ensure_ascii=False).encode('utf-8'))
)PY";

struct Parsed {
    QString error; // empty when Python accepted the document
    QJsonValue current;
    QJsonArray played;
    QJsonArray upcoming;
};

// The temporary directory lives until the function returns, so the file is gone afterwards. The
// script runs from -c with the file path as its only argument.
Parsed ParseWithPython(const QByteArray &bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"feed.json"_s);
    WriteAll(path, bytes);
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(Validator), path});
    // A python3 run that does not finish within 30 s gives an error instead of hanging the test.
    if (!python.waitForFinished(30000))
        return {u"python3 did not finish: "_s + python.errorString(), {}, {}, {}};
    // The script's sys.exit with a message writes that message to standard error and exits with
    // code 1, so the message becomes the error.
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return {QString::fromUtf8(python.readAllStandardError()).trimmed(), {}, {}, {}};
    const QJsonArray three = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    return {QString(), three.at(0), three.at(1).toArray(), three.at(2).toArray()};
}

// A song as Python read it: "artist|title|duration|seconds" (seconds "null").
QString Song(const QJsonValue &value) {
    // The song on air is JSON null in an empty feed.
    if (value.isNull())
        return u"null"_s;
    const QJsonObject o = value.toObject();
    // A seconds value of null stays the word "null"; otherwise it is the whole number, such as 205
    // for "03:25".
    const QJsonValue seconds = o.value(u"seconds"_s);
    return o.value(u"artist"_s).toString() + u'|' + o.value(u"title"_s).toString() + u'|' +
           o.value(u"duration"_s).toString() + u'|' +
           (seconds.isNull() ? u"null"_s : QString::number(seconds.toInteger()));
}

QStringList Songs(const QJsonArray &array) {
    QStringList songs;
    for (const QJsonValue &v : array)
        songs << Song(v);
    return songs;
}

// A fixed moment an hour ahead of UTC (3600 s), so the offset must show up in "made".
QDateTime Made() {
    return QDateTime(QDate(2026, 12, 17), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600);
}

QByteArray Feed(const std::vector<PlaylistEntry> &entries, const QDateTime &made = Made()) {
    JsonFeed feed;
    feed.Begin(made);
    for (const PlaylistEntry &e : entries)
        feed.AddEntry(e);
    return OutputText(feed.Finish(), JsonCodePage());
}

// The default duration "03:25" reads back as 205 seconds, 3 × 60 + 25.
PlaylistEntry Entry(const QString &artist, const QString &title, EntryRole role,
                    const QString &duration = u"03:25"_s) {
    return PlaylistEntry{artist, title, duration, role};
}

// Halves of one surrogate pair: alone, each must come back as U+FFFD; together, they must come
// back as they were.
const QChar HighAlone(char16_t(0xD83C));
const QChar LowAlone(char16_t(0xDFB5));
const QString Replacement(QChar(QChar::ReplacementCharacter));

struct HostileCase {
    const char *name;
    QString text;     // given as artist and as title
    QString readBack; // what a parser reads
};

// Lets gtest print a case by its name instead of its bytes.
std::ostream &operator<<(std::ostream &os, const HostileCase &c) {
    return os << c.name;
}

class JsonHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(JsonHostileTest, PythonReadsTheFieldsBack) {
    const HostileCase &c = GetParam();
    // The text is the song on air's artist and title, a played artist, and an upcoming title and
    // duration. None of these texts is a time, so the upcoming song's seconds must be null.
    const QByteArray bytes =
        Feed({Entry(c.text, c.text, EntryRole::Current), Entry(c.text, u"p"_s, EntryRole::Played),
              Entry(u"u"_s, c.text, EntryRole::Upcoming, c.text)});
    const Parsed parsed = ParseWithPython(bytes);
    ASSERT_EQ(parsed.error, QString()) << bytes.toStdString();
    EXPECT_EQ(Song(parsed.current), c.readBack + u'|' + c.readBack + u"|03:25|205"_s);
    EXPECT_EQ(Songs(parsed.played), QStringList{c.readBack + u"|p|03:25|205"_s});
    EXPECT_EQ(Songs(parsed.upcoming),
              QStringList{u"u|"_s + c.readBack + u'|' + c.readBack + u"|null"_s});
}

// Quotes, backslashes, control characters, U+0000, U+2028, U+2029 and a closing script tag must
// all read back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Fields, JsonHostileTest,
    ::testing::Values(
        HostileCase{"Quotes", u"Say \"Hi\" it's"_s, u"Say \"Hi\" it's"_s},
        HostileCase{"Backslashes", u"AC\\DC \\u0041 \\"_s, u"AC\\DC \\u0041 \\"_s},
        HostileCase{"ControlCharacters", u"a\x01 b\x1f c\td\ne\rf\x7f"_s,
                    u"a\x01 b\x1f c\td\ne\rf\x7f"_s},
        HostileCase{"Nul", u"a"_s + QChar(char16_t(0)) + u"b"_s,
                    u"a"_s + QChar(char16_t(0)) + u"b"_s},
        HostileCase{"LineSeparators", u"x\u2028y\u2029z"_s, u"x\u2028y\u2029z"_s},
        HostileCase{"ScriptEnd", u"</script><script>alert(1)</script>"_s,
                    u"</script><script>alert(1)</script>"_s},
        HostileCase{"LoneHighSurrogate", u"a"_s + HighAlone + u"b"_s,
                    u"a"_s + Replacement + u"b"_s},
        HostileCase{"LoneLowSurrogate", LowAlone + u"b"_s, Replacement + u"b"_s},
        HostileCase{"HighAtTheEnd", u"b"_s + HighAlone, u"b"_s + Replacement},
        HostileCase{"SurrogatesSwapped", QString(LowAlone) + HighAlone, Replacement + Replacement},
        HostileCase{"PairKept", QString(HighAlone) + LowAlone, QString(HighAlone) + LowAlone},
        HostileCase{"Accents", u"Caf\u00e9 \u03a9 \u0416"_s, u"Caf\u00e9 \u03a9 \u0416"_s},
        HostileCase{"Empty", QString(), QString()}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

TEST(JsonFeedTest, RolesOrderAndEmptyFeed) {
    // An empty feed still has all four keys, with null for the song on air and empty lists.
    const Parsed empty = ParseWithPython(Feed({}));
    ASSERT_EQ(empty.error, QString());
    EXPECT_TRUE(empty.current.isNull());
    EXPECT_TRUE(empty.played.isEmpty());
    EXPECT_TRUE(empty.upcoming.isEmpty());

    // The log's own order: the played songs most recent first (as the log
    // keeps them), a later played block after them.
    const Parsed full = ParseWithPython(Feed(
        {Entry(u"C"_s, u"c"_s, EntryRole::Current),
         Entry(u"P1"_s, u"p"_s, EntryRole::Played, u"4"_s),
         Entry(u"P2"_s, u"p"_s, EntryRole::Played, u"0:07.9"_s),
         Entry(u"U1"_s, u"u"_s, EntryRole::Upcoming), Entry(u"U2"_s, u"u"_s, EntryRole::Upcoming),
         Entry(u"P3"_s, u"p"_s, EntryRole::Played)}));
    ASSERT_EQ(full.error, QString());
    EXPECT_EQ(Song(full.current), u"C|c|03:25|205"_s);
    // Durations read back as whole seconds: "4" gives 240, and "0:07.9" gives 7 with the fraction
    // dropped.
    EXPECT_EQ(Songs(full.played),
              (QStringList{u"P1|p|4|240"_s, u"P2|p|0:07.9|7"_s, u"P3|p|03:25|205"_s}));
    EXPECT_EQ(Songs(full.upcoming), (QStringList{u"U1|u|03:25|205"_s, u"U2|u|03:25|205"_s}));

    // The first entry is the song on air whatever its role, as for the label.
    const Parsed firstPlayed = ParseWithPython(Feed(
        {Entry(u"P"_s, u"p"_s, EntryRole::Played), Entry(u"U"_s, u"u"_s, EntryRole::Upcoming)}));
    ASSERT_EQ(firstPlayed.error, QString());
    EXPECT_EQ(Song(firstPlayed.current), u"P|p|03:25|205"_s);
    // The played song that became current is not repeated in played.
    EXPECT_TRUE(firstPlayed.played.isEmpty());
}

TEST(JsonFeedTest, MadeCarriesItsOffset) {
    // A UTC time is written with Z and an offset as ±hh:mm, so −5 h 30 min becomes -05:30.
    for (const auto &[made, text] :
         {std::pair{Made(), "\"made\": \"2026-12-17T14:03:27+01:00\""},
          std::pair{
              QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -5 * 3600 - 1800),
              "\"made\": \"2026-01-02T03:04:05-05:30\""},
          std::pair{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC),
                    "\"made\": \"2026-01-02T03:04:05Z\""}}) {
        // Feed is built a second time only for the failure message.
        EXPECT_TRUE(Feed({}, made).contains(text)) << Feed({}, made).toStdString();
    }
}

TEST(JsonFeedTest, WrittenAsUtf8WithoutMarkWhateverTheLogsCodePage) {
    const QByteArray bytes = Feed({Entry(u"Caf\u00e9"_s, u"\U0001F3B5"_s, EntryRole::Current)});
    // There is no byte-order mark, and non-ASCII text is raw UTF-8 rather than escapes: é takes
    // two bytes and a character outside the BMP takes four.
    EXPECT_FALSE(bytes.startsWith("\xef\xbb\xbf"));
    EXPECT_TRUE(bytes.contains("\"artist\": \"Caf\xc3\xa9\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"title\": \"\xf0\x9f\x8e\xb5\"")) << bytes.toStdString();
}

TEST(JsonFeedTest, OutputLimitEndsThePass) {
    SizeLimits limits;
    // 200 characters leave room for a short song but not a 300-character artist, so the second
    // AddEntry throws the limit message, not Finish.
    limits.outputChars = 200;
    JsonFeed feed(limits);
    feed.Begin(Made());
    feed.AddEntry(Entry(u"A"_s, u"B"_s, EntryRole::Current));
    try {
        feed.AddEntry(Entry(QString(300, u'x'), u"B"_s, EntryRole::Played));
        FAIL() << "no limit";
    } catch (const OravineError &error) {
        EXPECT_EQ(error.Message(), OutputTooLongMessage(200));
    }
}

// Broken logs as the reader gives them: the same bytes through the real
// reader and the feed still make a document Python reads.
TEST(JsonFeedTest, BrokenLogsThroughTheReader) {
    // Each case gives raw log bytes and the song on air as Python must read it back. Control
    // characters, quotes and backslashes stay intact, and lone surrogates become U+FFFD.
    const struct {
        const char *name;
        QByteArray log;
        QString current;
    } cases[] = {
        {"Windows1252Controls", "|03:25| A\x01\"B, \\T\x1f\xe9\r\n",
         u"A\x01\"B|\\T\x1f\u00e9|03:25|205"_s},
        {"Utf16LoneSurrogate",
         Utf16Le(u"|03:25| A"_s + HighAlone + u", T"_s + LowAlone + u"\r\n"_s),
         u"A"_s + Replacement + u"|T"_s + Replacement + u"|03:25|205"_s},
        {"Utf8WithMark", "\xef\xbb\xbf|03:25| A, T\r\n", u"A|T|03:25|205"_s},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        WriteAll(path, c.log);
        // No rules, no minimum duration, and all songs are read.
        PlayoutLogReader reader(QString(), 0, false);
        reader.Load(path);
        JsonFeed feed;
        feed.Begin(Made());
        PlaylistEntry entry;
        while (reader.Next(entry))
            feed.AddEntry(entry);
        // The feed's list goes out through the same encoding as in Feed.
        const Parsed parsed = ParseWithPython(OutputText(feed.Finish(), JsonCodePage()));
        ASSERT_EQ(parsed.error, QString());
        EXPECT_EQ(Song(parsed.current), c.current);
    }
}

} // namespace
