/*
 * Picks the bundled skins folder: the one beside the executable if it exists, else the installed
 * one.
 */
#include "DefaultSkinFolder.h"

#include <QDir>
#include <QFileInfo>

QString DefaultSkinFolder(const QString &executableFolder) {
    const QDir folder(executableFolder);
    const QString beside = folder.filePath(QStringLiteral("skins"));
    const QString installed =
        QDir::cleanPath(folder.filePath(QStringLiteral("../share/oravine/skins")));
    // For example, an executable in /usr/bin falls back to /usr/share/oravine/skins only when
    // /usr/bin/skins is not a folder.
    if (!QFileInfo(beside).isDir() && QFileInfo(installed).isDir())
        return installed;
    return beside;
}
