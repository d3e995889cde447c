// The FTP outlet tries a failed upload again, against a real server that is
// down, comes back, refuses or answers with an error.

#include "FtpOutlet.h"
#include "FtpServer.h"
#include "FtpTestSupport.h"
#include "LocalTime.h"
#include "LoopbackPort.h"
#include "QtPrinters.h"
#include "SftpTestSupport.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ftptest::SettingsFor;

// Keeps every result, reported from the outlet's thread. Copies are deep
// (std::vector), so the test's reads share nothing with the outlet's writes.
class LockedHost final : public MessageSink {
public:
    void Report(const OutletResult &result) override {
        const std::lock_guard lock(m_mutex);
        m_results.push_back(result);
    }
    std::vector<OutletResult> Results() const {
        const std::lock_guard lock(m_mutex);
        return m_results;
    }
    QList<OutletResult> Of(Outcome outcome) const {
        QList<OutletResult> found;
        for (const OutletResult &result : Results())
            if (result.outcome == outcome)
                found << result;
        return found;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const OutletResult &result : Results())
            texts << result.text;
        return texts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<OutletResult> m_results;
};

FtpJob Job(const FtpSettings &settings, const QByteArray &text) {
    return {settings, u"playing1_A.log"_s, text};
}

// Settings for a server on `port` with the test server's account.
FtpSettings SettingsForPort(quint16 port) {
    const FtpServerOptions account;
    return FtpSettings{u"127.0.0.1"_s, QString::number(port), account.user, account.password,
                       QString(),      u"playing1_A.log"_s};
}

// Waits until the outlet has settled: no upload runs or waits, and none is
// to run again.
bool Settled(const FtpOutlet &outlet) {
    return WaitUntil([&] { return outlet.Idle() && !outlet.RetryAt(); });
}

TEST(FtpOutletRetry, AnUploadTheServerMissedArrivesOnceTheServerIsBack) {
    const quint16 port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    LockedHost host;
    FtpOutlet outlet(host, {50ms, 200ms});
    outlet.Submit(Job(SettingsForPort(port), "Band - Song - 03:25\n"));

    // Refused: the failure as it always read, then a note of the retry.
    ASSERT_TRUE(WaitUntil([&] { return !host.Of(Outcome::Note).isEmpty(); }))
        << host.Texts().join(u'|').toStdString();
    const OutletResult failure = host.Results().at(0);
    EXPECT_EQ(failure.outcome, Outcome::Failure);
    EXPECT_EQ(failure.text, ftptest::ErrorLine +
                                u"Cannot connect to 127.0.0.1:%1: Connection refused"_s.arg(port));
    const OutletResult note = host.Of(Outcome::Note).at(0);
    EXPECT_EQ(note.outlet, Outlet::Ftp);
    ASSERT_TRUE(note.retryAt.isValid());
    EXPECT_EQ(note.text, u"FTP: trying again at "_s + LongTimeText(note.retryAt.time()));
    EXPECT_TRUE(QRegularExpression(u"^FTP: trying again at \\d{1,2}:\\d{2}:\\d{2}$"_s)
                    .match(note.text)
                    .hasMatch())
        << note.text.toStdString();
    EXPECT_FALSE(note.inBox);

    // Back on the same port: the same upload arrives with no new job.
    FtpServerOptions again;
    again.port = port;
    FtpServer ftp(again);
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    const QString file = ftp.PathOf(u"playing1_A.log"_s);
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(file) == "Band - Song - 03:25\n"; }))
        << host.Texts().join(u'|').toStdString();
    ASSERT_TRUE(Settled(outlet));
    const std::vector<OutletResult> results = host.Results();
    EXPECT_EQ(results.back().outcome, Outcome::Success) << results.back().text.toStdString();
    EXPECT_TRUE(results.back().text.startsWith(u"FTP update, ok!"_s));
    EXPECT_EQ(host.Of(Outcome::Success).size(), 1);
    // Every failure before it was followed by its note.
    EXPECT_EQ(host.Of(Outcome::Failure).size(), host.Of(Outcome::Note).size());
}

TEST(FtpOutletRetry, ANewerPlaylistReplacesTheOneWaitingToBeTriedAgain) {
    const quint16 port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    LockedHost host;
    // The old playlist's retry would come only after the test.
    FtpOutlet outlet(host, {1h, 1h});
    outlet.Submit(Job(SettingsForPort(port), "Old - Song - 03:25\n"));
    ASSERT_TRUE(WaitUntil([&] { return outlet.RetryAt().has_value(); }));

    FtpServerOptions again;
    again.port = port;
    FtpServer ftp(again);
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    outlet.Submit(Job(SettingsForPort(port), "New - Song - 03:29\n"));
    const QString file = ftp.PathOf(u"playing1_A.log"_s);
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(file) == "New - Song - 03:29\n"; }))
        << host.Texts().join(u'|').toStdString();
    ASSERT_TRUE(Settled(outlet));
    // The old bytes never went out, and nothing is left to try.
    EXPECT_EQ(ftp.Commands().filter(QRegularExpression(u"^STOR "_s)).size(), 1)
        << ftp.Commands().join(u'|').toStdString();
    EXPECT_EQ(ReadAll(file), "New - Song - 03:29\n");
    // The failed one told its failure; it is not reported skipped as well.
    EXPECT_TRUE(host.Of(Outcome::Skipped).isEmpty());
    EXPECT_EQ(host.Results().back().outcome, Outcome::Success);
}

