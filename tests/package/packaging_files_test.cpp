// The desktop entry and the AppStream metainfo pass the validators that
// software centres and desktop menus use, when those tools are installed
// (desktop-file-utils, appstream); the manual page formats without a warning
// and names every option the program's --help names.

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// One external validator: the executable's name, looked up on PATH, and the arguments it is given.
struct Check {
    const char *tool;
    QStringList arguments;
};

TEST(PackagingFiles, PassTheirValidators) {
    const QString packaging = testpaths::SourceDir() + QStringLiteral("/packaging/");
    // The desktop entry goes to desktop-file-validate; the metainfo goes to appstreamcli validate
    // with --no-net, so no network check is made.
    const Check checks[] = {
        {"desktop-file-validate", {packaging + u"org.oravine.Oravine.desktop"_qs}},
        {"appstreamcli",
         {u"validate"_qs, u"--no-net"_qs, packaging + u"org.oravine.Oravine.metainfo.xml"_qs}},
    };
    int ran = 0;
    for (const Check &check : checks) {
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(check.tool));
        // A tool missing from PATH is skipped rather than failed; ran counts only the tools that
        // actually ran.
        if (tool.isEmpty())
            continue;
        QProcess process;
        // Merged channels let the failure message show the validator's complaints whichever stream
        // they went to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, check.arguments);
        ASSERT_TRUE(process.waitForFinished(60000)) << check.tool;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << check.tool;
        EXPECT_EQ(process.exitCode(), 0) << check.tool << ":\n" << process.readAll().toStdString();
        ++ran;
    }
    // Skips only when both tools are missing; with one present, the test passes or fails on that
    // one alone.
    if (ran == 0)
        GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed "
                        "(scripts/deps installs both)";
}

TEST(PackagingFiles, TheManualPageNamesEveryOptionAndFormatsCleanly) {
    QFile page(testpaths::SourceDir() + QStringLiteral("/packaging/oravine.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());

    QProcess help;
    help.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + QStringLiteral("/app/oravine"),
               {u"--help"_qs});
    ASSERT_TRUE(help.waitForFinished(20000));
    const QString usage = QString::fromUtf8(help.readAllStandardOutput());
    QStringList options;
    // The lookbehind keeps a match from starting inside a word or a dash run. For example
    // "file-name" yields nothing, "--foo-bar" yields just "--foo-bar", and "-h, --help" yields
    // "-h" and "--help".
    QRegularExpressionMatchIterator found =
        QRegularExpression(u"(?<![\\w-])(--?[a-z][a-z-]*)"_qs).globalMatch(usage);
    while (found.hasNext()) {
        const QString option = found.next().captured(1);
        // Each option is kept once, in the order it first appears.
        if (!options.contains(option))
            options << option;
    }
    // At least 12 distinct options must appear, which catches a --help run that failed or printed
    // little.
    EXPECT_GE(options.size(), 12) << usage.toStdString();
    for (const QString &option : options) {
        QString escaped = option;
        // The page writes each hyphen as "\-", so "--help" is searched for as "\-\-help".
        escaped.replace(u'-', u"\\-"_qs);
        EXPECT_TRUE(text.contains(escaped)) << option.toStdString() << " is not in oravine.1";
    }

    // A missing groff skips only the formatting half; the option check above has already run.
    const QString groff = QStandardPaths::findExecutable(u"groff"_qs);
    if (groff.isEmpty())
        GTEST_SKIP() << "groff is not installed; the page was not formatted";
    QProcess format;
    // -ww turns on all warnings and -z discards the formatted output, so anything on stderr is a
    // warning or an error.
    format.start(groff, {u"-man"_qs, u"-ww"_qs, u"-z"_qs, page.fileName()});
    ASSERT_TRUE(format.waitForFinished(20000));
    EXPECT_EQ(format.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(format.readAllStandardError()), QString());
}

} // namespace
