#include "FtpClient.h"

#include "OravineError.h"
#include "PasswordMask.h"
#include "ServerText.h"
#include "TcpConnect.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

#include <sys/socket.h>

namespace {

// How long one look at a data connection being made lasts while the control
// connection is watched for a refusal in between.
constexpr int DataPollSliceMs = 5;

// How long one wait for listing data lasts under TLS. The server's closing
// alert does not end a blocking wait (Qt takes it in and waits on), and
// servers such as vsftpd keep the connection open after it until we close ours.
constexpr int CloseAlertPollMs = 5;

// How long a failed data handshake waits for the server to say why.
constexpr int RefusalGraceMs = 200;

// A folder a playlist lives in lists in a few kilobytes; a listing beyond
// this is a broken or hostile server, stopped before memory runs out.
constexpr qsizetype MaxListingBytes = 16 << 20;

// Hands out active data connections as QSslSocket, so that TLS can start on
// them with us as the client, as RFC 4217 has it.
class DataListener : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

// True once a handshake has failed for good: the socket is closed or has
// an error other than a wait that ran out.
bool HandshakeFailed(const QSslSocket &socket) {
    return socket.state() != QAbstractSocket::ConnectedState ||
           (socket.error() != QAbstractSocket::UnknownSocketError &&
            socket.error() != QAbstractSocket::SocketTimeoutError);
}

} // namespace

FtpClient::FtpClient(FtpTimeouts timeouts)
    : m_timeouts(timeouts) {}

FtpClient::~FtpClient() {
    CloseControl();
}

void FtpClient::SetUserName(const QString &userName) {
    m_userName = userName;
}
void FtpClient::SetPassword(const QString &password) {
    m_password = password;
}
void FtpClient::SetHost(const QString &hostName) {
    m_host = hostName;
}
void FtpClient::SetPort(int port) {
    m_port = port;
}
void FtpClient::SetTimeouts(const FtpTimeouts &timeouts) {
    m_timeouts = timeouts;
}
void FtpClient::SetPassive(bool passive) {
    m_passive = passive;
}
void FtpClient::SetEncryption(FtpEncryption encryption) {
    m_encryption = encryption;
}
void FtpClient::SetPin(const TlsPin &pin) {
    m_pin = pin;
}

void FtpClient::Fail(const QString &text) const {
    // After a stop, whatever the step then saw (a connection that closed, a
    // wait cut off) is the stop's doing.
    if (m_aborted)
        throw OravineError(QStringLiteral("Stopped"));
    // Some servers echo the rejected command line in their reply; the password
    // must not reach the message area that way.
    throw OravineError(MaskPassword(text, m_password));
}

QString FtpClient::ServerText(const QString &text) const {
    // Masked before it is folded and cut, so that no part of the password is left.
    return ServerTextAsOneLine(MaskPassword(text, m_password));
}

QString FtpClient::ServerText(const FtpReply &reply) const {
    // The lines as sent, so that a password cut across two is still found.
    return ServerText(reply.lines.join(QLatin1Char('\n')));
}

void FtpClient::FailReply(const FtpReply &reply) const {
    const QString text = ServerText(reply);
    Fail(text.isEmpty() ? QStringLiteral("The server refused with reply %1").arg(reply.code)
                        : text);
}

void FtpClient::CheckArgument(const QString &verb, const QString &argument) const {
    if (!IsSafeArgument(argument))
        Fail(QStringLiteral("%1 not sent: its argument holds a line break or NUL character")
                 .arg(verb));
}

QByteArray FtpClient::Encode(const QString &text) const {
    return m_features.utf8 ? text.toUtf8() : text.toLatin1();
}

void FtpClient::SendCommand(const QString &verb) {
    SendLine(verb);
}

void FtpClient::SendCommand(const QString &verb, const QString &argument) {
    CheckArgument(verb, argument);
    // "USER <SP> <username>": the blank stays even before an empty value,
    // which servers read as an empty name or password.
    SendLine(verb + QLatin1Char(' ') + argument);
}

void FtpClient::SendLine(const QString &line) {
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState)
        Fail(QStringLiteral("Not connected to the FTP server"));
    m_control->write(Encode(line) + "\r\n");
    const QDeadlineTimer deadline(m_timeouts.replyMs);
    while (m_control->bytesToWrite() > 0) {
        if (!m_control->waitForBytesWritten(int(deadline.remainingTime())) && deadline.hasExpired())
            Fail(QStringLiteral("The command could not be sent within %1")
                     .arg(LimitText(m_timeouts.replyMs)));
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
    }
}

