// The message area shows the top of a long playlist and says how much more
// there is; the upload and the preview get all of it.

#include "CycleTestHost.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

struct Case {
    const char *name;
    int format;
    int played, upcoming;
    // The played songs' titles in letters the code page (windows-1252) cannot
    // hold: the text form has '?' for them, the message area the letters.
    bool foreign;
    qsizetype shown; // entries shown, without the line on the rest
};

// A UTF-8 log of `played` songs after the one on air, then `upcoming` ones.
QByteArray Log(const Case &c) {
    QByteArray log = "\xEF\xBB\xBF|03:00| On, Air\r\n";
    const QByteArray played = c.foreign ? "\xD0\x96" : "Played"; // U+0416
    for (int i = 0; i < c.played; ++i)
        log += "|03:00| " + played + ", " + QByteArray::number(i) + "\r\n";
    log += "\r\n";
    for (int i = 0; i < c.upcoming; ++i)
        log += "|03:00| Next, " + QByteArray::number(i) + "\r\n";
    return log;
}

// The whole output list, made here from the case rather than by the renderer.
QStringList Whole(const Case &c) {
    const QString played = c.foreign ? u"\u0416"_s : u"Played"_s;
    const bool html = c.format == FormatHtml;
    QStringList whole;
    if (html)
        whole << u"H"_s;
    else
        whole << u"On Air"_s;
    for (int i = c.played - 1; i >= 0; --i)
        whole << (html ? u"P %1 %2"_s : u"%1 %2"_s).arg(played).arg(i);
    if (html)
        whole << u"C On Air"_s;
    for (int i = 0; i < c.upcoming; ++i)
        whole << (html ? u"U Next %1"_s : u"Next %1"_s).arg(i);
    if (html)
        whole << u"B"_s;
    return whole;
}

class MessageAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        host.logFilePath = m_dir.filePath(u"playing1_A.log"_s);
        host.escape = false;
        host.templates.OutputMask = u"%artist %title"_s;
        host.templates.Header = u"H"_s;
        host.templates.PlayedBody = u"P %artist %title"_s;
        host.templates.CurrentBody = u"C %artist %title"_s;
        host.templates.UpcomingBody = u"U %artist %title"_s;
        host.templates.Bottom = u"B"_s;
    }
    void Publish(const QByteArray &log) {
        QFile file(host.logFilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(log);
        file.close();
        RefreshPlaylist(host, true);
    }

    QTemporaryDir m_dir;
    CycleTestHost host;
};

TEST_F(MessageAreaTest, ShowsTheFirstEntriesOfALongPlaylistAndHowManyMore) {
    // At the limit, above it by one and by far; played songs go after the
    // first (after the header in HTML), newest first, so the ones shown are
    // the last in the log.
    const Case cases[] = {
        {"text, at the limit", 0, 998, 1, false, 1000},
        {"text, one above", 0, 999, 1, false, 1000},
        {"text, far above", 0, 1500, 2500, false, 1000},
        {"text, short", 0, 10, 5, false, 16},
        {"text, played in foreign letters", 0, 1500, 10, true, 1000},
        {"html, at the limit", FormatHtml, 996, 1, false, 1000},
        {"html, the bottom above", FormatHtml, 997, 1, false, 1000},
        {"html, far above", FormatHtml, 1500, 2500, false, 1000},
        {"html, played in foreign letters", FormatHtml, 1200, 3, true, 1000},
    };
    for (const Case &c : cases) {
        host.format = c.format;
        for (const bool takesText : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", text " << takesText);
            host.takesText = takesText;
            host.uploadedList.clear();
            host.uploadedText.clear();
            Publish(Log(c));

            const QStringList whole = Whole(c);
            const qsizetype more = whole.size() - c.shown;
            QStringList shown = whole.mid(0, c.shown);
            if (more > 0)
                shown << MoreEntriesLine(more, whole.size());
            EXPECT_EQ(host.messageArea, shown);
            EXPECT_EQ(host.messageArea.size(),
                      std::min<qsizetype>(whole.size(), MessageAreaEntries + 1));
            if (takesText)
                EXPECT_EQ(host.uploadedText, OutputText(whole));
            else
                EXPECT_EQ(host.uploadedList, whole);
        }
    }
    EXPECT_EQ(MoreEntriesLine(3000, 4001),
              u"\u2026 and 3000 more entries of 4001, not shown here; the published playlist "
              u"holds them all"_s);
}

// The Test HTML page holds every entry, like the upload.
TEST_F(MessageAreaTest, ThePreviewHoldsTheWholePlaylist) {
    const Case c{"preview", FormatHtml, 1500, 700, false, 1000};
    host.format = c.format;
    host.state.isTestHTML = true;
    host.state.tmpHTMLFile = m_dir.filePath(u"TestHTML.html"_s);
    Publish(Log(c));
    const QStringList whole = Whole(c);
    EXPECT_EQ(host.messageArea.size(), MessageAreaEntries + 1);
    EXPECT_EQ(host.messageArea.constLast(),
              MoreEntriesLine(whole.size() - MessageAreaEntries, whole.size()));
    QFile preview(host.state.tmpHTMLFile);
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    EXPECT_EQ(preview.readAll(), OutputText(whole));
    EXPECT_EQ(host.previewPath, host.state.tmpHTMLFile);
}

} // namespace
