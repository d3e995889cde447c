#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A throw-away MariaDB server for tests and benchmarks: a fresh data folder in a
// temporary directory, listening on 127.0.0.1 at a free port and on a private
// Unix socket. Start() creates two accounts reachable over TCP:
//   FullUser    - every privilege on every database;
//   NoAlterUser - every data and table privilege except ALTER.
// The server is stopped (and waited for) by Stop() or the destructor; it is also
// killed by the kernel if the test process dies first, so no server outlives a run.
class MariaDbServer {
public:
    static constexpr const char *FullUser = "oravine";
    static constexpr const char *FullPassword = "Full-Pass_7q";
    static constexpr const char *NoAlterUser = "noalter";
    static constexpr const char *NoAlterPassword = "NoAlter-Pass_3k";

    // `characterSet` is the server's default character set (its collation the
    // character set's default); utf8mb4 is what a distribution's server uses.
    explicit MariaDbServer(QString characterSet = QStringLiteral("utf8mb4"));
    ~MariaDbServer();

    MariaDbServer(const MariaDbServer &) = delete;
    MariaDbServer &operator=(const MariaDbServer &) = delete;

    // Initialises the data folder, starts the server and creates the accounts.
    // Returns false with a reason in *error (when given) if anything fails; the
    // server is then stopped again. A non-zero `port` asks for that port, so a
    // test can bring a server back where a client expects it.
    bool Start(QString *error = nullptr, int port = 0);

    // Stops the server and waits for it; does nothing when it is not running.
    void Stop();

    // Outages that keep the data folder and the port: Pause() freezes the
    // server (SIGSTOP: connections are accepted by the kernel and never
    // answered), Kill() ends it at once (SIGKILL, also when paused), Restart()
    // starts it again on the same data and port and waits until it answers.
    void Pause();
    void Kill();
    bool Restart(QString *error = nullptr);

    bool IsRunning() const;
    QString Host() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return m_port; }
    QString SocketPath() const;

    // Runs SQL as root over the Unix socket with the `mariadb` client. Returns the
    // result rows, each row's columns joined by a tab (batch mode: NULL shows as
    // "NULL"). On failure returns an empty list and sets *error (when given).
    QStringList Exec(const QString &sql, QString *error = nullptr) const;

    // Exec that expects success; a failure is reported as a GoogleTest failure.
    QStringList ExecOrFail(const QString &sql) const;

private:
    bool Fail(QString *error, const QString &reason);
    bool Launch(QString *error);
    QStringList CommonOptions() const;

    QString m_characterSet;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
};
