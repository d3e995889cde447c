#include "FtpClient.h"

#include "FtpListing.h"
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

// A reply larger than this is not an FTP reply; stop before memory runs out.
constexpr qsizetype MaxReplyBytes = 1 << 20;

QString LimitText(int ms) {
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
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

void FtpClient::Fail(const QString &text) const {
    // Some servers echo the rejected command line in their reply; the password
    // must not reach the message area that way.
    throw OravineError(MaskPassword(text, m_password));
}

void FtpClient::FailReply(const FtpReply &reply) const {
    const QString text = reply.Text().trimmed();
    Fail(text.isEmpty() ? QStringLiteral("The server refused with reply %1").arg(reply.Code)
                        : text);
}

void FtpClient::CheckArgument(const QString &verb, const QString &argument) const {
    if (!IsSafeArgument(argument))
        Fail(QStringLiteral("%1 not sent: its argument holds a line break or NUL character")
                 .arg(verb));
}

QByteArray FtpClient::Encode(const QString &text) const {
    return m_features.Utf8 ? text.toUtf8() : text.toLatin1();
}

void FtpClient::SendCommand(const QString &verb, const QString &argument) {
    CheckArgument(verb, argument);
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState)
        Fail(QStringLiteral("Not connected to the FTP server"));
    const QString line = argument.isEmpty() ? verb : verb + QLatin1Char(' ') + argument;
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

bool FtpClient::TryTakeReply(FtpReply &reply) {
    m_buffer += m_control->readAll();
    switch (TakeReply(m_buffer, m_features.Utf8, reply)) {
    case ReplyScan::Complete:
        return true;
    case ReplyScan::Malformed:
        Fail(QStringLiteral("The server sent a line that is not an FTP reply: %1")
                 .arg(reply.Lines.value(0)));
    case ReplyScan::Incomplete:
        break;
    }
    if (m_buffer.size() > MaxReplyBytes)
        Fail(QStringLiteral("The server's reply is too long"));
    return false;
}

FtpReply FtpClient::ReadReply() {
    const QDeadlineTimer deadline(m_timeouts.ReplyMs);
    FtpReply reply;
    for (;;) {
        if (TryTakeReply(reply))
            return reply;
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail(QStringLiteral("The server did not answer within %1")
                     .arg(LimitText(m_timeouts.ReplyMs)));
        m_control->waitForReadyRead(int(deadline.remainingTime()));
    }
}

FtpReply FtpClient::Command(const QString &verb, const QString &argument) {
    SendCommand(verb, argument);
    return ReadReply();
}

void FtpClient::CloseControl() noexcept {
    if (m_control) {
        m_control->abort();
        m_control.reset();
    }
    m_buffer.clear();
    m_features = FtpFeatures();
    m_loggedIn = false;
}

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

void FtpClient::Connect() {
    CloseControl();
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
        CloseControl();
        Fail(text);
    }

    try {
        FinalReply(); // the greeting

        FtpReply reply = Command(QStringLiteral("USER"), m_userName);
        if (reply.Code == 331)
            reply = Command(QStringLiteral("PASS"), m_password);
        if (!reply.IsSuccess())
            FailReply(reply);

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

std::unique_ptr<QTcpSocket> FtpClient::AwaitDataConnection(QTcpServer &listener) {
    const QDeadlineTimer deadline(m_timeouts.DataConnectionMs);
    for (;;) {
        if (listener.hasPendingConnections() || listener.waitForNewConnection(int(qMin<qint64>(
                                                    DataPollSliceMs, deadline.remainingTime())))) {
            std::unique_ptr<QTcpSocket> data(listener.nextPendingConnection());
            data->setParent(nullptr);
            // Anyone may knock on the announced port; only the server gets the file.
            if (data->peerAddress() == m_control->peerAddress())
                return data;
            data->abort();
        }
        // A server that refuses the transfer answers instead of connecting; a
        // preliminary "150" only says the connection is on its way.
        m_control->waitForReadyRead(0);
        FtpReply reply;
        if (TryTakeReply(reply) && !reply.IsPreliminary()) {
            if (reply.IsSuccess())
                Fail(QStringLiteral("The server ended the transfer without opening a data "
                                    "connection"));
            FailReply(reply);
        }
        if (m_control->state() != QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server closed the connection"));
        if (deadline.hasExpired())
            Fail(QStringLiteral("The server did not open the data connection within %1")
                     .arg(LimitText(m_timeouts.DataConnectionMs)));
    }
}

QByteArray FtpClient::ReadAllData(QTcpSocket &data) {
    QByteArray bytes;
    for (;;) {
        bytes += data.readAll();
        if (data.state() != QAbstractSocket::ConnectedState)
            break;
        if (!data.waitForReadyRead(m_timeouts.ReplyMs) &&
            data.state() == QAbstractSocket::ConnectedState)
            Fail(QStringLiteral("The server sent no data within %1")
                     .arg(LimitText(m_timeouts.ReplyMs)));
    }
    return bytes + data.readAll();
}

void FtpClient::FinalReply() {
    FtpReply reply = ReadReply();
    while (reply.IsPreliminary())
        reply = ReadReply();
    if (!reply.IsSuccess())
        FailReply(reply);
}

QStringList FtpClient::List() {
    const auto listener = OpenDataListener();
    SendCommand(m_features.MachineListing ? QStringLiteral("MLSD") : QStringLiteral("LIST"));
    const auto data = AwaitDataConnection(*listener);
    const QByteArray bytes = ReadAllData(*data);
    FinalReply();
    const QString text = m_features.Utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    return m_features.MachineListing ? MlsdNames(text) : ListNames(text);
}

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
    const bool sent = channel->bytesToWrite() == 0;
    const QString sendError = deadline.hasExpired()
                                  ? QStringLiteral("The file could not be sent within %1")
                                        .arg(LimitText(m_timeouts.ReplyMs))
                                  : channel->errorString();
    // Closing the data connection marks the end of the file for the server.
    channel->abort();
    // A server that refused the file says why on the control connection.
    FinalReply();
    if (!sent)
        Fail(QStringLiteral("Sending the file failed: %1").arg(sendError));
}
