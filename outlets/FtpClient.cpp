/*
 * Runs an FTP session over a blocking control socket: Connect resolves an IPv4 address, reads the
 * greeting, logs in with USER and PASS, reads FEAT and sets TYPE A, and List and Store then move
 * data in active mode. For a transfer the client listens on the control connection's local
 * address, announces it with PORT, sends the command, accepts the server's connection, moves the
 * bytes and reads the final reply. The control socket, the reply buffer m_replies, the FEAT
 * results in m_features and m_loggedIn are shared by every call and are reset together by
 * CloseControl. Every wait is bounded by a QDeadlineTimer taken from m_timeouts, and every failure
 * throws OravineError through Fail with the password masked.
 */
#include "FtpClient.h"

#include "OravineError.h"
#include "PasswordMask.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// How long one look at the data listener lasts while the control connection
// is watched for a refusal in between.
constexpr int DataPollSliceMs = 5;

// A folder a playlist lives in lists in a few kilobytes; a listing beyond
// this is a broken or hostile server, stopped before memory runs out.
constexpr qsizetype MaxListingBytes = 16 << 20;

} // namespace

FtpClient::FtpClient(FtpTimeouts timeouts)
    : m_timeouts(timeouts) {}

// Aborts without sending QUIT; Disconnect is the route that says goodbye to the server.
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

// Never returns, so callers need no code after a call to it.
void FtpClient::Fail(const QString &text) const {
    // Some servers echo the rejected command line in their reply; the password
    // must not reach the message area that way.
    throw OravineError(MaskPassword(text, m_password));
}

// A reply with no text still names its code, as in "The server refused with reply 550".
void FtpClient::FailReply(const FtpReply &reply) const {
    const QString text = reply.Text().trimmed();
    Fail(text.isEmpty() ? QStringLiteral("The server refused with reply %1").arg(reply.Code)
                        : text);
}

// Checked before anything is written, so a refused argument leaves the control connection
// untouched.
void FtpClient::CheckArgument(const QString &verb, const QString &argument) const {
    if (!IsSafeArgument(argument))
        Fail(QStringLiteral("%1 not sent: its argument holds a line break or NUL character")
                 .arg(verb));
}

// m_features is filled from FEAT during Connect, so the encoding can change after login, and
// CloseControl resets it for the next session.
QByteArray FtpClient::Encode(const QString &text) const {
    return m_features.Utf8 ? text.toUtf8() : text.toLatin1();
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

// Blocks until the whole line has left the socket. A single deadline covers every partial write,
// and a connection that closes mid-send is reported as such rather than as a timeout.
void FtpClient::SendLine(const QString &line) {
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState)
        Fail(QStringLiteral("Not connected to the FTP server"));
    m_control->write(Encode(line) + "\r\n");
    const QDeadlineTimer deadline(m_timeouts.ReplyMs);
    while (m_control->bytesToWrite() > 0) {
        if (!m_control->waitForBytesWritten(int(deadline.remainingTime())) && deadline.hasExpired())
            Fail(QStringLiteral("The command could not be sent within %1")
                     .arg(LimitText(m_timeouts.ReplyMs)));
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
    }
}

// m_replies keeps unused bytes between calls, so a second reply that arrived with the first is
// still there for the next call. Returns false only when more bytes are needed.
bool FtpClient::TryTakeReply(FtpReply &reply) {
    m_replies.Append(m_control->readAll());
    switch (m_replies.Take(m_features.Utf8, reply)) {
    case ReplyScan::Complete:
        return true;
    case ReplyScan::Malformed:
        Fail(QStringLiteral("The server sent a line that is not an FTP reply: %1")
                 .arg(reply.Lines.value(0)));
    case ReplyScan::TooLong:
        Fail(QStringLiteral("The server's reply is longer than 1 MiB"));
    case ReplyScan::Incomplete:
        break;
    }
    return false;
}

