/*
 * Builds the path from the executable's own folder rather than the working directory.
 */
#include "SettingsLocation.h"

#include <QCoreApplication>

QString DefaultSettingsPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Settings.ini");
}
