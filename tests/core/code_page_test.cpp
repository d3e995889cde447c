#include "CodePage.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "PlayoutLogReader.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

// Reads bytes as a playout log in a code page; the entries as "artist|title".
QStringList Read(const QByteArray &log, const CodePage &page, QString *error = nullptr) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"playing1_A.log"_s);
    WriteAll(path, log);
    QStringList entries;
    PlayoutLogReader reader({}, 0, false, SizeLimits(), page);
    try {
        reader.Load(path);
        for (PlaylistEntry entry; reader.Next(entry);)
            entries << entry.Artist + u'|' + entry.Title;
    } catch (const OravineError &e) {
        if (error)
            *error = e.Message();
    }
    return entries;
}

// ---------------------------------------------------------------------------
// Each offered code page: a log written in it (bytes from an independent
// encoder) reads as the text, and the published bytes are the log's again.

struct PageCase {
    const char *name;
    QString text;
    const char *hex; // text in the code page
};

class PageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageTest, LogReadsAndPublishesInThePage) {
    const PageCase &c = GetParam();
    const std::optional<CodePage> page = CodePage::FromName(QLatin1String(c.name));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->Name(), QLatin1String(c.name));

    const QByteArray bytes = QByteArray::fromHex(c.hex);
    const QByteArray log = "|03:25| " + bytes + ", " + bytes + "\r\n|01:00| x, y\r\n";
    const QStringList entries = Read(log, *page);
    ASSERT_EQ(entries, (QStringList{c.text + u'|' + c.text, u"x|y"_s}));

    RenderTemplates templates = DefaultTemplates();
    templates.OutputMask = u"%artist - %title - %duration"_s;
    PlaylistRenderer renderer;
    renderer.BeginOutput(0, templates);
    renderer.AddEntry(PlaylistEntry{c.text, c.text, u"03:25"_s, EntryRole::Current});
    EXPECT_EQ(OutputText(renderer.FinishOutput(), *page), bytes + " - " + bytes + " - 03:25\r\n");
}

TEST_P(PageTest, WhatThePageCannotHoldBecomesItsDefaultCharacter) {
    const PageCase &c = GetParam();
    const CodePage page = *CodePage::FromName(QLatin1String(c.name));
    // No 8-bit page holds a CJK character; one outside the BMP gives one '?'.
    const QStringList output = {u"\u4e2d \U0001F3B5 x"_s, QString(QChar(0xD800)) + u"y"_s};
    const QByteArray expected = page.IsUtf8()
                                    ? QByteArray("\xe4\xb8\xad \xf0\x9f\x8e\xb5 x\r\n"
                                                 "?y\r\n") // a lone surrogate is no character
                                    : QByteArray("? ? x\r\n?y\r\n");
    EXPECT_EQ(OutputText(output, page), expected);
}

TEST_P(PageTest, EveryByteReadsAndWritesBack) {
    const CodePage page = *CodePage::FromName(QLatin1String(GetParam().name));
    if (page.IsUtf8())
        GTEST_SKIP() << "a lone byte above 7F is no UTF-8";
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray one(1, char(byte));
        const QString text = page.Decode(one);
        ASSERT_EQ(text.size(), 1) << byte;
        if (byte < 0x80) {
            EXPECT_EQ(text.front().unicode(), byte);
        }
        // A byte the page leaves undefined reads as U+FFFD and is written as
        // the default character.
        EXPECT_EQ(page.Encode(text), text.front() == QChar(0xFFFD) ? QByteArray("?") : one)
            << GetParam().name << " byte " << byte;
    }
}

const PageCase Pages[] = {
    PageCase{"windows-1252", u"Café Noël €"_s, "436166e9204e6feb6c2080"},
    PageCase{"UTF-8", u"Café € Жар 中文 🎵"_s,
             "436166c3a920e282ac20d096d0b0d18020e4b8ade6968720f09f8eb5"},
    PageCase{"windows-1250", u"Łódź Škoda"_s, "a3f3649f208a6b6f6461"},
    PageCase{"windows-1251", u"Привет Ёж"_s, "cff0e8e2e5f220a8e6"},
    PageCase{"windows-1253", u"Καλημέρα"_s, "cae1ebe7ecddf1e1"},
    PageCase{"windows-1254", u"İstanbul ğüş"_s, "dd7374616e62756c20f0fcfe"},
    PageCase{"windows-1255", u"שלום"_s, "f9ece5ed"},
    PageCase{"windows-1256", u"مرحبا"_s, "e3d1cdc8c7"},
    PageCase{"windows-1257", u"Rīga Šiauliai"_s, "52ee676120d06961756c696169"},
    PageCase{"windows-1258", u"Đông"_s, "d0f46e67"},
    PageCase{"ISO-8859-1", u"Café Noël"_s, "436166e9204e6feb6c"},
    PageCase{"ISO-8859-2", u"Łódź Škoda"_s, "a3f364bc20a96b6f6461"},
    PageCase{"ISO-8859-5", u"Привет Ёж"_s, "bfe0d8d2d5e220a1d6"},
    PageCase{"ISO-8859-15", u"Café €"_s, "436166e920a4"},
    PageCase{"KOI8-R", u"Привет Ёж"_s, "f0d2c9d7c5d420b3d6"},
};

