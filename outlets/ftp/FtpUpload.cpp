#include "FtpUpload.h"

#include "FtpClient.h"
#include "FtpReplies.h"
#include "LocalTime.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"
#include "TlsPin.h"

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
QString ListedLogFile(FtpClient &client, const QString &logFile) {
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
void ReplaceSafely(FtpClient &client, const QString &remoteName, const QString &logFile,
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

} // namespace

void DeleteQuietly(FtpClient &client, const QString &name) {
    if (!client.Connected())
        return;
    try {
        client.Delete(name);
    } catch (const OravineError &) {
    }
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
                                          "explicit TLS)")
                               .arg(int(settings.Encryption)));
    }
    const auto pin = TlsPin::Parse(settings.CertificateSHA256);
    if (!pin)
        throw OravineError(BadPinText(settings.CertificateSHA256));
    client.SetEncryption(FtpEncryption::ExplicitTls);
    client.SetPin(*pin);
}

void UploadToFTP(FtpClient &client, const FtpSettings &settings, MessageSink &host,
                 const QString &remoteName, const QStringList &output, const CodePage &codePage) {
    const QDateTime started = QDateTime::currentDateTime();
    const auto report = [&](Outcome outcome, const QString &text, bool inBox = false) {
        OutletResult result{Outlet::Ftp, outcome, started, QDateTime::currentDateTime(), text};
        result.inBox = inBox;
        host.Report(result);
    };
    ApplyServerSettings(client, settings);

    try {
        ApplyTransferSettings(client, settings);
        client.Disconnect();
        client.Connect();
        if (!client.Connected()) {
            report(Outcome::Failure, QStringLiteral("Can't connect to FTP server!"));
            client.Disconnect();
            return;
        }

        if (!settings.Folder.isEmpty()) {
            const QString path = RemoteFolderPath(settings.Folder);
            try {
                client.ChangeDir(path);
            } catch (const OravineError &error) {
                // The connection stays open; the next call quits it.
                report(Outcome::Failure, FolderErrorText(path, error.Message()), true);
                return;
            }
        }

        const QString logFile = ListedLogFile(client, settings.LogFile);
        if (!settings.SafeReplace) {
            if (!logFile.isEmpty())
                client.Delete(logFile);
            client.Store(remoteName, OutputText(output, codePage));
        } else {
            // In Text mode the log-named file is the one being replaced: it
            // must stay until the new one takes its place.
            const bool isTarget = !logFile.isEmpty() && SameNameAsciiCase(logFile, remoteName);
            if (!logFile.isEmpty() && !isTarget)
                client.Delete(logFile);
            ReplaceSafely(client, remoteName, isTarget ? logFile : QString(),
                          OutputText(output, codePage));
        }

        // The line and the status bar show the same moment: the result's end.
        const QDateTime ended = QDateTime::currentDateTime();
        host.Report(OutletResult{Outlet::Ftp, Outcome::Success, started, ended,
                                 QStringLiteral("FTP update, ok!") + LongTimeText(ended.time())});
        client.Disconnect();
    } catch (const OravineError &error) {
        report(Outcome::Failure,
               QStringLiteral("Error, can't connect to FTP server! ") + error.Message());
    }
}
