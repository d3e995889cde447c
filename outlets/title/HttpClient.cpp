#include "HttpClient.h"

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "TcpConnect.h"
#include "TlsPin.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Kind = HttpGetResult::Kind;

// Bytes taken from the socket at once; the body is dropped chunk by chunk.
constexpr qint64 ReadChunk = 64 * 1024;
// Qt's own socket buffer plus our head buffer stay below 1 MiB.
constexpr qint64 SocketBufferLimit = 1024 * 1024 - 2 * ResponseReader::MaxHeadBytes;

HttpGetResult Failure(QString text) {
    return {Kind::Failure, std::move(text), {}};
}

HttpGetResult Stopped() {
    return Failure(QStringLiteral("Stopped"));
}

QString TimedOutText(const char *phase, std::chrono::milliseconds limit) {
    const QString seconds = QString::number(static_cast<double>(limit.count()) / 1000.0);
    return QStringLiteral("%1 timed out after %2 second%3")
        .arg(QLatin1String(phase), seconds,
             limit.count() == 1000 ? QString() : QStringLiteral("s"));
}

int Remaining(const QDeadlineTimer &deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

enum class ReadStep { Data, Closed, Reset, TimedOut, Error };

enum class Readiness { Readable, Reset, NotYet };

// Waits until the socket has something to read. Qt reads a reset as an orderly
// close, and once it has read, the reset is gone; so we wait on the descriptor
// ourselves and look at what is there before Qt takes it. Bytes that arrived
// before the reset are still read first.
Readiness WaitReadable(const QTcpSocket &socket, int timeoutMs) {
    pollfd watched{static_cast<int>(socket.socketDescriptor()), POLLIN, 0};
    if (watched.fd < 0)
        return Readiness::Readable; // let Qt report what became of the socket
    const int ready = ::poll(&watched, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? Readiness::NotYet : Readiness::Readable;
    if (ready == 0)
        return Readiness::NotYet;
    char byte;
    if (::recv(watched.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == ECONNRESET)
        return Readiness::Reset;
    return Readiness::Readable;
}

// Which server a failed connection was meant for: Qt's texts name neither
// host nor port, and a station may have several servers.
QString ServerText(const QString &host, quint16 port) {
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral(" (server %1:%2)").arg(shownHost).arg(port);
}

QString ResetText() {
    return qt_error_string(ECONNRESET);
}

// Appends what the socket has (at most ReadChunk bytes), waiting for it until the deadline.
ReadStep WaitAndRead(QTcpSocket &socket, const QDeadlineTimer &deadline, QByteArray &into) {
    while (socket.bytesAvailable() == 0) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return ReadStep::Closed;
        if (deadline.hasExpired())
            return ReadStep::TimedOut;
        switch (WaitReadable(socket, Remaining(deadline))) {
        case Readiness::NotYet:
            continue;
        case Readiness::Reset:
            return ReadStep::Reset;
        case Readiness::Readable:
            break;
        }
        if (!socket.waitForReadyRead(0) && socket.bytesAvailable() == 0) {
            if (socket.error() == QAbstractSocket::RemoteHostClosedError ||
                socket.state() != QAbstractSocket::ConnectedState)
                return ReadStep::Closed;
            if (socket.error() != QAbstractSocket::SocketTimeoutError)
                return ReadStep::Error;
        }
    }
    into += socket.read(ReadChunk);
    return ReadStep::Data;
}

} // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit) {}

HttpClient::~HttpClient() {
    Disconnect();
}

void HttpClient::Disconnect() {
    // First, so that Qt's close is the connection's last and ends it as before.
    UnwatchConnection();
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_connected = {};
}

void HttpClient::Abort() noexcept {
    m_aborted = true;
    const std::lock_guard lock(m_abortLock);
    if (m_abortDescriptor >= 0)
        ::shutdown(m_abortDescriptor, SHUT_RDWR);
}

void HttpClient::WatchConnection() {
    UnwatchConnection();
    const qintptr descriptor = m_socket ? m_socket->socketDescriptor() : -1;
    const std::lock_guard lock(m_abortLock);
    if (descriptor >= 0)
        m_abortDescriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    // A stop that came while connecting ends the connection now.
    if (m_aborted && m_abortDescriptor >= 0)
        ::shutdown(m_abortDescriptor, SHUT_RDWR);
}

void HttpClient::UnwatchConnection() {
    const std::lock_guard lock(m_abortLock);
    if (m_abortDescriptor >= 0)
        ::close(m_abortDescriptor);
    m_abortDescriptor = -1;
}

HttpGetResult HttpClient::Get(const HttpEndpoint &endpoint, const QByteArray &pathAndQuery,
                              const QByteArray &authorization) {
    return Perform(endpoint, pathAndQuery,
                   [&](const QString &hostHeader, const QByteArray &cookie) {
                       return BuildGetRequest(pathAndQuery, hostHeader, authorization, cookie);
                   });
}

HttpGetResult HttpClient::Send(const HttpEndpoint &endpoint, const HttpMessage &message) {
    if (message.method != "GET" && message.method != "POST")
        return Failure(QStringLiteral("Method must be GET or POST"));
    if (!message.headerName.isEmpty() &&
        (!IsHeaderName(message.headerName) ||
         std::any_of(message.headerValue.begin(), message.headerValue.end(),
                     [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; })))
        return Failure(QStringLiteral("Header field is not one \"Name: value\" line"));
    if (!IsSafeHeaderToken(QString::fromLatin1(message.contentType).remove(u' ')))
        return Failure(QStringLiteral("Content type holds a control character"));
    return Perform(endpoint, message.target,
                   [&](const QString &hostHeader, const QByteArray &cookie) {
                       return BuildRequest(message, hostHeader, cookie);
                   });
}

HttpGetResult HttpClient::Perform(
    const HttpEndpoint &endpoint, const QByteArray &pathAndQuery,
    const std::function<QByteArray(const QString &hostHeader, const QByteArray &cookie)> &build) {
    const QString &host = endpoint.host;
    // Everything this request costs counts, reading the cookie store too.
    const QDeadlineTimer deadline(m_timeLimit);
    if (m_aborted)
        return Stopped();
    if (host.isEmpty())
        return Failure(QStringLiteral("Host field is empty"));
    // The host goes into the Host line as typed: nothing may break that line.
    if (!IsSafeHeaderToken(host))
        return Failure(QStringLiteral("Host field holds a space or control character"));
    const std::optional<quint16> port = ParsePortText(endpoint.portText, endpoint.tls ? 443 : 80);
    if (!port)
        return Failure(QStringLiteral("Port field is not a whole number from 1 to 65535"));
    const bool targetSafe =
        pathAndQuery.startsWith('/') && std::all_of(pathAndQuery.begin(), pathAndQuery.end(),
                                                    [](char c) { return c > 0x20 && c < 0x7F; });
    if (!targetSafe)
        return Failure(QStringLiteral("Request path holds a space or control character"));
    std::optional<TlsPin> pin;
    if (endpoint.tls) {
        pin = TlsPin::Parse(endpoint.pinnedSha256);
        if (!pin)
            return Failure(BadPinText(endpoint.pinnedSha256));
        // Never a quiet fall-back to plain HTTP.
        if (!QSslSocket::supportsSsl())
            return Failure(
                QStringLiteral("HTTPS is not available: Qt has no TLS library (OpenSSL 3)"));
    }

    QUrl cookieUrl;
    cookieUrl.setScheme(endpoint.tls ? QStringLiteral("https") : QStringLiteral("http"));
    cookieUrl.setHost(host);
    cookieUrl.setPort(*port);
    const qsizetype question = pathAndQuery.indexOf('?');
    cookieUrl.setPath(
        QString::fromLatin1(pathAndQuery.left(question < 0 ? pathAndQuery.size() : question)),
        QUrl::TolerantMode);

    const QByteArray request = build(HostHeaderValue(host, endpoint.portText, endpoint.tls),
                                     m_cookies.CookieLine(cookieUrl));
    bool reusing = ReuseOpenConnection(endpoint);
    while (true) {
        if (!reusing) {
            QString error;
            if (!Open(endpoint, *port, pin, deadline, error))
                return Failure(error);
        }
        bool stale = false;
        HttpGetResult result = Exchange(request, cookieUrl, deadline, stale);
        // What a shut-down connection looks like (closed, reset) is no answer of the server's.
        if (m_aborted && (result.kind == Kind::Failure || result.kind == Kind::ClosedEarly)) {
            Disconnect();
            return Stopped();
        }
        // A kept connection that the server dropped meanwhile says nothing about
        // this request: send it once more on a new connection.
        if (reusing && stale) {
            reusing = false;
            continue;
        }
        return result;
    }
}

bool HttpClient::ReuseOpenConnection(const HttpEndpoint &endpoint) {
    if (!m_socket)
        return false;
    if (!(endpoint == m_connected) || m_socket->state() != QAbstractSocket::ConnectedState) {
        Disconnect();
        return false;
    }
    // A connection closed by the server while idle, or holding bytes nobody
    // asked for, is not used again.
    if (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(0) ||
        m_socket->state() != QAbstractSocket::ConnectedState) {
        Disconnect();
        return false;
    }
    return true;
}

bool HttpClient::Open(const HttpEndpoint &endpoint, quint16 port, const std::optional<TlsPin> &pin,
                      const QDeadlineTimer &deadline, QString &error) {
    Disconnect();
    if (m_aborted) {
        error = QStringLiteral("Stopped");
        return false;
    }
    const QString &host = endpoint.host;
    QSslSocket *tls = nullptr;
    if (pin) {
        auto socket = std::make_unique<QSslSocket>();
        tls = socket.get();
        // The certificate is judged below, once the handshake is through.
        DeferCertificateCheck(*tls);
        m_socket = std::move(socket);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
    }
    m_socket->setReadBufferSize(SocketBufferLimit);
    const TcpConnectResult connected = ConnectTcp(*m_socket, host, port, deadline, m_aborted);
    if (!connected.Ok()) {
        error = connected.kind == TcpConnectResult::Kind::TimedOut
                    ? TimedOutText("Connect", m_timeLimit)
                    : connected.error;
        error += ServerText(host, port);
        Disconnect();
        if (m_aborted)
            error = QStringLiteral("Stopped");
        return false;
    }
    // Only now: the descriptor of the connection that was made.
    WatchConnection();
    if (tls) {
        // The certificate must name `host`, which the server hears in the
        // handshake too, as when Qt connects by name itself.
        tls->setPeerVerifyName(host);
        tls->startClientEncryption();
        if (!tls->waitForEncrypted(Remaining(deadline))) {
            error = tls->error() == QAbstractSocket::SocketTimeoutError
                        ? TimedOutText("TLS handshake", m_timeLimit)
                        : QStringLiteral("TLS handshake failed: ") + tls->errorString();
            error += ServerText(host, port);
            Disconnect();
            if (m_aborted)
                error = QStringLiteral("Stopped");
            return false;
        }
        const TlsVerdict verdict = CheckCertificate(*tls, *pin);
        if (!verdict.accepted) {
            error = verdict.error;
            Disconnect();
            return false;
        }
    }
    m_connected = endpoint;
    return true;
}

HttpGetResult HttpClient::Exchange(const QByteArray &request, const QUrl &cookieUrl,
                                   const QDeadlineTimer &deadline, bool &connectionWasStale) {
    QTcpSocket &socket = *m_socket;
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired()) {
            Disconnect();
            return Failure(TimedOutText("Write", m_timeLimit));
        }
        if (!socket.waitForBytesWritten(Remaining(deadline)) &&
            socket.error() != QAbstractSocket::SocketTimeoutError) {
            const QString error = socket.errorString();
            connectionWasStale = true;
            Disconnect();
            return Failure(error);
        }
    }

    // The head: interim 1xx responses are skipped, the final one decides.
    ResponseReader reader(BodyKeptBytes);
    QByteArray buffer;
    bool anyByte = false;
    bool surplus = false;
    while (!reader.HasHead()) {
        if (reader.CurrentState() == ResponseReader::State::Failed) {
            Disconnect();
            return Failure(reader.FailureKind() == ResponseReader::Fault::HeadTooLarge
                               ? QStringLiteral("HTTP response header is too large")
                               : QStringLiteral("Invalid HTTP response from server"));
        }
        buffer.clear();
        switch (WaitAndRead(socket, deadline, buffer)) {
        case ReadStep::Data:
            anyByte = true;
            surplus = reader.Feed(buffer) < buffer.size();
            break;
        case ReadStep::Closed:
            connectionWasStale = !anyByte;
            Disconnect();
            return {Kind::ClosedEarly, {}, {}};
        case ReadStep::Reset:
            // Unlike a close, a reset means the request failed. A kept connection
            // reset before answering at all is taken for stale, as with a close.
            connectionWasStale = !anyByte;
            Disconnect();
            return Failure(ResetText());
        case ReadStep::TimedOut:
            Disconnect();
            return Failure(TimedOutText("Read", m_timeLimit));
        case ReadStep::Error: {
            const QString error = socket.errorString();
            connectionWasStale = !anyByte;
            Disconnect();
            return Failure(error);
        }
        }
    }
    const ResponseHead &head = reader.Head();
    m_cookies.Store(head.Values("Set-Cookie"), cookieUrl);

    // Once the head is in, the status decides even if the body breaks off;
    // such a connection is just not kept.
    while (reader.CurrentState() == ResponseReader::State::Body) {
        buffer.clear();
        if (WaitAndRead(socket, deadline, buffer) != ReadStep::Data)
            break;
        surplus = reader.Feed(buffer) < buffer.size();
    }
    const bool keep = reader.CurrentState() == ResponseReader::State::Done && !surplus &&
                      KeepsConnectionOpen(head) &&
                      socket.state() == QAbstractSocket::ConnectedState;
    if (!keep)
        Disconnect();

    const Kind kind = head.status >= 200 && head.status < 300 ? Kind::Success : Kind::HttpStatus;
    return {kind, kind == Kind::Success ? QString() : QString::fromLatin1(head.statusLine),
            reader.Body()};
}
