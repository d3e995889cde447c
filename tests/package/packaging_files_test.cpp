// The desktop entry and the AppStream metainfo pass the validators that
// software centres and desktop menus use, when those tools are installed
// (desktop-file-utils, appstream).

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace {

struct Check {
    const char *tool;
    QStringList arguments;
};

TEST(PackagingFiles, PassTheirValidators) {
    const QString packaging = testpaths::SourceDir() + QStringLiteral("/packaging/");
    const Check checks[] = {
        {"desktop-file-validate", {packaging + u"org.oravine.Oravine.desktop"_qs}},
        {"appstreamcli",
         {u"validate"_qs, u"--no-net"_qs, packaging + u"org.oravine.Oravine.metainfo.xml"_qs}},
    };
    int ran = 0;
    for (const Check &check : checks) {
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(check.tool));
        if (tool.isEmpty())
            continue;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, check.arguments);
        ASSERT_TRUE(process.waitForFinished(60000)) << check.tool;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << check.tool;
        EXPECT_EQ(process.exitCode(), 0) << check.tool << ":\n" << process.readAll().toStdString();
        ++ran;
    }
    if (ran == 0)
        GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed "
                        "(scripts/deps installs both)";
}

} // namespace
