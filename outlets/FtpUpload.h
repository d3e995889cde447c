#pragma once

#include "MessageSink.h"

#include <QString>
#include <QStringList>

class FtpClient;

// The controls of the "FTP Settings" tab, read by the window at each call.
// Port is the field's text as typed; the upload converts it.
struct FtpSettings {
    QString HostName;
    QString Port;
    QString UserName;
    QString Password;
    QString Folder;
    QString LogFile;
};

// What the upload needs of the window: the message area, the status bar and a
// error box for a folder the server refuses.
class FtpUploadHost : public MessageSink {
public:
    // Shows `text` in an error box with one "OK" button. Must return at once:
    // the upload runs inside the refresh timer's handler.
    virtual void ShowFolderError(const QString &text) = 0;
};

// Publishes `output` (as OutputText) under `remoteName` through `client`:
// quits any earlier connection, connects, changes to settings.Folder, deletes
// the first listed file named like settings.LogFile (ASCII letters compared
// without case) and stores the new file. Every outcome is reported through
// `host`. Throws OravineError ("'<text>' is not a valid integer value") only
// when settings.Port is not a whole number, before anything is sent.
// The client stays owned by the caller and may be left connected after an
// error or the folder dialog; the next call quits that connection first.
void UploadToFTP(FtpClient &client, const FtpSettings &settings, FtpUploadHost &host,
                 const QString &remoteName, const QStringList &output);

// The absolute folder path for a Folder setting: backslashes become "/", and a
// "/" is put in front when missing ("web\lists" gives "/web/lists").
QString RemoteFolderPath(const QString &folder);