INSTANTIATE_TEST_SUITE_P(Offered, PageTest, ::testing::ValuesIn(Pages), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(CodePageTest, EveryOfferedPageIsTested) {
    QStringList tested;
    for (const PageCase &c : Pages)
        tested << QLatin1String(c.name);
    EXPECT_EQ(CodePage::OfferedNames(), tested); // Windows-1252 first
}

// ---------------------------------------------------------------------------
// Names: the offered ones in any case, the aliases Qt knows, and a fallback
// with a message for the rest.

TEST(CodePageTest, NamesResolveOrFallBackWithAMessage) {
    struct Case {
        const char *stored;
        const char *page;
        bool known;
    };
    const Case cases[] = {
        {"windows-1252", "windows-1252", true},
        {"Windows-1251", "windows-1251", true},
        {" koi8-r ", "KOI8-R", true},
        {"utf-8", "UTF-8", true},
        {"utf8", "UTF-8", true},
        {"cp1250", "windows-1250", true},
        {"latin1", "ISO-8859-1", true},
        {"latin-9", "ISO-8859-15", true},
        {"", "windows-1252", true}, // the key missing or empty: the default
        {"bogus", "windows-1252", false},
        {"UTF-16", "windows-1252", false}, // not ASCII-compatible
        {"Shift_JIS", "windows-1252", false},
        {"IBM437", "windows-1252", false}, // known to Qt, not offered
        {"\xd0\xaf", "windows-1252", false},
    };
    for (const Case &c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        QString message = u"stale"_s;
        const CodePage page = CodePage::FromSetting(stored, &message);
        EXPECT_EQ(page.Name(), QLatin1String(c.page)) << c.stored;
        EXPECT_EQ(CodePage::FromName(stored).has_value(), c.known && *c.stored) << c.stored;
        EXPECT_EQ(message, c.known
                               ? QString()
                               : u"Unknown code page \""_s + stored +
                                     u"\" in [Settings] CodePage; windows-1252 is used instead"_s)
            << c.stored;
    }
}

// ---------------------------------------------------------------------------
// The reader with a code page.

TEST(CodePageTest, ByteOrderMarkWinsOverTheCodePage) {
    const CodePage koi8 = *CodePage::FromName(u"KOI8-R"_s);
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : u"|03:25| Жар, Ёж"_s) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    EXPECT_EQ(Read(utf16, koi8), QStringList{u"Жар|Ёж"_s});
    EXPECT_EQ(Read("\xEF\xBB\xBF|03:25| \xD0\x96, x", koi8), QStringList{u"Ж|x"_s});
}

TEST(CodePageTest, Utf8WithoutMarkIsReadLeniently) {
    const CodePage utf8 = *CodePage::FromName(u"UTF-8"_s);
    // A stray Windows-1252 byte shows as U+FFFD and the songs still come.
    QString error;
    EXPECT_EQ(Read("|03:25| Caf\xe9, \xd0\x96\r\n|01:00| B, C", utf8, &error),
              (QStringList{u"Caf\uFFFD|Ж"_s, u"B|C"_s}));
    EXPECT_EQ(error, QString());
    // With the UTF-8 mark the log is checked strictly, whatever the code page.
    Read("\xEF\xBB\xBF|03:25| Caf\xe9, x", utf8, &error);
    EXPECT_EQ(error,
              u"No mapping for the Unicode character exists in the target multi-byte code page"_s);
}

TEST(CodePageTest, DefaultIsWindows1252ByteForByte) {
    // Every byte a Windows-1252 log can hold goes through read and publish
    // unchanged, with the code page named or left out.
    QByteArray all;
    for (int byte = 0x20; byte < 0x100; ++byte) {
        if (byte != '|' && byte != ',')
            all.append(char(byte));
    }
    const QStringList entries = Read("|03:25| " + all + ", t", CodePage());
    ASSERT_EQ(entries.size(), 1);
    const QString artist = entries.front().section(u'|', 0, 0);
    EXPECT_EQ(OutputText({artist}), all + "\r\n");
    EXPECT_EQ(OutputText({artist}, CodePage()), all + "\r\n");
    EXPECT_EQ(OutputText({artist}, *CodePage::FromName(u"windows-1252"_s)), all + "\r\n");
}

} // namespace
