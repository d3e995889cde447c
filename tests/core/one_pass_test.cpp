// The one-pass reader and renderer against the plain ones they replaced
// (ReferencePass.h), over generated logs: every entry, every byte of the text
// form, the entries shown and every error must be the same. The logs are made
// from a fixed seed, so a failure names a case that can be run again.

#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"
#include "QtPrinters.h"
#include "ReferencePass.h"
#include "ReplaceList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Qt::Literals::StringLiterals;

// What a field of a song line is made of: letters that fold in unusual ways,
// characters the HTML escaping and the placeholders care about, the line's own
// separators, and characters some code pages cannot hold.
const QStringList Words = {
    u"Abba"_s,
    u"Caf\u00e9"_s,
    u"CAF\u00c9"_s,
    u"stra\u00dfe"_s,
    u"STRASSE"_s,
    u"\u00dcnal"_s,
    u"\u0130stanbul"_s,
    u"\u0131"_s,
    u"%title"_s,
    u"%Tab"_s,
    u"%%"_s,
    u"100%"_s,
    u"%dur"_s,
    u"<b>"_s,
    u"Rock & Roll"_s,
    u"&amp;"_s,
    u"&#233;"_s,
    u"&#xE9;"_s,
    u"&frac12;"_s,
    u"&;"_s,
    u"\"q\""_s,
    u"it's"_s,
    u"a,b"_s,
    u"|"_s,
    u"| "_s,
    u","_s,
    u"  "_s,
    u"\t"_s,
    u"\U0001F600"_s,
    u"\U00010400"_s,
    u"\U00010428"_s,
    u"\u01c5"_s,
    u"\ufb00"_s,
    u"\u212a"_s,
    u"\u00b5"_s,
    u"\u041f\u0440\u0438\u0432\u0435\u0442"_s,
    u"\u03a9\u03c9"_s,
    u"\u20ac"_s,
    u"x"_s,
    u"title"_s,
    u"tab"_s,
    u"ss"_s,
    u"A"_s,
    u"aa"_s,
    u"0"_s,
    u"e"_s,
    // Halves of a pair, which the text form must join across pieces.
    QString::fromUtf16(u"x\xD83D"),
    QString::fromUtf16(u"\xDE00y"),
};

const QStringList Durations = {
    u"03:25"_s, u"3:25"_s,          u"3"_s,         u"03:25.5"_s, u"03:25 "_s, u"00:00"_s,
    u"00:10"_s, u"59:59.9999999"_s, u"0003:0025"_s, u"02:00"_s,   u"01:59"_s,  u"04:00"_s,
};
// Rare, so that most logs are read to their end.
const QStringList BadDurations = {u""_s, u" 03:25"_s, u"75:00"_s, u"3m"_s, u"1:02:03"_s};

const QStringList RulePool = {
    u"\u00e9||e"_s,     u"&||&amp;"_s,      u"<||&lt;"_s,   u"  || "_s,          u"\u00df||ss"_s,
    u"%||"_s,           u"0||"_s,           u"\u00c9||x"_s, u"\U0001F600||:)"_s, u"ss||s"_s,
    u"a||AA"_s,         u"A||"_s,           u"||x"_s,       u"no bars"_s,        u"e||\u00e9"_s,
    u"title||%title"_s, u"\u0130||I"_s,     u"k||K"_s,      u"x||y||z"_s,        u"\u212a||k"_s,
    u"\u01c5||dz"_s,    u"\U00010428||d"_s, u",||;"_s,      u"'||\u2019"_s,
};

const QStringList TemplatePool = {
    u"%artist - %title - %duration"_s,
    u"<tr><td>%artist </td><td> %title </td><td> %duration</td>\r\n"_s,
    u"<a title='%title'>%artist</a>"_s,
    u"%ARTIST|%Title|%DuRaTiOn|%TAB|"_s,
    u"%%artist"_s,
    u"%ti%artist"_s,
    u"%t%tab"_s,
    u"100% %artist"_s,
    u"%art %titl %dur %ta"_s,
    u"%titles %tabs"_s,
    u""_s,
    u"[%artist]\r\n"_s,
    u"%title%title%title"_s,
    u"%"_s,
    u"%tab%ta"_s,
    u"%duration%"_s,
    u"a%%title%b"_s,
    u"%artist%"_s,
    u"\u00e9 %artist \u20ac"_s,
    QString::fromUtf16(u"%artist\xDE00%title\xD83D"),
    QString::fromUtf16(u"\xD83D%artist\xDE00"), // one pair when the artist is empty
};

