// Runs the built program with the options that are answered without a window,
// on a machine without a display: nothing may need one.

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

// A run that is killed after the time limit keeps these defaults, so a crash exit with code -1
// marks a hang as well as a crash.
struct Finished {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    QString err;
};

// Removes the variables through which Qt finds an X11 or Wayland display or is told which platform
// plugin to use, so any path that opens a window fails instead of quietly using one.
Finished RunWithoutDisplay(const QStringList &arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/app/oravine"),
                  arguments);
    Finished run;
    // Kills the program after 20 s and waits for it, so QProcess is not destroyed while the child
    // still runs; the returned result then keeps its defaults, and every expectation on status and
    // code fails.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus();
    run.code = process.exitCode();
    // Output is read only after the process has ended, so it holds everything the program wrote.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(CommandLine, VersionAndHelpNeedNoDisplay) {
    // Exactly one line, e.g. "oravine 1.2.3\n"; any other line on standard output breaks the
    // match.
    const QRegularExpression version(QStringLiteral("^oravine \\d+\\.\\d+\\.\\d+\\n$"));
    // The service starts the program with --headless, so --version must win there too.
    for (const QStringList &arguments :
         {QStringList{u"--version"_qs}, QStringList{u"--headless"_qs, u"--version"_qs}}) {
        const Finished run = RunWithoutDisplay(arguments);
        EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(version.match(run.out).hasMatch()) << run.out.toStdString();
        // Answering these options must write nothing to standard error, not even a warning from Qt
        // about a missing display.
        EXPECT_EQ(run.err, QString());
    }
    for (const QString &option : {u"--help"_qs, u"-h"_qs}) {
        const Finished run = RunWithoutDisplay({option});
        EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(u"Usage: oravine [--headless] [--settings FILE]\n"))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(u"settings.key")) << run.out.toStdString();
        EXPECT_EQ(run.err, QString());
    }
}

TEST(CommandLine, HelpNamesTheSettingsFileOfThisRun) {
    struct Case {
        QStringList arguments;
        QString file;
    };
    // A relative --settings path is expected to resolve against the working directory of the run,
    // which the child inherits from the test.
    const Case cases[] = {
        {{u"--settings"_qs, u"station.ini"_qs, u"--help"_qs},
         QDir::current().absoluteFilePath(u"station.ini"_qs)},
        // Beside the executable: the build folder is writable.
        {{u"--help"_qs}, qEnvironmentVariable("ORAVINE_BINARY_DIR") + u"/app/Settings.ini"_qs},
    };
    for (const Case &c : cases) {
        const Finished run = RunWithoutDisplay(c.arguments);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        // cleanPath lets a binary folder given with ".." or doubled slashes still compare equal to
        // the path the program prints.
        EXPECT_TRUE(
            run.out.endsWith(u"This run's settings file: "_qs + QDir::cleanPath(c.file) + u'\n'))
            << run.out.toStdString();
    }
}

TEST(CommandLine, AMistakeEndsWithCodeTwoAndAHintOnStandardError) {
    struct Case {
        QStringList arguments;
        const char *message;
    };
    // The second case ends with --settings and no value after it.
    const Case cases[] = {
        {{u"--bogus"_qs}, "oravine: unknown option \"--bogus\"\n"},
        {{u"--headless"_qs, u"--settings"_qs},
         "oravine: --settings needs a file name: --settings FILE\n"},
        {{u"Settings.ini"_qs},
         "oravine: unexpected argument \"Settings.ini\"; oravine takes options only\n"},
    };
    for (const Case &c : cases) {
        const Finished run = RunWithoutDisplay(c.arguments);
        EXPECT_EQ(run.status, QProcess::NormalExit) << c.message;
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_EQ(run.out, QString()) << c.message;
        // The hint line follows every mistake, whatever its message.
        EXPECT_EQ(run.err,
                  QString::fromUtf8(c.message) + u"Try \"oravine --help\" for the options.\n"_qs);
    }
}

} // namespace
