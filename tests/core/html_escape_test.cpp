// [HTML Template] EscapeHtml: what a song's fields become on the HTML page
// with it and without it, after the replacement rules, and what it leaves
// alone (the templates, Text mode, the song on air as the title update and
// the database get it).

#include "CycleTestHost.h"
#include "PlaylistRenderer.h"
#include "QtPrinters.h"
#include "RefreshCycle.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

// A template that puts the title in an attribute and the artist in the text.
RenderTemplates AttributeTemplates() {
    RenderTemplates t = DefaultTemplates();
    t.Header = u"<p title='x & y'>\"%artist\""_s;
    t.CurrentBody = t.PlayedBody = t.UpcomingBody = u"<a title='%title'>%artist|%duration</a>"_s;
    t.Bottom = u"</p>"_s;
    return t;
}

QStringList Render(int format, const QString &artist, const QString &title, bool escape) {
    PlaylistRenderer renderer;
    RenderOptions options;
    options.EscapeHtml = escape;
    renderer.BeginOutput(format, AttributeTemplates(), options);
    renderer.AddEntry(PlaylistEntry{artist, title, u"03:25"_s, EntryRole::Current});
    return renderer.FinishOutput();
}

struct EscapeCase {
    const char *name;
    QString title;
    QString escaped; // what the page shows with EscapeHtml
};

class HtmlEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(HtmlEscapeTest, TitleOnThePage) {
    const EscapeCase &c = GetParam();
    const QString artist = u"A&B <i>"_s;
    const QString page = u"<a title='%1'>%2|03:25</a>"_s;
    EXPECT_EQ(Render(FormatHtml, artist, c.title, true).value(1),
              page.arg(c.escaped, u"A&amp;B &lt;i&gt;"_s));
    // Without it, as before: the values as they are.
    EXPECT_EQ(Render(FormatHtml, artist, c.title, false).value(1), page.arg(c.title, artist));
    // Text mode is never escaped, nor are the templates.
    RenderTemplates t = AttributeTemplates();
    EXPECT_EQ(Render(0, artist, c.title, true),
              QStringList{t.OutputMask.replace(u"%artist"_s, artist)
                              .replace(u"%title"_s, c.title)
                              .replace(u"%duration"_s, u"03:25"_s)});
    EXPECT_EQ(Render(FormatHtml, artist, c.title, true).value(0), t.Header);
    EXPECT_EQ(HtmlEscaped(c.title), c.escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, HtmlEscapeTest,
    ::testing::Values(
        EscapeCase{"LessThan", u"a<b"_s, u"a&lt;b"_s},
        EscapeCase{"Script", u"<script>alert(1)</script>"_s,
                   u"&lt;script&gt;alert(1)&lt;/script&gt;"_s},
        EscapeCase{"Ampersand", u"Rock & Roll"_s, u"Rock &amp; Roll"_s},
        EscapeCase{"NamedReferenceStays", u"Rock &amp; Roll"_s, u"Rock &amp; Roll"_s},
        EscapeCase{"NameWithDigitsStays", u"&frac12; time"_s, u"&frac12; time"_s},
        EscapeCase{"DecimalReferenceStays", u"Caf&#233;"_s, u"Caf&#233;"_s},
        EscapeCase{"HexReferenceStays", u"Caf&#xE9; &#Xe9;"_s, u"Caf&#xE9; &#Xe9;"_s},
        EscapeCase{"NoSemicolon", u"&amp &#233"_s, u"&amp;amp &amp;#233"_s},
        EscapeCase{"NoName", u"&; &#; &#x; & amp;"_s, u"&amp;; &amp;#; &amp;#x; &amp; amp;"_s},
        EscapeCase{"NoDigits", u"&#a1; &#xG;"_s, u"&amp;#a1; &amp;#xG;"_s},
        EscapeCase{"AmpersandAtTheEnd", u"Tom &"_s, u"Tom &amp;"_s},
        EscapeCase{"DoubleQuote", u"\"Heroes\""_s, u"&quot;Heroes&quot;"_s},
        EscapeCase{"QuoteInAttribute", u"It's' onclick='x"_s, u"It&#39;s&#39; onclick=&#39;x"_s},
        EscapeCase{"GreaterThan", u"a > b"_s, u"a &gt; b"_s},
        EscapeCase{"Placeholder", u"100% %title"_s, u"100% %title"_s},
        EscapeCase{"Plain", u"Caf\u00e9"_s, u"Caf\u00e9"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// The song on air goes to the title update and the database as the rules
// left it; only the page is escaped. The rule «&||&amp;» that stations used
// for the page gives the same page with escaping as without.
TEST(HtmlEscapeCycleTest, OnlyThePageIsEscaped) {
    QTemporaryDir dir;
    CycleTestHost host;
    host.templates = AttributeTemplates();
    host.logFilePath = dir.filePath(u"playing1_A.log"_s);
    QFile log(host.logFilePath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("|03:25| AC<DC, Rock & Roll\r\n");
    log.close();

    struct Case {
        bool escape;
        QString rules;
        QByteArray entry;
        QString song;
    };
    const Case cases[] = {
        {true, {}, "<a title='Rock &amp; Roll'>AC&lt;DC|03:25</a>", u"AC<DC - Rock & Roll"_s},
        {false, {}, "<a title='Rock & Roll'>AC<DC|03:25</a>", u"AC<DC - Rock & Roll"_s},
        {true, u"&||&amp;"_s, "<a title='Rock &amp; Roll'>AC&lt;DC|03:25</a>",
         u"AC<DC - Rock &amp; Roll"_s},
        {false, u"&||&amp;"_s, "<a title='Rock &amp; Roll'>AC<DC|03:25</a>",
         u"AC<DC - Rock &amp; Roll"_s},
    };
    for (const Case &c : cases) {
        host.escape = c.escape;
        host.replaceList = c.rules;
        RefreshPlaylist(host, true);
        EXPECT_EQ(host.uploadedText, "<p title='x & y'>\"%artist\"\r\n" + c.entry + "\r\n</p>\r\n")
            << c.escape << c.rules.toStdString();
        EXPECT_TRUE(host.uploadedList.isEmpty()) << "the list instead of the text";
        EXPECT_EQ(host.label, c.song);
        EXPECT_EQ(host.state.ShoutcastSong, c.song);
        EXPECT_EQ(host.saved, c.song.section(u" - "_s, 0, 0) + u'|' + c.song.section(u" - "_s, 1));
    }
}

} // namespace