// 1xx replies are skipped until a final one arrives. The loop waits only when nothing was taken,
// so when "150 ...\r\n226 ...\r\n" arrive in one read, the 150 is dropped and the 226 is returned
// without a wait.
FtpReply FtpClient::ReadFinalReply(const QDeadlineTimer &deadline) {
    // Each preliminary reply must not restart the limit: a server that
    // sends "120" forever would hold the window forever.
    // Nor may a flood of them keep the limit from being looked at.
    bool preliminary = false;
    FtpReply reply;
    for (;;) {
        const bool taken = TryTakeReply(reply);
        if (taken && !reply.IsPreliminary())
            return reply;
        preliminary = preliminary || taken;
        // Closure is checked only when nothing was taken, so a final reply sent just before the
        // server hung up is still returned.
        if (!taken && m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail((preliminary ? QStringLiteral("The server sent no final reply within %1")
                              : QStringLiteral("The server did not answer within %1"))
                     .arg(LimitText(m_timeouts.ReplyMs)));
        if (!taken)
            m_control->waitForReadyRead(int(deadline.remainingTime()));
    }
}

FtpReply FtpClient::Command(const QString &verb) {
    SendCommand(verb);
    return ReadFinalReply(QDeadlineTimer(m_timeouts.ReplyMs));
}

FtpReply FtpClient::Command(const QString &verb, const QString &argument) {
    SendCommand(verb, argument);
    return ReadFinalReply(QDeadlineTimer(m_timeouts.ReplyMs));
}

// Clearing m_loggedIn makes Connected false, and clearing the buffer keeps stale reply bytes away
// from the next session.
void FtpClient::CloseControl() noexcept {
    if (m_control) {
        m_control->abort();
        m_control.reset();
    }
    m_replies.Clear();
    m_features = FtpFeatures();
    m_loggedIn = false;
}

// Writes QUIT directly, waits up to QuitReplyMs for it to leave and for any answer, and ignores
// what the answer says.
void FtpClient::Disconnect() noexcept {
    try {
        if (m_control && m_control->state() == QAbstractSocket::ConnectedState) {
            const QDeadlineTimer deadline(m_timeouts.QuitReplyMs);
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

// Each attempt starts from a closed session, so a failed Connect never leaves the previous login
// usable.
void FtpClient::Connect() {
    CloseControl();
    if (m_port < 1 || m_port > 65535)
        Fail(QStringLiteral("'%1' is not a valid port number").arg(m_port));

    QHostAddress address;
    // Only IPv4 is accepted because the PORT argument carries an IPv4 address, so a host name or
    // an IPv6 literal goes through the lookup.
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

    m_control = std::make_unique<QTcpSocket>();
    m_control->connectToHost(address, quint16(m_port));
    if (!m_control->waitForConnected(m_timeouts.ConnectMs)) {
        const QString text = m_control->error() == QAbstractSocket::SocketTimeoutError
                                 ? QStringLiteral("No connection to %1:%2 within %3")
                                       .arg(m_host)
                                       .arg(m_port)
                                       .arg(LimitText(m_timeouts.ConnectMs))
                                 : QStringLiteral("Cannot connect to %1:%2: %3")
                                       .arg(m_host)
                                       .arg(m_port)
                                       .arg(m_control->errorString());
        // The socket is dropped before throwing, so Connected stays false after a failed connect.
        CloseControl();
        Fail(text);
    }

    try {
        // A greeting such as "421" that is not a success ends the attempt here.
        FinalReply(QDeadlineTimer(m_timeouts.ReplyMs)); // the greeting

        FtpReply reply = Command(QStringLiteral("USER"), m_userName);
        // A 230 straight after USER skips PASS, and any other code falls through to the success
        // check below.
        if (reply.Code == 331)
            reply = Command(QStringLiteral("PASS"), m_password);
        if (!reply.IsSuccess())
            FailReply(reply);

        // The FEAT reply is handed over whatever its code; what it yields decides the encoding and
        // the listing format for all later commands.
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

// Port 0 lets the system choose a free port, which PORT then announces. The caller must keep the
// listener alive until the server has connected.
std::unique_ptr<QTcpServer> FtpClient::OpenDataListener() {
    if (!Connected())
        Fail(QStringLiteral("Not connected to the FTP server"));
    // The server connects back to the address it already reaches us on.
    const QHostAddress local = m_control->localAddress();
    auto listener = std::make_unique<QTcpServer>();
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

// Polls the listener in DataPollSliceMs slices and looks at the control connection between them,
// because a server that refuses the transfer answers there and never connects. Without this the
// client would sit out the whole DataConnectionMs. Connections from other addresses are aborted,
// and their addresses are collected for the error text.
std::unique_ptr<QTcpSocket> FtpClient::AwaitDataConnection(QTcpServer &listener) {
    const QDeadlineTimer deadline(m_timeouts.DataConnectionMs);
    QStringList refused;
    for (;;) {
        if (listener.hasPendingConnections() || listener.waitForNewConnection(int(qMin<qint64>(
                                                    DataPollSliceMs, deadline.remainingTime())))) {
            std::unique_ptr<QTcpSocket> data(listener.nextPendingConnection());
            // The pending socket belongs to the listener until it is detached here; the unique_ptr
            // becomes its only owner.
            data->setParent(nullptr);
            // Anyone may knock on the announced port; only the server gets the file.
            if (data->peerAddress() == m_control->peerAddress())
                return data;
            const QString from = data->peerAddress().toString();
            if (!refused.contains(from))
                refused << from;
            data->abort();
        }
        // A server that refuses the transfer answers instead of connecting; a
        // preliminary "150" only says the connection is on its way.
        m_control->waitForReadyRead(0);
        FtpReply reply;
        // Even a success reply is a failure here, because no data connection was made.
        if (TryTakeReply(reply) && !reply.IsPreliminary()) {
            if (reply.IsSuccess())
                Fail(QStringLiteral("The server ended the transfer without opening a data "
                                    "connection"));
            FailReply(reply);
        }
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail(NoDataConnectionText(m_timeouts.DataConnectionMs,
                                      m_control->peerAddress().toString(), refused));
    }
}

// The listing ends when the server closes the data connection. Each read asks for at most one byte
// beyond the limit, so at 16 MiB collected the next read asks for exactly 1 byte, and getting it
// is enough to fail.
QByteArray FtpClient::ReadListing(QTcpSocket &data) {
    // One limit for the whole listing: a server dripping a byte at a time
    // must not restart it with every byte.
    const QDeadlineTimer deadline(m_timeouts.ReplyMs);
    QByteArray bytes;
    for (;;) {
        bytes += data.read(MaxListingBytes + 1 - bytes.size());
        if (bytes.size() > MaxListingBytes)
            Fail(QStringLiteral("The folder listing is larger than 16 MiB"));
        if (data.state() != QAbstractSocket::ConnectedState && data.bytesAvailable() == 0)
            return bytes;
        if (deadline.hasExpired())
            Fail(QStringLiteral("The server did not send the whole listing within %1")
                     .arg(LimitText(m_timeouts.ReplyMs)));
        if (data.bytesAvailable() == 0)
            data.waitForReadyRead(int(deadline.remainingTime()));
    }
}

void FtpClient::FinalReply(const QDeadlineTimer &deadline) {
    const FtpReply reply = ReadFinalReply(deadline);
    if (!reply.IsSuccess())
        FailReply(reply);
}

// The listener, and with it PORT, must come before the command. SendCommand is used instead of
// Command because the final reply follows the transfer and is read only after the data.
FtpListing FtpClient::List() {
    const auto listener = OpenDataListener();
    FtpListing listing;
    listing.Format = m_features.MachineListing ? ListingFormat::Mlsd : ListingFormat::List;
    listing.Utf8 = m_features.Utf8;
    SendCommand(listing.Format == ListingFormat::Mlsd ? QStringLiteral("MLSD")
                                                      : QStringLiteral("LIST"));
    const auto data = AwaitDataConnection(*listener);
    listing.Bytes = ReadListing(*data);
    FinalReply(QDeadlineTimer(m_timeouts.ReplyMs));
    return listing;
}

// The name is checked before the listener is opened, so no PORT is sent for a command that will
// never go out.
void FtpClient::Store(const QString &remoteName, const QByteArray &data) {
    if (remoteName.isEmpty())
        Fail(QStringLiteral("The destination filename can not be empty"));
    CheckArgument(QStringLiteral("STOR"), remoteName);

    const auto listener = OpenDataListener();
    SendCommand(QStringLiteral("STOR"), remoteName);
    const auto channel = AwaitDataConnection(*listener);
    channel->write(data);
    const QDeadlineTimer deadline(m_timeouts.ReplyMs);
    while (channel->bytesToWrite() > 0 && channel->state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired())
        channel->waitForBytesWritten(int(deadline.remainingTime()));
    // Both the outcome and the error text are taken before abort, which throws away any unwritten
    // data.
    const bool sent = channel->bytesToWrite() == 0;
    const QString sendError = deadline.hasExpired()
                                  ? QStringLiteral("The file could not be sent within %1")
                                        .arg(LimitText(m_timeouts.ReplyMs))
                                  : channel->errorString();
    // Closing the data connection marks the end of the file for the server.
    channel->abort();
    // A server that refused the file says why on the control connection.
    FinalReply(QDeadlineTimer(m_timeouts.ReplyMs));
    if (!sent)
        Fail(QStringLiteral("Sending the file failed: %1").arg(sendError));
}
