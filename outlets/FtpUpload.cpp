/*
 * Runs one upload of the playlist output to an FTP server. It passes the settings to the client,
 * connects, changes to the optional folder, deletes the old log file and stores the new one.
 * Failures to connect, list, delete or store are caught and reported as a message. A refused
 * folder is shown in the error box and ends the upload with the connection left open. Only a
 * malformed Port text escapes as an exception.
 */
#include "FtpUpload.h"

#include "FtpClient.h"
#include "FtpReplies.h"
#include "LocalTime.h"
#include "OravineError.h"
#include "PlaylistRenderer.h"

namespace {

// The Port field converted as a whole number. Only the form is checked here;
// the range is the client's to refuse, inside the error guard.
int PortNumber(const QString &text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // toInt also accepts blanks around the digits, which the field never holds.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        throw OravineError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return port;
}

QString FolderErrorText(const QString &path, const QString &error) {
    return QStringLiteral("I can not go to the directory \"") + path + QStringLiteral("\".\r\n") +
           QStringLiteral("The server raised an exception:\r\n") + error;
}

} // namespace

QString RemoteFolderPath(const QString &folder) {
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

void UploadToFTP(FtpClient &client, const FtpSettings &settings, FtpUploadHost &host,
                 const QString &remoteName, const QStringList &output) {
    client.SetUserName(settings.UserName);
    client.SetPassword(settings.Password);
    client.SetHost(settings.HostName);
    client.SetPort(PortNumber(settings.Port));

    try {
        // This quits a connection left open by an earlier call that ended on a folder error or a
        // caught exception.
        client.Disconnect();
        client.Connect();
        // Connect throws on failure, so this reports only a connection that returned without being
        // logged in.
        if (!client.Connected()) {
            host.AppendMessage(QStringLiteral("Can't connect to FTP server!"));
            client.Disconnect();
            return;
        }

        if (!settings.Folder.isEmpty()) {
            const QString path = RemoteFolderPath(settings.Folder);
            try {
                client.ChangeDir(path);
            } catch (const OravineError &error) {
                // The connection stays open; the next call quits it.
                host.ShowFolderError(FolderErrorText(path, error.Message()));
                return;
            }
        }

        QString oldFile;
        // Returning false after the first match stops the walk, so only the first matching name is
        // deleted.
        client.List().ForEachName([&](const QString &name) {
            if (!SameNameAsciiCase(name, settings.LogFile))
                return true;
            oldFile = name;
            return false;
        });
        // An empty name means no listed file matched, and nothing is deleted.
        if (!oldFile.isEmpty())
            client.Delete(oldFile);

        client.Store(remoteName, OutputText(output));

        host.SetStatusPanel(1, CurrentLongTimeText());
        host.AppendMessage(QStringLiteral("FTP update, ok!") + CurrentLongTimeText());
        client.Disconnect();
    } catch (const OravineError &error) {
        host.AppendMessage(QStringLiteral("Error, can't connect to FTP server! ") +
                           error.Message());
    }
}
