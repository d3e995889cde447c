#include "FtpUpload.h"

#include "FtpClient.h"
#include "FtpReplies.h"
#include "LocalTime.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "TlsPin.h"

#include <functional>

int FtpPortNumber(const QString &text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // toInt also accepts blanks around the digits, which the field never holds.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        throw OravineError(QStringLiteral("'%1' is not a valid integer value").arg(text),
                           Outlet::Ftp);
    return port;
}

namespace {

QString FolderErrorText(const QString &path, const QString &error) {
    return QStringLiteral("I can not go to the directory \"") + path + QStringLiteral("\".\r\n") +
           QStringLiteral("The server raised an exception:\r\n") + error;
}

// The first listed name equal to `logFile` with ASCII letters folded; empty
// when none is.
template <class Client> QString ListedLogFile(Client &client, const QString &logFile) {
    QString found;
    client.List().ForEachName([&](const QString &name) {
        if (!SameNameAsciiCase(name, logFile))
            return true;
        found = name;
        return false;
    });
    return found;
}

// Stores `bytes` under a temporary name and renames it onto `remoteName`.
// `logFile` is a listed file that is `remoteName` itself (or empty): it is
// deleted only when the server refuses to rename over it, and when the
// server then refuses the rename again, `bytes` is stored under `remoteName`.
template <class Client>
void ReplaceSafely(Client &client, const QString &remoteName, const QString &logFile,
                   const QByteArray &bytes) {
    if (remoteName.isEmpty())
        throw OravineError(QStringLiteral("The destination filename can not be empty"));
    const QString temporary = TemporaryName(remoteName);
    try {
        client.Store(temporary, bytes);
        QString refusal;
        if (client.Rename(temporary, remoteName, refusal))
            return;
        // Some servers will not rename over an existing file: make room and
        // rename again. Only here does the old file go before the new one is
        // in place.
        try {
            client.Delete(logFile.isEmpty() ? remoteName : logFile);
        } catch (const OravineError &) {
            throw OravineError(refusal);
        }
        // The old file is gone now. A server that refuses every rename must
        // not be left with no playlist at all: the new one goes straight
        // under its name instead.
        bool renamed = false;
        try {
            renamed = client.Rename(temporary, remoteName, refusal);
        } catch (const OravineError &) {
            if (!client.Connected())
                throw;
        }
        if (!renamed) {
            client.Store(remoteName, bytes);
            DeleteQuietly(client, temporary);
        }
    } catch (const OravineError &) {
        DeleteQuietly(client, temporary);
        throw;
    }
}

// The upload's steps after the settings went into `client` (Port has been
// converted): `prepare` sets what else the client needs, inside the error
// guard. `protocol` names the protocol in the result lines.
template <class Client>
UploadEnd Publish(Client &client, const FtpSettings &settings, MessageSink &host,
                  const QString &remoteName, const QByteArray &text, const QString &protocol,
                  const std::function<void()> &prepare) {
    const QDateTime started = QDateTime::currentDateTime();
    const auto report = [&](Outcome outcome, const QString &line, bool inBox = false) {
        OutletResult result{Outlet::Ftp, outcome, started, QDateTime::currentDateTime(), line};
        result.inBox = inBox;
        host.Report(result);
    };
    const auto failure = [&](const OravineError &error) {
        report(Outcome::Failure,
               QStringLiteral("Error, can't connect to %1 server! ").arg(protocol) +
                   error.Message());
    };
    try {
        prepare();
    } catch (const OravineError &error) {
        // A setting the client cannot take stays so until it is changed.
        failure(error);
        return UploadEnd::Refused;
    }
    try {
        client.Disconnect();
        client.Connect();
        if (!client.Connected()) {
            report(Outcome::Failure, QStringLiteral("Can't connect to %1 server!").arg(protocol));
            client.Disconnect();
            return UploadEnd::PeerFailed;
        }

        if (!settings.Folder.isEmpty()) {
            const QString path = RemoteFolderPath(settings.Folder);
            try {
                client.ChangeDir(path);
            } catch (const OravineError &error) {
                // The connection stays open; the next call quits it.
                report(Outcome::Failure, FolderErrorText(path, error.Message()), true);
                // The server will refuse it again: the folder (or the
                // account) has to be put right first.
                return UploadEnd::Refused;
            }
        }

        const QString logFile = ListedLogFile(client, settings.LogFile);
        if (!settings.SafeReplace) {
            if (!logFile.isEmpty())
                client.Delete(logFile);
            client.Store(remoteName, text);
        } else {
            // In Text mode the log-named file is the one being replaced: it
            // must stay until the new one takes its place.
            const bool isTarget = !logFile.isEmpty() && SameNameAsciiCase(logFile, remoteName);
            if (!logFile.isEmpty() && !isTarget)
                client.Delete(logFile);
            ReplaceSafely(client, remoteName, isTarget ? logFile : QString(), text);
        }

        // The line and the status bar show the same moment: the result's end.
        const QDateTime ended = QDateTime::currentDateTime();
        host.Report(
            OutletResult{Outlet::Ftp, Outcome::Success, started, ended,
                         protocol + QStringLiteral(" update, ok!") + LongTimeText(ended.time())});
        client.Disconnect();
        return UploadEnd::Worked;
    } catch (const OravineError &error) {
        failure(error);
        // A refused login stays refused, and many hosts bar an address
        // after a few of them.
        return client.LoginRefused() ? UploadEnd::Refused : UploadEnd::PeerFailed;
    }
}

template <class Client> void DeleteQuietlyWith(Client &client, const QString &name) {
    if (!client.Connected())
        return;
    try {
        client.Delete(name);
    } catch (const OravineError &) {
    }
}

} // namespace