// windows-1253 leaves bytes undefined.
const QStringList PageNames = {u"windows-1252"_s, u"UTF-8"_s, u"KOI8-R"_s, u"windows-1251"_s,
                               u"windows-1253"_s};

struct Generated {
    QByteArray log;
    QString rules;
    qint64 minimum = 0;
    bool onlyFirst = false;
    int format = 0;
    RenderTemplates templates;
    bool escape = false;
    CodePage page;
    SizeLimits limits;
};

class Generator {
public:
    explicit Generator(unsigned seed)
        : m_random(seed) {}

    Generated Next() {
        Generated g;
        g.page = *CodePage::FromName(Pick(PageNames));
        g.format = Chance(45) ? FormatHtml : Chance(10) ? 2 : 0;
        g.onlyFirst = Chance(20);
        g.escape = Chance(50);
        g.minimum = Chance(60) ? 0 : Int(0, 240) * TicksPerSecond;
        QStringList rules;
        for (int i = Int(0, 5); i > 0; --i)
            rules << Pick(RulePool);
        g.rules = rules.join(Chance(50) ? u"\r\n"_s : u"\n"_s);
        g.templates = DefaultTemplates();
        for (QString *t : {&g.templates.OutputMask, &g.templates.PlayedBody,
                           &g.templates.CurrentBody, &g.templates.UpcomingBody}) {
            if (Chance(40))
                *t = Pick(TemplatePool);
        }
        if (Chance(10))
            g.templates.Header = Pick(TemplatePool);
        if (Chance(10)) {
            g.limits.fieldChars = Int(4, 64);
            g.limits.entryChars = Int(8, 200);
            g.limits.outputChars = Int(20, 3000);
        }
        g.log = Log(g.page);
        return g;
    }

private:
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    const QString &Pick(const QStringList &list) { return list[Int(0, int(list.size()) - 1)]; }

    QString Field() {
        QString field;
        for (int i = Int(0, 3); i > 0; --i)
            field += Pick(Words) + (Chance(50) ? u" "_s : QString());
        if (Chance(2))
            field += QString(Int(100, 400), u'w');
        return field;
    }

    QString Line() {
        const QString duration = Chance(1) ? Pick(BadDurations) : Pick(Durations);
        switch (Int(0, 19)) {
        case 0:
            return Field() + u", "_s + Field(); // no bars: 00:00
        case 1:
            return u"  |"_s + duration + u"| "_s + Field() + u", "_s + Field();
        case 2:
            return u"|"_s + duration + u"|"_s + Field() + u", "_s + Field(); // no space
        case 3:
            return u"   "_s; // blanks: a song line
        case 4:
            return u"|"_s + duration + u"| "_s + Field(); // no comma
        default:
            return u"|"_s + duration + u"| "_s + Field() + (Chance(80) ? u", "_s : u","_s) +
                   Field();
        }
    }

    QString Break() {
        static const QStringList Breaks = {u"\r\n"_s, u"\n"_s, u"\r"_s, u"\n\r"_s};
        return Breaks[Int(0, int(Breaks.size()) - 1)];
    }

