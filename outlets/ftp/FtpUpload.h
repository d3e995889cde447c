#pragma once

#include "CodePage.h"
#include "FtpClient.h"
#include "MessageSink.h"
#include "SftpClient.h"

#include <QString>
#include <QStringList>

// The [FTP] settings, read afresh for each upload and each connection check.
// Port is the text as typed; the upload converts it. The defaults of
// the later fields keep the upload as it was before they came: active, plain,
// the old file deleted before the new one is stored. Each later field has an
// initializer, so a list of the first six alone still fills the rest.
struct FtpSettings {
    QString HostName;
    QString Port;
    QString UserName;
    QString Password;
    QString Folder;
    QString LogFile;
    bool Passive = false;                           // key "Passive"
    FtpEncryption Encryption = FtpEncryption::None; // key "Encryption"
    QString CertificateSHA256 = QString();          // key "CertificateSHA256"
    bool SafeReplace = false;                       // key "SafeReplace"
    QString KeyFile = QString();                    // key "KeyFile": SFTP login by key
};

// How an upload ended, for an outlet that may try it again.
enum class UploadEnd {
    Worked,
    // The server or the network failed: a refused or dropped connection, a
    // timeout, an error reply, TLS. A later try may work.
    PeerFailed,
    // No later try can mend it: the folder the server refused (its box), a
    // login the server refused, a setting the client cannot take. It waits
    // for the settings to change.
    Refused,
};

// Publishes `output` (as OutputText in `codePage`) under `remoteName` through `client`:
// quits any earlier connection, connects, changes to settings.Folder, deletes
// the first listed file named like settings.LogFile (ASCII letters compared
// without case) and stores the new file. With settings.SafeReplace the file
// is stored under TemporaryName(remoteName) and renamed onto `remoteName`, so
// the old file stays readable until the new one replaces it; the log-named
// file, when it is `remoteName` itself, is then deleted only when the server
// refuses to rename over it; when the server then refuses the rename again,
// the new file is stored straight under `remoteName`, so that the name always
// holds the old or the new file. Every outcome is reported through `host` as
// one result; a folder the server refuses comes in one meant for a box.
// Returns how it ended.
// Throws OravineError ("'<text>' is not a valid integer value") only when
// settings.Port is not a whole number, before anything is sent.
// The client stays owned by the caller and may be left connected after an
// error or the folder dialog; the next call quits that connection first.
// With settings.Encryption SFTP the FTP client only quits what it held, and
// UploadBySftp publishes through an SFTP client of this call's own.
UploadEnd UploadToFTP(FtpClient &client, const FtpSettings &settings, MessageSink &host,
                      const QString &remoteName, const QStringList &output,
                      const CodePage &codePage = CodePage());

// UploadToFTP with the text form already made: `text` is stored as it is.
UploadEnd UploadTextToFTP(FtpClient &client, const FtpSettings &settings, MessageSink &host,
                          const QString &remoteName, const QByteArray &text);

// The same upload over SFTP through `client`: the same steps (the folder
// checked, the log-named file deleted, safe replace with its fallbacks), the
// same outcomes, with
// "SFTP update, ok!" and "Error, can't connect to SFTP server! " as the
// result lines. Throws as UploadToFTP. `client` is quit at the end, also
// after a failure.
UploadEnd UploadBySftp(SftpClient &client, const FtpSettings &settings, MessageSink &host,
                       const QString &remoteName, const QStringList &output,
                       const CodePage &codePage = CodePage());

// UploadBySftp with the text form already made.
UploadEnd UploadTextBySftp(SftpClient &client, const FtpSettings &settings, MessageSink &host,
                           const QString &remoteName, const QByteArray &text);

// The Port text converted as a whole number. Only the form is checked here
// (the range is the client's to refuse); throws OravineError ("'<text>' is not
// a valid integer value") otherwise. The cycle checks it before it hands out
// an upload, so that this stays an error box as it always was.
int FtpPortNumber(const QString &text);

// Copies host, port, user name and password into `client`. Throws
// OravineError ("'<text>' is not a valid integer value") when the Port text
// is not a whole number. Nothing is sent.
void ApplyServerSettings(FtpClient &client, const FtpSettings &settings);

// The same for SFTP, with the key file. Throws as the FTP one.
void ApplyServerSettings(SftpClient &client, const FtpSettings &settings);

// Copies the host key pin into `client`. Throws OravineError for a pin text
// that is no host key fingerprint. Nothing is sent.
void ApplyTransferSettings(SftpClient &client, const FtpSettings &settings);

// Copies the data connection mode, the encryption and the pin into
// `client`. Throws OravineError for an encryption value it does not know (SFTP
// included: it is not the FTP client's) and, with TLS, for a pin text that is
// not a fingerprint. Nothing is sent.
void ApplyTransferSettings(FtpClient &client, const FtpSettings &settings);

// Deletes `name` when the connection still allows and ignores any failure:
// it clears up after an error, and that error must stay the one reported.
void DeleteQuietly(FtpClient &client, const QString &name);
void DeleteQuietly(SftpClient &client, const QString &name);

// The name a safe replace stores the new file under before renaming it: in
// the same folder, so that the rename never moves it across file systems.
QString TemporaryName(const QString &remoteName);

// The absolute folder path for a Folder setting: backslashes become "/", and a
// "/" is put in front when missing ("web\lists" gives "/web/lists").
QString RemoteFolderPath(const QString &folder);
