/*
 * Runs a private MariaDB server for tests. Start() creates a data folder with mariadb-install-db;
 * Launch() starts mariadbd on a loopback port and on a socket in that folder, and waits until a
 * query answers. Start() then adds two test accounts. Exec() runs SQL through the mariadb
 * command-line client as root over the socket. Pause(), Kill() and Restart() let tests freeze,
 * crash and relaunch the server on the same data and port, and Stop() ends it and deletes the
 * folder.
 */
#include "MariaDbServer.h"

#include "LoopbackPort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Wraps the text in single quotes for use as an SQL string literal; the text is read as Latin-1
// and otherwise left unchanged.
QString QuoteString(const char *text) {
    return QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\'');
}

} // namespace

MariaDbServer::MariaDbServer(QString characterSet)
    : m_characterSet(std::move(characterSet)) {}

// Options shared by the bootstrap and the server: small InnoDB files keep the
// start-up within a second or two.
QStringList MariaDbServer::CommonOptions() const {
    QStringList options{
        QStringLiteral("--skip-name-resolve"),
        QStringLiteral("--innodb-log-file-size=8M"),
        QStringLiteral("--innodb-buffer-pool-size=32M"),
        QStringLiteral("--character-set-server=") + m_characterSet,
    };
    // mariadbd will not run as root unless told so with --user=root, so that option is added only
    // when the tests run as root.
    if (::geteuid() == 0)
        options.append(QStringLiteral("--user=root"));
    return options;
}

MariaDbServer::~MariaDbServer() {
    Stop();
}

// Appends the last 2000 bytes of error.log, which --log-error points into the folder, before
// Stop() deletes the folder. It returns false for use in return statements.
bool MariaDbServer::Fail(QString *error, const QString &reason) {
    QString text = reason;
    if (m_dir) {
        QFile log(m_dir->filePath(QStringLiteral("error.log")));
        if (log.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- server log ---\n") +
                    QString::fromUtf8(log.readAll().right(2000));
    }
    Stop();
    if (error)
        *error = text;
    return false;
}

bool MariaDbServer::Start(QString *error, int port) {
    // Any earlier server and its folder are removed first, so each Start() begins with an empty
    // data directory.
    Stop();
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/oravine-mariadb-XXXXXX"));
    if (!m_dir->isValid())
        return Fail(error, QStringLiteral("cannot create a temporary folder"));
    const QString dataDir = m_dir->filePath(QStringLiteral("data"));

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // --no-defaults keeps option files on the machine from changing the setup; the install gets
    // the same CommonOptions as the server.
    install.start(QStringLiteral("mariadb-install-db"),
                  QStringList{QStringLiteral("--no-defaults"),
                              QStringLiteral("--auth-root-authentication-method=normal"),
                              QStringLiteral("--skip-test-db"),
                              QStringLiteral("--datadir=") + dataDir,
                              // Its bootstrap server's temporary tables stay out of the
                              // shared /tmp, where servers of parallel tests meet.
                              QStringLiteral("--tmpdir=") + m_dir->path()} +
                      CommonOptions());
    // Running past 60 s, a crash or a non-zero exit all count as failure, with the tool's merged
    // output in the reason.
    if (!install.waitForFinished(60000) || install.exitStatus() != QProcess::NormalExit ||
        install.exitCode() != 0)
        return Fail(error, QStringLiteral("mariadb-install-db failed: ") +
                               QString::fromLocal8Bit(install.readAll()));

    // A non-zero port is used as given; 0 picks a free one.
    m_port = port != 0 ? port : FreeLoopbackPort();
    if (m_port == 0)
        return Fail(error, QStringLiteral("no free loopback port"));
    if (!Launch(error))
        return false;

    // Both accounts may connect from any host ('%'). FullUser gets every privilege; NoAlterUser
    // gets only the listed ones, which do not include ALTER.
    const QString accounts =
        QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY %2;"
                       "GRANT ALL PRIVILEGES ON *.* TO '%1'@'%';"
                       "CREATE USER '%3'@'%' IDENTIFIED BY %4;"
                       "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, INDEX, REFERENCES,"
                       " CREATE TEMPORARY TABLES, LOCK TABLES, EXECUTE, CREATE VIEW, SHOW VIEW,"
                       " CREATE ROUTINE, ALTER ROUTINE, EVENT, TRIGGER ON *.* TO '%3'@'%';")
            .arg(QString::fromLatin1(FullUser), QuoteString(FullPassword),
                 QString::fromLatin1(NoAlterUser), QuoteString(NoAlterPassword));
    QString accountError;
    // Exec() returns an empty list both for statements without rows and for failure, so success is
    // judged by the error text alone.
    Exec(accounts, &accountError);
    if (!accountError.isEmpty())
        return Fail(error, QStringLiteral("cannot create the test accounts: ") + accountError);
    return true;
}

