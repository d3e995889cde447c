/*
 * Chooses where Settings.ini lives: a program folder that is writable and not under /usr keeps the
 * file beside it, and any other folder sends it to the user's config folder. DefaultSettingsPath
 * finds the program's folder and SettingsPathFor makes the choice.
 */
#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

bool IsInstalledFolder(const QString &folder) {
    if (folder.startsWith(QStringLiteral("/usr/")))
        return true;
    // access returns 0 only when the folder can be written, so a folder that does not exist also
    // counts as installed.
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}

QString ConfigFolder() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules require.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

QString DefaultSettingsPath() {
    // --help is answered before any application object exists.
    if (!QCoreApplication::instance())
        return SettingsPathFor(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    return SettingsPathFor(QCoreApplication::applicationDirPath());
}

QString SettingsPathFor(const QString &folder) {
    if (!IsInstalledFolder(folder))
        return folder + QStringLiteral("/Settings.ini");
    return ConfigFolder() + QStringLiteral("/oravine/Settings.ini");
}

void MakeSettingsFolder(const QString &settingsPath) {
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
}
