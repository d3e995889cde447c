#pragma once

#include "FtpListing.h"
#include "FtpReplies.h"
#include "FtpReplyReader.h"
#include "TlsPin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QDeadlineTimer;
class QSslSocket;
class QTcpServer;

// Time limits of one client, in milliseconds.
struct FtpTimeouts {
    int connectMs = 60000;        // TCP connection attempt to the server
    int replyMs = 60000;          // each command's final reply (with all its preliminary
                                  // ones), the TLS handshake, each whole listing, each
                                  // file sent
    int dataConnectionMs = 10000; // each data connection, opened and (with TLS) encrypted
    int quitReplyMs = 100;        // the beginning of the reply to "QUIT"
};

// How the connections are protected; the values are those of the
// "Encryption" setting.
enum class FtpEncryption {
    None = 0,        // plain FTP
    ExplicitTls = 1, // "AUTH TLS" before the login, then TLS data connections too
    Sftp = 2,        // not FTP at all: SFTP over SSH (SftpClient), chosen by the upload
};

// A blocking FTP client over IPv4 with transfer type A, plain or with
// explicit TLS, with active data connections (the server connects to us,
// announced by "PORT") or passive ones ("EPSV", or "PASV" where the server
// refuses that; we connect to the server). Every call blocks the calling
// thread until the server has answered or a limit of FtpTimeouts has passed;
// no event loop is needed. Failures throw OravineError whose Message()
// describes the failure (the server's reply text for a refused command, as
// one line of at most 200 characters without control characters). No
// error text ever holds the password. Command arguments holding CR, LF or NUL
// are refused unsent.
class FtpClient {
public:
    explicit FtpClient(FtpTimeouts timeouts = {});
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Connection values for the next Connect. Nothing is sent.
    void SetUserName(const QString &userName);
    void SetPassword(const QString &password);
    void SetHost(const QString &hostName);
    // Any whole number is kept; one outside 1 to 65535 makes Connect fail.
    void SetPort(int port);
    void SetTimeouts(const FtpTimeouts &timeouts);
    // Passive data connections; active ones when false (the default).
    void SetPassive(bool passive);
    void SetEncryption(FtpEncryption encryption);
    // With TLS, the server's certificate is accepted when it matches `pin`;
    // without a pin set, when the system's authorities vouch for it and it
    // names the host.
    void SetPin(const TlsPin &pin);

    // Sends "QUIT" when a connection is open, waits quitReplyMs for its reply
    // to begin and closes the connection. Never fails.
    void Disconnect() noexcept;

    // From any thread, for a stop that must not wait for the server: the
    // control connection (or the attempt to make it) is shut down under the
    // step waiting on it, and every later connection fails at once ("Stopped").
    void Abort() noexcept;

    // Open, then Login.
    void Connect();

    // Connects and reads the greeting; with TLS, sends "AUTH TLS", makes the
    // handshake and judges the server's certificate before anything else is
    // sent. On failure the connection is closed and the error thrown.
    void Open();

    // Logs in ("USER", "PASS" on 331; both with their blank even before an
    // empty value), with TLS sends "PBSZ 0" and "PROT P", then "FEAT" and
    // "TYPE A". On failure the connection is closed and the error thrown.
    void Login();

    // True while a logged-in connection is open.
    bool Connected() const;
    // The last Connect's login was refused for its user name or password (a
    // 5yz reply to "USER" or "PASS"): trying again with the same ones will
    // not mend it.
    bool LoginRefused() const { return m_loginRefused; }

    // "CWD <path>"; throws with the server's reply text unless it succeeds.
    void ChangeDir(const QString &path);

    // The listing of the current folder ("MLSD" when the server's features
    // list MLST or MLSD, else "LIST"). A listing larger than 16 MiB, or one
    // not finished within replyMs, throws. The listing ends when the server
    // closes the data connection or, with TLS, sends its closing alert;
    // we then close our side before the final reply, which some servers
    // (vsftpd) send only after that.
    FtpListing List();

