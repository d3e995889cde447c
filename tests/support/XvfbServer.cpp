#include "XvfbServer.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

XvfbServer::XvfbServer() {
    // Xvfb writes the display number it took to the descriptor given with
    // -displayfd once it accepts clients: no guessed number, no race with
    // another server. Only the write end goes to the child.
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe for Xvfb");
        return;
    }
    ::fcntl(ends[1], F_SETFD, 0);
    // -noreset: by default the server resets when its last client leaves,
    // and a program connecting during that reset is refused.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(ends[1]),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                             QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x800x24")});
    ::close(ends[1]);
    if (!m_process.waitForStarted(10000)) {
        ::close(ends[0]);
        m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        return;
    }
    QByteArray number;
    const QDeadlineTimer deadline(20000);
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd readable{ends[0], POLLIN, 0};
        if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
            continue;
        char bytes[16];
        const ssize_t got = ::read(ends[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // it ended without a display
        number.append(bytes, got);
    }
    ::close(ends[0]);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok || display < 0) {
        m_error = QStringLiteral("Xvfb gave no display number");
        return;
    }
    m_display = QStringLiteral(":") + QString::number(display);
}

XvfbServer::~XvfbServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}