    QByteArray Log(const CodePage &page) {
        const QString lineBreak = Break();
        const bool mixed = Chance(20);
        QString text;
        if (Chance(10))
            text += lineBreak;
        for (int i = Int(0, 25); i > 0; --i) {
            text += Line();
            text += mixed ? Break() : lineBreak;
            if (Chance(12)) {
                for (int blanks = Int(1, 3); blanks > 0; --blanks)
                    text += mixed ? Break() : lineBreak;
            }
        }
        if (Chance(50) && !text.isEmpty())
            text.chop(1);
        if (Chance(3))
            text.insert(Int(0, int(text.size())), QChar(0));

        QByteArray bytes;
        switch (Int(0, 9)) {
        case 0:
            bytes = "\xEF\xBB\xBF" + text.toUtf8();
            if (Chance(10))
                bytes.insert(Int(3, int(bytes.size())), '\xC3');
            break;
        case 1:
        case 2: {
            const bool little = Chance(50);
            bytes = little ? "\xFF\xFE" : "\xFE\xFF";
            if (Chance(10))
                text.insert(Int(0, int(text.size())), QChar(0xD83D)); // a lone surrogate
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                const char high = char(u >> 8), low = char(u & 0xFF);
                bytes += little ? QByteArray{low, high} : QByteArray{high, low};
            }
            if (Chance(10))
                bytes += 'Z'; // half a unit
            break;
        }
        default:
            bytes = page.Encode(text);
            if (Chance(10))
                bytes.insert(Int(0, int(bytes.size())), char(Int(0x80, 0xFF)));
            break;
        }
        return bytes;
    }

    std::mt19937 m_random;
};

// What one pass gives, in every form the cycle uses.
struct Outcome {
    QStringList entries; // "role|artist|title|duration"
    QStringList list;
    QByteArray text;
    QStringList shown;
    qsizetype count = 0;
    QString error;
};

QString Describe(const PlaylistEntry &e) {
    return QString::number(int(e.Role)) + u'|' + e.Artist + u'|' + e.Title + u'|' + e.DurationText;
}

constexpr qsizetype Shown = 3;

Outcome ByReference(const Generated &g) {
    Outcome outcome;
    const reference::Read read =
        reference::ReadLog(g.log, g.rules, g.minimum, g.onlyFirst, g.limits, g.page);
    for (const PlaylistEntry &e : read.entries)
        outcome.entries << Describe(e);
    const reference::Rendered rendered =
        reference::Render(g.format, g.templates, read.entries, g.escape, g.limits);
    // The order the cycle meets them in: the log's encoding when it is
    // loaded, the header, each entry as it is read, the bottom at the end.
    const bool loadError = read.error.startsWith(u"No mapping"_s);
    if (loadError)
        outcome.error = read.error;
    else if (!rendered.error.isEmpty() && rendered.failedAt <= read.entries.size())
        outcome.error = rendered.error;
    else if (!read.error.isEmpty())
        outcome.error = read.error;
    else
        outcome.error = rendered.error;
    if (outcome.error.isEmpty()) {
        outcome.list = rendered.list;
        outcome.text = reference::Text(rendered.list, g.page);
        outcome.shown = rendered.list.mid(0, Shown);
        outcome.count = rendered.list.size();
    }
    return outcome;
}

// The reader alone, and the reader and the renderer in one pass building the
// text form without a list, as the engine's cycle runs them.
Outcome ByOnePass(const Generated &g, const QString &path) {
    Outcome outcome;
    {
        PlayoutLogReader reader(g.rules, g.minimum, g.onlyFirst, g.limits, g.page);
        try {
            reader.Load(path);
            for (PlaylistEntry entry; reader.Next(entry);)
                outcome.entries << Describe(entry);
        } catch (const OravineError &) {
        }
    }
    PlayoutLogReader reader(g.rules, g.minimum, g.onlyFirst, g.limits, g.page);
    PlaylistRenderer renderer(g.limits);
    RenderOptions options;
    options.EscapeHtml = g.escape;
    options.list = false;
    options.text = true;
    options.textCodePage = g.page;
    options.takesLogBytes = true; // read in the same code page
    options.shownEntries = Shown;
    try {
        reader.Load(path);
        renderer.BeginOutput(g.format, g.templates, options);
        for (SongView song; reader.Next(song);)
            renderer.AddSong(song);
        RenderedPlaylist rendered = renderer.Finish();
        outcome.text = rendered.text;
        outcome.shown = rendered.shown;
        outcome.count = rendered.count;
    } catch (const OravineError &error) {
        outcome.error = error.Message();
    }
    return outcome;
}

