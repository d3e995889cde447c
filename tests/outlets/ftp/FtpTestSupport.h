#pragma once

// Helpers shared by the FTP upload tests: the settings for a loopback
// server, a window stand-in that records what it is told, the server's
// command log with its random parts checked and dropped, and the server's
// files (read and written with TestFiles.h).

#include "FtpServer.h"
#include "FtpUpload.h"
#include "QtPrinters.h"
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
                       server.Options().User,
                       server.Options().Password,
                       QString(),
                       u"playing1_A.log"_s};
}

class RecordingHost : public FtpUploadHost {
public:
    QStringList Messages;
    QList<std::pair<int, QString>> Panels;
    QStringList FolderErrors;

    void AppendMessage(const QString &line) override { Messages << line; }
    void SetStatusPanel(int index, const QString &text) override { Panels.append({index, text}); }
    void ShowFolderError(const QString &text) override { FolderErrors << text; }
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
}

} // namespace ftptest