TEST(FtpOutletRetry, AStopEndsTheWaitForARetry) {
    const quint16 port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    LockedHost host;
    FtpOutlet outlet(host, {1h, 1h});
    outlet.Submit(Job(SettingsForPort(port), "Band - Song - 03:25\n"));
    ASSERT_TRUE(WaitUntil([&] { return outlet.RetryAt().has_value(); }));
    QElapsedTimer stop;
    stop.start();
    outlet.Stop();
    // Not the hour the retry waits for.
    EXPECT_LT(stop.elapsed(), 10000);
    EXPECT_FALSE(outlet.RetryAt().has_value());
    EXPECT_EQ(host.Of(Outcome::Failure).size(), 1);
}

// Which failures are tried again: those of the server or the network, not
// those no later try can mend.
TEST(FtpOutletRetry, OnlyAFailureOfTheServerOrTheNetworkIsTriedAgain) {
    FtpServerOptions readOnly;
    readOnly.permissions = u"elr"_s; // may list, may not store
    FtpServer ftp;
    FtpServer refusing(readOnly);
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    ASSERT_TRUE(refusing.IsRunning()) << refusing.Error().toStdString();
    const auto folder = [&] {
        FtpSettings settings = SettingsFor(ftp);
        settings.Folder = u"no-such-folder"_s;
        return settings;
    };
    const auto port = [&] {
        FtpSettings settings = SettingsFor(ftp);
        settings.Port = u"21x"_s;
        return settings;
    };
    const auto password = [&] {
        FtpSettings settings = SettingsFor(ftp);
        settings.Password = u"wrong"_s;
        return settings;
    };
    const auto pin = [&] {
        FtpSettings settings = SettingsFor(ftp);
        settings.Encryption = FtpEncryption::ExplicitTls;
        settings.CertificateSHA256 = u"not a fingerprint"_s;
        return settings;
    };
    const struct {
        const char *name;
        FtpSettings settings;
        bool retried;
        bool inBox;
    } cases[] = {
        {"a folder the server refuses", folder(), false, true},
        {"a Port that is no number", port(), false, false},
        {"a pin that is no fingerprint", pin(), false, false},
        {"a login the server refuses", password(), false, false},
        {"the server refuses to store", SettingsFor(refusing), true, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        LockedHost host;
        FtpOutlet outlet(host, {1h, 1h});
        outlet.Submit(Job(row.settings, "Band - Song - 03:25\n"));
        // The retry is decided before the outlet counts as idle.
        ASSERT_TRUE(WaitUntil([&] { return outlet.Idle(); }));
        EXPECT_EQ(outlet.RetryAt().has_value(), row.retried);
        const QList<OutletResult> failures = host.Of(Outcome::Failure);
        ASSERT_EQ(failures.size(), 1) << host.Texts().join(u'|').toStdString();
        EXPECT_EQ(failures.at(0).inBox, row.inBox) << failures.at(0).text.toStdString();
        EXPECT_EQ(host.Of(Outcome::Note).size(), row.retried ? 1 : 0);
    }
}

// The same over SFTP, whose note names it.
TEST(FtpOutletRetry, AnSftpUploadIsTriedAgainOnlyWhenTheServerFailedIt) {
    SshServer refusing(SshServerOptions{u"ed25519"_s, true, u"open"_s});
    ASSERT_TRUE(refusing.IsRunning()) << refusing.Error().toStdString();
    FtpSettings password = sftptest::SftpSettingsFor(refusing);
    password.Password = u"wrong"_s;
    const struct {
        const char *name;
        FtpSettings settings;
        bool retried;
    } cases[] = {
        {"the server refuses to store", sftptest::SftpSettingsFor(refusing), true},
        {"a login the server refuses", password, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        LockedHost host;
        FtpOutlet outlet(host, {1h, 1h});
        outlet.Submit(Job(row.settings, "Band - Song - 03:25\n"));
        ASSERT_TRUE(WaitUntil([&] { return outlet.Idle(); }, 60000));
        EXPECT_EQ(outlet.RetryAt().has_value(), row.retried);
        const QList<OutletResult> failures = host.Of(Outcome::Failure);
        ASSERT_EQ(failures.size(), 1) << host.Texts().join(u'|').toStdString();
        EXPECT_TRUE(failures.at(0).text.startsWith(sftptest::SftpErrorLine))
            << failures.at(0).text.toStdString();
        const QList<OutletResult> notes = host.Of(Outcome::Note);
        ASSERT_EQ(notes.size(), row.retried ? 1 : 0);
        if (row.retried) {
            EXPECT_EQ(notes.at(0).text,
                      u"SFTP: trying again at "_s + LongTimeText(notes.at(0).retryAt.time()));
        }
    }
}

} // namespace