void DeleteQuietly(FtpClient &client, const QString &name) {
    DeleteQuietlyWith(client, name);
}

void DeleteQuietly(SftpClient &client, const QString &name) {
    DeleteQuietlyWith(client, name);
}

QString RemoteFolderPath(const QString &folder) {
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

QString TemporaryName(const QString &remoteName) {
    return remoteName + QStringLiteral(".oravine-upload");
}

void ApplyServerSettings(FtpClient &client, const FtpSettings &settings) {
    client.SetUserName(settings.UserName);
    client.SetPassword(settings.Password);
    client.SetHost(settings.HostName);
    client.SetPort(FtpPortNumber(settings.Port));
}

void ApplyServerSettings(SftpClient &client, const FtpSettings &settings) {
    client.SetUserName(settings.UserName);
    client.SetPassword(settings.Password);
    client.SetHost(settings.HostName);
    client.SetKeyFile(settings.KeyFile);
    client.SetPort(FtpPortNumber(settings.Port));
}

void ApplyTransferSettings(SftpClient &client, const FtpSettings &settings) {
    const auto pin = SshHostKeyPin::Parse(settings.CertificateSHA256);
    if (!pin)
        throw OravineError(BadHostKeyPinText(settings.CertificateSHA256));
    client.SetPin(*pin);
}

void ApplyTransferSettings(FtpClient &client, const FtpSettings &settings) {
    client.SetPassive(settings.Passive);
    switch (settings.Encryption) {
    case FtpEncryption::None:
        client.SetEncryption(FtpEncryption::None);
        client.SetPin(TlsPin());
        return;
    case FtpEncryption::ExplicitTls:
        break;
    default:
        throw OravineError(QStringLiteral("The Encryption setting %1 is not known (0: none, 1: "
                                          "explicit TLS, 2: SFTP)")
                               .arg(int(settings.Encryption)));
    }
    const auto pin = TlsPin::Parse(settings.CertificateSHA256);
    if (!pin)
        throw OravineError(BadPinText(settings.CertificateSHA256));
    client.SetEncryption(FtpEncryption::ExplicitTls);
    client.SetPin(*pin);
}

UploadEnd UploadToFTP(FtpClient &client, const FtpSettings &settings, MessageSink &host,
                      const QString &remoteName, const QStringList &output,
                      const CodePage &codePage) {
    return UploadTextToFTP(client, settings, host, remoteName, OutputText(output, codePage));
}

UploadEnd UploadTextToFTP(FtpClient &client, const FtpSettings &settings, MessageSink &host,
                          const QString &remoteName, const QByteArray &text) {
    if (settings.Encryption == FtpEncryption::Sftp) {
        // What the FTP client held from an earlier call is of no more use.
        client.Disconnect();
        SftpClient sftp;
        return UploadTextBySftp(sftp, settings, host, remoteName, text);
    }
    ApplyServerSettings(client, settings);
    return Publish(client, settings, host, remoteName, text, QStringLiteral("FTP"),
                   [&] { ApplyTransferSettings(client, settings); });
}

UploadEnd UploadBySftp(SftpClient &client, const FtpSettings &settings, MessageSink &host,
                       const QString &remoteName, const QStringList &output,
                       const CodePage &codePage) {
    return UploadTextBySftp(client, settings, host, remoteName, OutputText(output, codePage));
}

UploadEnd UploadTextBySftp(SftpClient &client, const FtpSettings &settings, MessageSink &host,
                           const QString &remoteName, const QByteArray &text) {
    ApplyServerSettings(client, settings);
    const UploadEnd end = Publish(client, settings, host, remoteName, text, QStringLiteral("SFTP"),
                                  [&] { ApplyTransferSettings(client, settings); });
    // Unlike the FTP client, this one lives for the call only; after the
    // folder dialog or an error nothing may stay open.
    client.Disconnect();
    return end;
}
