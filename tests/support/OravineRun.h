#pragma once

// Runs the built program for one command, as from a shell on a machine
// without a display, and collects what it wrote.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct OravineRun {
    int code = -1; // -1: it crashed or did not end within the time
    QByteArray out;
    QString err;

    QString Out() const { return QString::fromUtf8(out); }
};

// `input` goes to its standard input, which is then closed; `environment`
// adds to (or replaces in) the test's own.
inline OravineRun RunOravine(const QStringList &arguments, const QByteArray &input = {},
                             const QProcessEnvironment &environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString &name : environment.keys())
        env.insert(name, environment.value(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/app/oravine"),
                  arguments);
    process.write(input);
    process.closeWriteChannel();
    OravineRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
