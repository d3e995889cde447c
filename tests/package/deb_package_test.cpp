// Builds the Debian package from this build folder, installs it with dpkg,
// starts the installed program and removes the package again. It needs root,
// and it leaves alone a machine where Oravine is installed already: it never
// overwrites or removes what it did not install itself.

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

const QString Package = QStringLiteral("oravine");

struct Result {
    bool finished = false;
    int code = -1;
    QString out;
    QString err;
};

Result RunTool(const QString &program, const QStringList &arguments, int limitMs,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    result.finished =
        process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.code = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

std::string Describe(const Result &result) {
    return QString(result.out + result.err).toStdString();
}

bool PackageKnownToDpkg() {
    // dpkg-query ends with 1 for a package it has never heard of; a removed
    // package whose record remains ("deinstall ... config-files") counts as known.
    return RunTool(QStringLiteral("dpkg-query"), {u"-W"_qs, Package}, 60000).code == 0;
}

// Runs dpkg, waiting for another package manager that holds its lock; up to
// two minutes in all.
Result Dpkg(const QStringList &arguments) {
    const QDeadlineTimer deadline(120000);
    for (;;) {
        Result result = RunTool(QStringLiteral("dpkg"), arguments, 120000);
        if (!result.err.contains(u"lock") || deadline.hasExpired())
            return result;
        QThread::sleep(2);
    }
}

// The paths of the regular files in `deb`, as installed ("/usr/bin/oravine").
QStringList FilesOf(const QString &deb) {
    const Result listing = RunTool(QStringLiteral("dpkg-deb"), {u"--contents"_qs, deb}, 60000);
    QStringList files;
    for (const QString &line : listing.out.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'-'))
            continue; // folders, links
        const QString path = line.section(u' ', -1);
        files.append(path.mid(1)); // "./usr/bin/oravine"
    }
    return files;
}

TEST(DebPackage, InstallsRunsTheProgramAndRemovesCleanly) {
    if (geteuid() != 0)
        GTEST_SKIP() << "installing the package needs root; scripts/test runs this as root in CI";
    // One package test at a time on a machine, whichever build folder it runs from.
    QLockFile lock(QDir::tempPath() + QStringLiteral("/oravine-package-test.lock"));
    ASSERT_TRUE(lock.tryLock(600000)) << "another package test held its lock for 10 minutes";
    if (PackageKnownToDpkg())
        GTEST_SKIP() << "a package named oravine is installed on this machine; the test leaves "
                        "it alone (dpkg --purge oravine, then run the test again)";

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const Result cpack =
        RunTool(QStringLiteral(ORAVINE_CPACK_COMMAND),
                {u"-G"_qs, u"DEB"_qs, u"--config"_qs,
                 qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/CPackConfig.cmake"),
                 u"-B"_qs, work.path()},
                300000);
    ASSERT_TRUE(cpack.finished && cpack.code == 0) << Describe(cpack);
    const QStringList debs = QDir(work.path()).entryList({u"oravine_*.deb"_qs}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << Describe(cpack);
    const QString deb = QDir(work.path()).filePath(debs.first());

    const QString fields = RunTool(QStringLiteral("dpkg-deb"),
                                   {u"--field"_qs, deb, u"Version"_qs, u"Depends"_qs}, 60000)
                               .out;
    const QString version = fields.section(u'\n', 0, 0).section(u": "_qs, 1);
    const QString depends = fields.section(u'\n', 1, 1);
    // The plug-ins it loads at run time, and libraries dpkg-shlibdeps found in
    // the binary.
    for (const char *needed : {"libqt6sql6-mysql", "libqt6sql6-sqlite", "libqt6svg6",
                               "libqt6widgets6", "libqt6network6", "libsodium23"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(needed)))
            << needed << " in " << fields.toStdString();

    const QStringList files = FilesOf(deb);
    for (const char *expected :
         {"/usr/bin/oravine", "/usr/share/oravine/skins/BlueIce.asz",
          "/usr/share/icons/hicolor/scalable/apps/oravine.svg",
          "/usr/share/applications/org.oravine.Oravine.desktop",
          "/usr/share/metainfo/org.oravine.Oravine.metainfo.xml",
          "/usr/lib/systemd/user/oravine.service", "/usr/share/man/man1/oravine.1.gz"})
        EXPECT_TRUE(files.contains(QString::fromLatin1(expected)))
            << expected << " in " << files.join(u' ').toStdString();
    // dpkg would overwrite a file that no package owns without a word.
    for (const QString &file : files) {
        if (QFileInfo::exists(file))
            GTEST_SKIP() << file.toStdString()
                         << " exists already (Oravine installed by hand?); the test does not "
                            "overwrite it";
    }

    const Result install = Dpkg({u"--install"_qs, deb});
    // Whatever happens from here on, the package goes again.
    const auto purge = qScopeGuard([&] {
        const Result purged = Dpkg({u"--purge"_qs, Package});
        EXPECT_EQ(purged.code, 0) << Describe(purged);
        EXPECT_FALSE(PackageKnownToDpkg());
        for (const QString &file : files)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << " left behind";
    });
    ASSERT_EQ(install.code, 0) << Describe(install);

    // As the service starts it, on a machine without a display.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        bare.remove(QString::fromLatin1(name));
    const Result started = RunTool(QStringLiteral("/usr/bin/oravine"),
                                   {u"--headless"_qs, u"--version"_qs}, 20000, bare);
    EXPECT_TRUE(started.finished);
    EXPECT_EQ(started.code, 0) << Describe(started);
    EXPECT_EQ(started.out, QStringLiteral("oravine %1\n").arg(version)) << Describe(started);

    // The unit as systemd reads it, its command found on systemd's search path.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (!analyze.isEmpty()) {
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Result verify = RunTool(
            analyze, {u"verify"_qs, u"--user"_qs, u"/usr/lib/systemd/user/oravine.service"_qs},
            60000, environment);
        EXPECT_EQ(verify.code, 0) << Describe(verify);
    }
}

} // namespace
