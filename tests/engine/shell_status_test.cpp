// --status from the history: each outlet's state by its last result, off
// where its switch is off, and a failing active outlet fails the whole.
#include "QtPrinters.h"
#include "SettingsStore.h"
#include "ShellStatus.h"

#include <gtest/gtest.h>

namespace {

using K = SettingKey;

// Event times fall on one fixed day at hour 14 and the given minute, which the expected lines
// print as the day followed by 14:MM:00.
QDateTime At(int minute) {
    return QDateTime(QDate(2026, 12, 17), QTime(14, minute, 0));
}

TEST(ShellStatus, EachOutletStandsByItsLastResult) {
    const HealthEvent logOk{At(1), Outlet::PlayoutLog, Outcome::Success, u"Playout log read"_qs};
    const HealthEvent ftpOk{At(2), Outlet::Ftp, Outcome::Success, u"FTP update, ok!14:02:00"_qs};
    // The line break in this message appears as a space in the status line, as the expected FTP
    // lines show.
    const HealthEvent ftpRefused{At(3), Outlet::Ftp, Outcome::Failure,
                                 u"Can't connect to FTP server!\nConnection refused"_qs};
    const HealthEvent ftpBack{At(4), Outlet::Ftp, Outcome::Success, u"FTP update, ok!14:04:00"_qs};
    const HealthEvent titleFailed{At(5), Outlet::TitleUpdate, Outcome::Failure,
                                  u"Error, can't connect to Shoutcast server!"_qs};
    // A Note changes no outlet's state. This one carries the queue count that the report shows
    // when no count is passed in.
    const HealthEvent waiting{At(6), Outlet::Database, Outcome::Note,
                              u"Rows waiting for the database: 3"_qs};
    const HealthEvent hookRefused{At(8), Outlet::WebHook, Outcome::Failure,
                                  u"Error, web hook failed! HTTP/1.1 403 Forbidden"_qs};
    // Although later than ftpRefused, this Note leaves FTP failing in the FTP refused case.
    const HealthEvent note{At(7), Outlet::Ftp, Outcome::Note, u"FTP connection test: ..."_qs};
    struct Case {
        const char *name;
        QList<HealthEvent> history;
        bool ftpOn;
        bool titleOn;
        // The database queue size when it could be read. Empty gives the count from the history,
        // or unknown when the history has none.
        std::optional<qint64> queued;
        // Whether the whole status passes: false in these cases only where an outlet that is
        // switched on has a failure as its last result.
        bool passed;
        QStringList lines;
        // Defaults to off, so only the web hook case sets it.
        bool hookOn = false;
    };
    // Each case lists only the lines it checks. A switched-off outlet shows as off with its
    // setting named, yet its past results still appear. FTP back is ok again while still naming
    // the earlier failure.
    const Case cases[] = {
        {"nothing yet",
         {},
         true,
         false,
         std::nullopt,
         true,
         {u"Playout log: no result yet; last success none; last failure none"_qs,
          u"FTP: no result yet; last success none; last failure none"_qs,
          u"Title update: off (Shoutcast/ActiveShoutcast=0); last success none; last failure none"_qs,
          u"Database: off (DBConnect/AutoSaveToDataBase=0); last success none; last failure none; "
          "rows waiting: unknown"_qs,
          u"Web hook: off (WebHook/Active=0); last success none; last failure none"_qs}},
        {"the web hook on and refused",
         {logOk, hookRefused},
         false,
         false,
         std::nullopt,
         false,
         {u"Web hook: failing; last success none; last failure 2026-12-17 14:08:00: Error, web "
          u"hook "
          "failed! HTTP/1.1 403 Forbidden"_qs},
         true},
        {"FTP refused",
         {logOk, ftpOk, ftpRefused, note},
         true,
         false,
         std::nullopt,
         false,
         {u"Playout log: ok; last success 2026-12-17 14:01:00: Playout log read; last failure none"_qs,
          u"FTP: failing; last success 2026-12-17 14:02:00: FTP update, ok!14:02:00; last failure "
          "2026-12-17 14:03:00: Can't connect to FTP server! Connection refused"_qs}},
        {"FTP back",
         {logOk, ftpOk, ftpRefused, ftpBack},
         true,
         false,
         std::nullopt,
         true,
         {u"Playout log: ok; last success 2026-12-17 14:01:00: Playout log read; last failure none"_qs,
          u"FTP: ok; last success 2026-12-17 14:04:00: FTP update, ok!14:04:00; last failure "
          "2026-12-17 14:03:00: Can't connect to FTP server! Connection refused"_qs}},
        {"a failure of an outlet switched off counts for nothing",
         {logOk, ftpRefused, titleFailed, waiting},
         false,
         false,
         std::nullopt,
         true,
         {u"Playout log: ok; last success 2026-12-17 14:01:00: Playout log read; last failure none"_qs,
          u"FTP: off (FTP/FTPUpload=0); last success none; last failure 2026-12-17 14:03:00: Can't "
          "connect to FTP server! Connection refused"_qs,
          u"Title update: off (Shoutcast/ActiveShoutcast=0); last success none; last failure "
          "2026-12-17 14:05:00: Error, can't connect to Shoutcast server!"_qs,
          u"Database: off (DBConnect/AutoSaveToDataBase=0); last success none; last failure none; "
          "rows waiting: 3"_qs}},
        {"the title update on and failing",
         {titleFailed, waiting},
         false,
         true,
         qint64(5),
         false,
         {u"Title update: failing; last success none; last failure 2026-12-17 14:05:00: Error, "
          "can't connect to Shoutcast server!"_qs,
          // The queue itself, when it can be read, beats the history's last word.
          u"Database: off (DBConnect/AutoSaveToDataBase=0); last success none; last failure none; "
          "rows waiting: 5"_qs}},
    };
    for (const Case &c : cases) {
        // A fresh store per case with only the three switches set. The database switch keeps its
        // default, which the report shows as off.
        SettingsStore settings;
        settings.SetValue(K::FtpUpload, c.ftpOn);
        settings.SetValue(K::ShoutcastActive, c.titleOn);
        settings.SetValue(K::WebHookActive, c.hookOn);
        // The history, the switches and the queue count are all the report is built from.
        const StatusReport report = StationStatus(c.history, settings, c.queued);
        EXPECT_EQ(report.passed, c.passed) << c.name;
        // All five outlets are reported whatever their switches, so the count is fixed even where
        // a case checks fewer lines.
        ASSERT_EQ(report.lines.size(), 5) << c.name;
        // Lines are checked by containment, so their order does not matter, and a miss prints the
        // whole report.
        for (const QString &line : c.lines)
            EXPECT_TRUE(report.lines.contains(line))
                << c.name << "\nwanted: " << line.toStdString() << "\ngot:\n"
                << report.lines.join(u'\n').toStdString();
    }
}

} // namespace