// Starts mariadbd on the data folder made by Start() and the port in m_port, then waits until it
// serves queries. Restart() calls it again on the same folder and port, so the accounts created
// earlier are still there.
bool MariaDbServer::Launch(QString *error) {
    const QString dataDir = m_dir->filePath(QStringLiteral("data"));
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // The server's output is discarded; its log goes to error.log through --log-error, which
    // Fail() reads.
    m_server->setStandardOutputFile(QProcess::nullDevice());
    // The kernel kills the server if the test process dies without stopping it.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server->start(
        QStringLiteral("mariadbd"),
        QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dataDir,
                    QStringLiteral("--socket=") + SocketPath(),
                    QStringLiteral("--port=%1").arg(m_port),
                    QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--skip-log-bin"),
                    QStringLiteral("--pid-file=") + m_dir->filePath(QStringLiteral("mariadbd.pid")),
                    QStringLiteral("--log-error=") + m_dir->filePath(QStringLiteral("error.log")),
                    QStringLiteral("--tmpdir=") + m_dir->path()} +
            CommonOptions());
    if (!m_server->waitForStarted(10000))
        return Fail(error, QStringLiteral("mariadbd did not start"));

    // Polls every 50 ms for up to 30 s. The socket file must exist before the client is tried, and
    // SELECT 1 must return exactly one row. The last client error goes into the timeout message.
    const QDeadlineTimer deadline(30000);
    QString lastError;
    while (true) {
        // Checked first, so a server that has exited is reported at once rather than after 30 s.
        if (m_server->state() != QProcess::Running)
            return Fail(error, QStringLiteral("mariadbd exited during start-up"));
        if (QFile::exists(SocketPath()) && Exec(QStringLiteral("SELECT 1"), &lastError).size() == 1)
            break;
        if (deadline.hasExpired())
            return Fail(error, QStringLiteral("mariadbd did not answer: ") + lastError);
        QThread::msleep(50);
    }
    return true;
}

// SIGSTOP freezes the process: connections stay open, but nothing is answered until a SIGCONT,
// which Stop() sends.
void MariaDbServer::Pause() {
    if (IsRunning())
        ::kill(pid_t(m_server->processId()), SIGSTOP);
}

// SIGKILL with no shutdown, as in a crash; the data folder is kept for Restart().
void MariaDbServer::Kill() {
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        m_server->kill();
        m_server->waitForFinished(10000);
    }
    m_server.reset();
    // A killed server leaves its socket file, which would pass for a live one.
    QFile::remove(SocketPath());
}

bool MariaDbServer::Restart(QString *error) {
    Kill();
    // Without m_dir there is no data to relaunch on; Fail() also leaves everything stopped.
    if (!m_dir)
        return Fail(error, QStringLiteral("the server was never started"));
    return Launch(error);
}

void MariaDbServer::Stop() {
    if (m_server) {
        if (m_server->state() != QProcess::NotRunning) {
            // A paused server would hold SIGTERM until it runs again.
            ::kill(pid_t(m_server->processId()), SIGCONT);
            // terminate() sends SIGTERM for an orderly shutdown; a server still running after 30 s
            // is killed.
            m_server->terminate();
            if (!m_server->waitForFinished(30000)) {
                m_server->kill();
                m_server->waitForFinished(5000);
            }
        }
        m_server.reset();
    }
    // Deleting the folder removes the data, the log and the socket.
    m_dir.reset();
    m_port = 0;
}

// A process that is still starting does not count as running.
bool MariaDbServer::IsRunning() const {
    return m_server && m_server->state() == QProcess::Running;
}

QString MariaDbServer::SocketPath() const {
    // Empty when no server folder exists.
    return m_dir ? m_dir->filePath(QStringLiteral("mariadbd.sock")) : QString();
}

// Runs the statements with the command-line client as root over the socket. The error is cleared
// first, so an empty error after the call means success.
QStringList MariaDbServer::Exec(const QString &sql, QString *error) const {
    if (error)
        error->clear();
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
                             QStringLiteral("--socket=") + SocketPath(), QStringLiteral("--batch"),
                             QStringLiteral("--skip-column-names"),
                             QStringLiteral("--default-character-set=utf8mb4"),
                             QStringLiteral("--execute=") + sql});
    const bool finished = client.waitForFinished(30000);
    // A client still running after 30 s is killed before its output is read.
    if (!finished)
        client.kill();
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    const QString err = QString::fromUtf8(client.readAllStandardError()).trimmed();
    if (!finished || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        if (error)
            *error = err.isEmpty() ? QStringLiteral("mariadb client failed") : err;
        return {};
    }
    // --batch with --skip-column-names prints one tab-separated line per row and no header. The
    // final newline leaves an empty last element, which is dropped: output "1" plus a newline
    // gives the single row "1".
    QStringList rows = out.split(QLatin1Char('\n'));
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

QStringList MariaDbServer::ExecOrFail(const QString &sql) const {
    QString error;
    const QStringList rows = Exec(sql, &error);
    // A non-fatal expectation: the test goes on after a failed statement, with the SQL and the
    // error in the report, and gets the rows, which are then empty.
    EXPECT_TRUE(error.isEmpty()) << sql.toStdString() << "\n" << error.toStdString();
    return rows;
}
