/*
 * Runs a private sshd on a free loopback port for SFTP tests, with logins to a throw-away system
 * account. The constructor makes a host key, the account and its home in a temporary folder, then
 * tries up to StartAttempts times to start sshd until it greets a probe. A process-wide
 * AccountGuard deletes this program's accounts at exit and, at first use, those of earlier test
 * programs whose process is gone. The system tools run through Run, which feeds stdin and merges
 * stdout with stderr.
 */
#include "SshServer.h"

#include "LoopbackPort.h"
#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The accounts are named for the test program that made them, so that the
// next one can tell the leftovers of a crashed program from those in use.
const QString AccountPrefix = QStringLiteral("orvsftp");

// A port taken between our look and sshd's bind makes it exit at once;
// another port is tried.
constexpr int StartAttempts = 3;

// useradd and userdel of parallel test programs wait for each other's lock
// on /etc/passwd; they are tried again for this long.
constexpr int AccountLockMs = 20000;

// Waits 10 s for the start and 60 s for the end; output is collected even on failure so callers
// can report it, and success needs a normal exit with code 0.
bool Run(const QString &program, const QStringList &arguments, QString *output = nullptr,
         const QByteArray &input = QByteArray()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Tries `program` until it works or the passwd lock stays taken too long.
bool RunLocked(const QString &program, const QStringList &arguments, QString *output) {
    // Retries every 100 ms only while the tool's message mentions a lock; any other failure
    // returns at once, so callers must pass output.
    const QDeadlineTimer deadline(AccountLockMs);
    for (;;) {
        if (Run(program, arguments, output))
            return true;
        if (deadline.hasExpired() || !output->contains(QStringLiteral("lock")))
            return false;
        QThread::msleep(100);
    }
}

bool DeleteAccount(const QString &name) {
    // userdel refuses an account with processes; a session of a killed test
    // program may still run (or stand stopped by a test of a hung server).
    Run(QStringLiteral("/usr/bin/pkill"), {QStringLiteral("-KILL"), QStringLiteral("-u"), name});
    QString output;
    // The pkill result is ignored: it fails when no process of the account runs.
    return RunLocked(QStringLiteral("/usr/sbin/userdel"), {name}, &output);
}

// The accounts this program made and has not removed yet: the static guard
// removes them when the program ends, also after a failed test.
class AccountGuard {
public:
    // A function-local static, made at its first use by MakeAccount and destroyed at program exit,
    // when the destructor deletes what is still listed.
    static AccountGuard &Instance() {
        static AccountGuard guard;
        return guard;
    }
    void Add(const QString &name) {
        QMutexLocker lock(&m_mutex);
        m_names.insert(name);
    }
    void Remove(const QString &name) {
        // userdel runs before the mutex is taken, so its wait for the passwd lock does not block
        // Add on another thread.
        DeleteAccount(name);
        QMutexLocker lock(&m_mutex);
        m_names.remove(name);
    }
    ~AccountGuard() {
        for (const QString &name : std::as_const(m_names))
            DeleteAccount(name);
    }

private:
    AccountGuard() { RemoveLeftovers(); }

    // Accounts of test programs that are gone (killed, crashed).
    static void RemoveLeftovers() {
        QFile passwd(QStringLiteral("/etc/passwd"));
        if (!passwd.open(QIODevice::ReadOnly))
            return;
        // Names are the prefix, the creating program's pid, x and a counter; the pid is looked for
        // under /proc and, when absent, the account is removed. Example: a line starting
        // orvsftp4321x2: gives pid 4321 and, with the colon chopped, the name orvsftp4321x2.
        static const QRegularExpression name(QStringLiteral("^%1(\\d+)x\\d+:").arg(AccountPrefix));
        for (const QByteArray &line : passwd.readAll().split('\n')) {
            const auto match = name.match(QString::fromUtf8(line));
            if (match.hasMatch() && !QFile::exists(QStringLiteral("/proc/") + match.captured(1)))
                DeleteAccount(match.captured(0).chopped(1));
        }
    }

    QMutex m_mutex;
    QSet<QString> m_names;
};

QString RandomHex(int digits) {
    QString text;
    // Each generate() yields up to 8 hex digits, fewer for leading zeros, so digits are appended
    // until there are enough and the text is cut to length.
    while (text.size() < digits)
        text += QString::number(QRandomGenerator::global()->generate(), 16);
    return text.left(digits);
}

} // namespace

bool MakeSshKeyPair(const QString &type, const QString &passphrase, const QString &path) {
    // Old files go first so ssh-keygen finds nothing to overwrite; RSA keys get 2048 bits, other
    // types keep the tool's default.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QStringList arguments{
        QStringLiteral("-q"),           QStringLiteral("-t"), type,
        QStringLiteral("-N"),           passphrase,           QStringLiteral("-C"),
        QStringLiteral("oravine-test"), QStringLiteral("-f"), path};
    if (type == QStringLiteral("rsa"))
        arguments << QStringLiteral("-b") << QStringLiteral("2048");
    return Run(QStringLiteral("/usr/bin/ssh-keygen"), arguments);
}

