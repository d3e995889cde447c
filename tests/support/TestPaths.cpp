/*
 * Returns folder paths fixed at compile time by macros; DataFile joins them with '/'.
 */
#include "TestPaths.h"

namespace testpaths {

QString DataDir() {
    return QStringLiteral(ORAVINE_TEST_DATA_DIR);
}

QString DataFile(const QString &name) {
    return DataDir() + QLatin1Char('/') + name;
}

QString SourceDir() {
    return QStringLiteral(ORAVINE_SOURCE_DIR);
}

} // namespace testpaths
