#pragma once

// Helpers shared by the FTP upload tests: the settings for a loopback
// server, a stand-in host that records what it is told, the server's command
// log with its random parts checked and dropped, the server's files (read and
// written with TestFiles.h), and uploads against scripted peers.

#include "FtpClient.h"
#include "FtpServer.h"
#include "FtpUpload.h"
#include "QtPrinters.h"
#include "ScriptServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <utility>

namespace ftptest {

using namespace Qt::StringLiterals;

inline const QString ErrorLine = u"Error, can't connect to FTP server! "_s;

// Settings that upload playing1_A.log into the login folder of `server`, as
// its account.
inline FtpSettings SettingsFor(const FtpServer &server) {
    return FtpSettings{u"127.0.0.1"_s,
                       QString::number(server.Port()),
                       server.Options().user,
                       server.Options().password,
                       QString(),
                       u"playing1_A.log"_s};
}

// Renders each result as the window does: a box or a message line, and the
// status panel a success sets.
class RecordingHost : public MessageSink {
public:
    QStringList Messages;
    QList<std::pair<int, QString>> Panels;
    QStringList FolderErrors;
    QList<OutletResult> Results;

    void Report(const OutletResult &result) override {
        Results << result;
        if (const int panel = StatusPanelOf(result); panel >= 0)
            Panels.append({panel, StatusPanelText(result)});
        (result.inBox ? FolderErrors : Messages) << result.text;
    }
};

// The received commands with each "PORT" argument checked (our loopback
// address, an unprivileged port) and dropped, since the port is random.
inline QStringList Normalized(const QStringList &commands) {
    static const QRegularExpression port(u"^PORT 127,0,0,1,(\\d+),(\\d+)$"_s);
    QStringList result;
    for (const QString &command : commands) {
        if (command.startsWith(u"PORT"_s)) {
            const auto match = port.match(command);
            EXPECT_TRUE(match.hasMatch()) << command.toStdString();
            EXPECT_GE(match.captured(1).toInt() * 256 + match.captured(2).toInt(), 1024);
            result << u"PORT"_s;
        } else {
            result << command;
        }
    }
    return result;
}

inline QStringList FilesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// One "FTP update, ok!" line with the time after it, and the time in panel 1.
inline void ExpectSuccess(const RecordingHost &host) {
    static const QRegularExpression time(u"^\\d{1,2}:\\d{2}:\\d{2}"_s);
    ASSERT_EQ(host.Messages.size(), 1) << host.Messages.join(u'|').toStdString();
    const QString &line = host.Messages[0];
    EXPECT_TRUE(line.startsWith(u"FTP update, ok!"_s)) << line.toStdString();
    EXPECT_TRUE(time.match(line.mid(15)).hasMatch()) << line.toStdString();
    ASSERT_EQ(host.Panels.size(), 1);
    EXPECT_EQ(host.Panels[0].first, 1);
    EXPECT_TRUE(time.match(host.Panels[0].second).hasMatch());
    EXPECT_TRUE(host.FolderErrors.isEmpty());
    // The light takes the outcome from the value, never from the line.
    const OutletResult &result = host.Results[0];
    EXPECT_EQ(result.outlet, Outlet::Ftp);
    EXPECT_EQ(result.outcome, Outcome::Success);
    EXPECT_TRUE(result.started.isValid() && result.started <= result.ended);
    // The line and the panel show the same moment.
    EXPECT_EQ(line.mid(15), host.Panels[0].second);
}

// One failure of the FTP outlet, its text shown in the message area (or a box).
inline void ExpectOneFailure(const RecordingHost &host, bool inBox = false) {
    ASSERT_EQ(host.Results.size(), 1);
    EXPECT_EQ(host.Results[0].outlet, Outlet::Ftp);
    EXPECT_EQ(host.Results[0].outcome, Outcome::Failure);
    EXPECT_EQ(host.Results[0].inBox, inBox);
}

// Scripts for tests/support/ftp_peer.py, and a failed upload against one.

// Greeting, login, no features, "TYPE A", and the next command read.
const QString LoggedIn = u"send 220 Hello\n"
                         u"expect\nsend 331 Password please\n"
                         u"expect\nsend 230 Logged in\n"
                         u"expect\nsend 211 No features\n"
                         u"expect\nsend 200 Type set\n"
                         u"expect\n"_s;

// The lines one upload tells the window, against a peer playing `script`.
inline QStringList UploadAgainst(const QString &script, int replyMs, int dataConnectionMs,
                                 bool passive, bool tls = false) {
    ScriptServer peer(u"ftp_peer.py"_s, {u"--script"_s, script, u"--max-seconds"_s, u"30"_s});
    EXPECT_TRUE(peer.IsRunning()) << peer.Error().toStdString();
    FtpClient client(FtpTimeouts{10000, replyMs, dataConnectionMs, 100});
    RecordingHost host;
    FtpSettings settings{u"127.0.0.1"_s, QString::number(peer.Port()), u"radio"_s, u"secret"_s,
                         QString(),      u"playing1_A.log"_s};
    settings.Passive = passive;
    if (tls)
        settings.Encryption = FtpEncryption::ExplicitTls;
    UploadToFTP(client, settings, host, u"playing1_A.log"_s, {u"song"_s});
    EXPECT_TRUE(host.Panels.isEmpty());
    return host.Messages;
}

} // namespace ftptest
