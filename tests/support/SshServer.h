#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// How the loopback OpenSSH server behaves.
struct SshServerOptions {
    // The kind of host key it makes for itself: "ed25519", "ecdsa" or "rsa".
    QString hostKeyType = QStringLiteral("ed25519");
    // Each SFTP request in a log (Requests()): SFTP is then served by
    // OpenSSH's sftp-server program writing its log, not by the same code
    // inside sshd ("internal-sftp").
    bool recordRequests = false;
    // SFTP requests the server refuses, as sftp-server's -P takes them
    // ("posix-rename@openssh.com,rename"). Empty: none.
    QString deniedRequests = QString();
};

// A real OpenSSH sshd on 127.0.0.1 with a private configuration, host key,
// authorized_keys file and log in a fresh temporary folder, started from
// /usr/sbin/sshd and killed, with every session it forked, when this object
// dies. It serves SFTP only, to one throw-away account of its own: made with
// useradd (a unique name, the home in the temporary folder, a random
// password set with chpasswd) and removed with userdel when the server dies,
// or at the latest when the test program ends; accounts left behind by a
// test program that crashed are removed by the next one. Must run as root, as
// sshd does. The machine's own sshd, keys and accounts are not touched.
class SshServer {
public:
    explicit SshServer(SshServerOptions options = {});
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // False (with the reason in Error()) when the server did not come up.
    bool IsRunning() const { return m_port != 0; }
    QString Error() const { return m_error; }

    quint16 Port() const { return m_port; }
    QString User() const { return m_user; }
    QString Password() const { return m_password; }

    // The account's home, where the SFTP login starts, and a path below it.
    QString Home() const;
    QString PathOf(const QString &relative) const;
    // Makes a folder below the home that the account may write to.
    bool MakeFolder(const QString &relative) const;
    // Writes a file below the home as the account's own.
    bool PutFile(const QString &relative, const QByteArray &bytes) const;

    // The host key's fingerprint as "ssh-keygen -lf" prints it
    // ("SHA256:..."), and the line "ssh-keyscan" gives for this server, for a
    // known_hosts file.
    QString HostKeyFingerprint() const;
    QString KnownHostsLine() const;

    // Lets the public key in `publicKeyFile` log in as User().
    bool AuthorizeKey(const QString &publicKeyFile) const;

    // With recordRequests: the sftp-server log lines so far ("open ...",
    // "posix-rename old ... new ...", "remove name ..."), waiting up to 5 s
    // for a line containing `until` when it is given.
    QStringList Requests(const QString &until = QString()) const;

    // sshd's own log, for checks of what happened before a login and for the
    // message of a failing test.
    QString Log() const;

private:
    bool MakeAccount();
    bool Start(const SshServerOptions &options);

    QTemporaryDir m_work;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    QString m_hostKeyLine; // "TYPE BASE64" of the public host key
    QString m_error;
};

// Makes an OpenSSH key pair of `type` ("ed25519", "ecdsa", "rsa") at `path`
// and `path`.pub with `passphrase` (empty: none), private to its owner.
// False when ssh-keygen failed.
bool MakeSshKeyPair(const QString &type, const QString &passphrase, const QString &path);

// The fingerprint of the public key file as "ssh-keygen -lf" prints it.
QString SshFingerprintOf(const QString &publicKeyFile);
