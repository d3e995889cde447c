#pragma once

#include "FtpUpload.h"

#include <QString>
#include <QStringList>

class FtpClient;

// The check behind the FTP page's "Test" button, with the same
// settings as the upload: connect (and encrypt), log in, change to the folder,
// list it, store a small file of a name of its own ("oravine-test-", 8 random
// hexadecimal digits, ".txt"; with safe replace: under its temporary name, then
// renamed), delete it, quit. Returns one line per step taken, in order:
// "<step>: ok" or, for the step that failed and ended the check,
// "<step>: failed: <error text>" (the server's text for a refusal). After a
// failure the test file is deleted when it may exist and the connection
// allows; nothing else is left on the server. Never throws. `client` is the
// upload's own; any connection it held is quit first.
QStringList CheckFtpConnection(FtpClient &client, const FtpSettings &settings);