    // "DELE <name>"; throws with the server's reply text when refused.
    void Delete(const QString &name);

    // "STOR <remoteName>" with `data` sent unchanged; returns after the
    // server's final reply. An empty name throws before anything is sent.
    void Store(const QString &remoteName, const QByteArray &data);

    // "RNFR <from>", then "RNTO <to>". Throws when "RNFR" is refused or the
    // connection fails. Returns false, with the server's text in `refusal`,
    // when "RNTO" is refused, as some servers refuse to rename over an
    // existing file.
    bool Rename(const QString &from, const QString &to, QString &refusal);

private:
    [[noreturn]] void Fail(const QString &text) const;
    [[noreturn]] void FailReply(const FtpReply &reply) const;
    // A server's text as an error shows it: the password masked, then
    // folded into one line and cut short (ServerTextAsOneLine).
    QString ServerText(const QString &text) const;
    QString ServerText(const FtpReply &reply) const;
    void CheckArgument(const QString &verb, const QString &argument) const;
    void SendCommand(const QString &verb);
    void SendCommand(const QString &verb, const QString &argument);
    void SendLine(const QString &line);
    bool TryTakeReply(FtpReply &reply);
    // Reads past preliminary "1xx" replies, all within the one `deadline`.
    FtpReply ReadFinalReply(const QDeadlineTimer &deadline);
    FtpReply Command(const QString &verb);
    FtpReply Command(const QString &verb, const QString &argument);
    // As ReadFinalReply; throws unless the final reply is a success.
    void FinalReply(const QDeadlineTimer &deadline);
    QByteArray Encode(const QString &text) const;
    void CloseControl() noexcept;
    bool Tls() const { return m_encryption == FtpEncryption::ExplicitTls; }
    void StartTls();
    void Encrypt(QSslSocket &socket, const QDeadlineTimer &deadline, bool watchControl);

    // Sends the transfer command `verb` `argument` and returns its data
    // connection, open and (with TLS) encrypted.
    std::unique_ptr<QSslSocket> OpenTransfer(const QString &verb, const QString &argument);
    std::unique_ptr<QTcpServer> OpenDataListener();
    std::unique_ptr<QSslSocket> AwaitDataConnection(QTcpServer &listener,
                                                    const QDeadlineTimer &deadline);
    quint16 PassivePort();
    std::unique_ptr<QSslSocket> ConnectData(quint16 port, const QDeadlineTimer &deadline);
    // Waits in short slices until `step(sliceMs)` returns true, while the
    // control connection is watched for a refusal of the transfer command.
    void WatchControlUntil(const QDeadlineTimer &deadline, const std::function<bool(int)> &step,
                           const std::function<QString()> &timeoutText);
    // Throws for a final reply to a transfer command that came instead of
    // its data connection.
    [[noreturn]] void FailTransfer(const FtpReply &reply) const;
    // Reads the preliminary reply of a passive transfer, within `deadline`.
    void AwaitGoAhead(const QDeadlineTimer &deadline);
    QByteArray ReadListing(QSslSocket &data);
    void CloseData(QSslSocket &data, const QDeadlineTimer &deadline);

    FtpTimeouts m_timeouts;
    QString m_userName;
    QString m_password;
    QString m_host;
    int m_port = 21;
    bool m_passive = false;
    FtpEncryption m_encryption = FtpEncryption::None;
    TlsPin m_pin;

    std::unique_ptr<QSslSocket> m_control;
    FtpReplyReader m_replies;
    FtpFeatures m_features;
    bool m_loggedIn = false;
    bool m_loginRefused = false;
    bool m_epsvRefused = false; // asked once per connection
    // Addresses whose active data connections this transfer refused.
    QStringList m_refusedDataFrom;

    // What Abort() may touch from another thread: the control connection's
    // descriptor while it is open (-1: none), under its lock so that a closed
    // descriptor's number is never shut down.
    std::mutex m_abortLock;
    qintptr m_controlDescriptor = -1;
    std::atomic<bool> m_aborted = false;
};
