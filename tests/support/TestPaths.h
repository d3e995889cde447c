#pragma once

#include <QString>

namespace testpaths {

// Folder of the checked-in test fixtures (tests/data).
QString DataDir();

// Full path of a fixture file below tests/data.
QString DataFile(const QString &name);

// Root of the source tree, for scripts the tests start (servers, helpers).
QString SourceDir();

} // namespace testpaths
