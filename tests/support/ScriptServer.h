#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A loopback server written in Python under tests/support, started with
// /usr/bin/python3 and killed when this object dies. The script gets
// "--log <file>" added to its arguments, records every command line it
// receives there, and prints its port on stdout once it listens.
class ScriptServer {
public:
    ScriptServer(const QString &script, QStringList arguments);
    ~ScriptServer();
    ScriptServer(const ScriptServer &) = delete;
    ScriptServer &operator=(const ScriptServer &) = delete;

    // False (with the reason in Error()) when the server did not come up.
    bool IsRunning() const { return m_port != 0; }
    QString Error() const { return m_error; }
    quint16 Port() const { return m_port; }

    // The command lines received so far. Waits up to 5 s for at least
    // `atLeast` lines, since the server writes them as it reads them.
    QStringList Commands(int atLeast = 0) const;
    void ClearCommands();

private:
    QTemporaryDir m_work;
    QString m_logPath;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
