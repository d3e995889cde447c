/*
 * Starts socat as a TLS listener that forwards each accepted connection to the backend port, then
 * probes until it accepts; the port is stored only then, so IsRunning means ready, and the
 * destructor stops socat.
 */
#include "TlsFront.h"

#include "LoopbackPort.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

TlsFront::TlsFront(const QString &certificatePath, const QString &keyPath, quint16 backendPort) {
    // Picked here so that the probes below know where to connect.
    const quint16 port = FreeLoopbackPort();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The kernel sends socat SIGKILL when its parent dies, so a crashed test leaves no listener
    // behind.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(
        QStringLiteral("socat"),
        {QStringLiteral("OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,cert=%2,key=%3,verify=0")
             .arg(port)
             .arg(certificatePath, keyPath),
         QStringLiteral("TCP:127.0.0.1:%1").arg(backendPort)});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("socat did not start: ") + m_process.errorString();
        return;
    }
    // Listening once a plain connection is accepted (and dropped again).
    const QDeadlineTimer deadline(10000);
    // Ends early if socat exits, as when it cannot bind the port; its output then becomes the
    // error.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(1000)) {
            // Only TCP is checked, with no TLS handshake; abort drops the connection at once.
            probe.abort();
            m_port = port;
            return;
        }
        QThread::msleep(20);
    }
    m_error =
        QStringLiteral("socat did not listen: ") + QString::fromLocal8Bit(m_process.readAll());
}

TlsFront::~TlsFront() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // SIGTERM first, then SIGKILL if socat is still running after 5 s.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}
