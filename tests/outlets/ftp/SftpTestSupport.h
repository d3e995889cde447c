#pragma once

// Helpers shared by the SFTP tests: settings for a loopback OpenSSH server
// with its host key pinned, and a known_hosts file of the test's own.

#include "FtpTestSupport.h"
#include "SftpClient.h"
#include "SshServer.h"

#include <QTemporaryDir>

namespace sftptest {

using namespace Qt::StringLiterals;
using ftptest::RecordingHost;

inline const QString SftpErrorLine = u"Error, can't connect to SFTP server! "_s;

// Upload playing1_A.log into the login folder of `server` by SFTP, as its
// account with its password, the host key pinned.
inline FtpSettings SftpSettingsFor(const SshServer &server) {
    FtpSettings settings{u"127.0.0.1"_s, QString::number(server.Port()),
                         server.User(),  server.Password(),
                         QString(),      u"playing1_A.log"_s};
    settings.Encryption = FtpEncryption::Sftp;
    settings.CertificateSHA256 = server.HostKeyFingerprint();
    return settings;
}

// One "SFTP update, ok!" line with the time after it, and the time in panel 1.
inline void ExpectSftpSuccess(const RecordingHost &host) {
    static const QRegularExpression line(u"^SFTP update, ok!\\d{1,2}:\\d{2}:\\d{2}"_s);
    ASSERT_EQ(host.Messages.size(), 1) << host.Messages.join(u'|').toStdString();
    EXPECT_TRUE(line.match(host.Messages[0]).hasMatch()) << host.Messages[0].toStdString();
    ASSERT_EQ(host.Panels.size(), 1);
    EXPECT_EQ(host.Panels[0].first, 1);
    EXPECT_TRUE(host.FolderErrors.isEmpty());
}

// A client that reads only the known_hosts file in `folder`, never the
// user's own.
inline void UseKnownHostsIn(SftpClient &client, const QTemporaryDir &folder) {
    client.SetKnownHostsFile(folder.filePath(u"known_hosts"_s));
}

} // namespace sftptest
