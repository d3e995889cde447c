/*
 * Checks the order in which DefaultSkinFolder picks a skin folder, given the executable's folder.
 * It prefers <root>/bin/skins when that exists. It takes <root>/share/oravine/skins only when that
 * folder exists alone. When neither exists, it names the folder beside the executable.
 */
#include "DefaultSkinFolder.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

// An executable in <root>/bin with the skin folders each case lays out.
TEST(DefaultSkinFolder, BesideTheExecutableFirstThenTheInstalledShareFolder) {
    struct Case {
        const char *name;
        bool beside;    // <root>/bin/skins
        bool installed; // <root>/share/oravine/skins
        const char *expected;
    };
    const Case cases[] = {
        {"build folder or hand-made copy", true, false, "bin/skins"},
        {"both: the copy beside wins", true, true, "bin/skins"},
        {"installed package", false, true, "share/oravine/skins"},
        {"neither: beside, as before", false, false, "bin/skins"},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh temporary root, so folders made for one case never reach the
        // next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        ASSERT_TRUE(dir.mkpath(QStringLiteral("bin")));
        if (c.beside) {
            ASSERT_TRUE(dir.mkpath(QStringLiteral("bin/skins")));
        }
        if (c.installed) {
            ASSERT_TRUE(dir.mkpath(QStringLiteral("share/oravine/skins")));
        }
        EXPECT_EQ(DefaultSkinFolder(dir.filePath(QStringLiteral("bin"))),
                  dir.filePath(QString::fromLatin1(c.expected)))
            << c.name;
    }
}

} // namespace