// The list the renderer builds from the entries the reader gives.
QStringList ListByOnePass(const Generated &g, const QString &path) {
    PlayoutLogReader reader(g.rules, g.minimum, g.onlyFirst, g.limits, g.page);
    PlaylistRenderer renderer(g.limits);
    RenderOptions options;
    options.EscapeHtml = g.escape;
    try {
        reader.Load(path);
        renderer.BeginOutput(g.format, g.templates, options);
        for (PlaylistEntry entry; reader.Next(entry);)
            renderer.AddEntry(entry);
        return renderer.FinishOutput();
    } catch (const OravineError &) {
        return {};
    }
}

void WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(OnePassTest, GeneratedLogsGiveWhatThePlainPassGave) {
    QTemporaryDir dir;
    Generator generator(20261217);
    int failed = 0, errors = 0, escaped = 0;
    for (int i = 0; i < 2000 && failed < 5; ++i) {
        const Generated g = generator.Next();
        // A new file each time: a file cut to nothing and written again is
        // flushed to the disk when it is closed.
        const QString path = dir.filePath(u"playout%1.log"_s.arg(i));
        WriteFile(path, g.log);
        const Outcome expected = ByReference(g);
        const Outcome got = ByOnePass(g, path);
        errors += !expected.error.isEmpty();
        escaped += g.escape && g.format == FormatHtml && expected.text.contains('&');
        const bool same = got.entries == expected.entries && got.error == expected.error &&
                          got.text == expected.text && got.shown == expected.shown &&
                          got.count == expected.count &&
                          (!expected.error.isEmpty() || ListByOnePass(g, path) == expected.list);
        if (!same) {
            ++failed;
            ADD_FAILURE() << "case " << i << ", log " << g.log.toHex(' ').toStdString()
                          << "\nrules " << g.rules.toStdString() << "\nformat " << g.format
                          << ", page " << g.page.Name().toStdString() << ", only first "
                          << g.onlyFirst << ", escape " << g.escape << "\nentries "
                          << ::testing::PrintToString(got.entries) << "\n   vs   "
                          << ::testing::PrintToString(expected.entries) << "\nerror "
                          << got.error.toStdString() << " vs " << expected.error.toStdString()
                          << "\ntext  " << got.text.toStdString() << "\n   vs "
                          << expected.text.toStdString();
        }
    }
    // The generator reaches the cases it is there for.
    EXPECT_GT(errors, 100);
    EXPECT_GT(escaped, 100);
}

// A log's bytes go into the text form as they are only where reading and
// writing them in the code page gives them back.
TEST(OnePassTest, BytesThePageDoesNotGiveBackAreWrittenAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"playout.log"_s);
    // 0xAA is left undefined by windows-1253, 0x81 by windows-1252 (read as a
    // C1 control and written back); in UTF-8, 0xE9 alone is no character and
    // is written as U+FFFD.
    const QByteArray log = "|03:25| A\xAA\x81\xE9, T\xAA\r\n|03:00| Plain, Song\r\n";
    for (const QString &name : PageNames) {
        Generated g;
        g.page = *CodePage::FromName(name);
        g.log = log;
        for (const int format : {0, FormatHtml}) {
            g.format = format;
            WriteFile(path, log);
            const Outcome expected = ByReference(g);
            const Outcome got = ByOnePass(g, path);
            EXPECT_EQ(got.text.toHex(' ').toStdString(), expected.text.toHex(' ').toStdString())
                << name.toStdString();
            EXPECT_EQ(got.shown, expected.shown) << name.toStdString();
        }
    }
}

// More rules than one word of candidates holds, each one working on what the
// ones before it made.
TEST(OnePassTest, ManyRulesApplyInOrder) {
    QStringList rules;
    for (int i = 0; i < 150; ++i)
        rules << u"x%1y||x%2y"_s.arg(i).arg(i + 1);
    rules << u"X150Y||done"_s << u"\u00e9||e"_s << u"\U0001F600||:)"_s << u"DONE||\u00c9"_s;
    const QString ruleText = rules.join(u'\n');
    const ReplaceRules compiled(ruleText);
    const auto reference = reference::ParseRules(ruleText);
    ReplaceRules::Work work;
    for (const QString &text : {u"x0y"_s, u"a X0Y b x0yx0y"_s, u"x149y \u00c9t\u00e9"_s,
                                u"\U0001F600 x7y"_s, u"nothing"_s, u"xy"_s}) {
        const auto got = compiled.Apply(QStringView(text), 1 << 20, work);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->toString(), *reference::ApplyRules(reference, text, 1 << 20))
            << text.toStdString();
    }
}

