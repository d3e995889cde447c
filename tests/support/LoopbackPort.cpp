/*
 * Finds a loopback port by letting the system pick one for a listener that closes on return.
 */
#include "LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

quint16 FreeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
