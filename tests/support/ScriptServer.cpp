/*
 * Starts a Python server script, reads the port it prints as its first line on stdout, and later
 * reads back the command lines it appends to a log in a private temporary folder. The log is made
 * empty before the start, so Commands can read it at once.
 */
#include "ScriptServer.h"

#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

ScriptServer::ScriptServer(const QString &script, QStringList arguments) {
    m_logPath = m_work.filePath(QStringLiteral("commands.log"));
    QFile(m_logPath).open(QIODevice::WriteOnly);
    arguments.prepend(testpaths::SourceDir() + QStringLiteral("/tests/support/") + script);
    arguments << QStringLiteral("--log") << m_logPath;

    // The script's stderr passes to the test's own, so its errors show in the test output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    const QDeadlineTimer deadline(20000);
    // Waits up to 20 s for a whole line, stopping early when the script exits.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    bool ok = false;
    const int port = QString::fromLatin1(m_process.readLine()).trimmed().toInt(&ok);
    // No line, or no number in range, leaves m_port 0, so IsRunning stays false.
    if (!ok || port <= 0 || port > 65535) {
        m_error = script + QStringLiteral(" printed no port");
        return;
    }
    m_port = quint16(port);
}

ScriptServer::~ScriptServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList ScriptServer::Commands(int atLeast) const {
    const QDeadlineTimer deadline(5000);
    for (;;) {
        QFile file(m_logPath);
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() >= atLeast || deadline.hasExpired())
            return lines;
        QThread::msleep(10);
    }
}

void ScriptServer::ClearCommands() {
    QFile(m_logPath).resize(0);
}
