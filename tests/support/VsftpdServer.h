#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// How the loopback vsftpd behaves.
struct VsftpdOptions {
    // Explicit TLS with this certificate and key (PEM files), required for
    // the login and for every data connection, which must resume the control
    // connection's session (vsftpd's "require_ssl_reuse"). Empty: plain FTP.
    QString tlsCertificate = QString();
    QString tlsKey = QString();
};

// A real vsftpd on 127.0.0.1 with a private configuration file and a fresh
// temporary root, started from /usr/sbin/vsftpd and killed, with every
// session it forked, when this object dies. The login is anonymous; the root
// is read-only (vsftpd refuses a writable one) and uploads go into one
// writable folder below it. Active data connections come from a high port,
// passive ones are offered on 127.0.0.1. Must run as root, as vsftpd does.
class VsftpdServer {
public:
    explicit VsftpdServer(VsftpdOptions options = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer &) = delete;
    VsftpdServer &operator=(const VsftpdServer &) = delete;

    // False (with the reason in Error()) when the server did not come up.
    bool IsRunning() const { return m_port != 0; }
    QString Error() const { return m_error; }

    quint16 Port() const { return m_port; }
    QString User() const { return QStringLiteral("anonymous"); }
    QString Password() const { return QStringLiteral("radio@example.test"); }

    // The writable folder as the FTP client names it ("/upload"), its path
    // on disk, and the path on disk of a file in it.
    QString Folder() const { return QStringLiteral("/upload"); }
    QString UploadPath() const;
    QString PathOf(const QString &relative) const;

    // The command lines received so far, from vsftpd's protocol log, across
    // all connections. Waits up to 5 s for at least `atLeast` lines, since
    // the server's sessions write them as they read them. "PASS" shows as
    // vsftpd logs it, without the password.
    QStringList Commands(int atLeast = 0) const;

    // The whole log (commands, replies, TLS details of each connection), for
    // the message of a failing test.
    QString Log() const;

private:
    bool Start(const VsftpdOptions &options);
    QString WriteConfiguration(const VsftpdOptions &options, quint16 port) const;

    QTemporaryDir m_work;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