QString SshFingerprintOf(const QString &publicKeyFile) {
    QString output;
    if (!Run(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-lf"), publicKeyFile},
             &output))
        return QString();
    // "256 SHA256:... comment (ED25519)"
    const QStringList words = output.split(QLatin1Char(' '));
    // The second space-separated word is the fingerprint; an empty string when the tool fails or
    // prints fewer words.
    return words.size() > 1 ? words[1] : QString();
}

SshServer::SshServer(SshServerOptions options) {
    // Each step stops at the first failure with m_error set; m_port stays 0 unless Start sees
    // sshd's greeting.
    if (!m_work.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_work.errorString();
        return;
    }
    // The account's sessions must pass through to its home.
    QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
    const QString hostKey = m_work.filePath(QStringLiteral("host_key"));
    if (!MakeSshKeyPair(options.hostKeyType, QString(), hostKey)) {
        m_error = QStringLiteral("ssh-keygen cannot make a host key");
        return;
    }
    const QStringList publicKey =
        QString::fromUtf8(ReadAll(hostKey + QStringLiteral(".pub"))).split(QLatin1Char(' '));
    if (publicKey.size() < 2) {
        m_error = QStringLiteral("no public host key");
        return;
    }
    m_hostKeyLine = publicKey[0] + QLatin1Char(' ') + publicKey[1].trimmed();
    if (!MakeAccount())
        return;
    // sshd insists on its privilege separation folder, which the package's
    // own service would make at boot.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    for (int attempt = 0; attempt < StartAttempts && !Start(options); ++attempt) {
    }
}

