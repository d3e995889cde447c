#pragma once

#include "ScriptServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// How the loopback test server behaves (tests/support/ftp_server.py).
struct FtpServerOptions {
    QString user = QStringLiteral("radio");
    QString password = QStringLiteral("secret");
    bool noMlsd = false;   // FEAT without MLST, no MLSD: clients must use LIST
    bool echoPass = false; // a refused login repeats the password in its reply
    bool noData = false;   // "PORT" accepted, but no data connection ever opened
    bool silent = false;   // accepts connections and never answers
    quint16 port = 0;      // 0: any free port
    // Explicit TLS with this certificate and key (PEM files); a TLS data
    // connection that does not resume the control connection's session is
    // refused. Empty: plain FTP only, "AUTH" unknown.
    QString tlsCertificate = QString();
    QString tlsKey = QString();
    bool noEpsv = false;             // "EPSV" unknown: clients must use "PASV"
    QString masquerade = QString();  // the address "PASV" announces instead of 127.0.0.1
    QString permissions = QString(); // pyftpdlib's user permissions; empty: all
    bool noRenameOver = false;       // "RNTO" onto an existing file is refused
    bool noRename = false;           // every "RNTO" is refused ("RNFR" and "DELE" are not)
    // Each reply, the greeting included, held this long, as a slow web host
    // answers; transfers and other connections go on meanwhile. Plain FTP only.
    int replyDelayMs = 0;
};

// A real pyftpdlib server on 127.0.0.1 with a fresh temporary root, started
// with /usr/bin/python3 and stopped when this object dies. Every command line
// it receives is recorded, in order, across all connections.
class FtpServer {
public:
    explicit FtpServer(FtpServerOptions options = {});
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // False (with the reason in Error()) when the server did not come up.
    bool IsRunning() const { return m_script.IsRunning(); }
    QString Error() const { return m_script.Error(); }

    quint16 Port() const { return m_script.Port(); }
    const FtpServerOptions &Options() const { return m_options; }

    // The server's root folder, and the full path of a file below it.
    QString Root() const { return m_root.path(); }
    QString PathOf(const QString &relative) const;

    // The command lines received so far. Waits up to 5 s for at least
    // `atLeast` lines, since the server writes them as it reads them.
    QStringList Commands(int atLeast = 0) const { return m_script.Commands(atLeast); }
    void ClearCommands() { m_script.ClearCommands(); }

private:
    FtpServerOptions m_options;
    QTemporaryDir m_root;
    ScriptServer m_script; // after m_root, whose path it is given
};
