#include "VsftpdServer.h"

#include "LoopbackPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// vsftpd binds the passive port it offers anew for each transfer, picking
// one at random from its range and trying another when that one is taken.
constexpr int PassivePorts = 32;

// A port taken between our look and vsftpd's bind makes it exit at once;
// another port is tried.
constexpr int StartAttempts = 3;

} // namespace

VsftpdServer::VsftpdServer(VsftpdOptions options) {
    if (!m_work.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_work.errorString();
        return;
    }
    // vsftpd refuses to chroot into a root it may write to; the folder the
    // client stores into lies below it. Every anonymous session runs as the
    // package's "ftp" account, so that folder is open to all.
    QDir work(m_work.path());
    if (!work.mkpath(QStringLiteral("root/upload")) || !work.mkpath(QStringLiteral("empty")) ||
        !QFile::setPermissions(work.filePath(QStringLiteral("root")),
                               QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther) ||
        !QFile::setPermissions(UploadPath(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)) {
        m_error = QStringLiteral("cannot make the server's folders in ") + m_work.path();
        return;
    }
    for (int attempt = 0; attempt < StartAttempts && !Start(options); ++attempt) {
    }
}

VsftpdServer::~VsftpdServer() {
    if (m_process.state() != QProcess::NotRunning) {
        // The sessions vsftpd forked share its process group.
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
}

QString VsftpdServer::UploadPath() const {
    return m_work.filePath(QStringLiteral("root/upload"));
}

QString VsftpdServer::PathOf(const QString &relative) const {
    return UploadPath() + QLatin1Char('/') + relative;
}

QString VsftpdServer::WriteConfiguration(const VsftpdOptions &options, quint16 port) const {
    const quint16 passive = FreeLoopbackPort();
    QStringList lines{
        QStringLiteral("listen=YES"),
        QStringLiteral("listen_ipv6=NO"),
        QStringLiteral("listen_address=127.0.0.1"),
        QStringLiteral("listen_port=%1").arg(port),
        QStringLiteral("background=NO"),
        QStringLiteral("seccomp_sandbox=NO"),
        // The unprivileged helper needs no home; the anonymous sessions
        // change into their account's home first, which "ftp" has.
        QStringLiteral("nopriv_user=nobody"),
        QStringLiteral("ftp_username=ftp"),
        QStringLiteral("secure_chroot_dir=") + m_work.filePath(QStringLiteral("empty")),
        QStringLiteral("anonymous_enable=YES"),
        QStringLiteral("local_enable=NO"),
        QStringLiteral("anon_root=") + m_work.filePath(QStringLiteral("root")),
        QStringLiteral("write_enable=YES"),
        QStringLiteral("anon_upload_enable=YES"),
        QStringLiteral("anon_mkdir_write_enable=YES"),
        QStringLiteral("anon_other_write_enable=YES"),
        QStringLiteral("anon_umask=022"),
        QStringLiteral("chown_uploads=NO"),
        QStringLiteral("connect_from_port_20=NO"),
        QStringLiteral("pasv_enable=YES"),
        QStringLiteral("pasv_address=127.0.0.1"),
        QStringLiteral("pasv_min_port=%1").arg(passive),
        QStringLiteral("pasv_max_port=%1").arg(qMin(int(passive) + PassivePorts - 1, 65535)),
        QStringLiteral("xferlog_enable=YES"),
        QStringLiteral("xferlog_std_format=NO"),
        QStringLiteral("log_ftp_protocol=YES"),
        QStringLiteral("vsftpd_log_file=") + m_work.filePath(QStringLiteral("vsftpd.log")),
    };
    if (options.tlsCertificate.isEmpty()) {
        lines << QStringLiteral("ssl_enable=NO");
    } else {
        lines << QStringLiteral("ssl_enable=YES") << QStringLiteral("allow_anon_ssl=YES")
              << QStringLiteral("force_anon_logins_ssl=YES")
              << QStringLiteral("force_anon_data_ssl=YES")
              << QStringLiteral("require_ssl_reuse=YES")
              << QStringLiteral("rsa_cert_file=") + options.tlsCertificate
              << QStringLiteral("rsa_private_key_file=") + options.tlsKey
              << QStringLiteral("debug_ssl=YES");
    }
    const QString path = m_work.filePath(QStringLiteral("vsftpd.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

bool VsftpdServer::Start(const VsftpdOptions &options) {
    const quint16 port = FreeLoopbackPort();
    const QString configuration = WriteConfiguration(options, port);
    if (port == 0 || configuration.isEmpty()) {
        m_error = QStringLiteral("no free port or no configuration file");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, so that its sessions go with it; and the
    // kernel ends it should the test process die first.
    m_process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_process.start(QStringLiteral("/usr/sbin/vsftpd"), {configuration});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("vsftpd did not start: ") + m_process.errorString();
        return false;
    }
    // Listening once it greets a connection.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(1000)) {
            while (!probe.canReadLine() && probe.waitForReadyRead(1000)) {
            }
            if (probe.readLine().startsWith("220 ")) {
                probe.abort();
                m_port = port;
                return true;
            }
        }
        QThread::msleep(20);
    }
    m_error =
        QStringLiteral("vsftpd did not listen: ") + QString::fromLocal8Bit(m_process.readAll());
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    return false;
}

QStringList VsftpdServer::Commands(int atLeast) const {
    static const QRegularExpression command(
        QStringLiteral("FTP command: Client \"[^\"]*\", \"(.*)\"$"));
    const QDeadlineTimer deadline(5000);
    for (;;) {
        QStringList lines;
        for (const QString &line : Log().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = command.match(line);
            if (match.hasMatch())
                lines << match.captured(1);
        }
        if (lines.size() >= atLeast || deadline.hasExpired())
            return lines;
        QThread::msleep(10);
    }
}

QString VsftpdServer::Log() const {
    QFile file(m_work.filePath(QStringLiteral("vsftpd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