SshServer::~SshServer() {
    // A negative pid sends SIGKILL to the whole group made by setsid in Start.
    if (m_process.state() != QProcess::NotRunning) {
        // The sessions sshd forked share its process group.
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    if (!m_user.isEmpty()) {
        // A session of the account may outlive sshd for a moment.
        Run(QStringLiteral("/usr/bin/pkill"),
            {QStringLiteral("-KILL"), QStringLiteral("-u"), m_user});
        // Remove also drops the name, so the guard's destructor does not delete the account again.
        AccountGuard::Instance().Remove(m_user);
    }
}

bool SshServer::MakeAccount() {
    // made counts accounts across all servers of this program, so names stay unique within one
    // pid.
    static int made = 0;
    const QString name = QStringLiteral("%1%2x%3").arg(AccountPrefix).arg(::getpid()).arg(++made);
    AccountGuard &guard = AccountGuard::Instance();
    QString output;
    // -M makes no home; it is made below inside the temporary folder and given to the account with
    // chown.
    if (!RunLocked(QStringLiteral("/usr/sbin/useradd"),
                   {QStringLiteral("-M"), QStringLiteral("-d"), Home(), QStringLiteral("-s"),
                    QStringLiteral("/bin/sh"), name},
                   &output)) {
        m_error = QStringLiteral("useradd failed: ") + output;
        return false;
    }
    m_user = name;
    // Registered right after useradd, so an account whose later setup fails is still removed.
    guard.Add(name);
    // A blank and punctuation, as real passwords have.
    m_password = QStringLiteral("Pw %1!#").arg(RandomHex(12));
    // chpasswd reads name:password lines on stdin, so the password never appears among the
    // arguments.
    if (!Run(QStringLiteral("/usr/sbin/chpasswd"), {}, &output,
             (m_user + QLatin1Char(':') + m_password + QLatin1Char('\n')).toUtf8())) {
        m_error = QStringLiteral("chpasswd failed: ") + output;
        return false;
    }
    if (!QDir().mkpath(Home()) ||
        !Run(QStringLiteral("/usr/bin/chown"), {m_user, Home()}, &output)) {
        m_error = QStringLiteral("cannot make the home: ") + output;
        return false;
    }
    return true;
}

QString SshServer::Home() const {
    return m_work.filePath(QStringLiteral("home"));
}

QString SshServer::PathOf(const QString &relative) const {
    return Home() + QLatin1Char('/') + relative;
}

// Made by the test process, then chowned to the account so its SFTP sessions may change the
// folder.
bool SshServer::MakeFolder(const QString &relative) const {
    return QDir().mkpath(PathOf(relative)) &&
           Run(QStringLiteral("/usr/bin/chown"), {m_user, PathOf(relative)});
}

// False when the file cannot be written whole or chown fails; the parent folder must already
// exist.
bool SshServer::PutFile(const QString &relative, const QByteArray &bytes) const {
    QFile file(PathOf(relative));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush() &&
           Run(QStringLiteral("/usr/bin/chown"), {m_user, PathOf(relative)});
}

QString SshServer::HostKeyFingerprint() const {
    return SshFingerprintOf(m_work.filePath(QStringLiteral("host_key.pub")));
}

QString SshServer::KnownHostsLine() const {
    return QStringLiteral("[127.0.0.1]:%1 %2").arg(m_port).arg(m_hostKeyLine);
}

bool SshServer::AuthorizeKey(const QString &publicKeyFile) const {
    // Appends, so several keys can be authorised; sshd reads this file through AuthorizedKeysFile,
    // and an empty or unreadable key file gives false.
    QFile file(m_work.filePath(QStringLiteral("authorized_keys")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray key = ReadAll(publicKeyFile);
    return !key.isEmpty() && file.write(key) == key.size();
}

bool SshServer::Start(const SshServerOptions &options) {
    const quint16 port = FreeLoopbackPort();
    if (port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    QString sftp = QStringLiteral("internal-sftp");
    // With recordRequests the separate sftp-server logs each request at INFO to its stderr, which
    // the shell redirect appends to sftp.log; -P passes the denied requests to whichever server is
    // used.
    if (options.recordRequests) {
        // The sessions run as the account, so the log must be its to write.
        const QString log = m_work.filePath(QStringLiteral("sftp.log"));
        QFile(log).open(QIODevice::WriteOnly | QIODevice::Append);
        Run(QStringLiteral("/usr/bin/chown"), {m_user, log});
        sftp = QStringLiteral("/usr/lib/openssh/sftp-server -e -l INFO");
        if (!options.deniedRequests.isEmpty())
            sftp += QStringLiteral(" -P ") + options.deniedRequests;
        sftp += QStringLiteral(" 2>>") + log;
    } else if (!options.deniedRequests.isEmpty()) {
        sftp += QStringLiteral(" -P ") + options.deniedRequests;
    }
    // PAM off makes sshd check the password set by chpasswd itself; StrictModes off lets it use
    // the authorized_keys file and folders owned by the test process; AllowUsers admits only this
    // account.
    const QStringList lines{
        QStringLiteral("ListenAddress 127.0.0.1"),
        QStringLiteral("Port %1").arg(port),
        QStringLiteral("HostKey ") + m_work.filePath(QStringLiteral("host_key")),
        QStringLiteral("PidFile ") + m_work.filePath(QStringLiteral("sshd.pid")),
        QStringLiteral("UsePAM no"),
        QStringLiteral("StrictModes no"),
        QStringLiteral("AuthorizedKeysFile ") + m_work.filePath(QStringLiteral("authorized_keys")),
        QStringLiteral("PasswordAuthentication yes"),
        QStringLiteral("KbdInteractiveAuthentication no"),
        QStringLiteral("PubkeyAuthentication yes"),
        QStringLiteral("AllowUsers ") + m_user,
        QStringLiteral("DisableForwarding yes"),
        QStringLiteral("PermitTTY no"),
        QStringLiteral("MaxStartups 100"),
        QStringLiteral("LogLevel VERBOSE"),
        QStringLiteral("Subsystem sftp ") + sftp,
    };
    const QString configuration = m_work.filePath(QStringLiteral("sshd_config"));
    {
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + configuration;
            return false;
        }
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    m_process.setStandardOutputFile(m_work.filePath(QStringLiteral("sshd.log")), QIODevice::Append);
    m_process.setStandardErrorFile(m_work.filePath(QStringLiteral("sshd.log")), QIODevice::Append);
    // A process group of its own, so that its sessions go with it; and the
    // kernel ends it should the test process die first.
    m_process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    // -D keeps sshd in the foreground so QProcess tracks it, and -e sends its log to stderr,
    // appended to sshd.log.
    m_process.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"),
                                                       QStringLiteral("-f"), configuration});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("sshd did not start: ") + m_process.errorString();
        return false;
    }
    // Listening once it greets a connection.
    const QDeadlineTimer deadline(10000);
    // A connect alone is not enough: only a line starting with SSH-2.0- counts, within 10 s
    // overall, and the loop ends early if sshd exits, as it does when the port was taken.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(1000)) {
            while (!probe.canReadLine() && probe.waitForReadyRead(1000)) {
            }
            if (probe.readLine().startsWith("SSH-2.0-")) {
                probe.abort();
                m_port = port;
                return true;
            }
        }
        QThread::msleep(20);
    }
    // The log goes into the error so the reason shows in the test output; the process group is
    // killed so a next attempt starts clean.
    m_error = QStringLiteral("sshd did not listen: ") + Log();
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    return false;
}

// Rereads sftp.log every 10 ms for up to 5 s until a line contains `until`; an empty `until`
// returns the first read, and the lines come back also on time-out.
QStringList SshServer::Requests(const QString &until) const {
    const QDeadlineTimer deadline(5000);
    for (;;) {
        const QStringList lines =
            QString::fromUtf8(ReadAll(m_work.filePath(QStringLiteral("sftp.log"))))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        bool found = until.isEmpty();
        for (const QString &line : lines)
            found = found || line.contains(until);
        if (found || deadline.hasExpired())
            return lines;
        QThread::msleep(10);
    }
}

QString SshServer::Log() const {
    return QString::fromUtf8(ReadAll(m_work.filePath(QStringLiteral("sshd.log"))));
}