// The line is looked at many bytes at a time: a rule of two characters is
// found wherever they stand, also with the first as the last byte of one
// look and the second as the first of the next.
TEST(OnePassTest, RulesAreFoundWhereverTheyStandInTheLine) {
    const QString rules = u"AB||Z\n-=||+\n&||&amp;\n  ||_"_s;
    QTemporaryDir dir;
    QByteArray log;
    for (int k = 0; k < 40; ++k) {
        const QByteArray pad(k, 'x');
        log += "|03:00| " + pad + "ab" + pad + "aB, " + pad + "-=" + pad + " & " + pad + "  \r\n";
        log += "|03:00| " + pad + "a" + pad + "b, " + pad + "-" + pad + "=\r\n"; // apart
    }
    const QString path = dir.filePath(u"offsets.log"_s);
    WriteFile(path, log);
    const reference::Read expected =
        reference::ReadLog(log, rules, 0, false, SizeLimits(), CodePage());
    ASSERT_TRUE(expected.error.isEmpty());
    QStringList wanted, got;
    for (const PlaylistEntry &e : expected.entries)
        wanted << Describe(e);
    PlayoutLogReader reader(rules, 0, false);
    reader.Load(path);
    for (PlaylistEntry entry; reader.Next(entry);)
        got << Describe(entry);
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(got.size(), 80);
}

// A surrogate pair is one character: split between a value and the template
// text beside it, it is still written as one ('?' in an 8-bit page, four
// bytes in UTF-8), as the whole entry encoded at once gives it.
TEST(OnePassTest, PairsSplitBetweenPiecesAreOneCharacter) {
    const QString high = QString(QChar(0xD83D)), low = QString(QChar(0xDE00));
    const QList<QStringList> cases = {
        // template, artist, title
        {u"%artist"_s + low, u"a"_s + high, u"t"_s},
        {high + u"%artist"_s, low + u"a"_s, u"t"_s},
        {u"%artist%title"_s, u"a"_s + high, low + u"t"_s},
        {u"%artist%title"_s, high, low},
        {u"%artist%duration%title"_s, u"a"_s + high, low}, // across an empty value
        {u"x"_s + high + u"%artist"_s, u"a"_s, u"t"_s},    // a lone one in the template
    };
    for (const QString &name : PageNames) {
        const CodePage page = *CodePage::FromName(name);
        for (const QStringList &c : cases) {
            RenderTemplates t = DefaultTemplates();
            t.OutputMask = c[0];
            const QList<PlaylistEntry> songs = {
                {c[1], c[2], QString(), EntryRole::Current},
                {c[1], c[2], QString(), EntryRole::Played},
                {c[1], c[2], QString(), EntryRole::Played},
            };
            const reference::Rendered expected =
                reference::Render(0, t, songs, false, SizeLimits());
            PlaylistRenderer renderer;
            RenderOptions options;
            options.list = false;
            options.text = true;
            options.textCodePage = page;
            options.shownEntries = Shown;
            renderer.BeginOutput(0, t, options);
            for (const PlaylistEntry &song : songs)
                renderer.AddEntry(song);
            const RenderedPlaylist got = renderer.Finish();
            EXPECT_EQ(got.text, reference::Text(expected.list, page))
                << name.toStdString() << ", template " << c[0].toStdString();
            EXPECT_EQ(got.shown, expected.list) << name.toStdString();
        }
    }
}

