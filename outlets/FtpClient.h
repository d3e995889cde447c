#pragma once

#include "FtpListing.h"
#include "FtpReplies.h"
#include "FtpReplyReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QDeadlineTimer;
class QTcpServer;
class QTcpSocket;

// Time limits of one client, in milliseconds.
struct FtpTimeouts {
    int ConnectMs = 60000;        // TCP connection attempt to the server
    int ReplyMs = 60000;          // each command's final reply (with all its preliminary
                                  // ones), each whole listing, each file sent
    int DataConnectionMs = 10000; // the server's incoming data connection
    int QuitReplyMs = 100;        // the beginning of the reply to "QUIT"
};

// A blocking FTP client for plain FTP over IPv4 with active data connections
// and transfer type A. Every call blocks the calling thread until the server
// has answered or a limit of FtpTimeouts has passed; no event loop is needed.
// Failures throw OravineError whose Message() describes the failure (the
// server's reply text for a refused command). No error text ever holds the
// password. Command arguments holding CR, LF or NUL are refused unsent.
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

    // Sends "QUIT" when a connection is open, waits QuitReplyMs for its reply
    // to begin and closes the connection. Never fails.
    void Disconnect() noexcept;

    // Connects, reads the greeting, logs in ("USER", "PASS" on 331; both with
    // their blank even before an empty value), then "FEAT" and "TYPE A". On
    // failure the connection is closed and the error thrown.
    void Connect();

    // True while a logged-in connection is open.
    bool Connected() const;

    // "CWD <path>"; throws with the server's reply text unless it succeeds.
    void ChangeDir(const QString &path);

    // The listing of the current folder ("MLSD" when the server's features
    // list MLST or MLSD, else "LIST"). A listing larger than 16 MiB, or one
    // not finished within ReplyMs, throws.
    FtpListing List();

    // "DELE <name>"; throws with the server's reply text when refused.
    void Delete(const QString &name);

    // "STOR <remoteName>" with `data` sent unchanged; returns after the
    // server's final reply. An empty name throws before anything is sent.
    void Store(const QString &remoteName, const QByteArray &data);

private:
    [[noreturn]] void Fail(const QString &text) const;
    [[noreturn]] void FailReply(const FtpReply &reply) const;
    void CheckArgument(const QString &verb, const QString &argument) const;
    void SendCommand(const QString &verb);
    void SendCommand(const QString &verb, const QString &argument);
    void SendLine(const QString &line);
    bool TryTakeReply(FtpReply &reply);
    // Reads past preliminary "1xx" replies, all within the one `deadline`.
    FtpReply ReadFinalReply(const QDeadlineTimer &deadline);
    FtpReply Command(const QString &verb);
    FtpReply Command(const QString &verb, const QString &argument);
    QByteArray Encode(const QString &text) const;
    void CloseControl() noexcept;

    std::unique_ptr<QTcpServer> OpenDataListener();
    std::unique_ptr<QTcpSocket> AwaitDataConnection(QTcpServer &listener);
    QByteArray ReadListing(QTcpSocket &data);
    // As ReadFinalReply; throws unless the final reply is a success.
    void FinalReply(const QDeadlineTimer &deadline);

    FtpTimeouts m_timeouts;
    QString m_userName;
    QString m_password;
    QString m_host;
    int m_port = 21;

    std::unique_ptr<QTcpSocket> m_control;
    FtpReplyReader m_replies;
    FtpFeatures m_features;
    bool m_loggedIn = false;
};
