#pragma once

#include "FtpUpload.h"
#include "SshHostKey.h"

#include <QString>
#include <QStringList>

class FtpClient;
class SftpClient;

// What the FTP page's "Test" button found: a line per step and, over SFTP,
// the server's host key and how it stood, so that the window can offer to
// pin a key that is not yet trusted.
struct FtpCheckReport {
    QStringList lines;
    SshHostKey hostKey; // empty sha256: not SFTP, or no key exchange was made
    HostKeyStanding hostKeyStanding = HostKeyStanding::Unknown;
};

// The check behind the FTP page's "Test" button, with the same
// settings as the upload: connect (and encrypt), log in, change to the folder,
// list it, store a small file of a name of its own ("oravine-test-", 8 random
// hexadecimal digits, ".txt"; with safe replace: under its temporary name, then
// renamed), delete it, quit. Returns one line per step taken, in order:
// "<step>: ok" or, for the step that failed and ended the check,
// "<step>: failed: <error text>" (the server's text for a refusal). After a
// failure the test file is deleted when it may exist and the connection
// allows; nothing else is left on the server. Never throws. `client` is the
// upload's own; any connection it held is quit first. With Encryption SFTP
// the check runs through an SFTP client of its own (CheckSftpConnection).
QStringList CheckFtpConnection(FtpClient &client, const FtpSettings &settings);

// CheckFtpConnection with the host key it saw.
FtpCheckReport CheckFtpConnectionReport(FtpClient &client, const FtpSettings &settings);

// The same check over SFTP through `client`; the connect step reads
// "Connect to HOST:PORT with SFTP: ok, host key SHA256:... (TYPE), pinned"
// (or "..., in known_hosts").
FtpCheckReport CheckSftpConnection(SftpClient &client, const FtpSettings &settings);