// "Only the current playing" reads the log in steps as far as its first song
// that passes. Lines and runs of blank lines that straddle a step's end, in
// each way lines may end, must read as in the whole file.
TEST(OnePassTest, OnlyFirstReadsAcrossStepsAsTheWholeFileWould) {
    QTemporaryDir dir;
    constexpr qsizetype Step = 64 * 1024;
    int index = 0;
    const auto check = [&](const QByteArray &log, qint64 minimum, const char *what) {
        const QString path = dir.filePath(u"start%1.log"_s.arg(index++));
        WriteFile(path, log);
        const reference::Read expected =
            reference::ReadLog(log, {}, minimum, true, SizeLimits(), CodePage());
        QStringList wanted, got;
        for (const PlaylistEntry &e : expected.entries)
            wanted << Describe(e);
        QString error;
        PlayoutLogReader reader({}, minimum, true);
        try {
            reader.Load(path);
            for (PlaylistEntry entry; reader.Next(entry);)
                got << Describe(entry);
        } catch (const OravineError &e) {
            error = e.Message();
        }
        EXPECT_EQ(got, wanted) << what << ", " << log.size() << " bytes";
        EXPECT_EQ(error, expected.error) << what;
    };
    // Jingles (too short) up to a step's end, then the song.
    for (const char *end : {"\r\n", "\n", "\r", "\n\r"}) {
        const QByteArray lineEnd = end;
        for (qsizetype shift = -2; shift <= 2; ++shift) {
            QByteArray log;
            const QByteArray jingle = "|00:10| Jingle, J" + lineEnd;
            while (log.size() + jingle.size() <= Step + shift)
                log += jingle;
            log += QByteArray(Step + shift - log.size(), 'x') + lineEnd; // a long jingle line
            check(log + lineEnd + lineEnd + "|03:00| Song, S" + lineEnd, 60 * TicksPerSecond,
                  "blank lines at the step's end");
            check(log + "|03:00| Song, S", 60 * TicksPerSecond, "the song at the step's end");
            check(log + "|03:00| " + QByteArray(3 * Step, 'a') + ", T", 60 * TicksPerSecond,
                  "a song longer than a step");
        }
    }
    // UTF-16, and a U+0000 after the step: the text ends there.
    QByteArray utf16 = "\xFF\xFE";
    for (const char c : QByteArray("|00:10| J, K\r\n").repeated(Step / 20))
        utf16 += QByteArray{c, '\0'};
    for (const char c : QByteArray("\r\n|03:00| A, B"))
        utf16 += QByteArray{c, '\0'};
    check(utf16, 60 * TicksPerSecond, "UTF-16");
    check(QByteArray(Step + 10, ' ') + '\0' + "\r\n|03:00| A, B", 0, "U+0000");
    // A bad duration far down still fails the pass when no song passed before it.
    check(QByteArray("|00:10| J, K\n").repeated(Step / 10) + "|3m| A, B\n|03:00| C, D",
          60 * TicksPerSecond, "a bad duration after a step");
}

// How many bytes this process has read from files so far.
qint64 BytesRead() {
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// An append-only log of a week grows long; its first line is all a pass for
// the current song needs. A log with the UTF-8 mark is read whole all the same:
// a broken byte anywhere in it fails the pass.
TEST(OnePassTest, OnlyFirstStopsReadingAfterItsSong) {
    if (BytesRead() < 0)
        GTEST_SKIP() << "no /proc/self/io";
    QTemporaryDir dir;
    const QByteArray rest = QByteArray("|03:00| Older, Song\r\n").repeated(400'000); // 8 MB
    for (const QByteArray &mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        const QString path = dir.filePath(mark.isEmpty() ? u"plain.log"_s : u"utf8.log"_s);
        WriteFile(path, mark + "|03:25| Now, On Air\r\n" + rest);
        PlayoutLogReader reader({}, 0, true);
        const qint64 before = BytesRead();
        reader.Load(path);
        PlaylistEntry entry;
        ASSERT_TRUE(reader.Next(entry));
        EXPECT_EQ(entry.Artist, u"Now"_s);
        EXPECT_FALSE(reader.Next(entry));
        const qint64 read = BytesRead() - before;
        if (mark.isEmpty()) {
            EXPECT_LT(read, 256 * 1024);
        } else {
            EXPECT_GT(read, rest.size());
        }
    }
}

} // namespace