bool FtpClient::TryTakeReply(FtpReply &reply) {
    m_replies.Append(m_control->readAll());
    switch (m_replies.Take(m_features.utf8, reply)) {
    case ReplyScan::Complete:
        return true;
    case ReplyScan::Malformed:
        Fail(QStringLiteral("The server sent a line that is not an FTP reply: %1")
                 .arg(ServerText(reply.lines.value(0))));
    case ReplyScan::TooLong:
        Fail(QStringLiteral("The server's reply is longer than 1 MiB"));
    case ReplyScan::Incomplete:
        break;
    }
    return false;
}

FtpReply FtpClient::ReadFinalReply(const QDeadlineTimer &deadline) {
    // Each preliminary reply must not restart the limit: a server that
    // sends "120" forever would hold the caller forever.
    // Nor may a flood of them keep the limit from being looked at.
    bool preliminary = false;
    FtpReply reply;
    for (;;) {
        const bool taken = TryTakeReply(reply);
        if (taken && !reply.IsPreliminary())
            return reply;
        preliminary = preliminary || taken;
        if (!taken && m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail((preliminary ? QStringLiteral("The server sent no final reply within %1")
                              : QStringLiteral("The server did not answer within %1"))
                     .arg(LimitText(m_timeouts.replyMs)));
        if (!taken)
            m_control->waitForReadyRead(int(deadline.remainingTime()));
    }
}

FtpReply FtpClient::Command(const QString &verb) {
    SendCommand(verb);
    return ReadFinalReply(QDeadlineTimer(m_timeouts.replyMs));
}

FtpReply FtpClient::Command(const QString &verb, const QString &argument) {
    SendCommand(verb, argument);
    return ReadFinalReply(QDeadlineTimer(m_timeouts.replyMs));
}

void FtpClient::FinalReply(const QDeadlineTimer &deadline) {
    const FtpReply reply = ReadFinalReply(deadline);
    if (!reply.IsSuccess())
        FailReply(reply);
}

void FtpClient::CloseControl() noexcept {
    {
        const std::lock_guard lock(m_abortLock);
        m_controlDescriptor = -1;
    }
    if (m_control) {
        m_control->abort();
        m_control.reset();
    }
    m_replies.Clear();
    m_features = FtpFeatures();
    m_loggedIn = false;
    m_epsvRefused = false;
}

void FtpClient::Disconnect() noexcept {
    try {
        if (m_control && m_control->state() == QAbstractSocket::ConnectedState && !m_aborted) {
            const QDeadlineTimer deadline(m_timeouts.quitReplyMs);
            m_control->write("QUIT\r\n");
            while (m_control->bytesToWrite() > 0 && !deadline.hasExpired() &&
                   m_control->waitForBytesWritten(int(deadline.remainingTime()))) {
            }
            if (m_control->bytesAvailable() == 0 && !deadline.hasExpired())
                m_control->waitForReadyRead(int(deadline.remainingTime()));
        }
    } catch (...) {
        // Quitting never fails; whatever went wrong, the connection is closed below.
    }
    CloseControl();
}

void FtpClient::Connect() {
    m_loginRefused = false;
    Open();
    Login();
}

void FtpClient::Abort() noexcept {
    m_aborted = true;
    const std::lock_guard lock(m_abortLock);
    if (m_controlDescriptor >= 0)
        ::shutdown(int(m_controlDescriptor), SHUT_RDWR);
}

void FtpClient::Open() {
    CloseControl();
    if (m_aborted)
        Fail(QStringLiteral("Stopped"));
    if (m_port < 1 || m_port > 65535)
        Fail(QStringLiteral("'%1' is not a valid port number").arg(m_port));

    QHostAddress address;
    if (!address.setAddress(m_host) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        address.clear();
        const QHostInfo info = QHostInfo::fromName(m_host);
        for (const QHostAddress &candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
        if (address.isNull())
            Fail(QStringLiteral("Host \"%1\" has no IPv4 address").arg(m_host));
    }

    // Plain until "AUTH TLS"; without TLS it is an ordinary TCP socket.
    m_control = std::make_unique<QSslSocket>();
    const TcpConnectResult connected = ConnectTcp(*m_control, address, quint16(m_port),
                                                  QDeadlineTimer(m_timeouts.connectMs), m_aborted);
    if (!connected.Ok()) {
        CloseControl();
        switch (connected.kind) {
        case TcpConnectResult::Kind::Stopped:
            Fail(QStringLiteral("Stopped"));
        case TcpConnectResult::Kind::TimedOut:
            Fail(QStringLiteral("No connection to %1:%2 within %3")
                     .arg(m_host)
                     .arg(m_port)
                     .arg(LimitText(m_timeouts.connectMs)));
        default:
            Fail(QStringLiteral("Cannot connect to %1:%2: %3")
                     .arg(m_host)
                     .arg(m_port)
                     .arg(connected.error));
        }
    }
    {
        const std::lock_guard lock(m_abortLock);
        m_controlDescriptor = m_control->socketDescriptor();
        // A stop that came just as the connection was made.
        if (m_aborted && m_controlDescriptor >= 0)
            ::shutdown(int(m_controlDescriptor), SHUT_RDWR);
    }

    try {
        FinalReply(QDeadlineTimer(m_timeouts.replyMs)); // the greeting
        if (Tls())
            StartTls();
    } catch (...) {
        CloseControl();
        throw;
    }
}

void FtpClient::StartTls() {
    const FtpReply reply = Command(QStringLiteral("AUTH"), QStringLiteral("TLS"));
    if (!reply.IsSuccess())
        Fail(QStringLiteral("The server refused to encrypt the connection (AUTH TLS): %1")
                 .arg(ServerText(reply)));
    // Whatever came in the clear after the go-ahead could pass for a reply
    // sent under TLS; a server that sends any is not to be trusted.
    if (!m_replies.Pending().isEmpty() || m_control->bytesAvailable() > 0)
        Fail(QStringLiteral("The server sent more after agreeing to encrypt the connection"));

    QSslConfiguration configuration = m_control->sslConfiguration();
    // Data connections resume this session; many servers refuse any that
    // do not, since only that proves they come from this client.
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    m_control->setSslConfiguration(configuration);
    m_control->setPeerVerifyName(m_host);
    DeferCertificateCheck(*m_control);
    m_control->startClientEncryption();
    Encrypt(*m_control, QDeadlineTimer(m_timeouts.replyMs), false);
}

void FtpClient::Encrypt(QSslSocket &socket, const QDeadlineTimer &deadline, bool watchControl) {
    const QString where = watchControl ? QStringLiteral(" on the data connection")
                                       : QStringLiteral(" with the server");
    auto failed = [&] {
        QString text =
            QStringLiteral("The TLS handshake%1 failed: %2").arg(where, socket.errorString());
        // A server that refuses the data connection's handshake (one that
        // does not resume the session, for one) says why on the control
        // connection, usually just before it drops the data connection.
        if (watchControl) {
            const QDeadlineTimer grace(RefusalGraceMs);
            FtpReply reply;
            for (;;) {
                if (TryTakeReply(reply) && !reply.IsPreliminary()) {
                    text += QStringLiteral("; the server says: %1").arg(ServerText(reply));
                    break;
                }
                if (grace.hasExpired() || m_control->state() != QAbstractSocket::ConnectedState)
                    break;
                m_control->waitForReadyRead(int(grace.remainingTime()));
            }
        }
        Fail(text);
    };
    auto timedOut = [&] {
        return QStringLiteral("The TLS handshake%1 did not finish within %2")
            .arg(where, LimitText(watchControl ? m_timeouts.dataConnectionMs : m_timeouts.replyMs));
    };
    if (watchControl) {
        WatchControlUntil(
            deadline,
            [&](int sliceMs) {
                if (!socket.isEncrypted() && !socket.waitForEncrypted(sliceMs) &&
                    HandshakeFailed(socket))
                    failed();
                return socket.isEncrypted();
            },
            timedOut);
    } else {
        while (!socket.isEncrypted()) {
            if (!socket.waitForEncrypted(int(deadline.remainingTime())) && HandshakeFailed(socket))
                failed();
            if (!socket.isEncrypted() && deadline.hasExpired())
                Fail(timedOut());
        }
    }
    // Nothing has been sent under TLS yet: the certificate is judged first.
    const TlsVerdict verdict = CheckCertificate(socket, m_pin);
    if (!verdict.accepted)
        Fail(verdict.error);
}

void FtpClient::Login() {
    try {
        FtpReply reply = Command(QStringLiteral("USER"), m_userName);
        if (reply.code == 331)
            reply = Command(QStringLiteral("PASS"), m_password);
        if (!reply.IsSuccess()) {
            m_loginRefused = reply.code / 100 == 5;
            FailReply(reply);
        }

        if (Tls()) {
            // "PBSZ 0" must come first; "PROT P" then protects every data connection.
            reply = Command(QStringLiteral("PBSZ"), QStringLiteral("0"));
            if (reply.IsSuccess())
                reply = Command(QStringLiteral("PROT"), QStringLiteral("P"));
            if (!reply.IsSuccess())
                Fail(QStringLiteral("The server refused to encrypt the data connections: %1")
                         .arg(ServerText(reply)));
        }

        m_features = ParseFeatures(Command(QStringLiteral("FEAT")));

        reply = Command(QStringLiteral("TYPE"), QStringLiteral("A"));
        if (!reply.IsSuccess())
            FailReply(reply);
    } catch (...) {
        CloseControl();
        throw;
    }
    m_loggedIn = true;
}

bool FtpClient::Connected() const {
    return m_control && m_loggedIn && m_control->state() == QAbstractSocket::ConnectedState;
}

void FtpClient::ChangeDir(const QString &path) {
    const FtpReply reply = Command(QStringLiteral("CWD"), path);
    if (!reply.IsSuccess())
        FailReply(reply);
}

void FtpClient::Delete(const QString &name) {
    const FtpReply reply = Command(QStringLiteral("DELE"), name);
    if (!reply.IsSuccess())
        FailReply(reply);
}

bool FtpClient::Rename(const QString &from, const QString &to, QString &refusal) {
    CheckArgument(QStringLiteral("RNTO"), to);
    FtpReply reply = Command(QStringLiteral("RNFR"), from);
    // "350": the server waits for the new name.
    if (reply.code / 100 != 3)
        FailReply(reply);
    reply = Command(QStringLiteral("RNTO"), to);
    if (reply.IsSuccess())
        return true;
    const QString text = ServerText(reply);
    refusal =
        text.isEmpty() ? QStringLiteral("The server refused with reply %1").arg(reply.code) : text;
    return false;
}

void FtpClient::WatchControlUntil(const QDeadlineTimer &deadline,
                                  const std::function<bool(int)> &step,
                                  const std::function<QString()> &timeoutText) {
    for (;;) {
        if (step(int(qMin<qint64>(DataPollSliceMs, deadline.remainingTime()))))
            return;
        // A server that refuses the transfer answers instead of connecting; a
        // preliminary "150" only says the connection is on its way.
        m_control->waitForReadyRead(0);
        FtpReply reply;
        if (TryTakeReply(reply) && !reply.IsPreliminary())
            FailTransfer(reply);
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail(timeoutText());
    }
}

void FtpClient::FailTransfer(const FtpReply &reply) const {
    // The server answers like this when its connection was the one refused:
    // it may have come from another address of the same machine.
    if (!m_refusedDataFrom.isEmpty())
        Fail(RefusedDataConnectionText(m_control->peerAddress().toString(), m_refusedDataFrom,
                                       ServerText(reply)));
    if (reply.IsSuccess())
        Fail(QStringLiteral("The server ended the transfer without opening a data connection"));
    FailReply(reply);
}

void FtpClient::AwaitGoAhead(const QDeadlineTimer &deadline) {
    // The go-ahead ("150") comes before any data: a refused transfer then
    // ends with the server's reason, not with a wait for data that never
    // comes over a connection the server keeps open.
    for (;;) {
        FtpReply reply;
        if (TryTakeReply(reply)) {
            if (reply.IsPreliminary())
                return;
            FailTransfer(reply);
        }
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail(QStringLiteral("The server did not start the transfer within %1")
                     .arg(LimitText(m_timeouts.dataConnectionMs)));
        m_control->waitForReadyRead(int(deadline.remainingTime()));
    }
}

std::unique_ptr<QTcpServer> FtpClient::OpenDataListener() {
    // The server connects back to the address it already reaches us on.
    const QHostAddress local = m_control->localAddress();
    auto listener = std::make_unique<DataListener>();
    listener->setMaxPendingConnections(1);
    if (!listener->listen(local, 0))
        Fail(QStringLiteral("Cannot open a port for the data connection: %1")
                 .arg(listener->errorString()));
    const FtpReply reply = Command(QStringLiteral("PORT"),
                                   PortArgument(local.toIPv4Address(), listener->serverPort()));
    if (!reply.IsSuccess())
        FailReply(reply);
    return listener;
}

std::unique_ptr<QSslSocket> FtpClient::AwaitDataConnection(QTcpServer &listener,
                                                           const QDeadlineTimer &deadline) {
    std::unique_ptr<QSslSocket> data;
    WatchControlUntil(
        deadline,
        [&](int sliceMs) {
            if (!listener.hasPendingConnections() && !listener.waitForNewConnection(sliceMs))
                return false;
            std::unique_ptr<QSslSocket> candidate(
                static_cast<QSslSocket *>(listener.nextPendingConnection()));
            candidate->setParent(nullptr);
            // Anyone may knock on the announced port; only the server gets the file.
            if (candidate->peerAddress() == m_control->peerAddress()) {
                data = std::move(candidate);
                return true;
            }
            const QString from = candidate->peerAddress().toString();
            if (!m_refusedDataFrom.contains(from))
                m_refusedDataFrom << from;
            candidate->abort();
            return false;
        },
        [&] {
            return NoDataConnectionText(m_timeouts.dataConnectionMs,
                                        m_control->peerAddress().toString(), m_refusedDataFrom);
        });
    return data;
}

quint16 FtpClient::PassivePort() {
    if (!m_epsvRefused) {
        const FtpReply reply = Command(QStringLiteral("EPSV"));
        if (reply.IsSuccess()) {
            if (const auto port = EpsvPort(reply))
                return *port;
            Fail(QStringLiteral("The server's reply to EPSV names no port: %1")
                     .arg(ServerText(reply)));
        }
        // Servers that do not know "EPSV" know "PASV"; no need to ask again.
        m_epsvRefused = true;
    }
    const FtpReply reply = Command(QStringLiteral("PASV"));
    if (!reply.IsSuccess())
        FailReply(reply);
    if (const auto port = PasvPort(reply))
        return *port;
    Fail(QStringLiteral("The server's reply to PASV names no port: %1").arg(ServerText(reply)));
}

std::unique_ptr<QSslSocket> FtpClient::ConnectData(quint16 port, const QDeadlineTimer &deadline) {
    // The control connection's peer, whatever address the reply named: a
    // server behind NAT announces its private one.
    const QHostAddress server = m_control->peerAddress();
    auto data = std::make_unique<QSslSocket>();
    const TcpConnectResult connected = ConnectTcp(*data, server, port, deadline, m_aborted);
    if (connected.kind == TcpConnectResult::Kind::Stopped)
        Fail(QStringLiteral("Stopped"));
    if (!connected.Ok())
        Fail(connected.kind == TcpConnectResult::Kind::TimedOut
                 ? QStringLiteral("No data connection to %1:%2 within %3")
                       .arg(server.toString())
                       .arg(port)
                       .arg(LimitText(m_timeouts.dataConnectionMs))
                 : QStringLiteral("Cannot open the data connection to %1:%2: %3")
                       .arg(server.toString())
                       .arg(port)
                       .arg(connected.error));
    return data;
}

std::unique_ptr<QSslSocket> FtpClient::OpenTransfer(const QString &verb, const QString &argument) {
    if (!Connected())
        Fail(QStringLiteral("Not connected to the FTP server"));
    auto send = [&] {
        if (argument.isEmpty())
            SendCommand(verb);
        else
            SendCommand(verb, argument);
    };
    m_refusedDataFrom.clear();
    std::unique_ptr<QSslSocket> data;
    QDeadlineTimer deadline;
    if (m_passive) {
        const quint16 port = PassivePort();
        deadline = QDeadlineTimer(m_timeouts.dataConnectionMs);
        data = ConnectData(port, deadline);
        send();
        // Under TLS the handshake below watches for a refusal the same way.
        if (!Tls())
            AwaitGoAhead(deadline);
    } else {
        const auto listener = OpenDataListener();
        send();
        deadline = QDeadlineTimer(m_timeouts.dataConnectionMs);
        data = AwaitDataConnection(*listener, deadline);
    }
    if (Tls()) {
        // The control connection's configuration carries its session, which
        // the data connection resumes.
        data->setSslConfiguration(m_control->sslConfiguration());
        data->setPeerVerifyName(m_host);
        DeferCertificateCheck(*data);
        data->startClientEncryption();
        Encrypt(*data, deadline, true);
    }
    return data;
}

QByteArray FtpClient::ReadListing(QSslSocket &data) {
    // One limit for the whole listing: a server dripping a byte at a time
    // must not restart it with every byte.
    const QDeadlineTimer deadline(m_timeouts.replyMs);
    // Under TLS the listing also ends with the server's closing alert. Qt
    // reports it only as an error signal, whose code the timeout of the next
    // wait overwrites, so it is caught as it is emitted.
    bool closingAlert = false;
    QMetaObject::Connection alertWatch;
    if (Tls())
        alertWatch = QObject::connect(&data, &QAbstractSocket::errorOccurred,
                                      [&closingAlert](QAbstractSocket::SocketError error) {
                                          if (error == QAbstractSocket::RemoteHostClosedError)
                                              closingAlert = true;
                                      });
    const auto unwatch = qScopeGuard([&alertWatch] { QObject::disconnect(alertWatch); });
    QByteArray bytes;
    for (;;) {
        bytes += data.read(MaxListingBytes + 1 - bytes.size());
        if (bytes.size() > MaxListingBytes)
            Fail(QStringLiteral("The folder listing is larger than 16 MiB"));
        if ((data.state() != QAbstractSocket::ConnectedState || closingAlert) &&
            data.bytesAvailable() == 0)
            return bytes;
        if (deadline.hasExpired())
            Fail(QStringLiteral("The server did not send the whole listing within %1")
                     .arg(LimitText(m_timeouts.replyMs)));
        if (data.bytesAvailable() == 0)
            data.waitForReadyRead(int(Tls()
                                          ? qMin<qint64>(CloseAlertPollMs, deadline.remainingTime())
                                          : deadline.remainingTime()));
    }
}

FtpListing FtpClient::List() {
    FtpListing listing;
    listing.format = m_features.machineListing ? ListingFormat::Mlsd : ListingFormat::List;
    listing.utf8 = m_features.utf8;
    const auto data = OpenTransfer(listing.format == ListingFormat::Mlsd ? QStringLiteral("MLSD")
                                                                         : QStringLiteral("LIST"),
                                   QString());
    listing.bytes = ReadListing(*data);
    // A server that ended TLS with its alert waits for us to close before it
    // confirms the listing. Once Qt has taken the server's alert it sends
    // none of its own, so the connection just closes.
    if (Tls())
        data->disconnectFromHost();
    FinalReply(QDeadlineTimer(m_timeouts.replyMs));
    return listing;
}

void FtpClient::Store(const QString &remoteName, const QByteArray &data) {
    if (remoteName.isEmpty())
        Fail(QStringLiteral("The destination filename can not be empty"));
    CheckArgument(QStringLiteral("STOR"), remoteName);

    const auto channel = OpenTransfer(QStringLiteral("STOR"), remoteName);
    channel->write(data);
    const QDeadlineTimer deadline(m_timeouts.replyMs);
    while (channel->bytesToWrite() > 0 && channel->state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired())
        channel->waitForBytesWritten(int(deadline.remainingTime()));
    bool sent = channel->bytesToWrite() == 0;
    QString sendError = deadline.hasExpired()
                            ? QStringLiteral("The file could not be sent within %1")
                                  .arg(LimitText(m_timeouts.replyMs))
                            : channel->errorString();
    // Closing the data connection marks the end of the file for the server.
    // Under TLS that is the TLS closing alert, which servers check so that a
    // cut connection is not taken for the whole file.
    if (Tls() && sent) {
        channel->disconnectFromHost();
        if (channel->state() != QAbstractSocket::UnconnectedState &&
            !channel->waitForDisconnected(int(deadline.remainingTime())) &&
            channel->state() != QAbstractSocket::UnconnectedState) {
            sent = false;
            sendError = QStringLiteral("The data connection did not close within %1")
                            .arg(LimitText(m_timeouts.replyMs));
        }
    }
    channel->abort();
    // A server that refused the file says why on the control connection.
    FinalReply(QDeadlineTimer(m_timeouts.replyMs));
    if (!sent)
        Fail(QStringLiteral("Sending the file failed: %1").arg(sendError));
}
