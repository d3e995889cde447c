#pragma once

#include "SshHostKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// libssh's handles, kept out of every file that includes this one.
struct ssh_session_struct;
struct sftp_session_struct;

// Time limits of one SFTP client, in milliseconds.
struct SftpTimeouts {
    int connectMs = 60000;     // TCP connection attempt to the server
    int keyExchangeMs = 60000; // the servers' greeting, key exchange and host key
    int loginMs = 60000;       // the login (password or key), with the SFTP channel opened
    int requestMs = 60000;     // each SFTP request (stat, each listing part, open, each write,
                               // close, remove, rename) and the quit
    int wholeMs = 300000;      // everything from connecting to quitting
};

// The folder listing an SFTP server sent: the names in its order, without
// "." and "..".
struct SftpListing {
    QStringList names;

    // Calls `visit` with each name until it returns false.
    void ForEachName(const std::function<bool(const QString &name)> &visit) const;
};

// A blocking SFTP client over IPv4 through libssh. The server's host key is
// judged right after the key exchange, before the user name, password or
// key is sent: it must match the pin, or, without one, be listed for the
// server in the known_hosts file. Every call blocks the calling thread until
// the server has answered or a limit of SftpTimeouts has passed; a limit
// cuts the connection. Failures throw OravineError with a one-line Message();
// no error text ever holds the password. The interface mirrors FtpClient's,
// so the upload and the connection check drive either.
class SftpClient {
public:
    explicit SftpClient(SftpTimeouts timeouts = {});
    ~SftpClient();
    SftpClient(const SftpClient &) = delete;
    SftpClient &operator=(const SftpClient &) = delete;

    // Connection values for the next Open and Login. Nothing is sent.
    void SetUserName(const QString &userName);
    // The login password or, with a key file, the key's passphrase.
    void SetPassword(const QString &password);
    void SetHost(const QString &hostName);
    // Any whole number is kept; one outside 1 to 65535 makes Open fail.
    void SetPort(int port);
    void SetTimeouts(const SftpTimeouts &timeouts);
    // An OpenSSH private key file (ed25519, ECDSA or RSA) to log in with
    // instead of the password; empty: the password.
    void SetKeyFile(const QString &path);
    void SetPin(const SshHostKeyPin &pin);
    // The known_hosts file read when no pin is set; empty (the default):
    // ~/.ssh/known_hosts of the user running Oravine.
    void SetKnownHostsFile(const QString &path);

    // Quits the SFTP session and the connection, if any, within requestMs.
    // Never fails.
    void Disconnect() noexcept;

    // From any thread, for a stop that must not wait for the server: the
    // connection (or the attempt to make it) is shut down under the step
    // waiting on it, and every later connection fails at once ("Stopped").
    void Abort() noexcept;

    // Open, then Login.
    void Connect();

    // Connects, makes the key exchange and judges the host key. On failure
    // the connection is closed and the error thrown; the key the server
    // showed, if it got so far, stays in HostKey().
    void Open();

    // Logs in with the key file or the password and starts SFTP. A key file
    // that others may read is refused before it is read. On failure the
    // connection is closed and the error thrown.
    void Login();

    // True while a logged-in SFTP session is open.
    bool Connected() const;
    // The last Connect's login was refused for its user name, password or
    // key: trying again with the same ones will not mend it.
    bool LoginRefused() const { return m_loginRefused; }

    // The host key the server showed at the last Open (empty sha256 before
    // any) and how it stood.
    const SshHostKey &HostKey() const { return m_hostKey; }
    HostKeyStanding HostKeyStandingOf() const { return m_standing; }

    // Makes `path` the folder that later names are taken in; throws unless
    // the server has a folder of that path.
    void ChangeDir(const QString &path);

    // The names in the current folder. A listing of more than 16 MiB of
    // names throws.
    SftpListing List();

    // Removes `name`; throws with the server's reason when refused.
    void Delete(const QString &name);

    // Writes `data` as `remoteName` (made or emptied first). An empty name
    // throws before anything is sent.
    void Store(const QString &remoteName, const QByteArray &data);

    // Renames `from` onto `to` with SFTP's rename, which servers such as
    // OpenSSH's refuse when `to` exists (libssh 0.10 offers no call for
    // "posix-rename@openssh.com", which would replace it in one step).
    // Returns false, with the server's reason in `refusal`, when refused;
    // throws when the connection fails.
    bool Rename(const QString &from, const QString &to, QString &refusal);

private:
    class Watchdog;
    class Step;

    [[noreturn]] void Fail(const QString &text) const;
    // The error of the last libssh call on the session, or "what ... within"
    // when a limit cut the connection.
    [[noreturn]] void FailSession(const QString &what) const;
    [[noreturn]] void FailSftp(const QString &what) const;
    // The server's reason for a refused SFTP request; empty when the
    // request did not reach an answer (then the connection failed).
    QString SftpRefusal() const;
    QString Text(const QString &text) const;
    QByteArray RemotePath(const QString &name) const;
    int ConnectSocket();
    QString KnownHostsPath() const;
    void JudgeHostKey();
    int LoginWithKey();
    void Close() noexcept;

    SftpTimeouts m_timeouts;
    QString m_userName;
    QString m_password;
    QString m_host;
    int m_port = 22;
    QString m_keyFile;
    SshHostKeyPin m_pin;
    QString m_knownHosts;

    ssh_session_struct *m_session = nullptr;
    sftp_session_struct *m_sftp = nullptr;
    int m_socket = -1; // ours: libssh does not close a socket it is given
    std::unique_ptr<Watchdog> m_watchdog;
    SshHostKey m_hostKey;
    HostKeyStanding m_standing = HostKeyStanding::Unknown;
    bool m_loginRefused = false;
    QString m_folder; // empty: the login folder
    std::chrono::steady_clock::time_point m_wholeDeadline;
};
