/*
 * Makes a TCP connection on a nonblocking socket of its own so that a stop flag can end the wait,
 * then gives the connected descriptor to a Qt socket. The address overload builds the sockaddr and
 * polls the pending connect in slices of at most StopPollMs. It checks SO_ERROR for the outcome.
 * Descriptor owns the file descriptor until Qt takes it, so every early return closes it. The
 * host-name overload resolves the name and tries each address in turn with the same deadline and
 * stop flag.
 */
#include "TcpConnect.h"

#include <QAbstractSocket>
#include <QHostInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often a waiting attempt looks at the stop flag: a stop ends it within
// this, and a connect that waits costs a dozen wake-ups a second.
constexpr int StopPollMs = 50;

// The reasons in the words Qt's own connect uses, so that messages read as
// they always have.
QString ErrorText(int error) {
    // For errors not named here, the C library's text is used, read as local 8-bit.
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("Connection refused");
    case EHOSTUNREACH:
        return QStringLiteral("Host unreachable");
    case ENETUNREACH:
        return QStringLiteral("Network unreachable");
    case ETIMEDOUT:
        return QStringLiteral("Connection timed out");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case EADDRNOTAVAIL:
        return QStringLiteral("The address is not available");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

TcpConnectResult Failed(int error) {
    return {TcpConnectResult::Kind::Failed, ErrorText(error)};
}

// Closes the descriptor unless it was handed on.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }
    // Returns the descriptor and leaves -1 behind, so the destructor no longer closes it.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

TcpConnectResult ConnectTcp(QAbstractSocket &socket, const QHostAddress &address, quint16 port,
                            const QDeadlineTimer &deadline, const std::atomic<bool> &stop) {
    // A stop raised before the call makes no socket at all.
    if (stop)
        return {TcpConnectResult::Kind::Stopped, {}};
    sockaddr_storage peer{};
    socklen_t peerSize = 0;
    bool ok = false;
    // toIPv4Address sets ok only for a real IPv4 address. IPv6 is always accepted. Any other
    // protocol leaves ok false and fails with "The address is not available".
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto &in = reinterpret_cast<sockaddr_in &>(peer);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(address.toIPv4Address(&ok));
        peerSize = sizeof in;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(peer);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(in6.sin6_addr.s6_addr, bytes.c, sizeof bytes.c);
        // A scope that is not a number, such as an interface name, turns to 0 through toUInt.
        in6.sin6_scope_id = address.scopeId().toUInt();
        peerSize = sizeof in6;
        ok = true;
    }
    if (!ok)
        return {TcpConnectResult::Kind::Failed, QStringLiteral("The address is not available")};

    // With SOCK_NONBLOCK, connect returns at once: either connected, or EINPROGRESS while the
    // handshake goes on.
    Descriptor fd(::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return Failed(errno);
    // An immediate success, as loopback may give, skips the poll loop and the SO_ERROR check.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&peer), peerSize) != 0) {
        if (errno != EINPROGRESS)
            return Failed(errno);
        for (;;) {
            if (stop)
                return {TcpConnectResult::Kind::Stopped, {}};
            if (deadline.hasExpired())
                return {TcpConnectResult::Kind::TimedOut, {}};
            // Each poll waits for the remaining time, capped at StopPollMs. With 120 ms left, the
            // slices are 50, 50 and 20 ms, and the stop flag is checked before each one.
            const int sliceMs = int(std::clamp<qint64>(deadline.remainingTime(), 0, StopPollMs));
            pollfd watched{fd.Get(), POLLOUT, 0};
            const int ready = ::poll(&watched, 1, sliceMs);
            // An EINTR counts as "not ready yet" and the loop goes round again.
            if (ready < 0 && errno != EINTR)
                return Failed(errno);
            if (ready > 0)
                break;
        }
        // Becoming writable only means the attempt ended. SO_ERROR says whether it connected (0)
        // or why it failed.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return Failed(errno);
        if (error != 0)
            return Failed(error);
    }
    // Qt takes the descriptor over from here, and with it the closing.
    if (!socket.setSocketDescriptor(fd.Get(), QAbstractSocket::ConnectedState))
        return {TcpConnectResult::Kind::Failed, socket.errorString()};
    // Released only after Qt accepted the descriptor. If setSocketDescriptor fails, Descriptor
    // still closes it.
    fd.Release();
    return {TcpConnectResult::Kind::Connected, {}};
}

TcpConnectResult ConnectTcp(QAbstractSocket &socket, const QString &host, quint16 port,
                            const QDeadlineTimer &deadline, const std::atomic<bool> &stop) {
    // An address literal skips the name lookup.
    if (const QHostAddress literal(host); !literal.isNull())
        return ConnectTcp(socket, literal, port, deadline, stop);
    const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
    if (addresses.isEmpty())
        return {TcpConnectResult::Kind::Failed, QStringLiteral("Host not found")};
    TcpConnectResult result;
    // TimedOut and Stopped end the loop because the deadline and the stop flag are shared by all
    // addresses. After a Failed, the next address gets whatever time is left. If every address
    // fails, the last one's error is returned.
    for (const QHostAddress &address : addresses) {
        result = ConnectTcp(socket, address, port, deadline, stop);
        // The next address only after this one failed for itself.
        if (result.kind != TcpConnectResult::Kind::Failed)
            break;
    }
    return result;
}
