#include "FtpServer.h"

#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

FtpServer::FtpServer(FtpServerOptions options)
    : m_options(std::move(options)) {
    m_logPath = m_work.filePath(QStringLiteral("commands.log"));
    QFile(m_logPath).open(QIODevice::WriteOnly);

    QStringList arguments{testpaths::SourceDir() + QStringLiteral("/tests/support/ftp_server.py"),
                          QStringLiteral("--root"),
                          m_root.path(),
                          QStringLiteral("--user"),
                          m_options.User,
                          QStringLiteral("--password"),
                          m_options.Password,
                          QStringLiteral("--log"),
                          m_logPath};
    if (m_options.NoMlsd)
        arguments << QStringLiteral("--no-mlsd");
    if (m_options.EchoPass)
        arguments << QStringLiteral("--echo-pass");
    if (m_options.NoData)
        arguments << QStringLiteral("--no-data");
    if (m_options.Silent)
        arguments << QStringLiteral("--silent");
    if (m_options.Port != 0)
        arguments << QStringLiteral("--port=%1").arg(m_options.Port);

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    // The script prints its port once it listens.
    const QDeadlineTimer deadline(20000);
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    bool ok = false;
    const int port = QString::fromLatin1(m_process.readLine()).trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
        m_error = QStringLiteral("ftp_server.py printed no port");
        return;
    }
    m_port = quint16(port);
}

FtpServer::~FtpServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString FtpServer::PathOf(const QString &relative) const {
    return m_root.filePath(relative);
}

QStringList FtpServer::Commands(int atLeast) const {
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

void FtpServer::ClearCommands() {
    QFile(m_logPath).resize(0);
}
