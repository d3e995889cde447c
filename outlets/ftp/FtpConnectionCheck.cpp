/*
 * Checks a set of FTP outlet settings step by step and returns one report line per step, ending in
 * "ok" or "failed" with the error text. The Check template drives either client type through open,
 * login, an optional folder change, a listing, storing a test file (directly, or under a temporary
 * name and then renamed) and deleting it. It stops at the first OravineError and then cleans up.
 * SFTP settings are handed to a fresh SftpClient, whose host key and its standing join the report.
 */
#include "FtpConnectionCheck.h"

#include "FtpClient.h"
#include "OravineError.h"
#include "SftpClient.h"

#include <QRandomGenerator>

namespace {

// A name no one else uses, so the check never replaces or deletes a file of
// the station's.
QString TestFileName() {
    // The random 32-bit number is written as eight zero-padded lowercase hex digits, e.g. 255
    // gives "oravine-test-000000ff.txt".
    return QStringLiteral("oravine-test-%1.txt")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Plain FTP adds nothing to the connect line, so passed writes only ": ok".
QString ConnectedDetail(const FtpClient &) {
    return QString();
}

QString ConnectedDetail(const SftpClient &client) {
    return QStringLiteral("host key %1, %2")
        .arg(client.HostKey().Describe(), client.HostKeyStandingOf() == HostKeyStanding::Pinned
                                              ? QStringLiteral("pinned")
                                              : QStringLiteral("in known_hosts"));
}

template <class Client>
QStringList Check(Client &client, const FtpSettings &settings, const QString &protocol) {
    QStringList lines;
    // step always holds the label of the step under way, so the catch can name the step that
    // failed.
    QString step = QStringLiteral("Connect to %1:%2").arg(settings.HostName, settings.Port);
    if (!protocol.isEmpty())
        step += QStringLiteral(" with ") + protocol;
    const QString testFile = TestFileName();
    const QString temporary = TemporaryName(testFile);
    bool stored = false;
    auto passed = [&](const QString &detail = QString()) {
        lines << step + QStringLiteral(": ok") +
                     (detail.isEmpty() ? QString() : QStringLiteral(", ") + detail);
    };

    try {
        // Dropping any earlier connection first makes the settings apply to a new one.
        client.Disconnect();
        ApplyServerSettings(client, settings);
        ApplyTransferSettings(client, settings);
        client.Open();
        passed(ConnectedDetail(client));

        step = QStringLiteral("Log in as %1").arg(settings.UserName);
        client.Login();
        passed();

        if (settings.Folder.isEmpty()) {
            lines << QStringLiteral("Folder: empty, the login folder is used");
        } else {
            const QString path = RemoteFolderPath(settings.Folder);
            step = QStringLiteral("Change to folder %1").arg(path);
            client.ChangeDir(path);
            passed();
        }

        step = QStringLiteral("List the folder");
        int entries = 0;
        client.List().ForEachName([&](const QString &) {
            ++entries;
            return true;
        });
        passed(entries == 1 ? QStringLiteral("1 entry")
                            : QStringLiteral("%1 entries").arg(entries));

        const QByteArray content("Oravine connection test\r\n");
        // Set before Store, so that a failure while storing or renaming still leads to cleanup.
        stored = true;
        if (settings.SafeReplace) {
            step = QStringLiteral("Store test file %1").arg(temporary);
            client.Store(temporary, content);
            passed();
            step = QStringLiteral("Rename it to %1").arg(testFile);
            QString refusal;
            // A refused "RNTO" returns false instead of throwing, so it is thrown here to reach
            // the catch with the server's text.
            if (!client.Rename(temporary, testFile, refusal))
                throw OravineError(refusal);
            passed();
        } else {
            step = QStringLiteral("Store test file %1").arg(testFile);
            client.Store(testFile, content);
            passed();
        }

        step = QStringLiteral("Delete test file %1").arg(testFile);
        // Cleared before Delete, so a failed delete is reported but not tried again by
        // DeleteQuietly.
        stored = false;
        client.Delete(testFile);
        passed();
        client.Disconnect();
    } catch (const OravineError &error) {
        lines << step + QStringLiteral(": failed: ") + error.Message();
        if (stored) {
            DeleteQuietly(client, testFile);
            // With SafeReplace, the temporary name may still exist if the rename never happened,
            // so both names are removed.
            if (settings.SafeReplace)
                DeleteQuietly(client, temporary);
        }
        client.Disconnect();
    }
    return lines;
}

} // namespace

QStringList CheckFtpConnection(FtpClient &client, const FtpSettings &settings) {
    return CheckFtpConnectionReport(client, settings).lines;
}

FtpCheckReport CheckFtpConnectionReport(FtpClient &client, const FtpSettings &settings) {
    // For SFTP, the given FTP client is only disconnected, and the check runs on a new SftpClient.
    if (settings.Encryption == FtpEncryption::Sftp) {
        client.Disconnect();
        SftpClient sftp;
        return CheckSftpConnection(sftp, settings);
    }
    // An FTP report has no host key, so its standing is Unknown.
    return {Check(client, settings,
                  settings.Encryption == FtpEncryption::ExplicitTls ? QStringLiteral("TLS")
                                                                    : QString()),
            {},
            HostKeyStanding::Unknown};
}

FtpCheckReport CheckSftpConnection(SftpClient &client, const FtpSettings &settings) {
    FtpCheckReport report;
    report.lines = Check(client, settings, QStringLiteral("SFTP"));
    report.hostKey = client.HostKey();
    report.hostKeyStanding = client.HostKeyStandingOf();
    return report;
}
