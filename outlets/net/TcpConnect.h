#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>

#include <atomic>

class QAbstractSocket;

// How a connection attempt ended.
struct TcpConnectResult {
    enum class Kind {
        Connected, // the socket holds the connection, in ConnectedState
        Failed,    // refused, unreachable, no address, ...: `error` says which
        TimedOut,  // no answer before the deadline
        Stopped,   // the stop flag was raised
    };
    Kind kind = Kind::Failed;
    QString error; // the system's reason in Qt's words, for Failed

    bool Ok() const { return kind == Kind::Connected; }
};

// Connects `socket` (unconnected, of any QAbstractSocket kind, QSslSocket
// included) to `address`:`port` by `deadline`. Unlike Qt's waitForConnected,
// the attempt watches `stop` while it waits, so another thread can end it at
// once: Qt hands out a socket's descriptor only once it is connected, so a
// stop could not reach an attempt that a black-holed host never answers.
// The bytes on the wire are those of Qt's own connect.
TcpConnectResult ConnectTcp(QAbstractSocket &socket, const QHostAddress &address, quint16 port,
                            const QDeadlineTimer &deadline, const std::atomic<bool> &stop);

// The same for a host name: an address literal as it is, a name looked up
// (that lookup is the system's and ends by its own limits) and each address
// tried in turn, as Qt's connectToHost does. `error` reads "Host not found"
// when the name has no address.
TcpConnectResult ConnectTcp(QAbstractSocket &socket, const QString &host, quint16 port,
                            const QDeadlineTimer &deadline, const std::atomic<bool> &stop);
